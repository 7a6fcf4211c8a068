// A minimal in-process host for benchmarks: a long clip that cycles through
// a few noisy pictures, so stepping forward loads one new frame per call.
#ifndef QUORVANE_BENCH_BENCH_HOST_H
#define QUORVANE_BENCH_BENCH_HOST_H

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <chrono>
#include <random>
#include <vector>

#include "engine/lifecycle/derived_params.h"
#include "engine/driver/engine.h"
#include "plugin/host_adapter.h"
#include "quorvane/host_abi.h"
#include "engine_internals.h"

namespace quorvane::bench {

// The engine every pipeline benchmark runs (226 MB: allocated once), on
// the calling thread alone, as the single-thread figures are taken.
inline Engine& SharedEngine() {
    static Engine engine;
    if (!EngineInternals::Memory(engine).Allocated()) {
        EngineConfig config;
        config.threads = 1;
        engine.Init(config);
    }
    return engine;
}

class BenchHost {
public:
    static constexpr int kDistinctPictures = 8;

    BenchHost(int width, int height)
        : width_(width), height_(height), stride_((width + 15) & ~15), rows_((height + 15) & ~15) {
        std::mt19937 random(1234);
        std::normal_distribution<float> noise(0.0f, 48.0f);
        pictures_.resize(kDistinctPictures);
        for (int n = 0; n < kDistinctPictures; ++n) {
            pictures_[n].resize(size_t(stride_) * rows_);
            for (int y = 0; y < rows_; ++y)
                for (int x = 0; x < stride_; ++x) {
                    const double u = x + n, v = y;
                    const double luma = 1800 + 900 * std::sin(u * 0.05) * std::cos(v * 0.03);
                    pictures_[n][size_t(y) * stride_ + x] = {
                        int16_t(luma + noise(random)), int16_t(200 * std::sin(v * 0.02) + noise(random)),
                        int16_t(-150 + noise(random))};
                }
        }
        // Both edit pictures are touched here, outside the timing: the pair
        // benchmark would otherwise fault the second one in on its first call.
        edit_.resize(size_t(stride_) * rows_);
        secondEdit_.resize(size_t(stride_) * rows_);
        temp_.resize(size_t(stride_) * rows_);
        std::copy(std::begin(kTrackDefaults), std::end(kTrackDefaults), tracks_);
        record_.table = *GetFilterTable();
        record_.owner = this;
        functions_.prepareFetch = [](FilterTable*, int32_t, int32_t, int32_t, int32_t) -> int32_t { return 1; };
        functions_.fetchFrame = [](FilterTable* r, void*, int32_t n) -> YcPixel* {
            BenchHost* host = reinterpret_cast<Record*>(r)->owner;
            return host->pictures_[n % kDistinctPictures].data();
        };
        record_.table.trackValues = tracks_;
        record_.table.checkValues = &check_;
        record_.table.hostFunctions = &functions_;
    }

    void Configure(Engine& engine, int radius, bool anime, int w3dy = 8) {
        tracks_[kTrackFrame] = radius;
        tracks_[kTrackW3dy] = w3dy;
        check_ = anime ? 1 : 0;
        UpdateFromHost(engine, &record_.table);
    }

    // Configure, then fill the window and load every slot once: the first
    // writes to an engine's memory fault its pages in, a one-time cost that
    // is no part of the steady state a benchmark measures.
    void Start(Engine& engine, int radius, bool anime) {
        Configure(engine, radius, anime);
        for (int i = 0; i < kCacheSlots + 2 * radius + 1; ++i) ProcessNext(engine);
    }

    // One process call for the next frame of an endless clip.
    void ProcessNext(Engine& engine) {
        FrameInfo info = PrepareFrame(next_++);
        ProcessForHost(engine, &record_.table, &info);
    }

    // The same, with the host's part (copying the next picture into the edit
    // buffer) kept out of the benchmark's time.
    void ProcessNextTimed(Engine& engine, benchmark::State& state) {
        state.PauseTiming();
        FrameInfo info = PrepareFrame(next_++);
        state.ResumeTiming();
        ProcessForHost(engine, &record_.table, &info);
    }

    // The next two frames in one pair call; returns the call's seconds,
    // the host's part kept out.
    double ProcessNextPairTimed(Engine& engine, benchmark::State& state) {
        state.PauseTiming();
        FrameRequest first = Request(PrepareFrame(next_++));
        FrameRequest second = Request(PrepareFrame(next_++, 1));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        engine.FilterPair(first, second, source_);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The frame record of frame n, its picture copied into edit buffer
    // `picture` (the second one serves the later frame of a pair).
    FrameInfo PrepareFrame(int n, int picture = 0) {
        const std::vector<YcPixel>& source = pictures_[n % kDistinctPictures];
        std::vector<YcPixel>& edit = picture == 0 ? edit_ : secondEdit_;
        std::copy(source.begin(), source.end(), edit.begin());
        FrameInfo info{};
        info.editBuffer = edit.data();
        info.tempBuffer = temp_.data();
        info.width = width_;
        info.height = height_;
        info.maxWidth = stride_;
        info.maxHeight = rows_;
        info.frame = n;
        info.frameCount = 1 << 30;
        return info;
    }

    static FrameRequest Request(const FrameInfo& f) {
        return {f.frame, f.frameCount, f.width, f.height, f.maxWidth, f.maxHeight, f.editBuffer, f.tempBuffer};
    }

    const YcPixel* Picture(int n) const { return pictures_[n % kDistinctPictures].data(); }
    int Stride() const { return stride_; }
    int NextFrame() const { return next_; }

private:
    struct Record {
        FilterTable table;
        BenchHost* owner;
    };
    int width_, height_, stride_, rows_;
    int next_ = 0;
    std::vector<std::vector<YcPixel>> pictures_;
    std::vector<YcPixel> edit_, temp_, secondEdit_;
    int32_t tracks_[kTrackCount];
    int32_t check_ = 0;
    HostFunctions functions_{};
    Record record_{};
    struct Source final : FrameSource {
        explicit Source(BenchHost& owner) : host(owner) {}
        const YcPixel* Picture(int32_t k) override { return host.Picture(k); }
        BenchHost& host;
    } source_{*this};
};

}  // namespace quorvane::bench

#endif
