// The command line: matching one option, what each of the 45 options sets,
// the clamps, unreadable and missing values, "--" and the positional file.
#include "core/ui.h"
#include "frontend/config.h"
#include "frontend/options.h"
#include "globals/globals.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// argv-like storage that lives as long as the test.
struct Args {
  // Owns the characters that argv points at, so the strings must neither be reallocated nor
  // changed in length once the constructor is done.
  std::vector<std::string> text;
  std::vector<char *> argv;
  // The words are moved into place before any address is taken. A pointer taken from the parameter
  // could go stale in the move, because a short string may keep its characters inside the string
  // object itself.
  explicit Args(std::vector<std::string> a) : text(std::move(a))
  {
    // By reference: a copy would die at the end of each round and leave its pointer in argv
    // dangling.
    for (std::string &s : text)
      argv.push_back(s.data());
    // Ends the list the way main's argv ends. The terminator is not counted by the cursor, whose
    // length comes from text.
    argv.push_back(nullptr);
  }
  // A fresh cursor at the first word, not yet ended. There is no program name in front, so the
  // first word is already an option. The cursor only borrows argv, so the Args must outlive it.
  OptionCursor cursor() { return OptionCursor{(int)text.size(), argv.data(), 0}; }
};

// Puts back every value the options touch.
void reset_option_values(void)
{
  // The options write straight into globals, which outlive a test. Where an option clears
  // something, the value here is nonzero, so that the change can be seen: "--nommx" takes
  // g_mmx_available from 1 to 0, "--draw-ping x" does the same to draw_ping.
  g_flat_shading = g_no_vertex_arrays = g_learn_lines = 0;
  g_mmx_available = 1;
  g_debug_level = g_practice_mode = g_erode_option = 0;
  g_texture_reduction = g_near_page_min_level = 0;
  g_particle_amount = 0;
  g_ground_lod_detail = 0.02f;
  g_max_detail_distance = 0;
  g_model_lod_scale = 1.0f;
  g_model_lod_bias = 0.0f;
  g_fake_lag = 0;
  g_fake_loss = 0;
  g_rotate_lineup = 0;
  g_editor_enabled = 0;
  // The size cases rely on this pair: "--width 800" must give 800 and leave yres at 480, and a
  // refused size must leave 640 or 480 standing.
  xres = 640;
  yres = 480;
  draw_fps = draw_time = draw_speed = 0;
  draw_ping = 1;
  g_draw_render_stats = g_accurate_skip = g_print_orientation = 0;
  // Null means "not given". It also drops pointers into the argument list of an earlier parse.
  g_track_dir = nullptr;
  g_net_target = nullptr;
  g_server_password = nullptr;
  g_demo_path_arg = nullptr;
  ui_text_set(&server_name, "");
  for (auto &h : g_server_history)
    h[0] = 0;
  // Any position other than -1 would do: a new "--connect" address must set -1, and starting there
  // would hide a missing write.
  g_server_history_pos = 3;
}

// What one parse returned and wrote. Many options land in globals instead of in here, so a check
// on those has to come before the next reset or parse.
struct Parsed {
  int result;
  std::string error, notes;
  GameOptions options;
};

// Runs one command line through the defaults and the parser. It does not reset the globals, so
// successive calls in one test build on each other; the history test depends on that.
Parsed parse(std::vector<std::string> words)
{
  // Text values point into argv, so every argument list outlives its parse.
  static std::vector<std::unique_ptr<Args>> kept;
  // Entries are never removed, so a pointer such as g_track_dir stays readable after this function
  // returns and across later parses.
  kept.push_back(std::make_unique<Args>(std::move(words)));
  OptionCursor c = kept.back()->cursor();
  Parsed p;
  // Defaults go in first and the arguments write over them. In the other order the defaults would
  // wipe out what was just parsed.
  options_defaults(&p.options);
  p.result = options_parse(&c, &p.options, &p.error, &p.notes);
  return p;
}

// Resets on both sides of a test: before, so values left by other code in the same program don't
// count, and after, so nothing leaks out. This happens once per test, so a test that loops over
// cases has to reset between them itself.
class Options : public ::testing::Test {
protected:
  void SetUp() override { reset_option_values(); }
  void TearDown() override { reset_option_values(); }
};

