/*
 * Hashes the same 1 MiB buffer one byte per update call and in a single call, so the gap between
 * the two rates shows the overhead per call. Each pass runs init, update and final on a fresh
 * context.
 */
#include "core/digest.h"

#include <benchmark/benchmark.h>

#include <vector>

// A fixed pattern, equal on every run: the bytes start 7, 138, 13 as the sum wraps at 256.
static std::vector<uint8_t> bench_data(size_t n)
{
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; i++)
    data[i] = (uint8_t)(i * 131 + 7);
  return data;
}

// As the file readers use it: one byte per call.
static void BM_Rmd160ByteAtATime(benchmark::State &state)
{
  std::vector<uint8_t> data = bench_data(1 << 20);
  for (auto _ : state) {
    Rmd160Context ctx;
    rmd160_init(&ctx);
    for (uint8_t b : data)
      rmd160_update(&ctx, &b, 1);
    rmd160_final(&ctx);
    benchmark::DoNotOptimize(ctx.digest[0]);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_Rmd160ByteAtATime);

static void BM_Rmd160Bulk(benchmark::State &state)
{
  std::vector<uint8_t> data = bench_data(1 << 20);
  for (auto _ : state) {
    Rmd160Context ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, data.data(), data.size());
    rmd160_final(&ctx);
    benchmark::DoNotOptimize(ctx.digest[0]);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_Rmd160Bulk);
