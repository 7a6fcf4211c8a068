// The library's conversions of a 1440 x 1080 8-bit 4:2:0 frame: packed planes to
// host picture and back, by the quick path's AVX2 form (x86-64 at kernel
// level 3) and by its scalar twin.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "library/yc_convert.h"

namespace quorvane {
namespace {

constexpr int kWidth = 1440, kHeight = 1080, kStride = 1440, kRows = 1088;

struct ConvertFixture {
    ConvertFixture() : frame(format.FrameBytes()), picture(size_t(kStride) * kRows) {
        std::mt19937 random(4200);
        for (uint8_t& b : frame) b = uint8_t(random());
        // A filtered picture: the frame's values moved a little, some beyond
        // the sample range.
        YcConverter(format, YcPath::kScalar).ToHost(frame.data(), picture.data(), kStride, kRows);
        std::uniform_int_distribution<int> change(-60, 60);
        for (YcPixel& p : picture) p = {int16_t(p.y + change(random)), int16_t(p.cb + change(random)),
                                        int16_t(p.cr + change(random))};
    }
    const PictureFormat format = [] {
        PictureFormat f;
        f.width = kWidth;
        f.height = kHeight;
        return f;
    }();
    std::vector<uint8_t> frame;
    std::vector<YcPixel> picture;
};

ConvertFixture& Fixture() {
    static ConvertFixture fixture;
    return fixture;
}

// Argument: 0 = the AVX2 form, 1 = the scalar twin.
bool Prepare(benchmark::State& state, const YcConverter& converter) {
    const bool scalar = state.range(0) == 1;
    state.SetLabel(scalar ? "scalar" : "avx2");
    if (scalar || converter.UsesAvx2()) return true;
    state.SkipWithError("no AVX2");
    return false;
}

void BM_ConvertToHost(benchmark::State& state) {
    ConvertFixture& f = Fixture();
    YcConverter converter(f.format, state.range(0) == 1 ? YcPath::kScalar : YcPath::kFastest);
    if (!Prepare(state, converter)) return;
    std::vector<YcPixel> out(f.picture.size());
    for (auto _ : state) {
        converter.ToHost(f.frame.data(), out.data(), kStride, kRows);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConvertToHost)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ConvertFromHost(benchmark::State& state) {
    ConvertFixture& f = Fixture();
    YcConverter converter(f.format, state.range(0) == 1 ? YcPath::kScalar : YcPath::kFastest);
    if (!Prepare(state, converter)) return;
    std::vector<uint8_t> out(f.frame.size());
    for (auto _ : state) {
        converter.FromHost(f.picture.data(), kStride, out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ConvertFromHost)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane
