// The oracle's fixtures and what the audio byte stream of each must be:
// names shared by make_enhanced_flv, the fixture checks and the oracle.
#ifndef TIMB_FLV_TESTS_ORACLE_CASES_H
#define TIMB_FLV_TESTS_ORACLE_CASES_H

namespace oracle {

// Elementary streams make_fixtures.sh has ffmpeg encode.
inline const char *const AAC_MONO = "aac_44100_mono.adts";
inline const char *const AAC_STEREO = "aac_48000_stereo.adts";
inline const char *const AAC_LOW_RATE = "aac_22050_mono.adts";
inline const char *const MP3_STEREO = "mp3_44100_stereo.mp3";
inline const char *const MP3_OTHER = "mp3_22050_mono_long.mp3";
inline const char *const AC3_MONO = "ac3_44100_mono.ac3";
inline const char *const EAC3_STEREO = "eac3_48000_stereo.eac3";
inline const char *const FLAC_STEREO = "flac_44100_stereo.flac";
inline const char *const OPUS_STEREO = "opus_48000_stereo.opus";
inline const char *const OPUS_MONO = "opus_48000_mono_60ms.opus";

// Stands for VARIANT.expected, the stream make_enhanced_flv wrote beside
// the variant because no elementary stream is it as it is.
inline const char *const EXPECTED = "";

// How the decoded stream is held to the decoded reference.
enum Decoding {
    SAME_PCM,           // the same samples, every one
    OPUS_WITHOUT_TRIM,  // the same samples, then at most the encoder's end padding
};

struct EnhancedCase {
    const char *variant;   // VARIANT.flv, made by make_enhanced_flv
    const char *codec;     // as ffprobe names the stream's codec
    const char *format;    // as ffprobe names the stream's container
    const char *identical; // what the stream equals byte for byte
    const char *reference; // what it decodes like
    Decoding decoding;
};

inline const EnhancedCase enhancedCases[] = {
    {"mp3_plain", "mp3", "mp3", MP3_STEREO, MP3_STEREO, SAME_PCM},
    {"mp3_unaligned", "mp3", "mp3", MP3_STEREO, MP3_STEREO, SAME_PCM},
    {"mp3_multitrack", "mp3", "mp3", MP3_STEREO, MP3_STEREO, SAME_PCM},
    {"ac3_plain", "ac3", "ac3", AC3_MONO, AC3_MONO, SAME_PCM},
    {"ac3_one_track", "ac3", "ac3", AC3_MONO, AC3_MONO, SAME_PCM},
    {"eac3_plain", "eac3", "eac3", EAC3_STEREO, EAC3_STEREO, SAME_PCM},
    {"aac_plain", "aac", "aac", AAC_MONO, AAC_MONO, SAME_PCM},
    {"aac_modex", "aac", "aac", AAC_STEREO, AAC_STEREO, SAME_PCM},
    {"aac_multitrack", "aac", "aac", AAC_MONO, AAC_MONO, SAME_PCM},
    {"aac_config_change", "aac", "aac", EXPECTED, EXPECTED, SAME_PCM},
    {"aac_legacy_mixed", "aac", "aac", EXPECTED, EXPECTED, SAME_PCM},
    {"aac_frame_before_config", "aac", "aac", AAC_MONO, AAC_MONO, SAME_PCM},
    {"aac_explicit_sbr", "aac", "aac", AAC_LOW_RATE, AAC_LOW_RATE, SAME_PCM},
    {"aac_explicit_ps", "aac", "aac", AAC_LOW_RATE, AAC_LOW_RATE, SAME_PCM},
    {"flac_whole_head", "flac", "flac", FLAC_STEREO, FLAC_STEREO, SAME_PCM},
    {"flac_streaminfo", "flac", "flac", EXPECTED, FLAC_STEREO, SAME_PCM},
    {"opus_stereo", "opus", "ogg", EXPECTED, OPUS_STEREO, OPUS_WITHOUT_TRIM},
    {"opus_mono", "opus", "ogg", EXPECTED, OPUS_MONO, OPUS_WITHOUT_TRIM},
};

// What ffmpeg's own extraction of a legacy file is to the stream.
enum Extraction {
    WHOLE,        // the stream byte for byte (MP3, ADTS, ffmpeg's canonical WAV)
    AFTER_HEADER, // the stream after its 44-byte WAV header (G.711)
};

struct LegacyCase {
    const char *name;       // NAME.flv, written by ffmpeg
    const char *codec;      // as ffprobe names the stream's codec
    const char *format;     // as ffprobe names the stream's container
    const char *extraction; // ffmpeg's extraction of the FLV's audio
    Extraction kind;
};

inline const LegacyCase legacyCases[] = {
    {"legacy_aac_mono_h264", "aac", "aac", "legacy_aac_mono_h264.ffmpeg.adts", WHOLE},
    {"legacy_aac_stereo", "aac", "aac", "legacy_aac_stereo.ffmpeg.adts", WHOLE},
    {"legacy_mp3_h263", "mp3", "mp3", "legacy_mp3_h263.ffmpeg.mp3", WHOLE},
    {"legacy_mp3", "mp3", "mp3", "legacy_mp3.ffmpeg.mp3", WHOLE},
    {"legacy_pcm_s16le_h263", "pcm_s16le", "wav", "legacy_pcm_s16le_h263.ffmpeg.wav", WHOLE},
    {"legacy_pcm_u8", "pcm_u8", "wav", "legacy_pcm_u8.ffmpeg.wav", WHOLE},
    {"legacy_pcm_u8_stereo_11025", "pcm_u8", "wav", "legacy_pcm_u8_stereo_11025.ffmpeg.wav", WHOLE},
    {"legacy_alaw_h263", "pcm_alaw", "wav", "legacy_alaw_h263.ffmpeg.alaw", AFTER_HEADER},
    {"legacy_mulaw", "pcm_mulaw", "wav", "legacy_mulaw.ffmpeg.mulaw", AFTER_HEADER},
};

// FLV files from other muxers in ../shared/samples, when present.
struct SharedSample {
    const char *name;
    const char *codec;
};

inline const SharedSample sharedSamples[] = {
    {"legacy_mp3_vp6", "mp3"},   {"aac_avc_short", "aac"},    {"aac_avc_33s", "aac"},
    {"aac_audio_only_33s", "aac"}, {"aac_avc_testsrc", "aac"},
};

// Speex. Ogg Speex files speexenc writes from speech and silence, one frame
// a packet (and three a packet, to show the muxer joins frames as the
// encoder does), which make_speex_flv joins into FLV tags.
inline const char *const SPEEX_DTX = "speex_dtx.spx";                // VBR, silence frames from DTX
inline const char *const SPEEX_VAD_WHOLE_BYTES = "speex_vad_q4.spx"; // speech frames of 32 whole bytes
inline const char *const SPEEX_VAD_WHOLE_BYTES_THREE = "speex_vad_q4_n3.spx";
inline const char *const SPEEX_TWO_FRAMES = "speex_two_frames";     // Flash's 2 frames a tag
inline const char *const SPEEX_THREE_FRAMES = "speex_three_frames"; // from SPEEX_VAD_WHOLE_BYTES
inline const char *const SPEEX_INBAND = "speex_inband";             // 1 to 3 frames, in-band codes

// The Speex FLV files whose stream is held to the decoders: ffmpeg's own
// (libspeex, 1 and 3 frames a tag) and make_speex_flv's.
inline const char *const speexFiles[] = {"speex_ffmpeg", "speex_ffmpeg_three_frames", SPEEX_TWO_FRAMES,
                                         SPEEX_THREE_FRAMES, SPEEX_INBAND};

} // namespace oracle

#endif
