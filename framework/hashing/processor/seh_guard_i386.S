/* seh_guard_i386.S: fs:[0] exception-registration frames for i386 Windows (see seh_guard.h).
 *
 * Frame layout pushed on the stack (lowest address first, fs:[0] points at it):
 *     +0  previous registration      +4  handler
 *     +8  ebp of the guarded call    +12 result to return after a fault
 * The C handlers in seh_guard.cpp read it. */

    .text

/* int32_t zel_seh_call_catching(int32_t (*fn)(void*), void* arg, int32_t fault_result) */
    .globl  _zel_seh_call_catching
    .globl  _zel_seh_fault_resume
_zel_seh_call_catching:
    pushl   %ebp
    movl    %esp, %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    pushl   16(%ebp)                /* +12 fault result */
    pushl   %ebp                    /* +8  frame pointer to restore */
    pushl   $_zel_seh_fault_handler /* +4 */
    pushl   %fs:0                   /* +0 */
    movl    %esp, %fs:0
    pushl   12(%ebp)
    call    *8(%ebp)
    addl    $4, %esp
    jmp     1f
_zel_seh_fault_resume:              /* the handler resumes here with esp = frame, eax = result */
    movl    %esp, %fs:0             /* frames the faulting code left behind are abandoned */
1:  movl    (%esp), %ecx
    movl    %ecx, %fs:0
    addl    $16, %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    ret

/* void zel_seh_call_continuing(void (*fn)(void*), void* arg) */
    .globl  _zel_seh_call_continuing
_zel_seh_call_continuing:
    pushl   %ebp
    movl    %esp, %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    pushl   $0
    pushl   %ebp
    pushl   $_zel_seh_continue_handler
    pushl   %fs:0
    movl    %esp, %fs:0
    pushl   12(%ebp)
    call    *8(%ebp)
    addl    $4, %esp
    movl    (%esp), %ecx
    movl    %ecx, %fs:0
    addl    $16, %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    ret
