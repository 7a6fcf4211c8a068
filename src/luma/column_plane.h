// Column planes: each frame column as 1120 floats (two fields with margins)
// taken through a three-level wavelet transform.
#ifndef QUORVANE_LUMA_COLUMN_PLANE_H
#define QUORVANE_LUMA_COLUMN_PLANE_H

#include <cstdint>

#include "dispatch/kernel_table.h"
#include "driver/stage_context.h"

namespace quorvane {

void BuildColumnPlane(const StageContext& context, int slot, int width, int height);
void LoadFieldColumn(const int16_t* source, int count, int margin, int step, float* destination);
void AnalyzeColumn(const KernelTable& kernels, int variant, float* column, float* scratch);
void SynthesizeColumn(const KernelTable& kernels, int variant, float* column, float* scratch);

}  // namespace quorvane

#endif
