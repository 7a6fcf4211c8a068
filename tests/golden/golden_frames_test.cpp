// The engine against frames made by an implementation written apart from
// it: every row of the golden table that holds for this processor's
// reciprocal estimate, driven through the plug-in's callbacks as the data's
// README describes, every output frame's SHA-256 compared. A fault shared by
// every kernel level, thread count and platform shows here and nowhere
// else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "engine/dispatch/simd_level.h"
#include "golden_data.h"
#include "engine/dispatch/rcp_fingerprint.h"
#include "test_host.h"

namespace quorvane::golden {
namespace {

const std::string kDataDir = QUORVANE_GOLDEN_DIR;

// Sets QUORVANE_SIMD for the scope; init reads it.
class SimdCap {
public:
    explicit SimdCap(int level) {
        const char* old = std::getenv("QUORVANE_SIMD");
        had_ = old != nullptr;
        if (had_) old_ = old;
        Set(std::to_string(level).c_str());
    }
    ~SimdCap() {
        if (had_)
            Set(old_.c_str());
        else
            Set(nullptr);
    }
    SimdCap(const SimdCap&) = delete;
    SimdCap& operator=(const SimdCap&) = delete;

private:
    static void Set(const char* value) {
#if defined(_WIN32)
        _putenv_s("QUORVANE_SIMD", value ? value : "");
#else
        if (value)
            setenv("QUORVANE_SIMD", value, 1);
        else
            unsetenv("QUORVANE_SIMD");
#endif
    }
    bool had_ = false;
    std::string old_;
};

// init, one update with the row's controls, a process call for each frame
// in order, exit; returns the output frames' hashes.
std::vector<std::string> RunRow(const GoldenRow& row, const GoldenClip& clip, int level) {
    testing::TestHost host(clip.width, clip.height, row.frames, clip.maxWidth, clip.maxHeight);
    for (int n = 0; n < row.frames; ++n)
        for (int y = 0; y < clip.maxHeight; ++y)
            for (int x = 0; x < clip.maxWidth; ++x)
                host.ClipPixel(n, x, y) = clip.pictures[n][size_t(y) * clip.maxWidth + x];
    host.notifyAnswer = 0;
    host.prepareAnswer = 0;
    host.queryAnswer = 1;
    host.tempFill = YcPixel{0, 0, 0};
    host.trackValues.assign(row.tracks.begin(), row.tracks.end());
    host.checkValues = {row.anime};

    std::vector<std::string> hashes;
    const SimdCap cap(level);
    const FilterTable* plugin = GetFilterTable();
    EXPECT_EQ(plugin->init(), 1);
    EXPECT_EQ(host.UpdatePlugin(), 1);
    for (int n = 0; n < row.frames; ++n) {
        EXPECT_EQ(host.ProcessPlugin(n), 1);
        hashes.push_back(FrameHash(host.Output()));
    }
    EXPECT_EQ(plugin->exit(), 1);
    EXPECT_TRUE(host.GuardsIntact()) << row.Describe() << ", level " << level;
    return hashes;
}

class GoldenFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fingerprint_ = ReciprocalFingerprint();
        try {
            hasTable_ = LoadTableFor(kDataDir, fingerprint_, &table_);
        } catch (const DataError& error) {
            dataError_ = error.what();
        }
    }

    // Every row made at rowLevel, run at level.
    void CheckRows(int level, int rowLevel) {
        ASSERT_EQ(dataError_, "");
        if (!hasTable_)
            GTEST_SKIP() << "cannot check against the golden frames: this processor's reciprocal estimate (fingerprint "
                         << (fingerprint_.empty() ? "none, no SSE" : fingerprint_) << ") matches no table in "
                         << kDataDir;
        if (DetectSimdLevel() < level) GTEST_SKIP() << "level " << level << " not checked: the processor lacks it";
        std::map<std::string, GoldenClip> clips;
        int rows = 0;
        for (const GoldenRow& row : table_.rows) {
            if (row.level != rowLevel) continue;
            auto clip = clips.find(row.input);
            if (clip == clips.end()) {
                try {
                    clip = clips.emplace(row.input, LoadClip(kDataDir, row)).first;
                } catch (const DataError& error) {
                    ADD_FAILURE() << error.what();
                    continue;
                }
            }
            const std::string difference = CompareFrames(row, level, RunRow(row, clip->second, level));
            if (!difference.empty()) ADD_FAILURE() << difference << " [" << table_.file << "]";
            ++rows;
        }
        EXPECT_GT(rows, 0) << "no level " << rowLevel << " rows in " << table_.file;
    }

    static std::string fingerprint_;
    static bool hasTable_;
    static GoldenTable table_;
    static std::string dataError_;
};

std::string GoldenFrames::fingerprint_;
bool GoldenFrames::hasTable_ = false;
GoldenTable GoldenFrames::table_;
std::string GoldenFrames::dataError_;

TEST_F(GoldenFrames, Level1) { CheckRows(1, 1); }

TEST_F(GoldenFrames, Level2) { CheckRows(2, 2); }

// The wide forms stand in for level 2's kernels byte for byte.
TEST_F(GoldenFrames, WideLevelGivesLevel2Frames) {
    if (kMaxSimdLevel < 3) GTEST_SKIP() << "no wide level in this build";
    CheckRows(3, 2);
}

}  // namespace
}  // namespace quorvane::golden