TEST(OptMatch, Table)
{
  // One call of opt_match on a fresh cursor. A result of 1 with a NULL value is a case of its own:
  // the option matched, but no word was left to be its value.
  struct Case {
    const char *what;
    std::vector<std::string> args;
    const char *name;
    // Decides whether opt_match gets a pointer to store a value in. Without one the option is a
    // plain flag, and "--warp=1" is then no match.
    bool wants_value;
    int result;
    const char *value;   // expected value text, NULL none
    int left;            // arguments left afterwards
    int ended;
  };
  // How left is counted: "--track valley z" starts at 3 and the match takes two words, leaving 1;
  // "--track=valley z" starts at 2 and takes one, also leaving 1. A "--" is taken only by a call
  // that wants a value: that call returns 0, sets ended and leaves 1 of 2 words, while a flag call
  // leaves both.
  const Case cases[] = {
      {"exact flag", {"--warp", "x"}, "--warp", false, 1, nullptr, 1, 0},
      {"flag with =", {"--warp=1"}, "--warp", false, 0, nullptr, 1, 0},
      {"other flag", {"--warpx"}, "--warp", false, 0, nullptr, 1, 0},
      {"value as next", {"--track", "valley", "z"}, "--track", true, 1, "valley", 1, 0},
      {"value after =", {"--track=valley", "z"}, "--track", true, 1, "valley", 1, 0},
      {"empty after =", {"--track="}, "--track", true, 1, "", 0, 0},
      {"dash value", {"--track", "-x"}, "--track", true, 1, "-x", 0, 0},
      {"value last", {"--track"}, "--track", true, 1, nullptr, 0, 0},
      {"prefix only", {"--trackx", "a"}, "--track", true, 0, nullptr, 2, 0},
      {"double dash", {"--", "-x"}, "--track", true, 0, nullptr, 1, 1},
      {"double dash, no value", {"--", "-x"}, "--warp", false, 0, nullptr, 2, 0},
      {"no arguments", {}, "--track", true, 0, nullptr, 0, 0},
  };
  for (const Case &c : cases) {
    Args args(c.args);
    OptionCursor cur = args.cursor();
    // A marker that no row expects, so a match that forgets to store its value, even a NULL one,
    // is caught.
    const char *value = "untouched";
    int r = opt_match(&cur, c.name, c.wants_value ? &value : nullptr);
    EXPECT_EQ(r, c.result) << c.what;
    // The value is looked at only after a match; the table makes no promise about it otherwise.
    if (c.wants_value && r) {
      if (c.value) {
        EXPECT_STREQ(value, c.value) << c.what;
      } else {
        EXPECT_EQ(value, nullptr) << c.what;
      }
    }
    EXPECT_EQ(cur.left, c.left) << c.what;
    EXPECT_EQ(cur.ended, c.ended) << c.what;
  }
  // Once ended nothing matches, not even an exact name.
  Args args({"--warp"});
  OptionCursor cur = args.cursor();
  cur.ended = 1;
  EXPECT_EQ(opt_match(&cur, "--warp", nullptr), 0);
  EXPECT_EQ(cur.left, 1);
}

