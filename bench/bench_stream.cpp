// Stream throughput: byte and 64 KiB block reads of plain and gzip files, and
// formatted float input against the C library's sscanf on the same text.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/scan.h"
#include "core/stream.h"

namespace {

// Text like a track or model file: numbers, words and newlines; with
// floats_only, lines of three floats as in shape and terrain inputs.
std::string bench_text(size_t bytes, bool floats_only) {
  // A fixed seed and 32-bit wrap-around give the same text in every run, so timings compare
  // between runs. Only whole lines are added, so the result can exceed the requested size by part
  // of a line.
  std::string t;
  uint32_t x = floats_only ? 7 : 1;
  char line[96];
  while (t.size() < bytes) {
    x = x * 1664525u + 1013904223u;
    // x >> 8 stays below 16777216, so the first number lies between -250 and about 309.24. The
    // second stays below 1024, and the third, at most about 0.00157, is printed with an exponent.
    // The reader therefore meets signs, fractions and exponents.
    if (floats_only)
      snprintf(line, sizeof line, "%.6f %.4f %.6e\n", (x >> 8) / 3e4 - 250.0,
               (x & 0xffff) / 64.0, (x >> 12) * 1.5e-9);
    else
      snprintf(line, sizeof line, "%.4f %.3f %.5f vertex %u\n", (x >> 8) / 1e4,
               -(double)(x & 0xffff) / 1e3, (x >> 16) / 7e4, x % 977);
    t += line;
  }
  return t;
}

// The process id in the name keeps runs at the same time from sharing a file. The caller has to
// remove the file.
std::string write_temp(const std::string &bytes, const char *tag) {
  std::string path = std::string("/tmp/qv_bench_") + tag + "_" + std::to_string(getpid());
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return path;
}

std::string gzip_bytes(const std::string &text) {
  z_stream z = {};
  // 31 is 15 + 16: the largest window, 32 KiB, plus 16 to ask for a gzip header and trailer
  // instead of zlib's.
  deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);  // gzip wrapper
  // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete without
  // a loop that enlarges the output.
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = (Bytef *)text.data();
  z.avail_in = (uInt)text.size();
  z.next_out = (Bytef *)out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  // Drop the unused tail, so that only the compressed bytes get written to the file.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Members are initialized in the order they are declared, so text must stand before plain and gz,
// and floats before float_path. The texts are about 16 MiB and 1 MiB.
struct Files {
  std::string text = bench_text(16 << 20, false);
  std::string plain = write_temp(text, "plain");
  std::string gz = write_temp(gzip_bytes(text), "gz");
  std::string floats = bench_text(1 << 20, true);
  std::string float_path = write_temp(floats, "floats");
  ~Files() {
    unlink(plain.c_str());
    unlink(gz.c_str());
    unlink(float_path.c_str());
  }
};

// Built on the first call and shared by all the stream benchmarks; its destructor removes the
// temporary files when the program ends.
Files &files() {
  static Files f;
  return f;
}

void getc_all(benchmark::State &state, const std::string &path, int gzip) {
  auto s = std::make_unique<Stream>();
  for (auto _ : state) {
    // Opening and closing are timed with the reading, since each iteration goes through the whole
    // file afresh.
    if (!stream_open_file(s.get(), path.c_str(), "rb", gzip, 0)) {
      state.SkipWithError("open failed");
      return;
    }
    int64_t sum = 0;
    // A negative result ends the loop; a zero byte is data and does not. The sum gives the
    // compiler a result it cannot discard.
    for (int c; (c = stream_getc(s.get())) >= 0;) sum += c;
    benchmark::DoNotOptimize(sum);
    stream_close(s.get());
  }
  // The size of the uncompressed text is counted for gzip too, so both rates tell how fast text
  // comes out, not how fast compressed bytes go in.
  state.SetBytesProcessed(state.iterations() * (int64_t)files().text.size());
}

void read_all(benchmark::State &state, const std::string &path, int gzip) {
  auto s = std::make_unique<Stream>();
  std::vector<char> buf(65536);
  for (auto _ : state) {
    if (!stream_open_file(s.get(), path.c_str(), "rb", gzip, 0)) {
      state.SkipWithError("open failed");
      return;
    }
    int64_t total = 0;
    // The last block may be shorter than 65536 bytes, so the returned counts are added up until
    // one is zero or negative.
    for (int n; (n = stream_read(s.get(), buf.data(), 65536)) > 0;) total += n;
    benchmark::DoNotOptimize(total);
    stream_close(s.get());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)files().text.size());
}

// files() is evaluated as an argument, before the timing loop starts, so making the files is not
// measured.
void BM_StreamGetcPlain(benchmark::State &state) { getc_all(state, files().plain, 0); }
void BM_StreamGetcGzip(benchmark::State &state) { getc_all(state, files().gz, 1); }
void BM_StreamRead64kPlain(benchmark::State &state) { read_all(state, files().plain, 0); }
void BM_StreamRead64kGzip(benchmark::State &state) { read_all(state, files().gz, 1); }

void BM_StreamScanfFloats(benchmark::State &state) {
  auto s = std::make_unique<Stream>();
  for (auto _ : state) {
    stream_open_file(s.get(), files().float_path.c_str(), "rb", 0, 0);
    float a, b, c;
    // Each call takes three floats, and any result other than 3 ends the pass, as happens at the
    // end of the file.
    double sum = 0;
    while (stream_scanf(s.get(), "%f %f %f ", &a, &b, &c) == 3) sum += a + b + c;
    benchmark::DoNotOptimize(sum);
    stream_close(s.get());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)files().floats.size());
}

// The C library on the same text, one line per call (sscanf measures the
// length of its whole input, so the lines are cut apart beforehand).
void BM_GlibcSscanfFloats(benchmark::State &state) {
  // A private copy, because the newlines are overwritten below. The pointers in lines stay valid
  // as long as text is not resized.
  std::string text = files().floats;
  std::vector<const char *> lines;
  for (size_t at = 0; at < text.size();) {
    lines.push_back(text.data() + at);
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    // The zero ends one line's string and the next begins right after it: in "1 2 3\n4 5 6\n" the
    // byte at 5 becomes zero and the second line starts at 6.
    text[nl] = 0;
    at = nl + 1;
  }
  for (auto _ : state) {
    float a, b, c;
    double sum = 0;
    for (const char *line : lines)
      if (sscanf(line, "%f %f %f ", &a, &b, &c) == 3) sum += a + b + c;
    benchmark::DoNotOptimize(sum);
  }
  // The newlines count here as well, so this rate can be set directly against
  // BM_StreamScanfFloats.
  state.SetBytesProcessed(state.iterations() * (int64_t)files().floats.size());
}

BENCHMARK(BM_StreamGetcPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamGetcGzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamRead64kPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamRead64kGzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamScanfFloats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlibcSscanfFloats)->Unit(benchmark::kMillisecond);

}  // namespace
