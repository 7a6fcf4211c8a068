// The guarded SSE probe. On Windows the guard is a vectored exception
// handler; elsewhere a signal handler for SIGILL (and SIGSEGV/SIGBUS, for a
// probe that faults otherwise). Either way the probe returns false on any
// fault and no exception escapes it.
#include "dispatch/simd_level.h"

#if defined(_WIN32)
#include <windows.h>
#include <setjmp.h>
#else
#include <csetjmp>
#include <csignal>
#endif

namespace quorvane {
namespace {

__attribute__((target("sse"))) void ClearXmm0() {
    __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
}

#if defined(_WIN32)

jmp_buf g_probeJump;

LONG CALLBACK ProbeHandler(PEXCEPTION_POINTERS) {
    // Only reached while a probe runs: the handler is installed around it.
    longjmp(g_probeJump, 1);
    return EXCEPTION_CONTINUE_SEARCH;
}

#else

sigjmp_buf g_probeJump;

void ProbeSignal(int) { siglongjmp(g_probeJump, 1); }

#endif

}  // namespace

bool RunGuardedProbe(ProbeRoutine probe) {
#if defined(_WIN32)
    void* handler = AddVectoredExceptionHandler(1, ProbeHandler);
    volatile bool usable = false;
    if (setjmp(g_probeJump) == 0) {
        probe();
        usable = true;
    }
    if (handler) RemoveVectoredExceptionHandler(handler);
    return usable;
#else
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
