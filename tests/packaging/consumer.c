/* An application that uses only the add-on's own functions, linked against
   the installed libtimb_flv and a TIMB: it starts only when the add-on finds
   TIMB by itself, whatever the link order. Prints the format the plugin
   query names and whether a stream opens over FILE; exits 0 when both hold.

       consumer FILE */
#include <stdio.h>

#include <timb_flv.h>

int main(int argc, char **argv) {
    const TimbFlvPluginInfo *info = (const TimbFlvPluginInfo *)TIMBplugin(TIMB_FLV_PLUGIN_INFO);
    TimbFlvStream stream;
    if (argc != 2) {
        fprintf(stderr, "usage: consumer FILE\n");
        return 2;
    }
    if (info == NULL || info->formatCount != 1) {
        printf("consumer: no format record (TIMB refused?)\n");
        return 1;
    }
    stream = TIMB_FLV_StreamCreateFile(0, argv[1], 0, 0, 0);
    printf("consumer: timb_flv %s, %s, stream %s\n", TIMB_FLV_VERSION_STRING, info->formats[0].name,
           stream != 0 ? "created" : "none");
    return stream != 0 ? 0 : 1;
}
