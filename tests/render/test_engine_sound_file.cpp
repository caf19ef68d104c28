// Engine sound profiles, ".braap" files and "SOUNDTABLE" files.
#include <functional>
#include <string>

#include "render/sound_fixture.h"

using namespace sound_test;

namespace {

// The profile keeps the ring's size less the delay: added to an index under the ring mask, that
// steps back by the delay. This turns it back into a delay in samples.
int delay_of(const EngineProfile &p, int tap) { return ENGINE_RING - p.delay[tap]; }

// The sound of a "250f" bike whose texture is "@t.png", with "@t.braap" holding text.
std::unique_ptr<EngineSound> load_braap(const SoundGame &game, const std::string &text)
{
  // The same file is overwritten each time and every call loads a new sound, so no profile carries
  // over from an earlier case. The 250f makes the four-stroke profile the base for what the text
  // leaves out.
  game.write("t.braap", text);
  auto s = new_sound();
  engine_sound_load_class(s.get(), "250f", "@t.png");
  return s;
}

std::string numbers(int from, int to)
{
  std::string s;
  for (int i = from; i <= to; i++)
    s += " " + std::to_string(i);
  return s;
}

} // namespace

// No Readback is built here, so loading leaves voice null while it still sets up the profile and
// the start state. The classes 50, 125 and 250 fire once per turn; the f classes, and a missing
// class, every second turn.
TEST(EngineSoundFile, BuiltInProfilesByClass)
{
  SoundGame game;   // no ".braap" anywhere: the built-in profiles unchanged
  struct Case {
    const char *engine_class;
    const char *table;
    float firings, low, high;
    int first_delay, last_delay;
    float coefficient;
  };
  const Case cases[] = {
      {"50", "default_two_stroke", 1.0f, -3.5f, 1.5f, 135, 112, -0.046875f},
      {"125", "default_two_stroke", 1.0f, -3.5f, 3.5f, 135, 112, -0.046875f},
      {"250", "default_two_stroke", 1.0f, -3.5f, 3.5f, 135, 112, -0.046875f},
      {"250f", "default_four_stroke", 0.5f, -2.5f, 2.5f, 386, 315, -0.053125f},
      {"450f", "default_four_stroke", 0.5f, -2.5f, 2.5f, 386, 315, -0.053125f},
      {nullptr, "default_four_stroke", 0.5f, -2.5f, 2.5f, 386, 315, -0.053125f},
  };
  for (const Case &c : cases) {
    const char *label = c.engine_class ? c.engine_class : "no bike";
    auto s = new_sound();
    engine_sound_load_class(s.get(), c.engine_class, nullptr);
    const EngineProfile &p = s->profile;
    EXPECT_STREQ(p.table->name, c.table) << label;
    EXPECT_EQ(p.firings, c.firings) << label;
    EXPECT_EQ(p.low_torque, c.low) << label;
    EXPECT_EQ(p.high_torque, c.high) << label;
    EXPECT_EQ(p.min_rpm, 1000.0f) << label;
    EXPECT_EQ(delay_of(p, 0), c.first_delay) << label;
    EXPECT_EQ(delay_of(p, 15), c.last_delay) << label;
    for (int i = 1; i < ENGINE_TAPS; i++)
      EXPECT_LE(delay_of(p, i), delay_of(p, i - 1)) << label << " tap " << i;
    // The 16 taps share the pipe's gain equally: -0.75 / 16 = -0.046875 for the two-stroke and
    // -0.85 / 16 = -0.053125 for the four-stroke.
    for (int i = 0; i < ENGINE_TAPS; i++)
      EXPECT_FLOAT_EQ(p.coefficient[i], c.coefficient) << label << " tap " << i;
    EXPECT_EQ(p.bias_count, 1) << label;
    EXPECT_EQ(p.bias[0], 0.0f) << label;
    EXPECT_EQ(p.scale_count, 1) << label;
    EXPECT_EQ(p.scale[0], 1.0f) << label;
    EXPECT_EQ(s->voice, nullptr) << label << ": no audio, no voice";
    EXPECT_EQ(s->write_index, 11025) << label;
    EXPECT_EQ(s->previous_rpm, 1000.0f) << label;
    EXPECT_EQ(s->firing_frequency, 10.0f) << label;
    // The voices point at the table's first cell from the start, so there are samples to read
    // before the first firing; weight 0 keeps them silent.
    for (const EngineTableVoice &v : s->voices) {
      EXPECT_EQ(v.samples, p.table->cells[0].samples) << label;
      EXPECT_EQ(v.weight, 0.0f) << label;
    }
  }
  // The built-in waveforms: the quarter copy is the load-0 column.
  auto s = new_sound();
  engine_sound_load_class(s.get(), "450f", nullptr);
  const SoundTable *t = s->profile.table;
  ASSERT_EQ(t->rows, 1);
  ASSERT_EQ(t->columns, 2);
  EXPECT_EQ(t->cells[0].load_key, 0.0f);
  EXPECT_EQ(t->cells[1].load_key, 1.0f);
  EXPECT_EQ(t->cells[1].length, 1024);
  EXPECT_EQ(t->cells[1].cycles, 1);
  // The waveform starts close to zero: |sin(0.5246)| is about 0.5009, which leaves about 0.0004.
  EXPECT_FLOAT_EQ(t->cells[1].samples[0], 0.5f * (std::fabs(std::sin(0.5246f)) - 0.5f));
  for (int k = 0; k < 1024; k += 97)
    EXPECT_FLOAT_EQ(t->cells[0].samples[k], 0.25f * t->cells[1].samples[k]) << k;
}

