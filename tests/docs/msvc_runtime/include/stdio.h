/* The few declarations of Microsoft's <stdio.h> that the example uses, for
   building it as the release README says, with clang for Microsoft's target
   and lld-link. Microsoft's own C library is not at hand here; a Visual
   Studio developer prompt names it in INCLUDE and LIB, and the tests name
   this one there instead. The functions are msvcrt.dll's, which Wine
   provides. */
#ifndef MSVC_RUNTIME_STDIO_H
#define MSVC_RUNTIME_STDIO_H

#ifndef NULL
#define NULL ((void *)0)
#endif

/* msvcrt.dll's own FILE, indexed by stdin, stdout and stderr. */
typedef struct _iobuf {
    char *_ptr;
    int _cnt;
    char *_base;
    int _flag;
    int _file;
    int _charbuf;
    int _bufsiz;
    char *_tmpfname;
} FILE;

__declspec(dllimport) FILE *__cdecl __iob_func(void);
#define stdin (&__iob_func()[0])
#define stdout (&__iob_func()[1])
#define stderr (&__iob_func()[2])

__declspec(dllimport) int __cdecl printf(const char *format, ...);
__declspec(dllimport) int __cdecl fprintf(FILE *stream, const char *format, ...);

#endif
