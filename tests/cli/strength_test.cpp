// The named strengths and --strength auto's table: the documented controls
// (docs/strength.md), chosen the same way every time, and the options that
// select them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/measure_command.h"
#include "cli/options.h"
#include "cli/strength.h"

namespace quorvane::cli {
namespace {

NoiseEstimate Noise(float y, float cb, float cr) {
    NoiseEstimate e;
    const float sigma[3] = {y, cb, cr};
    for (int p = 0; p < kMeterPlanes; ++p) {
        e.sigma[p] = sigma[p];
        e.blocks[p] = sigma[p] >= 0 ? 100 : 0;
    }
    return e;
}

std::string Controls(const StrengthControls& c) { return DescribeControls(c); }

// docs/strength.md, "Presets".
TEST(Strength, PresetsAreTheDocumentedControls) {
    EXPECT_EQ(Controls(PresetControls(Strength::kLight)), "--frame 3 --w3dy 8 --w3dc 12 --anime");
    EXPECT_EQ(Controls(PresetControls(Strength::kMedium)), "--frame 3 --w3dy 16 --w3dc 30 --anime");
    EXPECT_EQ(Controls(PresetControls(Strength::kStrong)), "--frame 3 --w3dy 28 --w3dc 60 --anime");
}

// docs/strength.md, "What auto chooses": each row holds from halfway to the
// row before to halfway to the next; the luma follows sigma Y and the
// motion (still below 0.25, fast from 3; unmeasured counts as still), the
// chroma the mean of Cb's and Cr's sigma (Y's where there is no chroma).
TEST(Strength, AutoFollowsItsTable) {
    const struct {
        NoiseEstimate noise;
        double motion;
        const char* chosen;
    } cases[] = {
        {Noise(0, 0, 0), -1, "--frame 3 --w3dy 4 --w3dc 8 --anime"},
        {Noise(0.74f, 0.74f, 0.74f), 0, "--frame 3 --w3dy 4 --w3dc 8 --anime"},
        {Noise(0.75f, 0.75f, 0.75f), 0, "--frame 3 --w3dy 8 --w3dc 12 --anime"},
        {Noise(3, 3, 3), -1, "--frame 3 --w3dy 24 --w3dc 40 --anime"},
        {Noise(3, 3, 3), 0.24, "--frame 3 --w3dy 24 --w3dc 40 --anime"},
        {Noise(3, 3, 3), 0.25, "--frame 3 --w3dy 16 --w3dc 40 --anime"},
        {Noise(3, 3, 3), 2.99, "--frame 3 --w3dy 16 --w3dc 40 --anime"},
        {Noise(3, 3, 3), 3, "--frame 3 --w3dy 12 --w3dc 40 --anime"},
        {Noise(3, 1, 1.5f), 0, "--frame 3 --w3dy 24 --w3dc 12 --anime"},
        {Noise(5.4f, 5, 5), 0, "--frame 3 --w3dy 40 --w3dc 60 --anime"},
        {Noise(5.4f, 5, 5), 1, "--frame 3 --w3dy 32 --w3dc 60 --anime"},
        {Noise(40, 40, 40), 100, "--frame 3 --w3dy 32 --w3dc 120 --anime"},
        {Noise(2, -1, -1), 0, "--frame 3 --w3dy 16 --w3dc 30 --anime"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DescribeNoise(c.noise) + ", " + DescribeMotion(c.motion));
        EXPECT_EQ(Controls(quorvane::AutoControls(c.noise, c.motion)), c.chosen);
    }
}

TEST(Strength, OptionsSelectAndOverride) {
    auto parse = [](std::vector<std::string_view> args) { return ParseOptions(args); };
    const Options strong = parse({"--strength", "strong", "a", "b"});
    EXPECT_EQ(strong.tracks[kTrackFrame], 3);
    EXPECT_EQ(strong.tracks[kTrackW3dy], PresetControls(Strength::kStrong).w3dy);
    EXPECT_EQ(strong.tracks[kTrackW3dc], PresetControls(Strength::kStrong).w3dc);
    EXPECT_EQ(strong.anime, 1);
    // Options given keep their values, before or after --strength.
    const Options given = parse({"--w3dy", "5", "--strength=light", "--frame", "1", "--no-anime", "a", "b"});
    EXPECT_EQ(given.tracks[kTrackW3dy], 5);
    EXPECT_EQ(given.tracks[kTrackFrame], 1);
    EXPECT_EQ(given.tracks[kTrackW3dc], PresetControls(Strength::kLight).w3dc);
    EXPECT_EQ(given.anime, 0);
    // Auto knows its radius before it measures; the rest waits for the clip.
    const Options automatic = parse({"--strength", "auto", "a", "b"});
    EXPECT_EQ(automatic.strength, Strength::kAuto);
    EXPECT_EQ(automatic.tracks[kTrackFrame], kAutoFrame);
    EXPECT_EQ(automatic.tracks[kTrackW3dy], kTrackDefaults[kTrackW3dy]);

    const Options measure = parse({"--measure", "--json", "in.y4m"});
    EXPECT_EQ(measure.mode, Mode::kMeasure);
    EXPECT_TRUE(measure.json);

    const std::pair<std::vector<std::string_view>, const char*> errors[] = {
        {{"--strength", "max", "a", "b"}, "--strength expects light, medium, strong or auto, got \"max\""},
        {{"--json", "a", "b"}, "--json belongs to --measure"},
        {{"--measure", "a", "b"}, "--measure needs one file: INPUT.y4m (\"-\" for stdin)"},
        {{"--w3dy", "129", "a", "b"}, "--w3dy 129 is out of range: allowed 0 to 128"},
        {{"--w3dc=241", "a", "b"}, "--w3dc 241 is out of range: allowed 0 to 240"},
    };
    for (const auto& [args, message] : errors) {
        try {
            ParseOptions(args);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const CliError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(Strength, MeasureJsonHoldsSigmaPerPlane) {
    ClipNoise measured;
    measured.noise = Noise(3.0f, 2.5f, -1);
    measured.framesMeasured = 10;
    measured.motion = 1.5;
    EXPECT_EQ(MeasureJson(measured, AutoControls(measured)),
              "{\"sigma\": {\"y\": 3.000, \"cb\": 2.500, \"cr\": null}, \"motion\": 1.50, \"frames\": 10, "
              "\"suggested\": {\"frame\": 3, \"w3dy\": 16, \"w3dc\": 40, \"anime\": true, "
              "\"options\": \"--frame 3 --w3dy 16 --w3dc 40 --anime\"}}\n");
    measured.motion = -1;
    EXPECT_NE(MeasureJson(measured, AutoControls(measured)).find("\"motion\": null"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::cli
