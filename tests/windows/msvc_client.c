/* An application built with Microsoft's toolchain conventions (clang for the
   *-windows-msvc targets, linked by lld-link with its default options, so
   /SAFESEH on 32-bit) that knows the add-on only through the shipped
   timb_flv.h and timb_flv.lib. No C runtime is at hand: the entry point is
   Start, and the exit status is a mask of what failed, 0 when all held. Runs
   in a folder holding sample.flv. */
#include "timb_flv.h"

enum {
    FAILED_INFO = 1,
    FAILED_CREATE_PROC = 2,
    FAILED_STREAM = 4,
    FAILED_MISSING_FILE = 8,
    FAILED_URL = 16,
    FAILED_FILE_USER = 32,
    FAILED_OTHER_QUERY = 64
};

static int SameText(const char *a, const char *b) {
    while (*a != '\0' && *a == *b)
        a++, b++;
    return *a == *b;
}

static void TIMB_FLV_CALL NoClose(void *user) { (void)user; }
static uint64_t TIMB_FLV_CALL NoLength(void *user) {
    (void)user;
    return 0;
}
static uint32_t TIMB_FLV_CALL NoRead(void *buffer, uint32_t length, void *user) {
    (void)buffer, (void)length, (void)user;
    return 0;
}
static TimbFlvBool TIMB_FLV_CALL NoSeek(uint64_t offset, void *user) {
    (void)offset, (void)user;
    return 0;
}

static int PluginRecordHolds(const TimbFlvPluginInfo *info) {
    return info != 0 && info->version == TIMB_FLV_TIMB_VERSION && info->formatCount == 1 &&
           info->formats[0].type == TIMB_FLV_STREAM_TYPE && SameText(info->formats[0].name, "FLV AudioStream") &&
           SameText(info->formats[0].filter, "*.flv");
}

int Start(void) {
    int failed = 0;
    TimbFlvFileProcs procs;
    procs.close = NoClose;
    procs.length = NoLength;
    procs.read = NoRead;
    procs.seek = NoSeek;

    if (!PluginRecordHolds((const TimbFlvPluginInfo *)TIMBplugin(TIMB_FLV_PLUGIN_INFO)))
        failed |= FAILED_INFO;
    if (TIMBplugin(TIMB_FLV_PLUGIN_CREATE) == 0)
        failed |= FAILED_CREATE_PROC;
    if (TIMBplugin(2) != 0)
        failed |= FAILED_OTHER_QUERY;
    /* Two 64-bit arguments between the name and the flags: a caller and
       callee that disagree on the convention lose the name or the stack. */
    if (TIMB_FLV_StreamCreateFile(0, "sample.flv", 0, 0, 0) == 0)
        failed |= FAILED_STREAM;
    if (TIMB_FLV_StreamCreateFile(0, "no such file.flv", 0, 0, 0) != 0)
        failed |= FAILED_MISSING_FILE;
    if (TIMB_FLV_StreamCreateURL("stream://fixture.flv", 10, 0, 0, 0) != 0)
        failed |= FAILED_URL;
    if (TIMB_FLV_StreamCreateFileUser(0, 0, &procs, 0) != 0)
        failed |= FAILED_FILE_USER;
    return failed;
}