TEST_F(Options, EachOptionSetsItsValue)
{
  struct Case {
    std::vector<std::string> args;
    // Gets the whole Parsed because some options write to its GameOptions and others to globals,
    // which the predicate then reads directly.
    std::function<bool(const Parsed &)> holds;
  };
  // Some values are scaled on the way in: "--erode 1.5" is stored as 1.5 * 1024 = 1536, and
  // "--fake-lag 250" as 250 / 1000 = 0.25. "--texture-detail" sets two globals, while
  // "--ground-texture-detail" must leave the first of them alone.
  const Case cases[] = {
      {{"--fugly"}, [](const Parsed &) { return g_flat_shading == 1; }},
      {{"--nosound"}, [](const Parsed &p) { return p.options.nosound == 1; }},
      {{"--novertexarrays"}, [](const Parsed &) { return g_no_vertex_arrays == 1; }},
      {{"--learn"}, [](const Parsed &) { return g_learn_lines == 1; }},
      {{"--learn", "--nolearn"}, [](const Parsed &) { return g_learn_lines == 0; }},
      {{"--nommx"}, [](const Parsed &) { return g_mmx_available == 0; }},
      {{"--debug"}, [](const Parsed &) { return g_debug_level == 1; }},
      {{"--super-debug"}, [](const Parsed &) { return g_debug_level == 2; }},
      {{"--practice"}, [](const Parsed &) { return g_practice_mode == 1; }},
      {{"--warp"}, [](const Parsed &p) { return p.options.warp == 1; }},
      {{"--texture-detail", "3"},
       [](const Parsed &) { return g_texture_reduction == 3 && g_near_page_min_level == 3; }},
      {{"--ground-texture-detail=2"},
       [](const Parsed &) { return g_near_page_min_level == 2 && g_texture_reduction == 0; }},
      {{"--roostfrequency", "300"}, [](const Parsed &) { return g_particle_amount == 300; }},
      {{"--erode", "1.5"}, [](const Parsed &) { return g_erode_option == 1536; }},
      {{"--detail", "0.5"}, [](const Parsed &) { return g_ground_lod_detail == 0.5f; }},
      {{"--max-detail-distance", "700"}, [](const Parsed &) { return g_max_detail_distance == 700.0f; }},
      {{"--lod-scale", "2.5"}, [](const Parsed &) { return g_model_lod_scale == 2.5f; }},
      {{"--lod-bias", "-4"}, [](const Parsed &) { return g_model_lod_bias == -4.0f; }},
      {{"--lock-fps", "30"}, [](const Parsed &p) { return p.options.lock_fps == 30.0; }},
      {{"--fake-lag", "250"}, [](const Parsed &) { return std::fabs(g_fake_lag - 0.25) < 1e-9; }},
      {{"--fake-loss", "12"}, [](const Parsed &) { return g_fake_loss == 12; }},
      {{"--record-audio", "out.raw"},
       [](const Parsed &p) { return p.options.record_audio && !strcmp(p.options.record_audio, "out.raw"); }},
      {{"--record-video"}, [](const Parsed &p) { return p.options.record_video == 1; }},
      {{"--rotate-lineup", "7"}, [](const Parsed &) { return g_rotate_lineup == 7; }},
      {{"--editor"}, [](const Parsed &) { return g_editor_enabled == 1; }},
      {{"--hidden-pause"}, [](const Parsed &p) { return p.options.draw_paused == 0 && p.options.draw_hud; }},
      {{"--hidden-hud"}, [](const Parsed &p) { return p.options.draw_hud == 0 && p.options.draw_paused; }},
      {{"--bikes", "3"},
       [](const Parsed &p) { return p.notes == "--bikes doesn't do anything anymore\n"; }},
      {{"--width", "800"}, [](const Parsed &) { return xres == 800 && yres == 480; }},
      {{"--height", "600"}, [](const Parsed &) { return yres == 600 && xres == 640; }},
      {{"--depth", "24bits"}, [](const Parsed &p) { return p.options.depth == 24; }},
      {{"--zdepth", "32"}, [](const Parsed &p) { return p.options.zdepth == 32; }},
      {{"--draw-fps", "1"}, [](const Parsed &) { return draw_fps == 1; }},
      {{"--draw-time", "2"}, [](const Parsed &) { return draw_time == 2; }},
      {{"--draw-ping", "x"}, [](const Parsed &) { return draw_ping == 0; }},
      {{"--draw-speed", "3"}, [](const Parsed &) { return draw_speed == 3; }},
      {{"--draw-render-stats", "1"}, [](const Parsed &) { return g_draw_render_stats == 1; }},
      {{"--accurate-skip"}, [](const Parsed &) { return g_accurate_skip == 1; }},
      {{"--track", "valley"}, [](const Parsed &) { return g_track_dir && !strcmp(g_track_dir, "valley"); }},
      {{"--connect", "host.example:19800"},
       [](const Parsed &) {
         // One address goes to four places: the target of this run, the saved setting, the newest
         // history entry, and the history position, which returns to -1.
         return g_net_target && !strcmp(g_net_target, "host.example:19800") &&
                !strcmp(server_name.text, "host.example:19800") &&
                !strcmp(g_server_history[0], "host.example:19800") && g_server_history_pos == -1;
       }},
      {{"--password", "sesame"},
       [](const Parsed &) { return g_server_password && !strcmp(g_server_password, "sesame"); }},
      {{"--chase-center", "1,-2.5,3e1"},
       [](const Parsed &p) {
         // Exact comparison is fine here, since 1, -2.5 and 30 (written 3e1) can all be held by a
         // float without rounding.
         return p.options.chase_center_set && p.options.chase_center[0] == 1.0f &&
                p.options.chase_center[1] == -2.5f && p.options.chase_center[2] == 30.0f;
       }},
      {{"--open-home"}, [](const Parsed &p) { return p.result == OPTIONS_OPEN_HOME; }},
      {{"--glfinish"}, [](const Parsed &p) { return p.options.glfinish == 1; }},
      {{"--print-orientation"}, [](const Parsed &) { return g_print_orientation == 1; }},
  };
  for (const Case &c : cases) {
    // Without this, a value set by one row could satisfy or spoil a later one; "--width", for
    // instance, would break the "--height" row's check that xres is still 640.
    reset_option_values();
    Parsed p = parse(c.args);
    std::string what = c.args[0];
    // "--open-home" answers with a result of its own, which its predicate checks, so it is left
    // out of the check for OPTIONS_RUN.
    if (what != "--open-home") {
      EXPECT_EQ(p.result, OPTIONS_RUN) << what << ": " << p.error;
    }
    EXPECT_TRUE(c.holds(p)) << what;
  }
}

