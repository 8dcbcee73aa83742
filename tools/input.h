// An FLV file as flvaudio works with it: the add-on's stream over it, loaded
// into the stand-in host the way an application loads a plugin, and the
// tool's own survey of its records. Bad input is told apart here, once, for
// every command. Standard input is copied to a temporary file first, since
// the add-on reads a file it can seek in.
#ifndef FLVAUDIO_INPUT_H
#define FLVAUDIO_INPUT_H

#include <string>

#include "host/timb_host.h"
#include "platform/program.h"
#include "tools/survey.h"

struct AddOn {
    uint32_t plugin; // the stand-in host's handle; 0 when not loaded
    std::string path;
};

// Loads the add-on library that lies beside the program. STATUS_OK, or
// STATUS_ADDON after saying why.
int LoadAddOn(const char *argv0, AddOn *addOn);
void UnloadAddOn(AddOn *addOn);

struct Input {
    std::string file;  // as given: a path, or "-" for standard input
    std::string name;  // for messages: the path, or "standard input"
    std::string path;  // what the add-on opens: the path, or the spooled copy
    std::string spool; // the spooled copy of standard input; empty when none
    bool identified;   // the user's file behind it is known, and is never an output
    OsFileIdentity identity;
    std::string problem;            // why it was refused, in words
    const SurveyObserver *observer; // set before OpenInput: shown every record the survey walks; null: none
    FileSurvey survey;
    HostStream stream;   // the add-on's stream; 0 when not open
    uint64_t audioBytes; // the stream's length
};

// Surveys `file` and, with `withStream`, opens the add-on's stream over it;
// without, the length is the survey's, which counts as the add-on does.
// STATUS_OK, or the status
// of the kind of bad input after a one-line message that names the file
// (also kept in input->problem). Close it in either case.
int OpenInput(const std::string &file, Input *input, bool withStream);

// Closes the stream and removes a spooled copy.
void CloseInput(Input *input);

// Keeps `reason` as the input's problem and says "flvaudio: NAME: reason"
// on standard error. Returns `status`.
int RefuseInput(Input *input, int status, const std::string &reason);

#endif
