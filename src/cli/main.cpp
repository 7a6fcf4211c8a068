// quorvane: the temporal denoiser as a command-line tool between two Y4M
// streams.
#include <fcntl.h>
#include <unistd.h>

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
#include "cli/stop_signals.h"

namespace {

using namespace quorvane::cli;

// Commit runs only after WriteDemoClips returns, so a throw while writing leaves neither file: the
// OutputFile destructor removes an uncommitted temporary. If the second commit fails, the first
// file is already in place.
int MakeDemo(const Options& o) {
    OutputFile clean(o.paths[0]);
    OutputFile noisy(o.paths[1]);
    WriteDemoClips(o.demo, clean.Sink(), noisy.Sink());
    clean.Commit();
    noisy.Commit();
    return 0;
}

// F_GETFD fails on a descriptor that is not open; the flags it returns are not used.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

// A standard descriptor the caller closed would go to the first file the
// tool opens (an input opened as descriptor 1 would be the "standard
// output"). /dev/null, read-only, holds its place: nothing written there
// goes anywhere unnoticed.
void HoldClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (IsOpen(fd)) continue;
        // The loop fills 0, 1 and 2 in order, and open takes the lowest free number, so it usually
        // returns fd itself and the dup2 is skipped.
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// "-" names standard input or output, which must be open.
void CheckStandardStreams(const Options& o, bool stdinClosed, bool stdoutClosed) {
    if (o.paths.size() != 2) return;
    // inputs[i] says whether paths[i] is read. A filter run reads the first path and writes the
    // second, --psnr reads both, and --make-demo writes both. --measure has one path and has
    // already returned above.
    const bool inputs[2] = {o.mode != Mode::kMakeDemo, o.mode == Mode::kPsnr};
    for (int i = 0; i < 2; ++i) {
        if (o.paths[i] != "-") continue;
        if (inputs[i] && stdinClosed)
            throw CliError("standard input is closed: give an input file name, or pipe the video in");
        if (!inputs[i] && stdoutClosed)
            throw CliError("standard output is closed: give an output file name, or pipe the output on");
    }
}

int Psnr(const Options& o) {
    int fds[2];
    for (int i = 0; i < 2; ++i) {
        // A named file is opened read-only with close-on-exec; "-" uses standard input and opens
        // nothing.
        fds[i] = o.paths[i] == "-" ? STDIN_FILENO : ::open(o.paths[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fds[i] < 0) throw CliError("cannot open " + o.paths[i] + ": " + std::strerror(errno));
    }
    FdSource reference(fds[0], o.paths[0]), test(fds[1], o.paths[1]);
    std::printf("%s\n", FormatPsnr(ComparePsnr(reference, test)).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The closed state must be read before HoldClosedStandardDescriptors fills the gaps with
    // /dev/null. After that, IsOpen would report every standard descriptor as open, and
    // CheckStandardStreams could not refuse "-".
    const bool stdinClosed = !IsOpen(STDIN_FILENO), stdoutClosed = !IsOpen(STDOUT_FILENO);
    HoldClosedStandardDescriptors();
    InstallStopSignals();
    try {
        // argv[0], the program name, is left out; every later argument is viewed in place, not
        // copied.
        const Options options = ParseOptions(std::vector<std::string_view>(argv + 1, argv + argc));
        CheckStandardStreams(options, stdinClosed, stdoutClosed);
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
            case Mode::kFilter: {
                // A run that ends with kExitAborted exits with the stop signal's status instead,
                // the same status the Interrupted handler below returns.
                const int status = FilterCommand(options, StopRequested());
                return status == kExitAborted ? StopExitStatus() : status;
            }
        }
    } catch (const Interrupted&) {
        // Every output file was discarded on the way here.
        std::fprintf(stderr, "quorvane: interrupted\n");
        // With a signal this is 128 plus its number, as the usage text gives: 130 for SIGINT.
        return StopExitStatus();
    } catch (const CliError& e) {
        std::fprintf(stderr, "quorvane: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane: %s\n", e.what());
        return 1;
    }
    // Reached only when options.mode matches none of the cases above.
    return 0;
}
