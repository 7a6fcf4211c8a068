// Four-lane operations of the temporal kernels, named so that the shared
// block code (temporal_blocks.h) reads the same for every vector width.
// SSE only: the 32-bit plug-in runs them at both SIMD levels. Part of the
// shared body: included, as temporal_blocks.h is and before it, inside the
// width's namespace (after <xmmintrin.h> and <bit>), so the wide units' four
// lanes are their own copies, compiled with their own instruction sets.
inline __m128 Broadcast(__m128, float value) { return _mm_set1_ps(value); }
inline __m128 Add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 Sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128 Mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128 And(__m128 a, __m128 b) { return _mm_and_ps(a, b); }

// Clearing the sign bit takes an exact absolute value.
inline __m128 Magnitude(__m128 v) { return _mm_and_ps(v, _mm_set1_ps(std::bit_cast<float>(0x7FFFFFFFu))); }

// v where v > 0, else +0: maxps hands back its second operand when the two
// compare equal (-0 against +0) or either is NaN.
inline __m128 PositivePart(__m128 v) { return _mm_max_ps(v, _mm_setzero_ps()); }

// All ones where a >= b.
inline __m128 AtLeast(__m128 a, __m128 b) { return _mm_cmpge_ps(a, b); }

// The processor's estimate, relative error below 1.5 * 2^-12.
inline __m128 Reciprocal(__m128 v) { return _mm_rcp_ps(v); }

// Plane loads are aligned: every plane and band start is 16-byte aligned.
inline __m128 LoadPlane(__m128, const float* p) { return _mm_load_ps(p); }
inline void StreamResult(float* p, __m128 v) { _mm_stream_ps(p, v); }
inline __m128 LoadState(__m128, const float* p) { return _mm_load_ps(p); }
inline void StoreState(float* p, __m128 v) { _mm_store_ps(p, v); }

// The last four lanes: the group of four coefficients a call ends on.
inline __m128 LastFour(__m128 v) { return v; }

