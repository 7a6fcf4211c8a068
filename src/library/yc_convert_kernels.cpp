/*
 * Builds each SIMD level's kernel table once per process. Entries stay null below level 3 and off
 * x86-64, and level 3 and up get the AVX2 forms.
 */
#include "library/yc_convert_kernels.h"

#include <algorithm>

#include "engine/dispatch/simd_level.h"

namespace quorvane {

void InitYcConvertKernels(YcConvertKernels& k, int level) {
    // Clearing first leaves every entry null on each path that returns before assigning.
    k = {};
#if defined(__x86_64__)
    if (level < 3) return;
    k.rowToHost = RowToHost420_avx2;
    k.lumaFromHost = LumaFromHost420_avx2;
    k.rowPairFromHost = RowPairFromHost420_avx2;
#else
    (void)level;
#endif
}

const YcConvertKernels& YcConvertKernelsFor(int level) {
    static const auto tables = [] {
        struct {
            YcConvertKernels of[kMaxSimdLevel + 1];
        } t;
        for (int l = 0; l <= kMaxSimdLevel; ++l) InitYcConvertKernels(t.of[l], l);
        return t;
    }();
    // Out-of-range levels clamp to the nearest table.
    return tables.of[std::clamp(level, 0, kMaxSimdLevel)];
}

}  // namespace quorvane
