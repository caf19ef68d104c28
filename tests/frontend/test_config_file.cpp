// "@config" as a whole: settings survive a write and a read unchanged, and a
// write that fails part way leaves the previous file in place.
#include <random>
#include <string>

#include "core/vfs.h"
#include "frontend/config_fixture.h"
#include "platform/zapl.h"

using cfg_test::ConfigTest;
using cfg_test::TempHome;

namespace {

// The characters include those with a meaning in the file, such as =, brackets, blanks and the
// backslash, so values have to survive them. Line ends are left out, since they would split the
// value into two lines.
std::string random_text(std::mt19937 &rng, int max_length)
{
  static const char k_chars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,:;=()[]/\\-_+*%#";
  // Both bounds are included, so empty texts occur as well. For the same reason the index below
  // stops at sizeof - 2: the array's last element is the terminating NUL.
  const int n = std::uniform_int_distribution<int>(0, max_length)(rng);
  std::string out;
  for (int i = 0; i < n; i++)
    out += k_chars[std::uniform_int_distribution<int>(0, (int)sizeof k_chars - 2)(rng)];
  return out;
}

// Draws from 5 below the minimum to 5 above the maximum and goes through the slider's own parser,
// so some values have to be clamped and the result is always one that the parser produced.
void random_number(std::mt19937 &rng, NumberSetting *s)
{
  const double v = std::uniform_real_distribution<double>(s->min - 5, s->max + 5)(rng);
  char text[64];
  snprintf(text, sizeof text, "%.9g", v);
  ui_slider_parse(s, text);
}

void random_choice(std::mt19937 &rng, ChoiceSetting *c)
{
  // An empty list has no valid index, and a distribution from 0 to -1 is undefined.
  if (c->count > 0)
    c->selected = std::uniform_int_distribution<int>(0, c->count - 1)(rng);
}

// Makes one of three kinds: a key, an axis with two raw values, or, for kind 2, an empty text that
// leaves the binding unbound.
void random_binding(std::mt19937 &rng, KeyBinding *b)
{
  const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
  std::string text;
  if (kind == 0) {
    text = "(k)" + random_text(rng, 12);
  } else if (kind == 1) {
    std::uniform_int_distribution<int> raw(-32767, 32767);
    text = "(" + std::to_string(raw(rng)) + "," + std::to_string(raw(rng)) + ")" +
           random_text(rng, 12);
  }
  config_parse_binding(b, text.c_str());
}

// Every key of the file gets a random value it can hold.
void randomize(std::mt19937 &rng)
{
  // The plain integers have no range of their own, so both extremes of int must survive the file.
  std::uniform_int_distribution<int> any_int(INT_MIN, INT_MAX);
  for (int *v : {&draw_fps, &draw_time, &draw_ping, &draw_speed, &spy,
                 &billboard_optimize_lookahead, &g_demo_backups})
    *v = any_int(rng);
  // Sizes outside 1 to 16384 are refused on reading and would come back as the default, so only
  // valid ones are drawn.
  xres = std::uniform_int_distribution<int>(1, 16384)(rng);
  yres = std::uniform_int_distribution<int>(1, 16384)(rng);
  g_console_max_lines = std::uniform_int_distribution<int>(0, 1000)(rng);
  map_scale = std::uniform_real_distribution<float>(0.125f, 8.0f)(rng);
  // The fixed start keeps the folder name from being empty or beginning with a blank.
  track = strpool_intern(("track" + random_text(rng, 20)).c_str());
  for (NumberSetting *s :
       {&minutes, &laps, &ghost_fade_distance, &ground_detail, &ground_texture_detail,
        &roost_density, &model_detail, &model_texture_detail, &fov, &first_person_height,
        &first_person_angle, &third_person_height, &third_person_distance, &volume,
        &comp_volume})
    random_number(rng, s);
  for (ChoiceSetting *c :
       {&record, &skill, &time_trial_abort, &video_mode, &ground_texture_dim, &ground_mipmaps,
        &texture_compress, &render_texture, &use_shader, &lens_flare, &reflections, &hide_rider,
        &rigid_camera, &playback_mode})
    random_choice(rng, c);
  for (ChoiceSetting &c : gate_slots)
    random_choice(rng, &c);
  // Up to 140 characters, beyond the 127 the field keeps, so some names are cut before they are
  // written. The history entries below stop at 127.
  ui_text_set(&server_name, random_text(rng, 140).c_str());
  for (char *entry : g_server_history)
    snprintf(entry, SERVER_TEXT_SIZE, "%s", random_text(rng, 127).c_str());
  for (KeyBinding *b : g_config_bindings)
    random_binding(rng, b);
}

}  // namespace

