/*
 * Tests DeriveParams, which turns a trackbar array and a check-box value into the filter's derived
 * parameters. Each test starts from kTrackDefaults, changes only the tracks it names, and compares
 * the results with literal values or with the formulas worked here in double precision and rounded
 * once to float. The tests cover the defaults, the ends of each trackbar, clamping of out-of-range
 * trackbars, the check box, and the extended ControlRange, which goes past the trackbars' maxima.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/lifecycle/derived_params.h"

namespace quorvane {
namespace {

// Builds a full trackbar array from the defaults so that a test lists only the tracks it changes.
// A later pair for the same index overwrites an earlier one, and check is passed through unchanged
// as the check-box value.
DerivedParams Derive(std::initializer_list<std::pair<int, int32_t>> changes, int32_t check = 0) {
    int32_t t[kTrackCount];
    for (int i = 0; i < kTrackCount; ++i) t[i] = kTrackDefaults[i];
    for (auto [index, value] : changes) t[index] = value;
    return DeriveParams(t, check);
}

TEST(DeriveParams, Defaults) {
    const DerivedParams p = Derive({});
    EXPECT_EQ(p.radius, 1);
    // A strength of 64.1 is W3DY 8 in the formula w3dy x 8 + 0.1, so 8 is the default.
    EXPECT_EQ(p.lumaStrength, 64.1f);
    EXPECT_EQ(p.lumaThresholds[0], 64.1f);
    // With W3DY 8, k = (8 x 0.2 + 2) x 0.0625 = 0.225, so this threshold is (1 - 0.225) x 64.1 =
    // 49.6775 and the next is (1 - 0.45) x 64.1 = 35.255.
    EXPECT_FLOAT_EQ(p.lumaThresholds[1], 49.6775f);
    EXPECT_FLOAT_EQ(p.lumaThresholds[2], 35.255f);
    EXPECT_EQ(p.smoothLumaThreshold, 12);
    EXPECT_EQ(p.chromaThreshold, 8);
    // The gains of 4 are (0 + 200) x 0.02, the luma scale of 1 is 200 x 0.005, and the offset is 0
    // x 16 + 0.5.
    EXPECT_EQ(p.smoothLumaGain, 4.0f);
    EXPECT_EQ(p.cbGain, 4.0f);
    EXPECT_EQ(p.crGain, 4.0f);
    EXPECT_EQ(p.lumaScale, 1.0f);
    EXPECT_EQ(p.lumaOffset, 0.5f);
    EXPECT_EQ(p.hueSin, 0.0f);
    EXPECT_EQ(p.hueCos, 1.0f);
    EXPECT_FALSE(p.anime);
}

TEST(DeriveParams, LumaStrengthEnds) {
    const DerivedParams weak = Derive({{kTrackW3dy, 0}});
    // At W3DY 0, k = 2 x 0.0625 = 0.125, so the thresholds are 0.1 x 0.875 and 0.1 x 0.75.
    EXPECT_EQ(weak.lumaStrength, 0.1f);
    EXPECT_FLOAT_EQ(weak.lumaThresholds[1], 0.0875f);
    EXPECT_FLOAT_EQ(weak.lumaThresholds[2], 0.075f);
    EXPECT_EQ(weak.smoothLumaThreshold, 0);

    const DerivedParams strong = Derive({{kTrackW3dy, 20}});
    // At W3DY 20, k = (4 + 2) x 0.0625 = 0.375, so the thresholds are 160.1 x 0.625 and 160.1 x
    // 0.25, and the smooth threshold is 1.5 x 20.
    EXPECT_EQ(strong.lumaStrength, 160.1f);
    EXPECT_FLOAT_EQ(strong.lumaThresholds[1], 100.0625f);
    // Rounded once from the double product: one unit below the float nearest 40.025.
    EXPECT_EQ(std::bit_cast<uint32_t>(strong.lumaThresholds[2]), 0x42201999u);
    EXPECT_EQ(strong.smoothLumaThreshold, 30);
}

TEST(DeriveParams, GainsOffsetsAndHue) {
    const DerivedParams p = Derive({{kTrackGainY, -50}, {kTrackGainCb, 100}, {kTrackGainCr, -100},
                                    {kTrackOfsY, -50}, {kTrackHue, 50}});
    // GainY -50 gives 150 x 0.02 = 3 and a luma scale of 150 x 0.005 = 0.75, and Ofs-Y -50 gives
    // -50 x 16 + 0.5.
    EXPECT_FLOAT_EQ(p.smoothLumaGain, 3.0f);
    EXPECT_FLOAT_EQ(p.cbGain, 6.0f);
    EXPECT_FLOAT_EQ(p.crGain, 2.0f);
    EXPECT_FLOAT_EQ(p.lumaScale, 0.75f);
    EXPECT_EQ(p.lumaOffset, -799.5f);
    // The angle is Hue / 180 radians, not degrees: sin(50 / 180) = sin(0.2778), which is about
    // 0.2742.
    EXPECT_NEAR(p.hueSin, 0.2742f, 1e-4);
    EXPECT_NEAR(p.hueCos, 0.9617f, 1e-4);
    EXPECT_EQ(Derive({{kTrackOfsY, 50}}).lumaOffset, 800.5f);
}

// Every derived value at odd settings of each trackbar and at its ends,
// against the tabulated formulas evaluated here in double precision from the
// single-precision constants' bit patterns and rounded once.
TEST(DeriveParams, EveryValueAtOddSettingsAndEnds) {
    // These are the constants' single-precision bit patterns, widened to double so that each
    // expected value rounds to float only once, at the cast.
    const double tenth = std::bit_cast<float>(0x3DCCCCCDu), fifth = std::bit_cast<float>(0x3E4CCCCDu);
    const double fiftieth = std::bit_cast<float>(0x3CA3D70Au), twoHundredth = std::bit_cast<float>(0x3BA3D70Au);
    const char* const kNames[kTrackCount] = {"Frame", "W3DY", "W3DC", "GainY", "Ofs-Y", "GainCb", "GainCr", "Hue",
                                             "gamma"};
    struct Setting {
        Track track;
        int32_t value;
    };
    const Setting settings[] = {
        {kTrackFrame, 1},    {kTrackFrame, 3},
        {kTrackW3dy, 0},     {kTrackW3dy, 1},     {kTrackW3dy, 7},    {kTrackW3dy, 19},   {kTrackW3dy, 20},
        {kTrackW3dc, 0},     {kTrackW3dc, 13},    {kTrackW3dc, 20},
        {kTrackGainY, -50},  {kTrackGainY, -49},  {kTrackGainY, 33},  {kTrackGainY, 50},
        {kTrackOfsY, -50},   {kTrackOfsY, -17},   {kTrackOfsY, 49},   {kTrackOfsY, 50},
        {kTrackGainCb, -100}, {kTrackGainCb, -99}, {kTrackGainCb, 61}, {kTrackGainCb, 100},
        {kTrackGainCr, -100}, {kTrackGainCr, -61}, {kTrackGainCr, 99}, {kTrackGainCr, 100},
        {kTrackHue, -50},    {kTrackHue, -49},    {kTrackHue, 37},    {kTrackHue, 50},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(::testing::Message() << kNames[s.track] << " at " << s.value);
        int32_t t[kTrackCount];
        for (int i = 0; i < kTrackCount; ++i) t[i] = kTrackDefaults[i];
        t[s.track] = s.value;
        const DerivedParams p = DeriveParams(t, 0);

        const int32_t w3dy = t[kTrackW3dy];
        const double strength = w3dy * 8.0 + tenth;
        const double k = (w3dy * fifth + 2.0) * 0.0625;
        EXPECT_EQ(p.radius, t[kTrackFrame]);
        EXPECT_EQ(p.lumaStrength, float(strength));
        // Threshold i is strength x (1 - i x k), and k grows with W3DY, so the three detail
        // levels' thresholds spread further apart as the strength rises.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p.lumaThresholds[i], float((1.0 - i * k) * strength)) << i;
        // Half of 3 x W3DY, odd values rounded up.
        EXPECT_EQ(p.smoothLumaThreshold, std::ceil(1.5 * w3dy));
        EXPECT_EQ(p.chromaThreshold, t[kTrackW3dc]);
        EXPECT_EQ(p.smoothLumaGain, float((t[kTrackGainY] + 200) * fiftieth));
        EXPECT_EQ(p.cbGain, float((t[kTrackGainCb] + 200) * fiftieth));
        EXPECT_EQ(p.crGain, float((t[kTrackGainCr] + 200) * fiftieth));
        EXPECT_EQ(p.lumaScale, float((t[kTrackGainY] + 200) * twoHundredth));
        EXPECT_EQ(p.lumaOffset, float(t[kTrackOfsY] * 16.0 + 0.5));
        // A positive Hue is a positive angle.
        EXPECT_EQ(p.hueSin, float(std::sin(t[kTrackHue] * (1.0 / 180.0))));
        EXPECT_EQ(p.hueCos, float(std::cos(t[kTrackHue] * (1.0 / 180.0))));
        EXPECT_FALSE(p.anime);
    }
}

// Only a check value of exactly 1 sets anime; 2 and -1 leave it false.
TEST(DeriveParams, CheckBoxCountsOnlyWhenOne) {
    EXPECT_TRUE(Derive({}, 1).anime);
    EXPECT_FALSE(Derive({}, 0).anime);
    EXPECT_FALSE(Derive({}, 2).anime);
    EXPECT_FALSE(Derive({}, -1).anime);
}

TEST(DeriveParams, OutOfRangeTrackbarsAreClamped) {
    // Radius 9 clamps to 3 and radius 0 to 1, W3DY 1000 clamps to 20, W3DC -5 to 0, and GainCb
    // 32767 to 100. The expectations are checked against q, which has those limits set directly.
    const DerivedParams p = Derive({{kTrackFrame, 9}, {kTrackW3dy, 1000}, {kTrackW3dc, -5}, {kTrackGainCb, 32767}});
    const DerivedParams q = Derive({{kTrackFrame, 3}, {kTrackW3dy, 20}, {kTrackW3dc, 0}, {kTrackGainCb, 100}});
    EXPECT_EQ(p.radius, 3);
    EXPECT_EQ(p.lumaStrength, q.lumaStrength);
    EXPECT_EQ(p.chromaThreshold, 0);
    EXPECT_EQ(p.cbGain, q.cbGain);
    EXPECT_EQ(Derive({{kTrackFrame, 0}}).radius, 1);
}

// The tool's and the library's range goes past the trackbars: the same
// values up to 20; beyond, the strength keeps growing with the detail
// levels' shares held at 20's, up to the extended maximum, where a host
// handing the plug-in such a value still gets 20's.
TEST(DeriveParams, ExtendedRange) {
    int32_t t[kTrackCount];
    for (int i = 0; i < kTrackCount; ++i) t[i] = kTrackDefaults[i];
    for (int32_t w : {0, 8, 20}) {
        t[kTrackW3dy] = t[kTrackW3dc] = w;
        // Up to 20, the default range and the extended range must agree on every strength and
        // threshold.
        const DerivedParams plugin = DeriveParams(t, 0), extended = DeriveParams(t, 0, ControlRange::kExtended);
        EXPECT_EQ(plugin.lumaStrength, extended.lumaStrength) << w;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(plugin.lumaThresholds[i], extended.lumaThresholds[i]) << w;
        EXPECT_EQ(plugin.smoothLumaThreshold, extended.smoothLumaThreshold) << w;
        EXPECT_EQ(plugin.chromaThreshold, extended.chromaThreshold) << w;
    }
    t[kTrackW3dy] = 40;
    t[kTrackW3dc] = 120;
    const DerivedParams clamped = DeriveParams(t, 0);
    EXPECT_EQ(clamped.lumaStrength, 160.1f);
    EXPECT_EQ(clamped.chromaThreshold, 20);
    const DerivedParams strong = DeriveParams(t, 0, ControlRange::kExtended);
    EXPECT_EQ(strong.lumaStrength, 320.1f);
    // At W3DY 40 the strength is 40 x 8 + 0.1 = 320.1, while k stays at the value for 20 (0.375),
    // so the shares of the strength are 0.625 and 0.25.
    EXPECT_FLOAT_EQ(strong.lumaThresholds[1], 320.1f * 0.625f);
    EXPECT_FLOAT_EQ(strong.lumaThresholds[2], 320.1f * 0.25f);
    EXPECT_EQ(strong.smoothLumaThreshold, 60);
    EXPECT_EQ(strong.chromaThreshold, 120);

    // Values past the extended maxima are clamped to those maxima.
    t[kTrackW3dy] = kTrackExtendedMaxima[kTrackW3dy] + 1000;
    t[kTrackW3dc] = kTrackExtendedMaxima[kTrackW3dc] + 1000;
    const DerivedParams top = DeriveParams(t, 0, ControlRange::kExtended);
    // (3 x max + 1) >> 1 is 1.5 x max rounded up, the same rule as within the range.
    EXPECT_EQ(top.smoothLumaThreshold, (3 * kTrackExtendedMaxima[kTrackW3dy] + 1) >> 1);
    EXPECT_EQ(top.chromaThreshold, kTrackExtendedMaxima[kTrackW3dc]);
    // Even at the extended maxima, both thresholds still fit in int16.
    EXPECT_LE(top.smoothLumaThreshold, 32767);
    EXPECT_LE(top.chromaThreshold, 32767);
    EXPECT_GT(top.lumaThresholds[2], 0.0f);
}

}  // namespace
}  // namespace quorvane
