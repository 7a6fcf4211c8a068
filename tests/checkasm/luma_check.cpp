// The luma kernels at every level against their scalar twins.
#include "checkasm.h"
#include "dispatch/kernel_table.h"

namespace quorvane {
namespace {

using checkasm::GuardedBuffer;
using checkasm::SameBits;

constexpr int kColumn = 1120;

TEST(LumaCheck, ColumnSteps) {
    checkasm::Rng rng("luma column steps");
    checkasm::ForEachLevel([&](int level) {
        const int variant = KernelVariant(level);
        GuardedBuffer<float> input(kColumn), simd(kColumn), scalar(kColumn);
        for (int n : {1120, 560, 280}) {
            for (int round = 0; round < 4; ++round) {
                for (int i = 0; i < n; ++i) input[size_t(i)] = checkasm::AnySample(rng, 200000.0f);
                simd.Reset(), scalar.Reset();
                kKernelTable.columnAnalysisStep[variant](input.data(), n, simd.data());
                kScalarKernelTable.columnAnalysisStep[variant](input.data(), n, scalar.data());
                EXPECT_TRUE(SameBits("columnAnalysisStep", "n " + std::to_string(n), simd, scalar));
                simd.Reset(), scalar.Reset();
                kKernelTable.columnSynthesisStep[variant](input.data(), n / 2, simd.data());
                kScalarKernelTable.columnSynthesisStep[variant](input.data(), n / 2, scalar.data());
                EXPECT_TRUE(SameBits("columnSynthesisStep", "m " + std::to_string(n / 2), simd, scalar));
            }
        }
    });
}

}  // namespace
}  // namespace quorvane
