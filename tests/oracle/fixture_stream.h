// What the fixtures hold, read back without the add-on: the audio byte
// stream of a well-formed FLV file (every record whole, every field in its
// place), in the forms a decoder recognises (WAV, ADTS, native FLAC, Ogg
// Opus, the copy forms). It exists to show that the fixtures give the
// expected streams, so that a failure of the oracle points at the add-on;
// it knows nothing of damaged files.
#ifndef TIMB_FLV_TESTS_ORACLE_FIXTURE_STREAM_H
#define TIMB_FLV_TESTS_ORACLE_FIXTURE_STREAM_H

#include <stdint.h>

#include <string>

#include "tests/support/flv_muxer.h"

namespace oracle {

// `track` picks the track of multitrack tags that is read; 0 is the one the
// add-on delivers. 0 with `why` set when the file is not well-formed or a
// config cannot be read.
int StreamOfWellFormedFlv(const mux::Bytes &flv, uint8_t track, mux::Bytes *stream, std::string *why);

// The ADTS header for a raw frame of `rawBytes` under an AudioSpecificConfig
// (explicit SBR and PS configs give their AAC core); 0 when unusable.
int AdtsHeaderFor(const mux::Bytes &config, size_t rawBytes, mux::Bytes *header);

// The 44-byte canonical WAV header for a stream whose first audio tag has
// first byte `soundByte` and whose samples take `dataBytes`.
mux::Bytes WavHeader(uint8_t soundByte, uint64_t dataBytes);

} // namespace oracle

#endif