TEST_F(Options, DefaultsAndNothingGiven)
{
  Parsed p = parse({});
  EXPECT_EQ(p.result, OPTIONS_RUN);
  EXPECT_EQ(p.options.depth, 16);
  EXPECT_EQ(p.options.zdepth, 16);
  // Both start at 1, which is what lets the "--hidden-hud" and "--hidden-pause" rows show that
  // each clears only its own flag.
  EXPECT_EQ(p.options.draw_hud, 1);
  EXPECT_EQ(p.options.draw_paused, 1);
  EXPECT_EQ(p.options.record_audio, nullptr);
  EXPECT_EQ(g_demo_path_arg, nullptr);
}

// A number that can be read but lies out of range is no error: the parse still ends in
// OPTIONS_RUN, and the value is either pulled to the nearest limit or, for the window size,
// ignored.
TEST_F(Options, ClampsAtTheirLimits)
{
  struct Case {
    std::vector<std::string> args;
    std::function<bool()> holds;
  };
  // The limits apply to the value before scaling: "--erode 1000" becomes 100 and is stored as 100
  // * 1024 = 102400, and "--fake-lag 2500" ends at 1.0. A scale of 0 becomes 1e-6, so it stays
  // above zero. 16384 is still accepted as a width.
  const Case cases[] = {
      {{"--texture-detail", "7"}, [] { return g_texture_reduction == 4 && g_near_page_min_level == 4; }},
      {{"--texture-detail", "-2"}, [] { return g_texture_reduction == 0; }},
      {{"--ground-texture-detail", "9"}, [] { return g_near_page_min_level == 4; }},
      {{"--roostfrequency", "5000"}, [] { return g_particle_amount == 1000; }},
      {{"--roostfrequency", "-5"}, [] { return g_particle_amount == 0; }},
      {{"--fake-lag", "2500"}, [] { return g_fake_lag == 1.0; }},
      {{"--fake-lag", "-1"}, [] { return g_fake_lag == 0.0; }},
      {{"--fake-loss", "150"}, [] { return g_fake_loss == 100; }},
      {{"--erode", "-3"}, [] { return g_erode_option == 0; }},
      {{"--erode", "1000"}, [] { return g_erode_option == 102400; }},
      {{"--lod-scale", "0"}, [] { return g_model_lod_scale == 1e-6f; }},
      {{"--lod-scale", "1e9"}, [] { return g_model_lod_scale == 1e6f; }},
      // A window size no window can have leaves the setting.
      {{"--width", "0"}, [] { return xres == 640; }},
      {{"--height", "20000"}, [] { return yres == 480; }},
      {{"--width", "16384"}, [] { return xres == 16384; }},
  };
  for (const Case &c : cases) {
    reset_option_values();
    Parsed p = parse(c.args);
    EXPECT_EQ(p.result, OPTIONS_RUN) << c.args[0] << " " << c.args[1];
    EXPECT_TRUE(c.holds()) << c.args[0] << " " << c.args[1];
  }
}

