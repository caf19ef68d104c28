/*
 * Times zapl_time_now, summing both outputs so the compiler must keep them.
 */
#include "platform/zapl.h"

#include <benchmark/benchmark.h>

static void BM_TimeNow(benchmark::State &state)
{
  int s, u;
  for (auto _ : state) {
    zapl_time_now(&s, &u);
    benchmark::DoNotOptimize(s + u);
  }
}
BENCHMARK(BM_TimeNow);
