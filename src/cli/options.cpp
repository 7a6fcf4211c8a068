#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <thread>

#include "cli/cli_error.h"
#include "lifecycle/filter_controls.h"

namespace quorvane::cli {
namespace {

constexpr int kMaxThreads = 256;
constexpr int kMaxChunks = 100000;
constexpr int kMaxDemoSize = 1440;

std::string Range(int64_t lo, int64_t hi) { return std::to_string(lo) + " to " + std::to_string(hi); }

int64_t ParseInteger(std::string_view option, std::string_view text, int64_t lo, int64_t hi) {
    int64_t v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end)
        throw CliError(std::string(option) + " expects an integer from " + Range(lo, hi) + ", got \"" +
                       std::string(text) + "\"");
    if (v < lo || v > hi)
        throw CliError(std::string(option) + " " + std::string(text) + " is out of range: allowed " + Range(lo, hi));
    return v;
}

double ParseReal(std::string_view option, std::string_view text, double lo, double hi) {
    double v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(v) || v < lo || v > hi)
        throw CliError(std::string(option) + " expects a number from " + std::to_string(int(lo)) + " to " +
                       std::to_string(int(hi)) + ", got \"" + std::string(text) + "\"");
    return v;
}

void ParseSize(std::string_view option, std::string_view text, DemoOptions& demo) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos)
        throw CliError(std::string(option) + " expects WIDTHxHEIGHT, got \"" + std::string(text) + "\"");
    demo.width = int(ParseInteger(option, text.substr(0, x), 16, kMaxDemoSize));
    demo.height = int(ParseInteger(option, text.substr(x + 1), 16, 1080));
}

// "K/N": part K, counted from 1, of N.
void ParseChunk(std::string_view option, std::string_view text, Options& o) {
    const size_t slash = text.find('/');
    int64_t k = 0, n = 0;
    auto whole = [](std::string_view digits, int64_t& v) {
        const char* end = digits.data() + digits.size();
        auto [ptr, ec] = std::from_chars(digits.data(), end, v);
        return !digits.empty() && ec == std::errc() && ptr == end;
    };
    if (slash == std::string_view::npos || !whole(text.substr(0, slash), k) || !whole(text.substr(slash + 1), n) ||
        n < 1 || n > kMaxChunks || k < 1 || k > n)
        throw CliError(std::string(option) + " expects K/N, part K of N counted from 1 (1 <= K <= N <= " +
                       std::to_string(kMaxChunks) + "), got \"" + std::string(text) + "\"");
    o.chunk = int(k);
    o.chunks = int(n);
}

}  // namespace

Options::Options() {
    for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackDefaults[i];
}

Options ParseOptions(const std::vector<std::string_view>& args) {
    Options o;
    bool demoOptionSeen = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            if (arg == "--") {
                for (++i; i < args.size(); ++i) o.paths.emplace_back(args[i]);
                break;
            }
            o.paths.emplace_back(arg);
            continue;
        }
        // "--name=value" or "--name value".
        std::string_view name = arg, inlineValue;
        bool hasInline = false;
        if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
            hasInline = true;
        }
        auto value = [&]() -> std::string_view {
            if (hasInline) return inlineValue;
            if (i + 1 >= args.size()) throw CliError(std::string(name) + " needs a value");
            return args[++i];
        };
        auto noValue = [&] {
            if (hasInline) throw CliError(std::string(name) + " takes no value");
        };

        bool matched = false;
        for (int t = 0; t < kTrackCount; ++t)
            if (name == kTrackControls[t].option) {
                o.tracks[t] = int32_t(ParseInteger(name, value(), kTrackControls[t].minimum, kTrackControls[t].maximum));
                matched = true;
            }
        if (matched) continue;

        if (name == kAnimeControl.option) {
            noValue();
            o.anime = 1;
        } else if (name == "--threads") {
            o.threads = int(ParseInteger(name, value(), 0, kMaxThreads));
        } else if (name == "--seek") {
            o.seek = ParseInteger(name, value(), 0, INT32_MAX - 16);
        } else if (name == "--frames") {
            o.frames = ParseInteger(name, value(), 1, INT32_MAX - 16);
        } else if (name == "--chunk") {
            ParseChunk(name, value(), o);
        } else if (name == "--quiet" || name == "-q") {
            noValue();
            o.quiet = true;
        } else if (name == "--help" || name == "-h") {
            o.mode = Mode::kHelp;
        } else if (name == "--version") {
            o.mode = Mode::kVersion;
        } else if (name == "--make-demo") {
            noValue();
            o.mode = Mode::kMakeDemo;
        } else if (name == "--psnr") {
            noValue();
            o.mode = Mode::kPsnr;
        } else if (name == "--sigma") {
            o.demo.sigma = ParseReal(name, value(), 0, 50);
            demoOptionSeen = true;
        } else if (name == "--size") {
            ParseSize(name, value(), o.demo);
            demoOptionSeen = true;
        } else if (name == "--length") {
            o.demo.frames = int(ParseInteger(name, value(), 1, 100000));
            demoOptionSeen = true;
        } else if (name == "--seed") {
            o.demo.seed = uint64_t(ParseInteger(name, value(), 0, INT64_MAX));
            demoOptionSeen = true;
        } else {
            throw CliError("unknown option " + std::string(name) + " (see --help)");
        }
    }

    if (o.mode == Mode::kHelp || o.mode == Mode::kVersion) return o;
    if (demoOptionSeen && o.mode != Mode::kMakeDemo)
        throw CliError("--sigma, --size, --length and --seed belong to --make-demo");
    const char* expected = o.mode == Mode::kMakeDemo ? "--make-demo needs two files: CLEAN.y4m NOISY.y4m"
                           : o.mode == Mode::kPsnr   ? "--psnr needs two files: REFERENCE.y4m TEST.y4m"
                                                     : "expected an input and an output (\"-\" for stdin or stdout)";
    if (o.paths.size() != 2) throw CliError(expected);
    return o;
}

std::string UsageText() {
    std::string text =
        "usage: quorvane [options] INPUT.y4m OUTPUT.y4m     (\"-\" for stdin / stdout)\n"
        "       quorvane --make-demo [--sigma S] [--size WxH] [--length N] [--seed N] CLEAN.y4m NOISY.y4m\n"
        "       quorvane --psnr REFERENCE.y4m TEST.y4m\n"
        "\nFilter controls (integers):\n";
    for (const FilterControl& t : kTrackControls) {
        std::string line = "  " + std::string(t.option) + " N";
        line.resize(16, ' ');
        text += line + t.help + "; " + Range(t.minimum, t.maximum) + ", default " + std::to_string(t.defaultValue) +
                "\n";
    }
    std::string anime = "  " + std::string(kAnimeControl.option);
    anime.resize(16, ' ');
    text += anime + kAnimeControl.help + "\n";
    text +=
        "\nRun:\n"
        "  --threads N   worker threads, 0 = one per core (default)\n"
        "  --seek S      first frame to write (earlier frames are read as context)\n"
        "  --frames N    number of frames to write (default: to the end)\n"
        "  --chunk K/N   write part K (from 1) of N nearly equal parts of those frames,\n"
        "                as a whole Y4M stream (the input must be a file)\n"
        "  --quiet       no progress line and no summary\n"
        "  --help, --version\n";
    return text;
}

}  // namespace quorvane::cli