TEST_F(Options, UnreadableNumbersEndWithTheirBadArgLine)
{
  const char *numeric[] = {"--texture-detail", "--ground-texture-detail", "--roostfrequency",
                           "--erode", "--detail", "--max-detail-distance", "--lod-scale",
                           "--lod-bias", "--lock-fps", "--fake-lag", "--fake-loss",
                           "--chase-center"};
  // Out of range: an int beyond 32 bits, a float beyond its largest value.
  const char *bad_values[] = {"", "x", "nan", "NaN", "inf", "-inf", "infinity"};
  // Picks the overflowing text for each option. "1e40" would not do for an int, whose reader stops
  // at the "e" and gets 1; the twenty nines would not do for a float, which holds about 1e20
  // easily.
  auto is_int = [](const char *name) {
    return !strcmp(name, "--texture-detail") || !strcmp(name, "--ground-texture-detail") ||
           !strcmp(name, "--roostfrequency") || !strcmp(name, "--fake-loss");
  };
  for (const char *name : numeric) {
    // Copied for each option, because the last value differs between the int and float ones.
    std::vector<const char *> values(std::begin(bad_values), std::end(bad_values));
    values.push_back(is_int(name) ? "99999999999999999999" : "1e40");
    for (const char *value : values) {
      reset_option_values();
      Parsed p = parse({name, value});
      EXPECT_EQ(p.result, OPTIONS_FAIL) << name << " " << value;
      EXPECT_EQ(p.error, std::string("Bad arg for ") + name + "\n") << name << " " << value;
    }
  }
  // Unreadable values of the rows without a message change nothing.
  for (const char *name : {"--width", "--height", "--rotate-lineup"}) {
    reset_option_values();
    Parsed p = parse({name, "nan"});
    EXPECT_EQ(p.result, OPTIONS_RUN) << name;
    EXPECT_EQ(xres, 640) << name;
    EXPECT_EQ(yres, 480) << name;
    EXPECT_EQ(g_rotate_lineup, 0) << name;
  }
  // Every other number row starts the game: the %d rows keep what an earlier
  // occurrence set, the atoi rows read a text without a number as 0.
  struct Kept {
    const char *name, *value;
    std::function<int(const Parsed &)> got;
    int want;
  };
  // The wanted 800 comes from the first of two occurrences, so it shows that the second,
  // unreadable one wrote nothing. A wanted 0 shows that the second one did write.
  const Kept kept[] = {
      {"--width", "x", [](const Parsed &) { return xres; }, 800},
      {"--height", "x", [](const Parsed &) { return yres; }, 800},
      {"--rotate-lineup", "x", [](const Parsed &) { return g_rotate_lineup; }, 800},
      {"--depth", "x", [](const Parsed &p) { return p.options.depth; }, 0},
      {"--zdepth", "x", [](const Parsed &p) { return p.options.zdepth; }, 0},
      {"--draw-fps", "x", [](const Parsed &) { return draw_fps; }, 0},
      {"--draw-time", "x", [](const Parsed &) { return draw_time; }, 0},
      {"--draw-ping", "", [](const Parsed &) { return draw_ping; }, 0},
      {"--draw-speed", "x", [](const Parsed &) { return draw_speed; }, 0},
      {"--draw-render-stats", "x", [](const Parsed &) { return g_draw_render_stats; }, 0},
  };
  for (const Kept &k : kept) {
    reset_option_values();
    // The first row, for example, parses "--width 800 --width x": 800 is stored, "x" is skipped
    // and xres stays 800. The same with "--depth" ends at 0.
    Parsed p = parse({k.name, "800", k.name, k.value});
    EXPECT_EQ(p.result, OPTIONS_RUN) << k.name << " " << k.value << ": " << p.error;
    EXPECT_EQ(k.got(p), k.want) << k.name << " " << k.value;
  }
  // Part of a chase centre is no chase centre.
  for (const char *value : {"1,2", "1,2,", "1;2;3", "1, 2,3x", "1,nan,3"}) {
    // No reset is needed, as the outcome is checked in p.options, which each parse starts from the
    // defaults.
    Parsed p = parse({"--chase-center", value});
    if (!strcmp(value, "1, 2,3x")) {
      // Like sscanf: blanks before a number and text after the last are fine.
      EXPECT_EQ(p.result, OPTIONS_RUN) << value;
      continue;
    }
    EXPECT_EQ(p.result, OPTIONS_FAIL) << value;
    EXPECT_EQ(p.options.chase_center_set, 0) << value;
  }
}

