#include "luma/column_plane.h"

namespace quorvane {

void BuildColumnPlane(const StageContext&, int, int, int) {}
void LoadFieldColumn(const int16_t*, int, int, int, float*) {}
void AnalyzeColumn(const KernelTable&, int, float*, float*) {}
void SynthesizeColumn(const KernelTable&, int, float*, float*) {}

}  // namespace quorvane
