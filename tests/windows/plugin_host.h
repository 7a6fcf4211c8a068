// Shared by the parts of the stand-alone plug-in host: the loaded filter, the
// host's side of the records and the failure count.
#ifndef QUORVANE_TESTS_WINDOWS_PLUGIN_HOST_H
#define QUORVANE_TESTS_WINDOWS_PLUGIN_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/host_abi.h"

namespace quorvane::plugin_host {

// Records a failed check on stdout (the stream the runs are judged by); the
// description is a printf format.
void Check(bool holds, const char* what, ...) __attribute__((format(printf, 2, 3)));
int Failures();

// A clip as the host holds it: pictures of maxWidth x maxHeight pixels with
// the frame in the top-left corner.
struct Clip {
    int width, height, maxWidth, maxHeight;
    std::vector<std::vector<YcPixel>> frames;
};

// The host: its copy of the filter record with the host fields filled, its
// function table, the clip it serves and a log of the host functions called
// ('n' notify, 'q' query, 'p' prepare, 'f' fetch).
struct Host {
    FilterTable* table = nullptr;  // the plug-in's own record
    FilterTable record{};
    HostFunctions functions{};
    int32_t trackValues[9] = {};
    int32_t checkValues[1] = {};
    const Clip* clip = nullptr;
    int32_t queryAnswer = 1;
    int32_t notifyAnswer = 1;
    int32_t prepareAnswer = 1;
    std::string log;
    int editHandleTag = 0;
};

Host& TheHost();

// Processes frame n of the host's clip and returns the output frame area;
// checks the return value, the restored sizes and the guards past both
// pictures. The temp picture holds tempFill on entry.
std::vector<YcPixel> ProcessFrame(int n, YcPixel tempFill = YcPixel{0x1111, 0x2222, 0x3333});
// Number of frames fetched by the last ProcessFrame.
int LastFetchCount();

// The settings-window sequence; on Windows in a real window with a real owner.
void RunSettingsWindowChecks();

// Sets QUORVANE_SIMD in this process's environment (0 to 3); init reads it.
void SetSimdCap(int level);

// Every row of the golden table for this processor's reciprocal estimate
// (the tables and clips in dataDir), at levels 1 and 2, and with wide at
// level 3 against the level 2 rows. Where no table holds for this processor
// it says so and checks nothing.
void RunGoldenChecks(const std::string& dataDir, bool wide);

}  // namespace quorvane::plugin_host

#endif