// Each case writes its text as the ".braap" file of a 250f and checks the profile that results.
// The messages carry the case's name, since the checks are shared lambdas that would not show
// which text was loaded.
TEST(EngineSoundFile, BraapDirectives)
{
  SoundGame game;
  using Check = std::function<void(const EngineProfile &, const std::string &)>;
  struct Case {
    const char *name;
    std::string text;
    Check check;
  };
  const Case cases[] = {
      {"minrpm only", "minrpm 1500\n",
       [](const EngineProfile &p, const std::string &l) {
         EXPECT_EQ(p.min_rpm, 1500.0f) << l;
         EXPECT_STREQ(p.table->name, "default_four_stroke") << l;
         EXPECT_EQ(p.bias_count, 1) << l;
         EXPECT_EQ(p.scale_count, 1) << l;
         EXPECT_EQ(p.scale[0], 1.0f) << l;
         // The built-in pipe has -0.053125 on each tap, but it stands only while no file is found.
         // A file without a pipe line, like this one, turns it off, so a nonzero coefficient in
         // these cases comes from a pipe line.
         for (int i = 0; i < ENGINE_TAPS; i++)
           EXPECT_EQ(p.coefficient[i], 0.0f) << l << ": the pipe is off, tap " << i;
       }},
      {"pipe 3", "pipe 3\n",
       [](const EngineProfile &p, const std::string &l) {
         EXPECT_EQ(delay_of(p, 0), 231) << l;   // 2 x 3 ft at 44100 / 1140.63
         EXPECT_EQ(delay_of(p, 15), 160) << l;  // 3 - 0.9182072 ft
         for (int i = 0; i < ENGINE_TAPS; i++)
           EXPECT_FLOAT_EQ(p.coefficient[i], -0.85f / 16) << l << " tap " << i;
       }},
      {"taps 7..7", "pipe 1 1 -0.5 7 7\n",
       [](const EngineProfile &p, const std::string &l) {
         // 2 x 1 ft gives 77.3 samples, cut to 77. Tap 7 gets the full length because it is the
         // first of its range, not because of its number.
         EXPECT_EQ(delay_of(p, 7), 77) << l;
         EXPECT_EQ(p.coefficient[7], -0.5f) << l << ": one tap has the full gain";
         for (int i = 0; i < ENGINE_TAPS; i++)
           if (i != 7) {
             EXPECT_EQ(p.coefficient[i], 0.0f) << l << " tap " << i;
           }
       }},
      {"bias empty", "bias\nscale\n",
       [](const EngineProfile &p, const std::string &l) {
         // A line without numbers leaves the list with one default entry instead of none, so the
         // count stays at 1.
         EXPECT_EQ(p.bias_count, 1) << l;
         EXPECT_EQ(p.bias[0], 0.0f) << l;
         EXPECT_EQ(p.scale_count, 1) << l;
         EXPECT_EQ(p.scale[0], 1.0f) << l;
       }},
      {"bias of 120", "  bias" + numbers(1, 120) + "\n",
       [](const EngineProfile &p, const std::string &l) {
         // The list stops at 100 entries: the first ones are kept and the last 20 numbers dropped.
         // Spaces before the directive make no difference.
         EXPECT_EQ(p.bias_count, 100) << l;
         EXPECT_EQ(p.bias[0], 1.0f) << l;
         EXPECT_EQ(p.bias[99], 100.0f) << l;
       }},
      {"scale stops at a word", "scale 1 0.5 x 3\nbiased 7\n",
       [](const EngineProfile &p, const std::string &l) {
         // Reading ends at the first token that is no number, so the 3 after x is not taken up
         // again.
         EXPECT_EQ(p.scale_count, 2) << l;
         EXPECT_EQ(p.scale[1], 0.5f) << l;
         EXPECT_EQ(p.bias_count, 1) << l << ": \"biased\" is no bias line";
       }},
      {"later wins", "minrpm 1100\nminrpm 1300\npipe 5\npipe 2 1 -0.4 3 3\n",
       [](const EngineProfile &p, const std::string &l) {
         EXPECT_EQ(p.min_rpm, 1300.0f) << l;
         // A pipe line writes only the taps in its own range, here tap 3, so several lines can be
         // laid over each other, while minrpm holds one value and the last line wins. Tap 3 gets 2
         // x 2 ft, 154.7 samples cut to 154.
         EXPECT_EQ(delay_of(p, 0), 386) << l << ": the first pipe's tap stays";
         EXPECT_FLOAT_EQ(p.coefficient[0], -0.85f / 16) << l;
         EXPECT_EQ(delay_of(p, 3), 154) << l;
         EXPECT_EQ(p.coefficient[3], -0.4f) << l;
       }},
      {"comments and unknown lines",
       "# minrpm 9\nfoo 3\n\nminrpm 1400 # not 9\nlowtorque -1\nhightorque 4\npipe x\n",
       [](const EngineProfile &p, const std::string &l) {
         // The rest of the line after the number is passed over, like the line that begins with #
         // and the unknown foo. The line "pipe x" has no length and sets no tap.
         EXPECT_EQ(p.min_rpm, 1400.0f) << l;
         EXPECT_EQ(p.low_torque, -1.0f) << l;
         EXPECT_EQ(p.high_torque, 4.0f) << l;
         EXPECT_EQ(p.coefficient[0], 0.0f) << l;
       }},
      {"pipe out of range", "pipe 500 1 -0.5 -3 40\n",
       [](const EngineProfile &p, const std::string &l) {
         // 500 ft twice would be about 38660 samples, more than the 32768 of the ring, so the
         // delay is held to 32767. Taps -3 to 40 reach beyond the arrays and have to be cut to
         // 0..15 before anything is written.
         for (int i = 0; i < ENGINE_TAPS; i++) {
           EXPECT_GE(delay_of(p, i), 1) << l << " tap " << i;
           EXPECT_LE(delay_of(p, i), ENGINE_RING - 1) << l << " tap " << i;
         }
         EXPECT_EQ(delay_of(p, 0), ENGINE_RING - 1) << l << ": clamped to the ring";
       }},
      {"pipe not finite", "pipe 1e40\npipe 2 1 -1e40\n",
       [](const EngineProfile &p, const std::string &l) {
         // 1e40 does not fit a float. One such value, length or gain, drops the whole line, so the
         // second line sets no coefficient although its length of 2 is usable.
         for (int i = 0; i < ENGINE_TAPS; i++)
           EXPECT_EQ(p.coefficient[i], 0.0f) << l << " tap " << i;
       }},
  };
  for (const Case &c : cases) {
    auto s = load_braap(game, c.text);
    c.check(s->profile, c.name);
  }
}

