// What flvaudio calls a stream's form and its codec's profiles, from the
// core's framing of the records.
#ifndef FLVAUDIO_STREAM_FORM_H
#define FLVAUDIO_STREAM_FORM_H

#include <stdint.h>

#include "flv/record_form.h"

// The stream's form as a file, from the form of the first record that adds
// to it: "WAV", "ADTS", "Ogg", "FLAC", or the codec's own name, and the
// extension such a file takes: ".wav", ".aac", ".opus", ".flac", ".mp3", ...
const char *StreamFormName(const RecordForm *first);
const char *StreamExtension(const RecordForm *first);

// Whether the stream is AAC in ADTS.
bool StreamIsAdts(const RecordForm *first);

// "LC", "HE-AAC", "Main", ... or null for other object types.
const char *AacProfileName(uint32_t objectType);

#endif
