// Benchmarks of the stages and the whole process call. QUORVANE_SIMD lowers
// the kernel level, as in the filter itself.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