// Each file holds its own minrpm, so the value read tells which file was used. The order of the
// calls matters, because each remove uncovers the next name tried: the texture's name with its
// ending replaced, then that name cut at the dash, then the class default.
TEST(EngineSoundFile, BraapNamesFromTheTexture)
{
  SoundGame game;
  game.write("kit-a/yz250f-blue.braap", "minrpm 1101\n");
  game.write("kit-a/yz250f.braap", "minrpm 1102\n");
  game.write("default250f.braap", "minrpm 1103\n");
  game.write("kit.braap", "minrpm 9999\n");   // reached only by cutting the folder name
  game.write("a.braap", "minrpm 1104\n");
  auto min_rpm = [](const char *engine_class, const char *texture) {
    auto s = new_sound();
    engine_sound_load_class(s.get(), engine_class, texture);
    return s->profile.min_rpm;
  };
  EXPECT_EQ(min_rpm("250f", "@kit-a/yz250f-blue.png"), 1101.0f);
  game.remove("kit-a/yz250f-blue.braap");
  EXPECT_EQ(min_rpm("250f", "@kit-a/yz250f-blue.png"), 1102.0f);
  game.remove("kit-a/yz250f.braap");
  // With both kit files gone, cutting at the dash in "kit-a" would give "@kit" and 9999. The
  // search for a dash has to stay within the file name.
  EXPECT_EQ(min_rpm("250f", "@kit-a/yz250f-blue.png"), 1103.0f) << "the class default";
  EXPECT_EQ(min_rpm("250f", "@kit-a/yz250f"), 1103.0f) << "no '.': the class default";
  // From "@a.b" to "@a.braap" the name gets four characters longer, so room for the texture's name
  // alone would not hold it.
  EXPECT_EQ(min_rpm("250f", "@a.b"), 1104.0f) << "the name grows";
  EXPECT_EQ(min_rpm("250f", nullptr), 1103.0f);
  EXPECT_EQ(min_rpm("450f", "@kit-a/none.png"), 1000.0f) << "no file at all: built in";
  EXPECT_EQ(min_rpm(nullptr, "@kit-a/none.png"), 1000.0f) << "no bike, no class default";
}

