/* What a command-line program (flvaudio) needs of the operating system
   beyond the add-on's own layer: its arguments and its own location, what
   kind of thing a path names and which file it is (so an output is never
   its own input), the entries of a folder and the making of folders, the
   number of processors, whether a stream is a terminal, a folder for
   temporary files, and output files that appear whole or not at all (create
   beside the target, rename over it or only into a free name, remove it if
   the program is interrupted meanwhile, whichever thread is writing it).

   Every path is UTF-8. One file per operating system implements this
   (program_posix.cpp, program_win32.cpp); the add-on never links it. */
#ifndef TIMB_FLV_PLATFORM_PROGRAM_H
#define TIMB_FLV_PLATFORM_PROGRAM_H

#include <stdio.h>

#include <string>
#include <vector>

enum OsPathKind {
    OS_PATH_MISSING, /* nothing by that name */
    OS_PATH_DIRECTORY,
    OS_PATH_FILE,    /* a regular file */
    OS_PATH_DEVICE,  /* a device, pipe or socket: written in place, never replaced */
    OS_PATH_UNKNOWN, /* the name cannot be looked at (no permission, bad name) */
};

/* The program's arguments in UTF-8, argv[0] included. */
std::vector<std::string> OsProgramArguments(int argc, char **argv);

/* The full path of the running program's file; `argv0` is the fallback
   where the system cannot tell. */
std::string OsProgramPath(const char *argv0);

/* The folder part of a path ("" when it has none) and its last component. */
std::string OsDirectoryOf(const std::string &path);
std::string OsFileNameOf(const std::string &path);

/* Joins a folder and a name with the system's separator. */
std::string OsJoinPath(const std::string &directory, const std::string &name);

/* The path as a full path, its "." and ".." components worked out by name
   alone (links are not followed): for telling whether two names are spelled
   alike, never for opening. */
std::string OsFullPath(const std::string &path);

/* The path made relative, to be placed under another folder: without its
   root or drive, its "." components and its ".." components (each takes the
   component before it away, or nothing at the top). "/a/./b/../c.flv" gives
   "a/c.flv"; "" when nothing is left. */
std::string OsRelativeForm(const std::string &path);

/* Follows symbolic links. */
OsPathKind OsQueryPath(const char *path);

/* What a folder's entry is. A symbolic link (or, on Windows, a junction) to
   a folder is told apart from a folder, so that a walk down a tree can leave
   it alone and never loop; a link to a file counts as the file. */
enum OsEntryKind {
    OS_ENTRY_FILE, /* a regular file, or a link to one */
    OS_ENTRY_FOLDER,
    OS_ENTRY_LINKED_FOLDER,
    OS_ENTRY_OTHER, /* a device, pipe, socket, or a link that leads nowhere */
};

struct OsFolderEntry {
    std::string name; /* UTF-8, without the folder */
    OsEntryKind kind;
};

/* The entries of the folder `path`, "." and ".." left out, in no particular
   order. 1 on success; 0 with the reason in errno. */
int OsListFolder(const char *path, std::vector<OsFolderEntry> *entries);

/* Creates the folder `path` and every missing folder above it. 1 when it is
   a folder afterwards, made now or before; 0 with the reason in errno
   (ENOTDIR when a file stands where a folder must be). */
int OsMakeFolders(const char *path);

/* The number of processors the program may run on; at least 1. */
unsigned OsProcessorCount(void);

/* 1 when anything has the name, a symbolic link that leads nowhere included. */
int OsNameTaken(const char *path);

/* Which file a name stands for, whatever names it has: the device and inode
   on POSIX, the volume serial number and file index on Windows. Symbolic
   links are followed, so a link, a hard link and the name itself all give
   the same identity. */
struct OsFileIdentity {
    unsigned long long device;
    unsigned long long file;
};

/* 1 with the identity of the file `path` names; 0 when it names none. */
int OsIdentifyPath(const char *path, OsFileIdentity *identity);

/* OsIdentifyPath, and the size in bytes of the file `path` names. */
int OsIdentifyPathAndSize(const char *path, OsFileIdentity *identity, unsigned long long *size);

/* 1 with the identity of the file an open stream (standard input or output)
   reads or writes, when it is a regular file (redirected from or to one);
   0 for a pipe, terminal or device. */
int OsIdentifyStream(FILE *stream, OsFileIdentity *identity);

int OsSameFile(const OsFileIdentity *a, const OsFileIdentity *b);

/* Where a symbolic link finally leads, so an output replaces the file the
   link names and the link stays; any other path is given back as it is. */
std::string OsFollowLinks(const std::string &path);

/* 1 when an existing file may be written by this process (its permissions,
   a read-only attribute). */
int OsMayWriteFile(const char *path);

/* The folder for temporary files: TMPDIR or /tmp; Windows' temporary folder. */
std::string OsTemporaryFolder(void);

/* 1 when `stream` is an interactive terminal. */
int OsIsTerminal(FILE *stream);

/* The width in characters of the terminal `stream` writes to; 80 where it
   cannot be had. */
unsigned OsTerminalWidth(FILE *stream);

/* Switches an already open stream (standard output) to untranslated bytes. */
void OsSetBinaryMode(FILE *stream);

/* Creates a file that must not exist yet, for writing bytes, and arms its
   removal: until OsKeepOnInterrupt disarms it, an interrupt or termination
   request (or, on POSIX, a closed pipe on standard output) removes it before
   the program ends as the request asks. For the interrupt, creating and
   arming are one step, whichever thread takes it, and no file is created
   once an interrupt has begun removing: none is ever left behind. Any number
   may be armed at once. Null when the file exists already or cannot be
   created; the reason is then in errno. */
FILE *OsCreateRemovableFile(const char *path);

/* Gives the open file the permissions of the file at `model`, so replacing
   a private file keeps it private. Does nothing where the system has no
   such permissions, or when `model` is gone. */
void OsCopyPermissions(const char *model, FILE *file);

/* Opens an existing device or pipe for writing bytes. Null on failure, with
   the reason in errno. */
FILE *OsOpenDeviceForWriting(const char *path);

/* Renames `from` to `to`, replacing a file already called `to`. 1 on
   success; 0 with the reason in errno. */
int OsReplaceFile(const char *from, const char *to);

/* Renames `from` to `to` only while nothing is called `to`, in one step
   where the file system allows. 1 on success; 0 with the reason in errno,
   EEXIST when `to` exists. */
int OsMoveFileToFreeName(const char *from, const char *to);

/* 1 when the file is gone afterwards. */
int OsRemoveFile(const char *path);

/* Disarms the removal of `path`; other paths stay armed. */
void OsKeepOnInterrupt(const char *path);

#endif
