/* The start of a console program and the stack probe, as Microsoft's
   libcmt.lib gives them, for the stand-in C library of the tests (see
   include/stdio.h): lld-link makes mainCRTStartup the entry of a program
   with main, and clang calls __chkstk before a frame of more than a page.
   The probe touches each page below the stack in turn, as Windows grows a
   stack only page by page; on 32-bit x86 it also moves the stack pointer,
   as Microsoft's does. */
int main(int argc, char **argv);
__declspec(dllimport) int __cdecl __getmainargs(int *argc, char ***argv, char ***env, int wildcards, int *mode);
__declspec(dllimport) void __cdecl exit(int status);

/* main's arguments from msvcrt.dll, and its status as the process's. */
int mainCRTStartup(void) {
    int argc = 0, mode = 0;
    char **argv = 0, **env = 0;
    __getmainargs(&argc, &argv, &env, 0, &mode);
    exit(main(argc, argv));
    return 0;
}

#if defined(__i386__)
__asm__(".globl __chkstk\n"
        "__chkstk:\n"
        "  pushl %ecx\n"
        "  cmpl $0x1000, %eax\n"
        "  leal 8(%esp), %ecx\n"
        "  jb 1f\n"
        "2:\n"
        "  subl $0x1000, %ecx\n"
        "  testl %ecx, (%ecx)\n"
        "  subl $0x1000, %eax\n"
        "  cmpl $0x1000, %eax\n"
        "  ja 2b\n"
        "1:\n"
        "  subl %eax, %ecx\n"
        "  testl %ecx, (%ecx)\n"
        "  leal 4(%esp), %eax\n"
        "  movl %ecx, %esp\n"
        "  movl -4(%eax), %ecx\n"
        "  pushl (%eax)\n"
        "  subl %esp, %eax\n"
        "  ret\n");
#else
__asm__(".globl __chkstk\n"
        "__chkstk:\n"
        "  pushq %rcx\n"
        "  pushq %rax\n"
        "  cmpq $0x1000, %rax\n"
        "  leaq 24(%rsp), %rcx\n"
        "  jb 1f\n"
        "2:\n"
        "  subq $0x1000, %rcx\n"
        "  testq %rcx, (%rcx)\n"
        "  subq $0x1000, %rax\n"
        "  cmpq $0x1000, %rax\n"
        "  ja 2b\n"
        "1:\n"
        "  subq %rax, %rcx\n"
        "  testq %rcx, (%rcx)\n"
        "  popq %rax\n"
        "  popq %rcx\n"
        "  ret\n");
#endif
