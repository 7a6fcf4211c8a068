// The filter's controls, once: the plug-in's filter table, the derivation
// of the working values and the tool's options and help all read them here.
#ifndef QUORVANE_ENGINE_LIFECYCLE_FILTER_CONTROLS_H
#define QUORVANE_ENGINE_LIFECYCLE_FILTER_CONTROLS_H

#include <array>
#include <cstdint>

namespace quorvane {

// Trackbar indices, in the order of the filter table.
enum Track : int {
    kTrackFrame = 0,
    kTrackW3dy,
    kTrackW3dc,
    kTrackGainY,
    kTrackOfsY,
    kTrackGainCb,
    kTrackGainCr,
    kTrackHue,
    kTrackGamma,
    kTrackCount
};

struct FilterControl {
    const char* hostName;   // as the plug-in shows it: code page 932 bytes
    const char* option;     // the tool's option
    int32_t minimum;
    int32_t maximum;        // the plug-in's trackbar
    int32_t defaultValue;
    const char* help;       // the tool's help line
    // The tool and the library go beyond the trackbar where stronger
    // settings still help on noisier footage; the values up to the
    // trackbar's maximum mean the same in both.
    int32_t extendedMaximum;
};

inline constexpr FilterControl kTrackControls[kTrackCount] = {
    {"Frame", "--frame", 1, 3, 1, "temporal radius: frames used on each side", 3},
    {"W3DY", "--w3dy", 0, 20, 8, "luma denoising strength", 128},
    {"W3DC", "--w3dc", 0, 20, 8, "chroma denoising strength", 240},
    {"GainY", "--gain-y", -50, 50, 0, "luma gain, 0.5 % per step", 50},
    {"Ofs-Y", "--ofs-y", -50, 50, 0, "luma offset, 16 host units per step", 50},
    {"GainCb", "--gain-cb", -100, 100, 0, "Cb gain, 0.5 % per step", 100},
    {"GainCr", "--gain-cr", -100, 100, 0, "Cr gain, 0.5 % per step", 100},
    {"Hue", "--hue", -50, 50, 0, "hue rotation, about 0.32 degree per step", 50},
    {"\x83\xC1" "CbCr", "--gamma", -30, 30, 0, "chroma gamma", 30},  // γCbCr
};

// The one check box: アニメ.
inline constexpr FilterControl kAnimeControl = {
    "\x83\x41\x83\x6A\x83\x81", "--anime", 0, 1, 0,
    "anime mode: a wider first pass and coring in the high bands", 1};

namespace detail {
template <typename T, typename Field>
constexpr std::array<T, kTrackCount> TrackColumn(Field field) {
    std::array<T, kTrackCount> column{};
    for (int i = 0; i < kTrackCount; ++i) column[i] = kTrackControls[i].*field;
    return column;
}
}  // namespace detail

// The columns the filter table hands the host.
inline constexpr auto kTrackNames = detail::TrackColumn<const char*>(&FilterControl::hostName);
inline constexpr auto kTrackMinima = detail::TrackColumn<int32_t>(&FilterControl::minimum);
inline constexpr auto kTrackMaxima = detail::TrackColumn<int32_t>(&FilterControl::maximum);
inline constexpr auto kTrackDefaults = detail::TrackColumn<int32_t>(&FilterControl::defaultValue);
// The tool's and the library's maxima.
inline constexpr auto kTrackExtendedMaxima = detail::TrackColumn<int32_t>(&FilterControl::extendedMaximum);

// The controls' values as the engine takes them: the trackbars in Track
// order and the check box; the defaults unless set.
struct ControlValues {
    std::array<int32_t, kTrackCount> tracks = kTrackDefaults;
    int32_t anime = kAnimeControl.defaultValue;
};

// Which maxima a value is held to: the plug-in's trackbars, or the tool's
// and the library's extended ones.
enum class ControlRange { kPlugin, kExtended };

}  // namespace quorvane

#endif