// Compares the written bytes, not the settings: numbers are written with six decimals, so a value
// may change in its last digits while its text must not.
TEST_F(ConfigTest, WriteReadWriteIsByteIdentical)
{
  const ZaplVideoMode modes[] = {{1024, 768, 24}, {800, 600, 24}, {0, 0, 0}};
  // The modes must exist before randomize(), which picks a video mode only from a list that has
  // entries.
  game_build_video_modes_from(modes);
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 100; round++) {
    randomize(rng);
    const std::string first = written();
    // Back to the defaults (the video list stays), then the file read over them.
    const ChoiceSetting modes_choice = video_mode;
    restore();
    video_mode = modes_choice;
    video_mode.selected = 0;
    read_text(first);
    ASSERT_EQ(written(), first) << "round " << round;
  }
  game_free_video_modes();
}

// Saving must be all or nothing. The write is cut off after a growing number of bytes, and each
// time the old file has to be intact and no temporary file left.
TEST_F(ConfigTest, FailedWriteAtAnyOffsetKeepsTheOldFile)
{
  TempHome home(dir.path);
  config_read();   // no file yet: nothing changes
  EXPECT_EQ(laps.value, 5.0);
  ASSERT_EQ(config_write(), 1);
  const std::string old_file = fixtures::read_file(home.config());
  ASSERT_EQ(old_file, written());

  laps.value = 12;
  ui_text_set(&server_name, std::string(100, 's').c_str());
  const std::string new_file = written();
  // The new content is longer than the old, so the two cannot be mistaken for each other and the
  // limits run past the old file's size.
  ASSERT_GT(new_file.size(), old_file.size());
  // Tries each of the first 64 offsets and then every 211th, 64, 275, 486 and so on, to keep the
  // number of writes small.
  for (size_t limit = 0; limit < new_file.size(); limit += limit < 64 ? 1 : 211) {
    EXPECT_EQ(cfg_test::write_limited(limit, config_write), 0) << "limit " << limit;
    EXPECT_EQ(fixtures::read_file(home.config()), old_file) << "limit " << limit;
    EXPECT_EQ(fixtures::read_file(home.config() + ".tmp"), "<missing>") << "limit " << limit;
  }
  // The steps above can miss the last offset, so the edge is tested by itself: one byte short
  // fails, the exact size succeeds.
  EXPECT_EQ(cfg_test::write_limited(new_file.size() - 1, config_write), 0);
  EXPECT_EQ(fixtures::read_file(home.config()), old_file);
  EXPECT_EQ(cfg_test::write_limited(new_file.size(), config_write), 1);
  EXPECT_EQ(fixtures::read_file(home.config()), new_file);

  // And the written file reads back.
  laps.value = 5;
  config_read();
  EXPECT_EQ(laps.value, 12.0);
}

// Here the failure comes before the first byte is written. The settings go to "config" plus ".tmp"
// first, so blocking that name must make the save fail without touching the old file.
TEST_F(ConfigTest, UnwritableHomeKeepsTheOldFile)
{
  TempHome home(dir.path);
  ASSERT_EQ(config_write(), 1);
  const std::string old_file = fixtures::read_file(home.config());
  // A folder in the temporary file's place: the open fails.
  fixtures::fs::create_directories(home.config() + ".tmp");
  laps.value = 9;
  EXPECT_EQ(config_write(), 0);
  EXPECT_EQ(fixtures::read_file(home.config()), old_file);
}
