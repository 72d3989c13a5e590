#include <benchmark/benchmark.h>

#include "dsp/HBXDeEsser.h"

BENCHMARK_MAIN();
