/* timb_flv: the audio track of FLV files as TIMB streams.

   timb_flv.dll (libtimb_flv.so on Linux) is an add-on for the TIMB host audio
   library. It reads an FLV file's audio tags and hands TIMB their bytes as a
   seekable stream; TIMB recognises and decodes the audio itself. This header
   needs nothing but <stdint.h>, stands alone beside TIMB's own header (every
   name here starts with TIMB_FLV or TimbFlv) and serves C89 to C++17.

   Use, with TIMB.dll and timb_flv.dll beside the program and the program
   linked against timb_flv.lib (or the library loaded at run time):

       TimbFlvStream stream = TIMB_FLV_StreamCreateFile(0, path, 0, 0, flags);
       if (stream == 0) {
           ... TIMB's error code says why: 2 when the file is no FLV file of
           version 1 or TIMB refused the stream; otherwise TIMB's own code.
       }
       ... play, seek and free `stream` with TIMB's stream functions, as any
       TIMB stream. Freeing it closes the file.

   The arguments mean what they mean to TIMB's own creation functions, and the
   add-on passes them on untouched: `path` is a file name in the form TIMB
   takes (on Windows, a wide-character name when `flags` holds TIMB's Unicode
   flag), `flags` TIMB's stream flags. The add-on reads the FLV file itself,
   from the name TIMB reports for the source, so memory, URL and
   user-procedure sources work only when TIMB reports a local FLV file for
   them.

   Reading: TIMB reads a stream up to its length, and TIMB's read answers 0
   at the end. The add-on's own read procedure, which TIMB calls, never
   answers 0: asked for bytes past the length, it delivers zeros and the full
   count. So read through TIMB and stop when a read answers 0, or stop at the
   length.

   TIMB can also take the add-on as a plugin: TIMBplugin(TIMB_FLV_PLUGIN_INFO)
   answers the format record ("FLV AudioStream", "*.flv") and
   TIMBplugin(TIMB_FLV_PLUGIN_CREATE) the stream-create procedure TIMB calls
   for each source it opens.

   The library loads only beside TIMB 2.4; with any other version it shows a
   message box and refuses to load (on Linux: a message on standard error, and
   every function answers 0).

   Threads: any thread may create streams, and different streams may be used
   from different threads at once. Calls on one stream must not overlap; TIMB
   already keeps them apart. */
#ifndef TIMB_FLV_H
#define TIMB_FLV_H

#include <stdint.h>

/* This header's release; the library's version resource carries the same. */
#define TIMB_FLV_VERSION_MAJOR 1
#define TIMB_FLV_VERSION_MINOR 1
#define TIMB_FLV_VERSION_PATCH 0
#define TIMB_FLV_VERSION_STRING "1.1.0"

/* The add-on's file, for loading it at run time or as TIMB's plugin. */
#if defined(_WIN32)
#define TIMB_FLV_LIBRARY_FILE "timb_flv.dll"
#else
#define TIMB_FLV_LIBRARY_FILE "libtimb_flv.so.1"
#endif

/* 32-bit Windows: every function and procedure here is __stdcall, as TIMB's
   own are; elsewhere the platform's C calling convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define TIMB_FLV_CALL __stdcall
#else
#define TIMB_FLV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* TIMB's handles and records, under names of their own so that this header
   and TIMB's can be included together; the layouts are TIMB's. */
typedef uint32_t TimbFlvSource; /* a source TIMB opened; 0: none */
typedef uint32_t TimbFlvStream; /* a TIMB stream; 0: failure */
typedef int32_t TimbFlvBool;    /* TRUE 1, FALSE 0 */

/* A file the application reads itself; TIMB passes each procedure, last, the
   user value given with the table. */
typedef struct TimbFlvFileProcs {
    void(TIMB_FLV_CALL *close)(void *user);
    uint64_t(TIMB_FLV_CALL *length)(void *user);
    uint32_t(TIMB_FLV_CALL *read)(void *buffer, uint32_t length, void *user);
    TimbFlvBool(TIMB_FLV_CALL *seek)(uint64_t offset, void *user);
} TimbFlvFileProcs;

/* Receives the bytes TIMB downloads from a URL. */
typedef void(TIMB_FLV_CALL *TimbFlvDownloadProc)(const void *buffer, uint32_t length, void *user);

/* The plugin road: TIMB hands an opened source and stream flags. */
typedef TimbFlvStream(TIMB_FLV_CALL *TimbFlvStreamCreateProc)(TimbFlvSource source, uint32_t flags);

typedef struct TimbFlvPluginFormat {
    uint32_t type;      /* stream type code */
    const char *name;   /* display name */
    const char *filter; /* file-name filter */
} TimbFlvPluginFormat;

typedef struct TimbFlvPluginInfo {
    uint32_t version; /* the TIMB version the add-on requires */
    uint32_t formatCount;
    const TimbFlvPluginFormat *formats;
} TimbFlvPluginInfo;

/* TIMBplugin's queries, the TIMB version its format record names, and the
   type code of the one format it offers. */
#define TIMB_FLV_PLUGIN_INFO 0   /* answers a const TimbFlvPluginInfo * */
#define TIMB_FLV_PLUGIN_CREATE 1 /* answers the TimbFlvStreamCreateProc */
#define TIMB_FLV_TIMB_VERSION 0x02040000
#define TIMB_FLV_STREAM_TYPE 0x13000

/* Each returns the new stream, or 0. A source TIMB opened but the add-on
   could not use is closed again before the function returns. */

/* memory 0: `file` is a file name; otherwise the address of a memory block.
   offset and length select a part of it as TIMB's own functions do. */
TimbFlvStream TIMB_FLV_CALL TIMB_FLV_StreamCreateFile(TimbFlvBool memory, const void *file, uint64_t offset,
                                                      uint64_t length, uint32_t flags);
TimbFlvStream TIMB_FLV_CALL TIMB_FLV_StreamCreateURL(const char *url, uint32_t offset, uint32_t flags,
                                                     TimbFlvDownloadProc proc, void *user);
TimbFlvStream TIMB_FLV_CALL TIMB_FLV_StreamCreateFileUser(uint32_t system, uint32_t flags,
                                                          const TimbFlvFileProcs *procs, void *user);

/* query TIMB_FLV_PLUGIN_INFO or TIMB_FLV_PLUGIN_CREATE; null for any other,
   and for every query when the library refused TIMB's version. */
const void *TIMB_FLV_CALL TIMBplugin(uint32_t query);

#ifdef __cplusplus
}
#endif

#endif