// opt_match reports such an option as matched with a NULL value, and the parser must turn that
// into the error. This holds even for "--bikes", whose value has no effect, and for "--width" and
// "--depth", which let an unreadable value pass.
TEST_F(Options, ValueOptionGivenLast)
{
  const char *names[] = {"--texture-detail", "--erode", "--record-audio", "--track", "--connect",
                         "--password", "--chase-center", "--bikes", "--width", "--depth"};
  for (const char *name : names) {
    reset_option_values();
    Parsed p = parse({"--debug", name});
    EXPECT_EQ(p.result, OPTIONS_FAIL) << name;
    EXPECT_EQ(p.error, std::string("Bad arg for ") + name + "\n") << name;
  }
}

TEST_F(Options, PositionalFilesAndDoubleDash)
{
  // The file is checked on failure too: with two files the parse fails, but the first one stays in
  // g_demo_path_arg.
  struct Case {
    const char *what;
    std::vector<std::string> args;
    int result;
    const char *error;
    const char *file;
  };
  const Case cases[] = {
      {"one file", {"a.qvdemo", "--debug"}, OPTIONS_RUN, "", "a.qvdemo"},
      {"two files", {"a.qvdemo", "b.qvdemo"}, OPTIONS_FAIL, "Too many files!\n", "a.qvdemo"},
      {"unknown option", {"--bogus"}, OPTIONS_FAIL, "bad option '--bogus'\n", nullptr},
      {"flag with =", {"--warp=1"}, OPTIONS_FAIL, "bad option '--warp=1'\n", nullptr},
      {"single dash", {"-x"}, OPTIONS_FAIL, "bad option '-x'\n", nullptr},
      {"dash file after --", {"--", "-x"}, OPTIONS_RUN, "", "-x"},
      {"option after -- is a file", {"--", "--debug"}, OPTIONS_RUN, "", "--debug"},
      {"two files after --", {"--", "-x", "-y"}, OPTIONS_FAIL, "Too many files!\n", "-x"},
      {"trailing --", {"--debug", "--"}, OPTIONS_RUN, "", nullptr},
      {"only --", {"--"}, OPTIONS_RUN, "", nullptr},
      {"track takes a dash name", {"--track", "-x"}, OPTIONS_RUN, "", nullptr},
  };
  for (const Case &c : cases) {
    reset_option_values();
    Parsed p = parse(c.args);
    EXPECT_EQ(p.result, c.result) << c.what;
    EXPECT_EQ(p.error, c.error) << c.what;
    if (c.file) {
      EXPECT_STREQ(g_demo_path_arg, c.file) << c.what;
    } else {
      EXPECT_EQ(g_demo_path_arg, nullptr) << c.what;
    }
  }
  reset_option_values();
  // The table row above only shows that "-x" did not become the file; this shows that it went to
  // the track.
  parse({"--track", "-x"});
  EXPECT_STREQ(g_track_dir, "-x");
  // A later occurrence wins.
  reset_option_values();
  // Mixes both ways of giving a value, so neither form takes precedence over the order on the
  // line.
  parse({"--width", "800", "--width=1024"});
  EXPECT_EQ(xres, 1024);
}