TEST(EngineSoundFile, MkdataSounds)
{
  SoundGame game;
  // Runs the QV_MKDATA program to write the game data into this fixture's folder. The loads below
  // read its output, so a failed run ends the test here.
  std::string cmd = std::string(QV_MKDATA) + " " + game.root + "/game > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ConsoleMark mark;

  // The kit reaches the model's file by the dash rule.
  auto s = new_sound();
  engine_sound_load_class(s.get(), "250f", "@yz250fv2014-alt1.png");
  const EngineProfile &p = s->profile;
  ASSERT_STREQ(p.table->name, "@sounds/yz250fv2014.table") << mark.all();
  EXPECT_EQ(p.table->rows, 3);
  EXPECT_EQ(p.table->columns, 2);
  EXPECT_EQ(p.min_rpm, 1200.0f);
  EXPECT_GE(p.bias_count, 2);
  for (int i = 0; i < p.bias_count; i++)
    EXPECT_LE(std::fabs(p.bias[i]), 30.0f) << i;
  for (int i = 0; i < ENGINE_TAPS; i++)
    EXPECT_EQ(p.coefficient[i], 0.0f) << "no pipe, tap " << i;
  int remapped = 0;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 2; c++) {
      const SoundCell &cell = p.table->cells[r * 2 + c];
      const std::string label = "cell " + std::to_string(r) + "," + std::to_string(c);
      ASSERT_EQ(cell.cycles, 4) << label;
      remapped += cell.remap != nullptr;
      // Each cycle is the row's natural cycle; cycles differ under 5 %, and
      // load makes it louder.
      const int q = (int)(44100 * 60 / (cell.rpm_key * 0.5f));
      EXPECT_EQ(cell.length, 4 * q) << label;
      float peaks[4] = {};
      for (int k = 0; k < cell.length; k++)
        peaks[k / q] = std::fmax(peaks[k / q], std::fabs(cell.samples[k]));
      for (int k = 1; k < 4; k++)
        EXPECT_NEAR(peaks[k] / peaks[0], 1.0f, 0.05f) << label << " cycle " << k;
      // Only the full-load column is compared, with the cell to its left in the same row, at a
      // point a quarter of the way into that cell's first cycle.
      if (c == 1) {
        EXPECT_GT(peaks[0], 1.5f * std::fabs(p.table->cells[r * 2].samples[q / 4])) << label;
      }
    }
  EXPECT_EQ(remapped, 1);

  struct Default {
    const char *engine_class;
    std::function<void(const EngineProfile &)> check;
  };
  const Default defaults[] = {
      {"450f",
       [](const EngineProfile &d) {
         EXPECT_EQ(delay_of(d, 0), 425) << "pipe 5.5";
         EXPECT_STREQ(d.table->name, "default_four_stroke");
       }},
      {"125",
       [](const EngineProfile &d) {
         EXPECT_GT(d.scale_count, 1);
         EXPECT_EQ(d.firings, 1.0f);
         EXPECT_STREQ(d.table->name, "@sounds/default125.table");
       }},
      {"50",
       [](const EngineProfile &d) {
         EXPECT_EQ(d.min_rpm, 1500.0f);
         EXPECT_EQ(d.coefficient[0], 0.0f);
         EXPECT_STREQ(d.table->name, "default_two_stroke");
       }},
  };
  for (const Default &d : defaults) {
    SCOPED_TRACE(d.engine_class);
    auto ds = new_sound();
    engine_sound_load_class(ds.get(), d.engine_class, nullptr);
    d.check(ds->profile);
  }
  EXPECT_TRUE(mark.lines().empty()) << mark.all();
}

