// Every kept fuzz input (tests/fuzz/regress/<harness>/: the minimised
// findings) and every committed seed (tests/fuzz/seeds/<harness>/) run
// through its harness: no crash, no sanitizer report, no round trip that
// changes what was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"

namespace {

namespace fs = std::filesystem;

// Lists the input files on disk and makes each one a parameterised test, which reads the file
// whole, finds the harness by name and runs it. The run turns an oversized allocation and the
// failures the harness recorded into test failures. A last test gives every harness an empty and a
// nine-byte input without needing files.
struct KeptInput {
  std::string harness;
  std::string path;
};

void PrintTo(const KeptInput &input, std::ostream *out) { *out << input.path; }

std::vector<KeptInput> kept_inputs() {
  std::vector<KeptInput> out;
  for (const char *kind : {"regress", "seeds"}) {
    const fs::path top = fs::path(QV_SOURCE_DIR) / "tests/fuzz" / kind;
    std::error_code ec;
    for (const FuzzHarness &h : fuzz_harnesses()) {
      // With an error code, a missing folder gives an empty range instead of throwing, so a
      // harness may have no inputs of a kind.
      for (const auto &e : fs::directory_iterator(top / h.name, ec))
        if (e.is_regular_file()) out.push_back({h.name, e.path().string()});
    }
  }
  // Directory order is unspecified; sorting by path keeps the test order stable.
  std::sort(out.begin(), out.end(), [](const KeptInput &a, const KeptInput &b) { return a.path < b.path; });
  return out;
}

FuzzEntry entry_of(const std::string &name) {
  for (const FuzzHarness &h : fuzz_harnesses())
    if (name == h.name) return h.entry;
  return nullptr;
}

void run_one(FuzzEntry entry, const std::string &bytes) {
  fuzz_init();
  fuzz_watch_begin(bytes.size());
  entry((const uint8_t *)bytes.data(), bytes.size());
  // The watch ends before the clean-up, so it covers the harness run alone.
  const size_t over = fuzz_watch_end();
  fuzz_clear();
  if (over) ADD_FAILURE() << "one allocation of " << over << " bytes from " << bytes.size() << " input bytes";
  for (const std::string &f : fuzz_take_failures()) ADD_FAILURE() << f;
}

struct FuzzInput : ::testing::TestWithParam<KeptInput> {};

TEST_P(FuzzInput, ReadsWithoutFinding) {
  std::ifstream in(GetParam().path, std::ios::binary);
  ASSERT_TRUE(in) << GetParam().path;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FuzzEntry entry = entry_of(GetParam().harness);
  ASSERT_TRUE(entry);
  run_one(entry, bytes);
}

std::string test_name(const ::testing::TestParamInfo<KeptInput> &info) {
  const fs::path p(info.param.path);
  std::string name = p.parent_path().parent_path().filename().string() + "_" + info.param.harness + "_" +
                     p.filename().string();
  // GoogleTest takes only letters, digits and underscores here: "seeds/png/a-1.png" becomes
  // "seeds_png_a_1_png".
  for (char &c : name)
    if (!isalnum((unsigned char)c)) c = '_';
  return name;
}

// Without this, GoogleTest reports a failure when no input files are found.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzInput);
INSTANTIATE_TEST_SUITE_P(Kept, FuzzInput, ::testing::ValuesIn(kept_inputs()), test_name);

// The harnesses themselves on the inputs every fuzzer starts from.
TEST(FuzzHarnesses, TakeEmptyAndTinyInputs) {
  ASSERT_FALSE(fuzz_harnesses().empty());
  for (const FuzzHarness &h : fuzz_harnesses()) {
    SCOPED_TRACE(h.name);
    run_one(h.entry, "");
    // The length is given because the leading zero byte would otherwise end the string at once.
    run_one(h.entry, std::string("\0\n=====\n\xff", 9));
  }
}

}  // namespace
