/* play_flv: the add-on from an application's side.

       play_flv FILE.flv [ADD-ON]

   Opens FILE.flv on both roads an application has: the add-on's own
   creation function, and TIMB's file opening after TIMB has taken the add-on
   (ADD-ON, by default TIMB_FLV_LIBRARY_FILE) as a plugin. For each stream it
   prints the length and reads the stream to its end; both roads must deliver
   the same bytes. Exits 0 when they do.

   TIMB here is the project's stand-in: its Timb* functions stand for TIMB's
   own plugin loading, stream creation, reading and freeing. With TIMB, call
   those in the same places. The README's "Try it without TIMB" gives the
   commands that build it from the release zip and from a Linux install,
   where the stand-in's header timb_standin.h comes with the stand-in. */
#include <stdio.h>

#include "timb_flv.h"
#include "timb_standin.h"

/* What one read of a whole stream saw. */
typedef struct StreamSummary {
    uint64_t length;
    uint64_t bytesRead;
    uint64_t hash; /* FNV-1a of the bytes */
} StreamSummary;

/* Reads `stream` until TIMB's read answers 0, which it does at the end of
   the stream, and frees it. (The add-on's own read procedure, which TIMB
   calls, answers zeros with the full count past the length; TIMB never asks
   it for those.) */
static StreamSummary ReadWholeStream(TimbFlvStream stream) {
    StreamSummary summary = {0, 0, 0xcbf29ce484222325u};
    unsigned char buffer[4096];
    uint32_t got, i;
    summary.length = TimbStreamLength(stream);
    /* Past the length would be a host that never ends the stream. */
    while (summary.bytesRead <= summary.length && (got = TimbStreamRead(stream, buffer, sizeof buffer)) != 0) {
        for (i = 0; i < got; i++)
            summary.hash = (summary.hash ^ buffer[i]) * 0x100000001b3u;
        summary.bytesRead += got;
    }
    TimbStreamFree(stream);
    return summary;
}

static void Report(const char *road, StreamSummary summary) {
    printf("%s: length %lu bytes, read %lu, FNV-1a %08lx%08lx\n", road, (unsigned long)summary.length,
           (unsigned long)summary.bytesRead, (unsigned long)(summary.hash >> 32),
           (unsigned long)(summary.hash & 0xffffffffu));
}

int main(int argc, char **argv) {
    const char *file = argc > 1 ? argv[1] : NULL;
    const char *addOn = argc > 2 ? argv[2] : TIMB_FLV_LIBRARY_FILE;
    TimbFlvStream direct, viaPlugin;
    StreamSummary first, second;
    uint32_t plugin;
    if (file == NULL) {
        fprintf(stderr, "usage: play_flv FILE.flv [ADD-ON]\n");
        return 2;
    }
    if (TIMB_GetVersion() >> 16 != TIMB_FLV_TIMB_VERSION >> 16) {
        fprintf(stderr, "play_flv: TIMB is version %08x; the add-on needs 2.4\n", (unsigned)TIMB_GetVersion());
        return 1;
    }
    printf("TIMB %08x, timb_flv %s\n", (unsigned)TIMB_GetVersion(), TIMB_FLV_VERSION_STRING);

    /* Road 1: the add-on's own function. TIMB opens the file and owns the
       stream; the flags are TIMB's stream flags. */
    direct = TIMB_FLV_StreamCreateFile(0, file, 0, 0, 0);
    if (direct == 0) {
        fprintf(stderr, "play_flv: %s: no stream (TIMB error %d)\n", file, (int)TimbGetErrorCode());
        return 1;
    }
    first = ReadWholeStream(direct);
    Report("direct", first);

    /* Road 2: TIMB loads the add-on as a plugin and offers it every file it
       opens; FLV files then open like any other. */
    plugin = TimbPluginLoad(addOn);
    if (plugin == 0) {
        fprintf(stderr, "play_flv: %s: TIMB did not take it as a plugin\n", addOn);
        return 1;
    }
    viaPlugin = TimbStreamCreateFile(file, 0);
    if (viaPlugin == 0) {
        fprintf(stderr, "play_flv: %s: no stream through the plugin (TIMB error %d)\n", file, (int)TimbGetErrorCode());
        TimbPluginFree(plugin);
        return 1;
    }
    second = ReadWholeStream(viaPlugin);
    Report("plugin", second);
    TimbPluginFree(plugin);

    if (first.bytesRead != first.length || second.length != first.length || second.bytesRead != second.length ||
        second.hash != first.hash) {
        fprintf(stderr, "play_flv: %s: the two roads delivered different audio\n", file);
        return 1;
    }
    return 0;
}