// ---- "SOUNDTABLE" files -------------------------------------------------------

TEST(SoundTableFile, TwoByTwoWithRemap)
{
  SoundGame game;
  // Twelve bytes of samples and one over; the odd byte is dropped, which leaves a length of 6.
  game.write("s/a.raw", raw_samples({0.5f, -0.25f, 0.0f, 1.0f, -1.0f, 0.75f}) + "\x01");  // odd last byte
  game.write("s/b.raw", raw_samples(std::vector<float>(40, 0.125f)));
  // The text gives rows and columns, the rpm key of each row, the load key of each column, then
  // the cells row by row, each as a remap list closed by -1, a cycle count and a sample name. Line
  // breaks count as spaces: the last cell has its -1 and its 2 on different lines.
  game.write("t.table",
             "SOUNDTABLE 2 2\n 1500 9000.5\n0 1\n"
             "-1 1 @s/a.raw\n"
             "-2 5 7 -1 5.9 @s/a.raw\n"      // 5 cycles: -2 is taken unsigned
             "3 -1 4 @s/b.raw\n"
             "-1\n2 @s/b.raw\n");
  ConsoleMark mark;
  const SoundTable *t = sound_table_get("@t.table");
  ASSERT_NE(t, nullptr) << mark.all();
  EXPECT_STREQ(t->name, "@t.table");
  EXPECT_EQ(g_sound_tables, t);
  ASSERT_EQ(t->rows, 2);
  ASSERT_EQ(t->columns, 2);
  const SoundCell *c = t->cells;
  EXPECT_EQ(c[0].rpm_key, 1500.0f);
  EXPECT_EQ(c[1].rpm_key, 1500.0f);
  EXPECT_EQ(c[2].rpm_key, 9000.5f);
  EXPECT_EQ(c[3].load_key, 1.0f);
  EXPECT_EQ(c[2].load_key, 0.0f);
  EXPECT_EQ(c[0].length, 6);
  EXPECT_NEAR(c[0].samples[0], 0.5f, 1e-4f);
  EXPECT_NEAR(c[0].samples[4], -1.0f, 1e-4f);
  EXPECT_EQ(c[0].samples, c[1].samples) << "one file, one copy";
  EXPECT_EQ(c[0].remap, nullptr);
  EXPECT_EQ(c[1].cycles, 5);
  ASSERT_EQ(c[1].remap_count, 3);
  // Entries are reduced modulo the cycle count, so each names a cycle that exists: 4294967294 % 5
  // = 4, 5 % 5 = 0 and 7 % 5 = 2. Only -1 ends the list; -2 is an ordinary entry.
  EXPECT_EQ(c[1].remap[0], (int)(4294967294u % 5u));
  EXPECT_EQ(c[1].remap[1], 0);
  EXPECT_EQ(c[1].remap[2], 2);
  ASSERT_EQ(c[2].remap_count, 1);
  EXPECT_EQ(c[2].remap[0], 3);
  EXPECT_EQ(c[2].length, 40);
  EXPECT_EQ(c[3].cycles, 2);
  // Four cells but two files: cells that name the same file share its samples.
  EXPECT_EQ(g_sound_samples.count, 2);
  EXPECT_EQ(sound_table_get("@t.table"), t) << "taken from the cache";
  EXPECT_TRUE(mark.lines().empty()) << mark.all();
}

