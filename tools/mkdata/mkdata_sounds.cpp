// Writes the sample engine sounds: ".braap" files, "SOUNDTABLE" files under
// "sounds/" and their raw samples, made with integer arithmetic alone.
#include <cstdint>
#include <string>

#include "mkdata/mkdata.h"

namespace {

struct SampleTable {
  const char *name;        // "sounds/<name>.table", samples "sounds/<name>_r<row>c<col>.raw"
  int firings_num, firings_den;   // firings per revolution
  int rows;
  int rpm[3];
  const char *remapped;    // "row col remap-list" of the one cell with a remap, or NULL
};

constexpr int COLUMNS = 2;           // loads 0 and 1
constexpr int CYCLES = 4;

// Parabolic sine of one period of n samples at sample i (0..n-1), peak a.
int64_t parabola(int64_t i, int64_t n, int64_t a)
{
  int64_t t = 2 * i, sign = 1;
  if (t >= n) {
    t -= n;
    sign = -1;
  }
  return sign * 4 * a * t * (n - t) / (n * n);
}

// One cell: CYCLES engine cycles at the row's natural cycle length, louder
// and richer in the second harmonic with load, each cycle a little quieter.
std::string cell_samples(int rpm, int num, int den, int column)
{
  const int64_t n = (int64_t)44100 * 60 * den / ((int64_t)rpm * num);
  const int64_t peak = 6000 + 12000 * column;
  std::string out;
  for (int c = 0; c < CYCLES; c++) {
    const int64_t a = peak * (1000 - 12 * c) / 1000;
    const int64_t a2 = a * (1 + column) / 4;
    for (int64_t i = 0; i < n; i++) {
      int64_t v = parabola(i, n, a) + parabola((2 * i) % n, n, a2);
      uint16_t u = (uint16_t)(int16_t)v;
      out += (char)(u & 0xff);
      out += (char)(u >> 8);
    }
  }
  return out;
}

int write_table(const std::string &dir, const SampleTable &t)
{
  const std::string base = std::string("sounds/") + t.name;
  std::string text = "SOUNDTABLE " + std::to_string(t.rows) + " " + std::to_string(COLUMNS) + "\n";
  for (int r = 0; r < t.rows; r++)
    text += std::to_string(t.rpm[r]) + (r + 1 < t.rows ? " " : "\n");
  text += "0 1\n";
  for (int r = 0; r < t.rows; r++)
    for (int c = 0; c < COLUMNS; c++) {
      const std::string raw = base + "_r" + std::to_string(r) + "c" + std::to_string(c) + ".raw";
      if (!mkdata_write_file(dir + "/" + raw, cell_samples(t.rpm[r], t.firings_num, t.firings_den, c)))
        return 0;
      std::string remap = "-1";
      std::string here = std::to_string(r) + " " + std::to_string(c) + " ";
      if (t.remapped && std::string(t.remapped).rfind(here, 0) == 0)
        remap = std::string(t.remapped).substr(here.size());
      text += remap + " " + std::to_string(CYCLES) + " @" + raw + "\n";
    }
  return mkdata_write_file(dir + "/" + base + ".table", text);
}

const SampleTable kTables[] = {
    {"yz250fv2014", 1, 2, 3, {2000, 6000, 11000}, "1 1 1 3 0 2 -1"},
    {"default125", 1, 1, 2, {3000, 9000, 0}, nullptr},
};

struct BraapFile {
  const char *name;
  const char *text;
};
const BraapFile kBraap[] = {
    {"yz250fv2014.braap",
     "# Quorvex sample engine: four-stroke 250, no pipe resonance\n"
     "soundtable @sounds/yz250fv2014.table\n"
     "bias -30 30 -15 15 0   # rpm per cycle\n"
     "minrpm 1200\n"},
    {"default450f.braap", "# Quorvex four-stroke 450: the built-in sound with a longer pipe\npipe 5.5\n"},
    {"default125.braap",
     "# Quorvex two-stroke 125\n"
     "soundtable @sounds/default125.table\n"
     "scale 1 1.02 0.98 1.01 0.99\n"},
    {"default50.braap", "# Quorvex 50 cc: the built-in sound without its pipe\nminrpm 1500\n"},
};

} // namespace

int mkdata_write_sounds(const std::string &dir)
{
  if (!mkdata_make_dir(dir + "/sounds"))
    return 0;
  for (const SampleTable &t : kTables)
    if (!write_table(dir, t))
      return 0;
  for (const BraapFile &b : kBraap)
    if (!mkdata_write_file(dir + "/" + b.name, b.text))
      return 0;
  return 1;
}
