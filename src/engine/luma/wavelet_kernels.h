// The column wavelet kernels of the luma table, with their scalar twins.
//
// One analysis level turns n samples (n = 1120, 560 or 280) into n/2 low
// coefficients followed by n/2 high coefficients; one synthesis level turns m
// low and m high coefficients (m = 140, 280 or 560) back into 2m samples. Both
// are periodic: the window of the last coefficient wraps to the start. Every
// buffer is 16-byte aligned, output never overlaps input, and input is left
// as it was.
#ifndef QUORVANE_ENGINE_LUMA_WAVELET_KERNELS_H
#define QUORVANE_ENGINE_LUMA_WAVELET_KERNELS_H

namespace quorvane {

// The four orthonormal Daubechies taps with two vanishing moments, as the
// nearest single-precision values (bit patterns 0x3EF746EA, 0x3F5625EF,
// 0x3E6585F8, 0xBE0483EE). Low pass h0..h3; high pass h3, -h2, h1, -h0.
inline constexpr float kTapH0 = 0.482962906f;
inline constexpr float kTapH1 = 0.836516321f;
inline constexpr float kTapH2 = 0.224143863f;
inline constexpr float kTapH3 = -0.129409522f;

// Analysis level, the four products of each coefficient added one after
// another: low ((h0 x0 + h1 x1) + h2 x2) + h3 x3, high
// (((-h2) x1 + h3 x0) + (-h0) x3) + h1 x2.
void ColumnAnalysisStep_c(const float* input, int n, float* output);
void ColumnAnalysisStep_sse(const float* input, int n, float* output);
// The same level with the products summed in pairs, as horizontal additions
// do it: low (h0 x0 + h1 x1) + (h2 x2 + h3 x3), high
// (h3 x0 + (-h2) x1) + (h1 x2 + (-h0) x3). May differ in the last bit.
void ColumnAnalysisStepPairwise_c(const float* input, int n, float* output);
void ColumnAnalysisStep_sse3(const float* input, int n, float* output);

// Synthesis level, the transpose of the analysis level; both SIMD forms give
// the scalar twin's result bit for bit.
void ColumnSynthesisStep_c(const float* input, int m, float* output);
void ColumnSynthesisStep_sse(const float* input, int m, float* output);
void ColumnSynthesisStep_sse3(const float* input, int m, float* output);

// The same levels with the two halves in places of their own, so that a
// whole-column transform needs no copies: low and high (analysis) and
// output (synthesis) never overlap the input, except that the synthesis
// output may start m floats before high (output + m == high: the first
// level's samples written over the coefficients they come from). That is
// safe because sample pair k is written after coefficients k and k - 1 are
// read, and pairs before k end at float 2k - 1 < m + k - 1 for every k < m.
// The SIMD forms of the x86-64 build (SSE2, and AVX2 where the wide level
// runs) give their scalar twins' bits.
void AnalysisLevel_c(const float* input, int n, float* low, float* high);
void AnalysisLevelPairwise_c(const float* input, int n, float* low, float* high);
void SynthesisLevel_c(const float* low, const float* high, int m, float* output);
void AnalysisLevel_sse2(const float* input, int n, float* low, float* high);
void AnalysisLevelPairwise_sse2(const float* input, int n, float* low, float* high);
void SynthesisLevel_sse2(const float* low, const float* high, int m, float* output);
void AnalysisLevelPairwise_avx2(const float* input, int n, float* low, float* high);
void SynthesisLevel_avx2(const float* low, const float* high, int m, float* output);
// Sample pairs [begin, end) of the level only (multiples of four, within
// 0..m): the bits SynthesisLevel_avx2 gives them; the other samples of
// output are not written.
void SynthesisLevelPairs_avx2(const float* low, const float* high, int m, int begin, int end, float* output);

// n floats (a positive multiple of 8) in blocks of eight.
void CopyFloats_c(float* destination, const float* source, int n);
void CopyFloats_sse(float* destination, const float* source, int n);
// The same with streaming stores, for data not read again soon (x86-64).
// The caller fences (FenceStores_sse) before the copies are read.
void CopyFloatsStreaming_sse2(float* destination, const float* source, int n);
// Orders every streaming store before it ahead of the loads after it.
void FenceStores_sse();

}  // namespace quorvane

#endif