// Each case expects null, a message naming the table and, when the fault lies in a cell, another
// with its (row, column). The name must not turn up in the list of tables either, or a later
// request could be answered with a half-read table.
TEST(SoundTableFile, FailuresReportAndLeaveNoTable)
{
  SoundGame game;
  game.write("s/one.raw", raw_samples({0.5f, 0.25f, 0.0f, -0.5f}));
  game.write("s/empty.raw", "");
  game.write("s/byte.raw", "\x7f");
  const std::string head = "SOUNDTABLE 1 1\n0\n0\n";
  struct Case {
    const char *name;
    std::string text;            // "" = no file
    std::string cell_message;    // "" = only the table's
  };
  // A one-byte file holds no whole sample and fails like an empty one. Five cycles do not fit the
  // four samples of one.raw. A path without @ is refused, and so is a name that climbs out of the
  // game folder with "..". In the last case the first cell is good and the table still fails.
  const Case cases[] = {
      {"missing file", "", ""},
      {"bad header", "SOUNDTABEL 1 1\n0\n0\n-1 1 @s/one.raw\n", ""},
      {"no rows", "SOUNDTABLE 0 1\n0\n-1 1 @s/one.raw\n", ""},
      {"negative columns", "SOUNDTABLE 2 -1\n", ""},
      {"a million cells", "SOUNDTABLE 1000 1000\n", ""},
      {"missing key", "SOUNDTABLE 2 1\n0\n", ""},
      {"bad remap token", head + "1 x -1 1 @s/one.raw\n", "(0, 0) Bad remap entry"},
      {"remap without end", head + "1 2", "(0, 0) Bad remap entry"},
      {"missing sample", head + "-1 1 @s/none.raw\n", "(0, 0) Error reading '@s/none.raw'"},
      {"empty sample", head + "-1 1 @s/empty.raw\n", "(0, 0) Error reading '@s/empty.raw'"},
      {"one-byte sample", head + "-1 1 @s/byte.raw\n", "(0, 0) Error reading '@s/byte.raw'"},
      {"no sample name", head + "-1 1\n", "(0, 0) Error reading ''"},
      {"cycles 0", head + "-1 0 @s/one.raw\n", "(0, 0) Error reading '@s/one.raw'"},
      {"cycles infinite", head + "-1 1e40 @s/one.raw\n", "(0, 0) Error reading '@s/one.raw'"},
      {"cycles past the length", head + "-1 5 @s/one.raw\n", "(0, 0) Error reading '@s/one.raw'"},
      {"system path", head + "-1 1 /dev/zero\n", "(0, 0) Error reading '/dev/zero'"},
      {"outside the game", head + "-1 1 @../one.raw\n", "(0, 0) Error reading '@../one.raw'"},
      {"second cell", "SOUNDTABLE 1 2\n0\n0 1\n-1 1 @s/one.raw\n-1 1 @s/no.raw\n",
       "(0, 1) Error reading '@s/no.raw'"},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string name = "@bad" + std::to_string(n++) + ".table";
    if (!c.text.empty())
      game.write(name.substr(1), c.text);
    ConsoleMark mark;
    EXPECT_EQ(sound_table_get(name.c_str()), nullptr) << c.name;
    if (!c.cell_message.empty()) {
      EXPECT_TRUE(mark.has(c.cell_message)) << c.name << ": " << mark.all();
    }
    EXPECT_TRUE(mark.has("Error reading '" + name + "'")) << c.name << ": " << mark.all();
    for (const SoundTable *t = g_sound_tables; t; t = t->next)
      EXPECT_NE(std::string(t->name), name) << c.name;
  }
  ConsoleMark mark;
  EXPECT_EQ(sound_table_get("/etc/hostname"), nullptr) << "a table outside the game";
  EXPECT_TRUE(mark.has("Error reading '/etc/hostname'")) << mark.all();
}

