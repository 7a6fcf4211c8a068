// Command-line options: defaults, values, and errors that name the option
// and its range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/kernel_level.h"
#include "cli/options.h"

namespace quorvane::cli {
namespace {

// Returns the parsed options; a CliError is not caught here, so a rejected command line fails the
// calling test.
Options Parse(std::vector<std::string_view> args) { return ParseOptions(args); }

// Returns the CliError message, or "(accepted)" when parsing succeeds, so a missing error shows up
// as a mismatched string instead of a pass. Exceptions other than CliError still propagate.
std::string ErrorOf(std::vector<std::string_view> args) {
    try {
        ParseOptions(args);
    } catch (const CliError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(Options, DefaultsFollowTheFilterTable) {
    // Two positional paths are the fewest accepted, and "-" counts as a path.
    const Options o = Parse({"in.y4m", "-"});
    for (int i = 0; i < kTrackCount; ++i) EXPECT_EQ(o.tracks[i], kTrackDefaults[i]);
    EXPECT_EQ(o.anime, 0);
    EXPECT_EQ(o.threads, 0);
    EXPECT_EQ(o.seek, 0);
    // The default is -1 rather than 0, because "--frames 0" is rejected below.
    EXPECT_EQ(o.frames, -1);
    EXPECT_EQ(o.paths, (std::vector<std::string>{"in.y4m", "-"}));
}

// The tool's range: the plug-in's trackbar, extended for the strengths.
TEST(Options, EveryControlReachesBothEndsOfItsRange) {
    // "--frame" and "--radius" write the same track, kTrackFrame, so both names must accept the
    // same range.
    const std::pair<const char*, int> options[] = {{"--frame", kTrackFrame},    {"--radius", kTrackFrame},
                                                   {"--w3dy", kTrackW3dy},
                                                   {"--w3dc", kTrackW3dc},      {"--gain-y", kTrackGainY},
                                                   {"--ofs-y", kTrackOfsY},     {"--gain-cb", kTrackGainCb},
                                                   {"--gain-cr", kTrackGainCr}, {"--hue", kTrackHue},
                                                   {"--gamma", kTrackGamma}};
    for (const auto& [name, index] : options) {
        SCOPED_TRACE(name);
        // The top of each range comes from kTrackExtendedMaxima, while the bottom comes from the
        // plain kTrackMinima.
        const int32_t top = kTrackExtendedMaxima[index];
        const std::string lo = std::to_string(kTrackMinima[index]), hi = std::to_string(top);
        // The minimum is given as a separate argument and the maximum in "name=value" form, so
        // both spellings are checked on every option.
        EXPECT_EQ(Parse({name, lo, "-", "-"}).tracks[index], kTrackMinima[index]);
        const std::string inlineForm = std::string(name) + "=" + hi;
        EXPECT_EQ(Parse({inlineForm, "-", "-"}).tracks[index], top);

        // One step past either end must fail with the same message, which quotes the value given
        // and the whole allowed range.
        const std::string below = std::to_string(kTrackMinima[index] - 1);
        const std::string range = lo + " to " + hi;
        EXPECT_EQ(ErrorOf({name, below, "-", "-"}), std::string(name) + " " + below + " is out of range: allowed " + range);
        const std::string above = std::to_string(top + 1);
        EXPECT_EQ(ErrorOf({name, above, "-", "-"}), std::string(name) + " " + above + " is out of range: allowed " + range);
        // A value that is not an integer gets a different message, which quotes the raw text
        // instead of stating that it is out of range.
        EXPECT_EQ(ErrorOf({name, "1.5", "-", "-"}),
                  std::string(name) + " expects an integer from " + range + ", got \"1.5\"");
    }
}

TEST(Options, RunOptionsAndFlags) {
    // Separate and inline values are mixed with bare flags; "a" and "b" are left as the two paths.
    const Options o =
        Parse({"--anime", "--threads", "3", "--seek=10", "--frames", "5", "--chunk=2/5", "--quiet", "--keep-partial",
               "-v", "--check", "a", "b"});
    EXPECT_EQ(o.anime, 1);
    EXPECT_EQ(o.threads, 3);
    EXPECT_EQ(o.seek, 10);
    EXPECT_EQ(o.frames, 5);
    EXPECT_EQ(o.chunk, 2);
    EXPECT_EQ(o.chunks, 5);
    EXPECT_TRUE(o.quiet);
    // 100000/100000 is accepted, which makes 100000 the inclusive upper bound for both K and N.
    EXPECT_EQ(Parse({"--chunk", "100000/100000", "a", "b"}).chunk, 100000);
    EXPECT_TRUE(o.keepPartial);
    EXPECT_TRUE(o.verbose);
    EXPECT_TRUE(o.check);
    // "-50" right after an option is taken as that option's value, not as a path or a flag.
    EXPECT_EQ(Parse({"--hue", "-50", "-", "-"}).tracks[kTrackHue], -50);
    // Fingerprint mode parses with no paths at all.
    EXPECT_EQ(Parse({"--fingerprint"}).mode, Mode::kFingerprint);
}

TEST(Options, ErrorsAreSpecific) {
    // Each expected text is only a fragment, matched by find. Near-miss names get a "did you mean"
    // hint, and other unknown names point to --help.
    const std::pair<std::vector<std::string_view>, const char*> cases[] = {
        {{"--w3dy"}, "--w3dy needs a value"},
        {{"--bogus", "a", "b"}, "unknown option --bogus (see --help)"},
        {{"--treads", "3", "a", "b"}, "unknown option --treads (did you mean --threads?)"},
        {{"--keep", "a", "b"}, "(did you mean --keep-partial?)"},
        {{"--w3d", "4", "a", "b"}, "(did you mean --w3dy?)"},
        {{}, "expected an input and an output; try `quorvane --help`"},
        {{"a"}, "expected an input and an output"},
        {{"--radiu", "3", "a", "b"}, "(did you mean --radius?)"},
        {{"a", "b", "c"}, "expected an input and an output"},
        {{"--frames", "0", "a", "b"}, "--frames 0 is out of range"},
        {{"--seek", "-1", "a", "b"}, "--seek -1 is out of range"},
        {{"--threads", "x", "a", "b"}, "--threads expects an integer"},
        {{"--anime=1", "a", "b"}, "--anime takes no value"},
        {{"--sigma", "3", "a", "b"}, "belong to --make-demo"},
        {{"--make-demo", "--sigma", "99", "a", "b"}, "--sigma expects a number from 0 to 50"},
        {{"--make-demo", "--size", "64", "a", "b"}, "--size expects WIDTHxHEIGHT"},
        {{"--psnr", "a"}, "--psnr needs two files"},
        {{"--psnr", "--check", "a", "b"}, "--check belongs to a filter run"},
        {{"--fingerprint=1"}, "--fingerprint takes no value"},
    };
    // The full message is streamed on failure, so a mismatch shows what was actually said.
    for (const auto& [args, expected] : cases) {
        const std::string error = ErrorOf(args);
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
    // Every malformed chunk gets the same full message: K above N, zero, a missing part, a
    // negative K, N over 100000, trailing text or a decimal.
    for (const char* chunk : {"3/2", "0/4", "1/0", "4", "1/", "/4", "-1/4", "1/100001", "1/4x", "1.0/4"}) {
        const std::string error = ErrorOf({"--chunk", chunk, "a", "b"});
        EXPECT_EQ(error, "--chunk expects K/N, part K of N counted from 1 (1 <= K <= N <= 100000), got \"" +
                             std::string(chunk) + "\"");
    }
}

// What a user needs before the first run: the formats, the size rule, the
// exit status and the environment.
TEST(Options, HelpNamesFormatsSizeExitStatusAndEnvironment) {
    // Each fragment is looked up on its own, so the order and wording around it are free.
    const std::string help = UsageText();
    for (const char* part : {"420jpeg", "444p16", "mono16", "up to 8192", "1440x1080", "Exit status: 0", "130", "143",
                             "QUORVANE_SIMD", "--keep-partial", "--verbose", "--radius N"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

// --version's line says what QUORVANE_SIMD lowered, the AVX-512 forms
// included.
TEST(Options, KernelLevelReportNamesWhatTheVariableLowers) {
    // The report is checked only after "detected: ", so this prefix documents the built levels
    // without being compared.
    const std::string built = "kernel levels built: 1 (SSE), 2 (SSE3), 3 (AVX2); detected: ";
    struct Case {
        int detected, effective;
        const char* cap;
        bool avx512, effectiveAvx512;
        const char* tail;
    };
    // A lowering is reported only when the cap changed the level or dropped the AVX-512 forms. In
    // the last case the avx2 cap is above the detected 2, so nothing is mentioned.
    const Case cases[] = {
        {3, 3, "", true, true, "3 (AVX2, with AVX-512 forms)"},
        {3, 3, "", false, false, "3 (AVX2)"},
        {3, 3, "avx2", true, false, "3 (AVX2, with AVX-512 forms), lowered to 3 (AVX2) by QUORVANE_SIMD=avx2"},
        {3, 1, "1", true, false, "3 (AVX2, with AVX-512 forms), lowered to 1 (SSE) by QUORVANE_SIMD=1"},
        {2, 2, "avx2", false, false, "2 (SSE3)"},
    };
    for (const Case& c : cases) {
        KernelLevel level;
        level.detected = c.detected;
        level.effective = c.effective;
        level.cap = c.cap;
        level.avx512 = c.avx512;
        level.effectiveAvx512 = c.effectiveAvx512;
        const std::string report = KernelLevelReport(level);
        // 10 is the length of "detected: ", so the tail starts right after it.
        const std::string tail = report.substr(report.find("detected: ") + 10);
        EXPECT_EQ(tail, c.tail) << report;
    }
}

TEST(Options, DemoMode) {
    // sigma takes a decimal, size takes WIDTHxHEIGHT, and the last two words are the paths.
    const Options o = Parse({"--make-demo", "--sigma", "2.5", "--size", "64x48", "--length", "6", "--seed", "9", "c", "n"});
    EXPECT_EQ(o.mode, Mode::kMakeDemo);
    EXPECT_DOUBLE_EQ(o.demo.sigma, 2.5);
    EXPECT_EQ(o.demo.width, 64);
    EXPECT_EQ(o.demo.height, 48);
    EXPECT_EQ(o.demo.frames, 6);
    EXPECT_EQ(o.demo.seed, 9u);
}

}  // namespace
}  // namespace quorvane::cli
