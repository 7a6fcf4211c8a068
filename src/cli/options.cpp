/*
 * Turns the argument list into an Options value in one pass, then checks the combinations that
 * depend on the chosen mode. Each argument is matched first against the filter's track controls,
 * then against a chain of other option names. An unknown one throws, suggesting the nearest known
 * name by edit distance. Values are parsed with from_chars and range-checked, so each failure
 * names the option and its allowed range. After parsing, a --strength preset or auto fills in the
 * controls not given explicitly, and the number of paths is checked against what the mode needs.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <thread>

#include "cli/cli_error.h"
#include "engine/lifecycle/filter_controls.h"

namespace quorvane::cli {
namespace {

// The temporal radius answers to a second name: "--frames 3" is easily
// typed where "--frame 3" was meant.
constexpr std::string_view kRadiusOption = "--radius";

// Every option beside the filter controls, for the suggestion made on a
// mistyped one.
constexpr std::string_view kOtherOptions[] = {
    kRadiusOption, "--threads", "--seek",  "--frames", "--chunk", "--keep-partial", "--check", "--quiet",
    "--verbose", "--help",    "--version", "--fingerprint", "--make-demo", "--psnr", "--sigma", "--size", "--length",
    "--seed", "--strength", "--measure", "--json", "--no-anime",
};

// Upper bounds for --threads, for --chunk's N and for each side given to --size.
constexpr int kMaxThreads = 256;
constexpr int kMaxChunks = 100000;
constexpr int kMaxDemoSize = 8192;

// Range(1, 5) gives "1 to 5".
std::string Range(int64_t lo, int64_t hi) { return std::to_string(lo) + " to " + std::to_string(hi); }

// from_chars rejects a leading '+' or space, so "+3" and " 3" fail as not an integer. "3x" fails
// too, because ptr stops short of end. A number too large for int64_t gives result_out_of_range
// and takes the first message; one that parses but lies outside lo to hi takes the second.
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

// One message covers bad text, values out of range and non-finite values. "inf" and "nan" do
// parse, and are then rejected by isfinite.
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
    // Only the first 'x' splits the text, so "640x360x2" leaves "360x2" as the height, which fails
    // as not an integer. Each side must be 16 to 8192.
    const size_t x = text.find('x');
    if (x == std::string_view::npos)
        throw CliError(std::string(option) + " expects WIDTHxHEIGHT, got \"" + std::string(text) + "\"");
    demo.width = int(ParseInteger(option, text.substr(0, x), 16, kMaxDemoSize));
    demo.height = int(ParseInteger(option, text.substr(x + 1), 16, kMaxDemoSize));
}

// "K/N": part K, counted from 1, of N.
void ParseChunk(std::string_view option, std::string_view text, Options& o) {
    // "2/5" gives part 2 of 5; "0/5", "6/5", "2/", "/5" and "2/5x" all throw. The whole lambda
    // applies the same complete-text check as ParseInteger.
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

// Edits (insertions, deletions, substitutions) between two names.
size_t EditDistance(std::string_view a, std::string_view b) {
    // Keeps one row of the edit-distance table. row[j] is the distance between the first i letters
    // of a and the first j of b, and diagonal holds the previous row's row[j-1] before it is
    // overwritten. "--thread" against "--threads" gives 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // row[j] + 1 drops a letter of a, row[j-1] + 1 adds a letter of b, and the diagonal
            // substitutes a letter or keeps a match.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known option nearest to a mistyped one, if it is near enough to be
// what was meant: a third of its letters wrong at most, or the start of it.
std::string_view NearestOption(std::string_view name) {
    std::string_view best;
    size_t bestDistance = SIZE_MAX;
    auto consider = [&](std::string_view known) {
        // A typed name of more than 3 characters that begins a known option counts as distance 1,
        // so "--verb" suggests "--verbose". Ties keep the first option considered, since only a
        // strictly smaller distance replaces it.
        const bool prefix = name.size() > 3 && known.substr(0, name.size()) == name;
        const size_t d = prefix ? 1 : EditDistance(name, known);
        if (d < bestDistance) bestDistance = d, best = known;
    };
    for (const FilterControl& t : kTrackControls) consider(t.option);
    consider(kAnimeControl.option);
    for (std::string_view known : kOtherOptions) consider(known);
    // At most max(2, length / 3) edits are accepted. For "--threads" (9 characters) that is 3; for
    // "--seek" (6) it is 2.
    return bestDistance <= std::max<size_t>(2, best.size() / 3) ? best : std::string_view();
}

}  // namespace

Options::Options() {
    // Every track starts at its default, and given[] stays false until its option appears.
    for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackDefaults[i];
}

Options ParseOptions(const std::vector<std::string_view>& args) {
    Options o;
    bool demoOptionSeen = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // A lone "-" is a path, as is anything that does not start with '-'. "--" ends the
        // options, and every later argument is a path even if it starts with '-'.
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
        // Only the first '=' splits, so "--seek=1=2" takes "1=2" as its value, which fails as an
        // integer.
        if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
            hasInline = true;
        }
        auto value = [&]() -> std::string_view {
            if (hasInline) return inlineValue;
            // value() takes the next argument and advances i past it, so "--seek 5" uses "5" as
            // the value. "--seek --frames" takes "--frames" as the value and fails as an integer.
            if (i + 1 >= args.size()) throw CliError(std::string(name) + " needs a value");
            return args[++i];
        };
        auto noValue = [&] {
            if (hasInline) throw CliError(std::string(name) + " takes no value");
        };

        bool matched = false;
        // --radius is accepted as the frame control. A repeated control overwrites the earlier
        // value, so the last one given wins.
        for (int t = 0; t < kTrackCount; ++t)
            if (name == kTrackControls[t].option || (t == kTrackFrame && name == kRadiusOption)) {
                o.tracks[t] = int32_t(
                    ParseInteger(name, value(), kTrackControls[t].minimum, kTrackControls[t].extendedMaximum));
                // given[t] lets ApplyStrength leave this control as typed.
                o.given[t] = matched = true;
            }
        if (matched) continue;

        // The last of --anime and --no-anime wins, and animeGiven keeps a strength from overriding
        // it.
        if (name == kAnimeControl.option || name == "--no-anime") {
            noValue();
            o.anime = name == kAnimeControl.option;
            o.animeGiven = true;
        } else if (name == "--strength") {
            o.strength = ParseStrength(name, value());
        } else if (name == "--measure") {
            noValue();
            o.mode = Mode::kMeasure;
        } else if (name == "--json") {
            noValue();
            o.json = true;
        } else if (name == "--threads") {
            o.threads = int(ParseInteger(name, value(), 0, kMaxThreads));
        } else if (name == "--seek") {
            o.seek = ParseInteger(name, value(), 0, INT32_MAX - 16);
        } else if (name == "--frames") {
            o.frames = ParseInteger(name, value(), 1, INT32_MAX - 16);
        } else if (name == "--chunk") {
            ParseChunk(name, value(), o);
        } else if (name == "--keep-partial") {
            noValue();
            o.keepPartial = true;
        } else if (name == "--check") {
            noValue();
            o.check = true;
        } else if (name == "--quiet" || name == "-q") {
            noValue();
            o.quiet = true;
        } else if (name == "--verbose" || name == "-v") {
            noValue();
            o.verbose = true;
        } else if (name == "--help" || name == "-h") {
            o.mode = Mode::kHelp;
        } else if (name == "--version") {
            o.mode = Mode::kVersion;
        } else if (name == "--fingerprint") {
            noValue();
            o.mode = Mode::kFingerprint;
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
            // The option name alone is used for the suggestion: "--thread=4" is looked up as
            // "--thread".
            const std::string_view nearest = NearestOption(name);
            throw CliError("unknown option " + std::string(name) +
                           (nearest.empty() ? " (see --help)" : " (did you mean " + std::string(nearest) + "?)"));
        }
    }

    // Help, version and fingerprint return before any combination or path check, so "--help" still
    // succeeds alongside stray paths or demo options.
    if (o.mode == Mode::kHelp || o.mode == Mode::kVersion || o.mode == Mode::kFingerprint) return o;
    // Demo options are only recorded while parsing and rejected here, once the mode is known, so
    // their order relative to --make-demo does not matter.
    if (demoOptionSeen && o.mode != Mode::kMakeDemo)
        throw CliError("--sigma, --size, --length and --seed belong to --make-demo");
    if (o.check && o.mode != Mode::kFilter) throw CliError("--check belongs to a filter run, not to --make-demo or --psnr");
    if (o.json && o.mode != Mode::kMeasure) throw CliError("--json belongs to --measure");
    // --measure returns before any strength is applied; MeasureCommand picks its controls from the
    // measurement itself.
    if (o.mode == Mode::kMeasure) {
        if (o.paths.size() != 1) throw CliError("--measure needs one file: INPUT.y4m (\"-\" for stdin)");
        return o;
    }
    // For auto, only the frame value changes: w3dy, w3dc and anime are passed back as they stand,
    // so auto sets only its radius here.
    if (o.strength != Strength::kNone) {
        // Auto's other controls follow from the measured noise.
        const StrengthControls c = o.strength == Strength::kAuto
                                       ? StrengthControls{kAutoFrame, o.tracks[kTrackW3dy], o.tracks[kTrackW3dc], o.anime}
                                       : PresetControls(o.strength);
        ApplyStrength(o, c);
    }
    const char* expected = o.mode == Mode::kMakeDemo ? "--make-demo needs two files: CLEAN.y4m NOISY.y4m"
                           : o.mode == Mode::kPsnr   ? "--psnr needs two files: REFERENCE.y4m TEST.y4m"
                                                     : "expected an input and an output (\"-\" for stdin or stdout)";
    // A bare "quorvane" gets a pointer to --help instead of the mode's message.
    if (args.empty()) throw CliError("expected an input and an output; try `quorvane --help`");
    // The path count is checked last, after the strength's controls are set, so a bad count on a
    // filter run is reported only once every option has parsed.
    if (o.paths.size() != 2) throw CliError(expected);
    return o;
}

void ApplyStrength(Options& o, const StrengthControls& c) {
    // Only frame, w3dy and w3dc come from a strength; every other track keeps its default or given
    // value.
    const std::pair<int, int32_t> controls[] = {{kTrackFrame, c.frame}, {kTrackW3dy, c.w3dy}, {kTrackW3dc, c.w3dc}};
    for (auto [track, v] : controls)
        if (!o.given[track]) o.tracks[track] = v;
    if (!o.animeGiven) o.anime = c.anime;
}

std::string FilterSettingsText(const Options& options) {
    std::string text;
    for (int t = 0; t < kTrackCount; ++t) {
        if (!text.empty()) text += ' ';
        text.append(kTrackControls[t].option).append(" ").append(std::to_string(options.tracks[t]));
    }
    // anime is appended only when nonzero.
    if (options.anime) text.append(" ").append(kAnimeControl.option);
    return text;
}

std::string UsageText() {
    std::string text =
        "usage: quorvane [options] INPUT.y4m OUTPUT.y4m     (\"-\" for stdin / stdout)\n"
        "       quorvane --make-demo [--sigma S] [--size WxH] [--length N] [--seed N] CLEAN.y4m NOISY.y4m\n"
        "       quorvane --psnr REFERENCE.y4m TEST.y4m\n"
        "       quorvane --measure [--json] INPUT.y4m\n"
        "\nFilter controls (integers):\n";
    for (const FilterControl& t : kTrackControls) {
        std::string line = "  " + std::string(t.option) + " N";
        // Pads the option column to 18 characters so the help texts line up; a longer name would
        // be cut to 18 by the resize.
        line.resize(18, ' ');
        text += line + t.help + "; " + Range(t.minimum, t.extendedMaximum) +
                (t.extendedMaximum != t.maximum ? " (the plug-in's " + Range(t.minimum, t.maximum) + ")" : "") +
                ", default " + std::to_string(t.defaultValue) + "\n";
        // Comparing addresses finds the frame control, so the --radius alias is listed right after
        // it.
        if (&t == &kTrackControls[kTrackFrame]) {
            line = "  " + std::string(kRadiusOption) + " N";
            line.resize(18, ' ');
            text += line + "the same as " + t.option + "\n";
        }
    }
    std::string anime = "  " + std::string(kAnimeControl.option);
    anime.resize(18, ' ');
    text += anime + kAnimeControl.help + " (--no-anime: off)\n";
    text +=
        "  --strength S    light, medium or strong: presets for noise of sigma 1, 2 and 4\n"
        "                  (8-bit units); auto: measures the first frames and chooses.\n"
        "                  Controls given as options override the strength's.\n"
        "  --measure       print the noise of INPUT per plane and the setting for it\n"
        "                  (--json: as one JSON object)\n";
    text +=
        "\nRun:\n"
        "  --threads N     worker threads, 0 = one per core (default)\n"
        "  --seek S        first frame to write, counted from 0 (earlier frames are read as context)\n"
        "  --frames N      number of frames to write (default: to the end)\n"
        "  --chunk K/N     write part K (from 1) of N nearly equal parts of those frames,\n"
        "                  as a whole Y4M stream (the input must be a file)\n"
        "  --keep-partial  a run that ends early (truncated input, Ctrl-C, an error) leaves the\n"
        "                  frames finished so far in OUTPUT, instead of no file\n"
        "  --check         check the options, the input's header and the output as a run\n"
        "                  would, then stop: no frame is read, nothing is written\n"
        "  --quiet, -q     no progress line and no summary\n"
        "  --verbose, -v   first the settings, kernel level, engines and memory\n"
        "  --fingerprint   what the output bytes depend on here: the kernel level that\n"
        "                  runs and the processor's reciprocal estimate (see --version)\n"
        "  --help, --version\n"
        "\nFormats (YUV4MPEG2 in and out; the output keeps the input's header):\n"
        "  colour spaces 420jpeg, 420mpeg2, 420paldv, 420, 422, 444 and mono, 8-bit;\n"
        "  420p10, 420p12, 420p16, 422p10 ... 444p16, mono10, mono12, mono16 above 8 bits;\n"
        "  no C token means 8-bit 4:2:0. Interlacing It, Ib, Im keeps the fields apart.\n"
        "  Frame size: any width and height up to 8192, odd sizes included; frames up to\n"
        "  1440x1080 give the plug-in's bytes, larger ones run on planes that hold the\n"
        "  whole frame. Fewer engines run where memory is short (see --verbose).\n"
        "\nOutput: a file is written under a temporary name beside it and put in place\n"
        "  when complete (a link is followed to its target); a pipe, a device and \"-\"\n"
        "  are written directly; a terminal is refused.\n"
        "\nExit status: 0 done; 1 error (one line on stderr); 128 + the signal when stopped by one:\n"
        "  130 Ctrl-C (SIGINT), 143 SIGTERM, 129 SIGHUP. No temporary file is left.\n"
        "\nEnvironment:\n"
        "  QUORVANE_SIMD=N  lower the kernel level to N: 3 AVX2 (with AVX-512 where there),\n"
        "                   avx2 AVX2 without AVX-512, 2 SSE3, 1 SSE (0 stops the filter);\n"
        "                   to rule out a SIMD fault. --version shows the levels.\n"
        "  QUORVANE_THREADS=N  at most N threads inside each engine (the output is the same).\n";
    return text;
}

}  // namespace quorvane::cli
