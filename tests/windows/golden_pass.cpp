// The golden frames through the loaded plug-in: the engine's own test of them
// (tests/golden) links the engine, this runs the library a host loads, on
// the platform and processor (or emulator) it runs on. The host behaves as
// the data's README describes: pictures rounded up to 16 with edge copies,
// prepareFetch and hostNotify answering 0, hostQuery 1, the temp picture
// zeroed; init, one update, every frame in order, exit.
#include <cstdio>
#include <map>

#include "golden_data.h"
#include "plugin_host.h"
#include "engine/dispatch/rcp_fingerprint.h"

namespace quorvane::plugin_host {
namespace {

Clip ToClip(golden::GoldenClip&& loaded) {
    return Clip{loaded.width, loaded.height, loaded.maxWidth, loaded.maxHeight, std::move(loaded.pictures)};
}

// Returns the output frames' hashes of one row run at level.
std::vector<std::string> RunRow(const golden::GoldenRow& row, const Clip& clip, int level) {
    Host& host = TheHost();
    host.clip = &clip;
    SetSimdCap(level);
    Check(host.table->init() == 1, "init returns 1");
    for (int i = 0; i < 9; ++i) host.trackValues[i] = row.tracks[size_t(i)];
    host.checkValues[0] = row.anime;
    Check(host.table->update(&host.record) == 1, "update returns 1");
    std::vector<std::string> hashes;
    for (int n = 0; n < row.frames; ++n) hashes.push_back(golden::FrameHash(ProcessFrame(n, YcPixel{0, 0, 0})));
    Check(host.table->exit() == 1, "exit returns 1");
    host.clip = nullptr;
    return hashes;
}

}  // namespace

void RunGoldenChecks(const std::string& dataDir, bool wide) {
    const std::string fingerprint = ReciprocalFingerprint();
    golden::GoldenTable table;
    try {
        if (!golden::LoadTableFor(dataDir, fingerprint, &table)) {
            std::printf("golden: cannot check against the golden frames: this processor's reciprocal estimate "
                        "(fingerprint %s) matches no table in %s\n",
                        fingerprint.empty() ? "none, no SSE" : fingerprint.c_str(), dataDir.c_str());
            return;
        }
    } catch (const golden::DataError& error) {
        Check(false, "golden: %s", error.what());
        return;
    }
    std::printf("golden: %s (reciprocal fingerprint %s)\n", table.file.c_str(), fingerprint.c_str());

    Host& host = TheHost();
    host.notifyAnswer = 0;
    host.prepareAnswer = 0;
    host.queryAnswer = 1;
    std::map<std::string, Clip> clips;
    for (int level : {1, 2, 3}) {
        if (level == 3 && !wide) continue;
        if (level >= 2 && !ProcessorHasSse3()) {
            std::printf("golden: level %d not checked: the processor has no SSE3\n", level);
            continue;
        }
        const int rowLevel = level < 2 ? level : 2;
        for (const golden::GoldenRow& row : table.rows) {
            if (row.level != rowLevel) continue;
            auto clip = clips.find(row.input);
            if (clip == clips.end()) {
                try {
                    clip = clips.emplace(row.input, ToClip(golden::LoadClip(dataDir, row))).first;
                } catch (const golden::DataError& error) {
                    Check(false, "golden: %s", error.what());
                    continue;
                }
            }
            const std::string difference = golden::CompareFrames(row, level, RunRow(row, clip->second, level));
            Check(difference.empty(), "golden: %s [%s]", difference.c_str(), table.file.c_str());
            if (difference.empty())
                std::printf("golden: level %d, %s: %d frames as stored\n", level, row.Describe().c_str(), row.frames);
        }
    }
}

}  // namespace quorvane::plugin_host
