/* An application of one's own, as the README's linking commands build it
   (app.c): it calls TIMB, as every TIMB application does, and opens a
   stream over FILE through the add-on. Exits 0 when the stream opens.

       app FILE */
#include <stdio.h>

#include <timb_flv.h>

/* TIMB's own header declares it; this program knows no other of TIMB's
   functions. */
uint32_t TIMB_GetVersion(void);

int main(int argc, char **argv) {
    TimbFlvStream stream;
    if (argc != 2) {
        fprintf(stderr, "usage: app FILE\n");
        return 2;
    }
    stream = TIMB_FLV_StreamCreateFile(0, argv[1], 0, 0, 0);
    printf("app: TIMB %08x, timb_flv %s, stream %s\n", (unsigned)TIMB_GetVersion(), TIMB_FLV_VERSION_STRING,
           stream != 0 ? "created" : "none");
    return stream != 0 ? 0 : 1;
}
