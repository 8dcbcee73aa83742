/* What every binding's probe must print, computed from timb_flv.h by the C
   compiler: the records' sizes and field offsets, the constants, the format
   record TIMBplugin answers, and whether a stream opens over FILE.

       binding_reference FILE */
#include <stddef.h>
#include <stdio.h>

#include "timb_flv.h"

/* Prints one line per field, the record and field names as written followed by the field's byte
   offset. The offset is cast to unsigned so that %u matches whatever width size_t has. */
#define FIELD(record, field) printf("%s.%s %u\n", #record, #field, (unsigned)offsetof(record, field))
/* Prints the record's name and its size in bytes, in the same form as FIELD. */
#define SIZE(record) printf("%s %u\n", #record, (unsigned)sizeof(record))

int main(int argc, char **argv) {
    const TimbFlvPluginInfo *info;
    TimbFlvStream stream;
    /* Anything but exactly one argument prints the usage message and exits with 2, before any
       reference line is printed. */
    if (argc != 2) {
        fprintf(stderr, "usage: binding_reference FILE\n");
        return 2;
    }
    SIZE(TimbFlvFileProcs);
    FIELD(TimbFlvFileProcs, close);
    FIELD(TimbFlvFileProcs, length);
    FIELD(TimbFlvFileProcs, read);
    FIELD(TimbFlvFileProcs, seek);
    SIZE(TimbFlvPluginFormat);
    FIELD(TimbFlvPluginFormat, type);
    FIELD(TimbFlvPluginFormat, name);
    FIELD(TimbFlvPluginFormat, filter);
    SIZE(TimbFlvPluginInfo);
    FIELD(TimbFlvPluginInfo, version);
    FIELD(TimbFlvPluginInfo, formatCount);
    FIELD(TimbFlvPluginInfo, formats);
    printf("version %d.%d.%d %s\n", TIMB_FLV_VERSION_MAJOR, TIMB_FLV_VERSION_MINOR, TIMB_FLV_VERSION_PATCH,
           TIMB_FLV_VERSION_STRING);
    /* The version constant is printed as eight hex digits and the stream type as five, both
       zero-padded, so every probe can compare the text exactly. */
    printf("constants %d %d %08x %05x\n", TIMB_FLV_PLUGIN_INFO, TIMB_FLV_PLUGIN_CREATE, TIMB_FLV_TIMB_VERSION,
           TIMB_FLV_STREAM_TYPE);
    info = (const TimbFlvPluginInfo *)TIMBplugin(TIMB_FLV_PLUGIN_INFO);
    /* Only formats[0] is read below, so any format count other than one is reported as "plugin
       none", just like a null answer. */
    if (info == NULL || info->formatCount != 1)
        printf("plugin none\n");
    else
        printf("plugin %08x %u %05x %s %s\n", (unsigned)info->version, (unsigned)info->formatCount,
               (unsigned)info->formats[0].type, info->formats[0].name, info->formats[0].filter);
    /* Only whether the create entry is null is printed; the pointer value itself is never printed. */
    printf("create %s\n", TIMBplugin(TIMB_FLV_PLUGIN_CREATE) != NULL ? "set" : "null");
    /* The stream is opened over the named file with every other argument zero. Only whether the
       answer is nonzero is reported. */
    stream = TIMB_FLV_StreamCreateFile(0, argv[1], 0, 0, 0);
    printf("stream %s\n", stream != 0 ? "created" : "none");
    return 0;
}
