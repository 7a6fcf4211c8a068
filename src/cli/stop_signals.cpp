#include "cli/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quorvane::cli {
namespace {

// Lock-free, so safe to touch from a signal handler.
std::atomic<bool> gStop{false};
std::atomic<int> gSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The self-pipe: its reading end becomes readable at the first signal and
// stays so (nothing drains it).
int gWake[2] = {-1, -1};

// The description a stop makes non-blocking, and the thread a stop is
// passed on to (a thread id; 0 for none). Sequentially consistent, as is
// gStop: the handler raises gStop before it reads these, and their setters
// set them before they read gStop, so one of the two always sees the other.
std::atomic<int> gUnblock{-1};
std::atomic<int> gWaiter{0};

void MakeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

extern "C" void OnStopSignal(int number) {
    const int saved = errno;
    int none = 0;
    gSignal.compare_exchange_strong(none, number);
    gStop.store(true);
    const int unblock = gUnblock.load();
    if (unblock >= 0) MakeNonBlocking(unblock);
    // Non-blocking: once the pipe holds a byte, later signals add nothing
    // that matters, and a full pipe only refuses.
    if (gWake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(gWake[1], &byte, 1);
    }
    // The thread that may be blocked in a write gets the signal too; there
    // it finds the flag raised, and this handler passes nothing on.
    const int waiter = gWaiter.load();
    if (waiter != 0 && waiter != ::gettid()) ::tgkill(::getpid(), waiter, number);
    errno = saved;
}

}  // namespace

void InstallStopSignals() {
    ::signal(SIGPIPE, SIG_IGN);
    if (gWake[0] < 0 && ::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // Every stop signal is held off while the handler runs; SA_RESTART
    // keeps the calls that do not watch the descriptor from failing with
    // EINTR (a wait that does, poll, returns at once all the same; a write
    // blocked on the description the handler made non-blocking restarts
    // against it and returns).
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored from the start stays ignored: SIGHUP under nohup,
        // SIGINT in a script's background job.
        struct sigaction current {};
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        ::sigaction(number, &action, nullptr);
    }
}

const std::atomic<bool>& StopRequested() { return gStop; }

int StopSignalNumber() { return gSignal.load(); }

int StopExitStatus() {
    const int number = gSignal.load();
    return 128 + (number > 0 ? number : SIGINT);
}

int StopDescriptor() { return gWake[0]; }

void UnblockOnStop(int fd) {
    gUnblock.store(fd);
    if (fd >= 0 && gStop.load()) MakeNonBlocking(fd);
}

StopWakesThisThread::StopWakesThisThread() : previous_(gWaiter.exchange(::gettid())) {}

StopWakesThisThread::~StopWakesThisThread() { gWaiter.store(previous_); }

}  // namespace quorvane::cli
