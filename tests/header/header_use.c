/* An application's use of timb_flv.h: every type, procedure signature and
   macro, in code that is valid C89 to C17 and C++98 to C++17 alike. Built
   with -Wall -Wextra -pedantic -Werror under each standard; a header that
   needs a newer language, or warns, fails the build. */
#include "timb_flv.h"

static void TIMB_FLV_CALL Close(void *user) { (void)user; }
static uint64_t TIMB_FLV_CALL Length(void *user) {
    (void)user;
    return 0;
}
static uint32_t TIMB_FLV_CALL Read(void *buffer, uint32_t length, void *user) {
    (void)buffer;
    (void)user;
    return length;
}
static TimbFlvBool TIMB_FLV_CALL Seek(uint64_t offset, void *user) {
    (void)user;
    return offset == 0;
}
static void TIMB_FLV_CALL Download(const void *buffer, uint32_t length, void *user) {
    (void)buffer;
    (void)length;
    (void)user;
}

/* Not called: the program is only linked when the library is at hand. */
int UseEverything(const char *path);
int UseEverything(const char *path) {
    TimbFlvFileProcs procs;
    const TimbFlvPluginInfo *info;
    TimbFlvStreamCreateProc create;
    const void *answer;
    unsigned i;
    TimbFlvDownloadProc download = Download;
    TimbFlvSource source = 0;
    TimbFlvStream streams[3];
    const char *library = TIMB_FLV_LIBRARY_FILE;
    const char *version = TIMB_FLV_VERSION_STRING;
    int found = TIMB_FLV_VERSION_MAJOR * 10000 + TIMB_FLV_VERSION_MINOR * 100 + TIMB_FLV_VERSION_PATCH;

    procs.close = Close;
    procs.length = Length;
    procs.read = Read;
    procs.seek = Seek;
    streams[0] = TIMB_FLV_StreamCreateFile(0, path, 0, 0, 0);
    streams[1] = TIMB_FLV_StreamCreateURL(path, 0, 0, download, (void *)0);
    streams[2] = TIMB_FLV_StreamCreateFileUser(0, 0, &procs, (void *)0);
    info = (const TimbFlvPluginInfo *)TIMBplugin(TIMB_FLV_PLUGIN_INFO);
    /* ISO C has no cast from an object pointer to a procedure pointer;
       copying the bytes is the portable road. */
    answer = TIMBplugin(TIMB_FLV_PLUGIN_CREATE);
    for (i = 0; i < sizeof create; i++)
        ((unsigned char *)&create)[i] = ((const unsigned char *)&answer)[i];
    if (create != 0)
        streams[0] = create(source, 0);
    if (info != 0 && info->version == TIMB_FLV_TIMB_VERSION && info->formatCount == 1 &&
        info->formats[0].type == TIMB_FLV_STREAM_TYPE)
        found += info->formats[0].name[0] + info->formats[0].filter[0];
    return found + streams[0] + streams[1] + streams[2] + library[0] + version[0];
}