TEST(SoundTableFile, OverlongSampleIsRefused)
{
  SoundGame game;
  // Two bytes per sample. 5000000 samples are over the limit, while exactly SOUND_SAMPLE_MAX
  // passes, so the limit itself is allowed.
  game.write("s/long.raw", std::string((size_t)5000000 * 2, '\0'));
  game.write("s/limit.raw", std::string((size_t)SOUND_SAMPLE_MAX * 2, '\0'));
  game.write("long.table", "SOUNDTABLE 1 1\n0\n0\n-1 1 @s/long.raw\n");
  game.write("limit.table", "SOUNDTABLE 1 1\n0\n0\n-1 1 @s/limit.raw\n");
  ConsoleMark mark;
  EXPECT_EQ(sound_table_get("@long.table"), nullptr);
  EXPECT_TRUE(mark.has("(0, 0) Error reading '@s/long.raw'")) << mark.all();
  const SoundTable *t = sound_table_get("@limit.table");
  ASSERT_NE(t, nullptr) << "the longest sample that plays";
  EXPECT_EQ(t->cells[0].length, SOUND_SAMPLE_MAX);
}

TEST(SoundTableFile, SharedAndFailedTablesInBraapFiles)
{
  SoundGame game;
  game.write("s/one.raw", raw_samples(sine_cycle(64, 0.5f)));
  game.write("good.table", "SOUNDTABLE 1 1\n0\n0\n-1 1 @s/one.raw\n");
  game.write("other.table", "SOUNDTABLE 1 2\n0\n0 1\n-1 1 @s/one.raw\n-1 2 @s/one.raw\n");
  game.write("bad.table", "SOUNDTABLE 1 1\n0\n0\n-1 1 @s/none.raw\n");
  // The second line names a table whose sample is missing, and the table from the first line has
  // to stay in use. The spaces around a name are not part of it.
  game.write("a.braap", "soundtable   @good.table  \nsoundtable @bad.table\n");
  game.write("b.braap", "soundtable @good.table\nsoundtable @other.table\n");
  ConsoleMark mark;
  auto a = new_sound(), b = new_sound(), c = new_sound();
  engine_sound_load_class(a.get(), "250f", "@a.png");
  game.remove("good.table");   // read once: the second bike takes the cached table
  // b.braap names good.table, whose file is gone by now, and then other.table, which replaces it.
  // Loading a.braap once more for c also works from the cache, so c ends up with the same table
  // pointer as a.
  engine_sound_load_class(b.get(), "250f", "@b.png");
  engine_sound_load_class(c.get(), "250f", "@a.png");
  ASSERT_NE(a->profile.table, nullptr);
  EXPECT_STREQ(a->profile.table->name, "@good.table") << "a failed table keeps the old";
  EXPECT_TRUE(mark.has("Error reading '@bad.table'")) << mark.all();
  EXPECT_STREQ(b->profile.table->name, "@other.table");
  EXPECT_EQ(c->profile.table, a->profile.table);
  int tables = 0;
  for (const SoundTable *t = g_sound_tables; t; t = t->next)
    tables++;
  // These are good.table and other.table; bad.table was asked for by both a and c and was not
  // added either time.
  EXPECT_EQ(tables, 2);
  EXPECT_EQ(g_sound_samples.count, 1) << "a shared sample is read once";
  EXPECT_EQ(b->profile.table->cells[0].samples, b->profile.table->cells[1].samples);
  EXPECT_EQ(b->profile.table->cells[0].samples, a->profile.table->cells[0].samples);
}
