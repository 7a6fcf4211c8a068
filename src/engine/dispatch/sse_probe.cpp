// The guarded SSE probe. On Windows the guard is a vectored exception
// handler; elsewhere a signal handler for SIGILL (and SIGSEGV/SIGBUS, for a
// probe that faults otherwise). Either way the probe returns false on any
// fault and no exception escapes it.
#include "engine/dispatch/simd_level.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csetjmp>
#include <csignal>
#include <mutex>
#endif

namespace quorvane {
namespace {

__attribute__((target("sse"))) void ClearXmm0() {
    __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
}

#if defined(_WIN32)

// GuardedCall(probe, savedStack) stores its stack pointer in *savedStack,
// calls probe and returns 0. After a fault the exception handler resumes the
// thread at GuardedCallRecovery with that stack pointer; the recovery path
// restores the callee-saved registers GuardedCall pushed (on 32-bit also the
// head of the frame-based handler chain, in case the probe had registered a
// frame) and returns 1. The handler answers EXCEPTION_CONTINUE_EXECUTION, so
// the system finishes its exception dispatch normally: nothing is unwound
// and no dispatcher frame is left behind on the stack.
extern "C" int quorvane_GuardedCall(ProbeRoutine probe, void* volatile* savedStack);
extern "C" char quorvane_GuardedCallRecovery[];

#if defined(__x86_64__)
// Windows x64: rbx, rbp, rdi, rsi, r12-r15 and xmm6-xmm15 belong to the
// caller. The unwind directives describe the frame so that a stack walk
// through a faulting probe stays correct.
__asm__(
    ".text\n"
    ".globl quorvane_GuardedCall\n"
    ".def quorvane_GuardedCall; .scl 2; .type 32; .endef\n"
    ".seh_proc quorvane_GuardedCall\n"
    "quorvane_GuardedCall:\n"
    "    pushq %rbp\n    .seh_pushreg %rbp\n"
    "    pushq %rbx\n    .seh_pushreg %rbx\n"
    "    pushq %rdi\n    .seh_pushreg %rdi\n"
    "    pushq %rsi\n    .seh_pushreg %rsi\n"
    "    pushq %r12\n    .seh_pushreg %r12\n"
    "    pushq %r13\n    .seh_pushreg %r13\n"
    "    pushq %r14\n    .seh_pushreg %r14\n"
    "    pushq %r15\n    .seh_pushreg %r15\n"
    // 32 bytes of shadow space, ten xmm registers, 8 bytes that bring the
    // stack back to a multiple of 16 for the call (entry is 8 off, the eight
    // pushes keep it so).
    "    subq $200, %rsp\n    .seh_stackalloc 200\n"
    "    movaps %xmm6, 32(%rsp)\n    .seh_savexmm %xmm6, 32\n"
    "    movaps %xmm7, 48(%rsp)\n    .seh_savexmm %xmm7, 48\n"
    "    movaps %xmm8, 64(%rsp)\n    .seh_savexmm %xmm8, 64\n"
    "    movaps %xmm9, 80(%rsp)\n    .seh_savexmm %xmm9, 80\n"
    "    movaps %xmm10, 96(%rsp)\n    .seh_savexmm %xmm10, 96\n"
    "    movaps %xmm11, 112(%rsp)\n    .seh_savexmm %xmm11, 112\n"
    "    movaps %xmm12, 128(%rsp)\n    .seh_savexmm %xmm12, 128\n"
    "    movaps %xmm13, 144(%rsp)\n    .seh_savexmm %xmm13, 144\n"
    "    movaps %xmm14, 160(%rsp)\n    .seh_savexmm %xmm14, 160\n"
    "    movaps %xmm15, 176(%rsp)\n    .seh_savexmm %xmm15, 176\n"
    "    .seh_endprologue\n"
    "    movq %rsp, (%rdx)\n"
    "    callq *%rcx\n"
    "    xorl %eax, %eax\n"
    "    jmp 1f\n"
    ".globl quorvane_GuardedCallRecovery\n"
    "quorvane_GuardedCallRecovery:\n"
    "    movl $1, %eax\n"
    "1:\n"
    "    movaps 32(%rsp), %xmm6\n"
    "    movaps 48(%rsp), %xmm7\n"
    "    movaps 64(%rsp), %xmm8\n"
    "    movaps 80(%rsp), %xmm9\n"
    "    movaps 96(%rsp), %xmm10\n"
    "    movaps 112(%rsp), %xmm11\n"
    "    movaps 128(%rsp), %xmm12\n"
    "    movaps 144(%rsp), %xmm13\n"
    "    movaps 160(%rsp), %xmm14\n"
    "    movaps 176(%rsp), %xmm15\n"
    "    addq $200, %rsp\n"
    "    popq %r15\n"
    "    popq %r14\n"
    "    popq %r13\n"
    "    popq %r12\n"
    "    popq %rsi\n"
    "    popq %rdi\n"
    "    popq %rbx\n"
    "    popq %rbp\n"
    "    ret\n"
    ".seh_endproc\n");
#else
// Windows x86, cdecl: ebx, esi, edi and ebp belong to the caller; fs:0 is
// the head of the thread's frame-based handler chain. Five pushes and eight
// bytes keep the stack at a multiple of 16 for the call.
__asm__(
    ".text\n"
    ".globl _quorvane_GuardedCall\n"
    ".def _quorvane_GuardedCall; .scl 2; .type 32; .endef\n"
    "_quorvane_GuardedCall:\n"
    "    pushl %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl %fs:0\n"
    "    subl $8, %esp\n"
    "    movl 36(%esp), %eax\n"  // savedStack
    "    movl %esp, (%eax)\n"
    "    call *32(%esp)\n"       // probe
    "    xorl %eax, %eax\n"
    "    jmp 1f\n"
    ".globl _quorvane_GuardedCallRecovery\n"
    "_quorvane_GuardedCallRecovery:\n"
    "    movl $1, %eax\n"
    "1:\n"
    "    addl $8, %esp\n"
    "    popl %fs:0\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");
#endif

// The stack pointer GuardedCall saved, while this thread runs a probe;
// null otherwise. Per thread, so that a fault on another thread is never
// taken for the probe's and two threads may probe at once.
thread_local void* volatile t_probeStack = nullptr;

LONG CALLBACK ProbeHandler(PEXCEPTION_POINTERS exception) {
    void* const stack = t_probeStack;
    if (!stack) return EXCEPTION_CONTINUE_SEARCH;
    // Disarmed first: a fault on the way back is not the probe's.
    t_probeStack = nullptr;
    CONTEXT* context = exception->ContextRecord;
#if defined(__x86_64__)
    context->Rsp = reinterpret_cast<DWORD64>(stack);
    context->Rip = reinterpret_cast<DWORD64>(quorvane_GuardedCallRecovery);
#else
    context->Esp = reinterpret_cast<DWORD>(stack);
    context->Eip = reinterpret_cast<DWORD>(quorvane_GuardedCallRecovery);
#endif
    // The direction flag is clear at every call boundary.
    context->EFlags &= ~DWORD{0x400};
    return EXCEPTION_CONTINUE_EXECUTION;
}

#else

// Signal dispositions belong to the whole process: engines initialised on
// several threads at once (the command-line tool) probe one at a time.
std::mutex g_probeMutex;
sigjmp_buf g_probeJump;

void ProbeSignal(int) { siglongjmp(g_probeJump, 1); }

#endif

}  // namespace

bool RunGuardedProbe(ProbeRoutine probe) {
#if defined(_WIN32)
    // First in line, ahead of any frame-based handler of the probe's callers.
    void* handler = AddVectoredExceptionHandler(1, ProbeHandler);
    // Without a guard the probe cannot be run safely: report it unusable.
    if (!handler) return false;
    const bool faulted = quorvane_GuardedCall(probe, &t_probeStack) != 0;
    t_probeStack = nullptr;
    RemoveVectoredExceptionHandler(handler);
    return !faulted;
#else
    const std::lock_guard<std::mutex> lock(g_probeMutex);
    struct sigaction action = {}, oldIll = {}, oldSegv = {}, oldBus = {};
    action.sa_handler = ProbeSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGILL, &action, &oldIll);
    sigaction(SIGSEGV, &action, &oldSegv);
    sigaction(SIGBUS, &action, &oldBus);
    volatile bool usable = false;
    if (sigsetjmp(g_probeJump, 1) == 0) {
        probe();
        usable = true;
    }
    sigaction(SIGILL, &oldIll, nullptr);
    sigaction(SIGSEGV, &oldSegv, nullptr);
    sigaction(SIGBUS, &oldBus, nullptr);
    return usable;
#endif
}

bool ProbeSseUsable() { return RunGuardedProbe(ClearXmm0); }

}  // namespace quorvane