TEST_F(Options, ConnectAddressAndHistory)
{
  // The "quorvex:" prefix is taken off before the address is stored, so none of the three places
  // holds it.
  Parsed p = parse({"--connect", "quorvex:host.example"});
  EXPECT_EQ(p.result, OPTIONS_RUN);
  EXPECT_STREQ(g_net_target, "host.example");
  EXPECT_STREQ(server_name.text, "host.example");
  EXPECT_STREQ(g_server_history[0], "host.example");

  // The same address again does not move the history.
  g_server_history_pos = 5;
  // Runs on the state of the parse above, with no reset. Position 5 is neither the -1 a new
  // address would set nor the 3 of a reset, so any write to it shows.
  parse({"--connect", "host.example"});
  EXPECT_STREQ(g_server_history[1], "");
  EXPECT_EQ(g_server_history_pos, 5);

  // Seventeen addresses: the first falls off the end.
  reset_option_values();
  // Each new address goes in at 0 and pushes the others down one. After "server17", "server2" has
  // moved down fifteen times and sits in entry 15, leaving no room for "server1".
  for (int i = 1; i <= 17; i++)
    parse({"--connect", "server" + std::to_string(i)});
  EXPECT_STREQ(g_server_history[0], "server17");
  EXPECT_STREQ(g_server_history[15], "server2");

  // A control character would inject "@config" lines.
  reset_option_values();
  // The whole address must be refused before anything is stored. There is no reset inside the
  // loop, so one stored address would fail the later rounds as well.
  for (const char *address : {"host\nxres=1", "host\r", "a\tb", "del\x7f"}) {
    Parsed bad = parse({"--connect", address});
    EXPECT_EQ(bad.result, OPTIONS_FAIL) << address;
    EXPECT_EQ(bad.error, "Bad arg for --connect\n");
    EXPECT_EQ(g_net_target, nullptr);
    EXPECT_STREQ(g_server_history[0], "");
  }

  // An address longer than the field is cut in the setting and history.
  reset_option_values();
  // The setting and the history hold 127 characters plus the terminator. g_net_target has no such
  // limit and keeps all 200.
  std::string long_address(200, 'h');
  parse({"--connect", long_address});
  EXPECT_EQ(strlen(server_name.text), 127u);
  EXPECT_EQ(strlen(g_server_history[0]), 127u);
  EXPECT_EQ(strlen(g_net_target), 200u);
}

TEST(OptionNumbers, Readers)
{
  struct IntCase {
    const char *text;
    int ok, value;
  };
  // The readers skip leading blanks, take a sign and stop at the first character that doesn't fit,
  // so "1e3" is 1 as an int. The largest int is accepted and one more is refused rather than
  // clamped.
  const IntCase ints[] = {{"42", 1, 42},      {" -3", 1, -3},       {"+7x", 1, 7},
                          {"", 0, 0},         {"x1", 0, 0},         {"2147483647", 1, 2147483647},
                          {"2147483648", 0, 0}, {"-2147483649", 0, 0}, {"1e3", 1, 1}};
  for (const IntCase &c : ints) {
    // No row expects -99, so it shows whether a refused text left the caller's variable alone.
    int v = -99;
    EXPECT_EQ(opt_read_int(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    } else {
      EXPECT_EQ(v, -99) << c.text;
    }
  }
  struct FloatCase {
    const char *text;
    int ok;
    float value;
  };
  // Too large and too small are treated differently: "1e39" is beyond a float and is refused,
  // while "1e-50" is accepted and becomes 0. A lone "." has no digit and is no number.
  const FloatCase floats[] = {{"1.5", 1, 1.5f}, {" -2e2", 1, -200.0f}, {"3abc", 1, 3.0f},
                              {"nan", 0, 0},     {"inf", 0, 0},         {"1e39", 0, 0},
                              {"-1e39", 0, 0},   {".", 0, 0},           {"1e-50", 1, 0.0f}};
  for (const FloatCase &c : floats) {
    float v = -99;
    EXPECT_EQ(opt_read_float(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // Unlike opt_read_int, this one has no way to report failure: text without a number and NULL
  // both give 0, and a number out of range stops at the nearest int limit.
  EXPECT_EQ(opt_atoi("12ab"), 12);
  EXPECT_EQ(opt_atoi("ab"), 0);
  EXPECT_EQ(opt_atoi("99999999999999999999"), 2147483647);
  // The lowest int is written as a subtraction because 2147483648 does not fit an int, so negating
  // it would not give an int constant.
  EXPECT_EQ(opt_atoi("-99999999999999999999"), -2147483647 - 1);
  EXPECT_EQ(opt_atoi(nullptr), 0);
}

} // namespace
