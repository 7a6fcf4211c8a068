// The command line: filter controls, run selection and the tool's modes.
#ifndef QUORVANE_CLI_OPTIONS_H
#define QUORVANE_CLI_OPTIONS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/strength.h"
#include "engine/lifecycle/derived_params.h"

namespace quorvane::cli {

enum class Mode { kFilter, kMakeDemo, kPsnr, kMeasure, kHelp, kVersion, kFingerprint };

struct DemoOptions {
    double sigma = 3.0;    // noise standard deviation in 8-bit units
    int width = 640;
    int height = 360;
    int frames = 48;
    uint64_t seed = 1;
};

struct Options {
    Mode mode = Mode::kFilter;
    int32_t tracks[kTrackCount];   // trackbar values, defaults unless given
    int32_t anime = 0;             // the check box: 0 or 1
    // --strength: a preset's controls are in tracks and anime already; auto
    // has only its radius there until the clip is measured. Controls given
    // as options stay as given.
    Strength strength = Strength::kNone;
    bool given[kTrackCount] = {};
    bool animeGiven = false;
    bool json = false;             // --measure prints one JSON object
    int threads = 0;               // 0: one per core
    int64_t seek = 0;              // first frame written
    int64_t frames = -1;           // frames written; -1: to the end
    int chunk = 0, chunks = 0;     // --chunk K/N: part K (from 1) of N; 0/0: the whole selection
    bool quiet = false;
    bool verbose = false;          // the effective settings, level, threads and memory first
    bool keepPartial = false;      // a run that ends early keeps the frames finished so far
    bool check = false;            // check the options, the input and the output, then stop
    std::vector<std::string> paths;   // input and output, "-" for stdin and stdout
    DemoOptions demo;

    Options();
};

// Parses the arguments after the program name. Every value is checked
// here, before any input is opened; a bad one throws CliError naming the
// option and its range.
Options ParseOptions(const std::vector<std::string_view>& args);

// Sets the strength's controls that were not given as options.
void ApplyStrength(Options& options, const StrengthControls& controls);

// The filter's settings as options: "--frame 1 --w3dy 8 ... --gamma 0", then
// "--anime" where it is on.
std::string FilterSettingsText(const Options& options);

// The --help text.
std::string UsageText();

}  // namespace quorvane::cli

#endif
