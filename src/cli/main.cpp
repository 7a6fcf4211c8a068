// quorvane: the temporal denoiser as a command-line tool between two Y4M
// streams.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/byte_stream.h"
#include "cli/cli_error.h"
#include "cli/demo_clip.h"
#include "cli/filter_command.h"
#include "cli/kernel_level.h"
#include "cli/measure_command.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/psnr.h"

namespace {

std::atomic<bool> gStop{false};

// The first Ctrl-C asks for a clean stop; a second one ends the process at
// once, should a clean stop hang.
extern "C" void OnInterrupt(int number) {
    gStop.store(true);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(number, &fallback, nullptr);
}

void InstallSignals() {
    // A closed pipe downstream shows up as a write error with a message,
    // not as a silent death.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

using namespace quorvane::cli;

int MakeDemo(const Options& o) {
    OutputFile clean(o.paths[0]);
    OutputFile noisy(o.paths[1]);
    WriteDemoClips(o.demo, clean.Sink(), noisy.Sink());
    clean.Commit();
    noisy.Commit();
    return 0;
}

int Psnr(const Options& o) {
    int fds[2];
    for (int i = 0; i < 2; ++i) {
        fds[i] = o.paths[i] == "-" ? STDIN_FILENO : ::open(o.paths[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fds[i] < 0) throw CliError("cannot open " + o.paths[i] + ": " + std::strerror(errno));
    }
    FdSource reference(fds[0], o.paths[0]), test(fds[1], o.paths[1]);
    std::printf("%s\n", FormatPsnr(ComparePsnr(reference, test)).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    InstallSignals();
    try {
        const Options options = ParseOptions(std::vector<std::string_view>(argv + 1, argv + argc));
        switch (options.mode) {
            case Mode::kHelp: std::fputs(UsageText().c_str(), stdout); return 0;
            case Mode::kVersion:
                std::printf("quorvane 0.1.0\n%s\noutput fingerprint: %s\n", KernelLevelReport(CurrentKernelLevel()).c_str(),
                            OutputFingerprint(CurrentKernelLevel()).c_str());
                return 0;
            case Mode::kFingerprint: std::printf("%s\n", OutputFingerprint(CurrentKernelLevel()).c_str()); return 0;
            case Mode::kMakeDemo: return MakeDemo(options);
            case Mode::kPsnr: return Psnr(options);
            case Mode::kMeasure: return MeasureCommand(options);
            case Mode::kFilter: return FilterCommand(options, gStop);
        }
    } catch (const CliError& e) {
        std::fprintf(stderr, "quorvane: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane: %s\n", e.what());
        return 1;
    }
    return 0;
}
