// "@config" lines, bindings, presets, derived render parameters and video modes.
#include <cmath>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "frontend/config_fixture.h"
#include "platform/zapl.h"

using cfg_test::ConfigTest;

namespace {

// The two texts stand on either side of the 127-character limit of the server fields. k127 must
// come back whole, while k200 is cut to 127 characters in server_name but makes a history line
// ignored altogether.
const std::string k127(127, 'h');
const std::string k200(200, 'h');

// One row reads `text` as a complete file, writes the settings out again and looks up the line for
// `key`. The expected value is therefore in the written format, not the one read: "laps=4" must
// give "4.000000".
struct LineCase {
  const char *name;
  // A std::string because one row holds NUL bytes, which a plain C string would end at.
  std::string text;       // the file's bytes
  const char *key;        // the written line checked afterwards
  std::string expected;   // its value
};

}  // namespace

// Every row starts from restored defaults, so the expected value of a refused line is simply the
// default: 5 laps, fov 110, 640 by 480. The rows separate values that are clamped (laps=99 becomes
// 50) from values that are refused and change nothing (xres=16385 stays 640).
TEST_F(ConfigTest, ReadLinesTable)
{
  const LineCase cases[] = {
      {"laps keeps a fraction", "laps=7.9\n", "laps", "7.900000"},
      {"laps clamped high", "laps=99\n", "laps", "50.000000"},
      {"minutes clamped low", "minutes=-1\n", "minutes", "0.000000"},
      {"number NaN unreadable", "laps=nan\n", "laps", "5.000000"},
      {"number infinity unreadable", "laps=inf\n", "laps", "5.000000"},
      {"number text unreadable", "fov=wide\n", "fov", "110.000000"},
      {"blanks around = not a key", "laps = 7\n", "laps", "5.000000"},
      {"CRLF line end", "laps=3\r\nskill=Expert\r\n", "skill", "Expert"},
      {"CRLF number", "laps=3\r\n", "laps", "3.000000"},
      {"last line without newline", "laps=4", "laps", "4.000000"},
      {"choice is case sensitive", "record=yes\n", "record", "No"},
      {"choice exact text", "record=Yes\n", "record", "Yes"},
      {"value holding =", "skill=Amateur=x\n", "skill", "Novice"},
      {"map_scale clamped", "map_scale=20\n", "map_scale", "8.000000"},
      {"map_scale low", "map_scale=0.01\n", "map_scale", "0.125000"},
      {"map_scale NaN", "map_scale=nan\n", "map_scale", "1.000000"},
      {"int read", "draw_fps=1\n", "draw_fps", "1"},
      {"int trailing text", "draw_fps=3fps\n", "draw_fps", "3"},
      {"int overflow unreadable", "draw_fps=2147483648\n", "draw_fps", "0"},
      {"int lowest", "draw_fps=-2147483648\n", "draw_fps", "-2147483648"},
      {"int far overflow", "spy=99999999999999999999\n", "spy", "0"},
      {"int no digits", "spy=x\n", "spy", "0"},
      {"xres read", "xres=800\n", "xres", "800"},
      {"xres top", "xres=16384\n", "xres", "16384"},
      {"xres zero refused", "xres=0\n", "xres", "640"},
      {"xres too wide refused", "xres=16385\n", "xres", "640"},
      {"yres negative refused", "yres=-480\n", "yres", "480"},
      {"message_lines clamped high", "message_lines=5000\n", "message_lines", "1000"},
      {"message_lines clamped low", "message_lines=-3\n", "message_lines", "0"},
      {"demo_backups", "demo_backups=3\n", "demo_backups", "3"},
      {"track folder kept", "track=valley\n", "track", "valley"},
      {"gate slot", "slot05=Robot (2 stroke)\n", "slot05", "Robot (2 stroke)"},
      {"gate slot one digit is no key", "slot5=Robot\n", "slot05", "Empty"},
      {"gate 20 default", "", "slot19", "Human"},
      {"history 127 characters", "server_name_hist03=" + k127 + "\n", "server_name_hist03", k127},
      {"history 200 characters ignored", "server_name_hist03=" + k200 + "\n",
       "server_name_hist03", ""},
      {"history 16 is no key", "server_name_hist16=x\n", "server_name_hist15", ""},
      {"server name cut to 127", "server_name=" + k200 + "\n", "server_name", k127},
      {"use_fbo No after the method", "render_texture=Software\nuse_fbo=No\n", "render_texture",
       "Hardware/Copy"},
      {"use_fbo Yes", "render_texture=Software\nuse_fbo=Yes\n", "render_texture",
       "Hardware/Direct"},
      {"method after use_fbo wins", "use_fbo=No\nrender_texture=Shaders/Copy\n",
       "render_texture", "Shaders/Copy"},
      {"use_fbo unreadable changes nothing", "render_texture=Software\nuse_fbo=maybe\n",
       "render_texture", "Software"},
      {"use_fbo never written", "use_fbo=No\n", "use_fbo", "<none>"},
      {"ground_texture_distance ignored", "ground_texture_distance=3\n",
       "ground_texture_distance", "<none>"},
      {"line without =", "laps\nlaps=6\n", "laps", "6.000000"},
      {"empty key", "=6\n", "laps", "5.000000"},
      {"overlong line's rest is not a line", std::string(1023, 'x') + "laps=9\nlaps=8x\n", "laps",
       "8.000000"},
      {"NUL does not split a line", std::string("server_name=a\0", 15) + std::string(1008, 'x') +
       "laps=9\n", "laps", "5.000000"},
      {"binding (k)", "throttle_key=(k)q\n", "throttle_key", "(k)q"},
      {"binding bare name", "throttle_key=q\n", "throttle_key", "(k)q"},
      {"binding after blanks", "throttle_key=  q\n", "throttle_key", "(k)q"},
      {"binding axis", "throttle_key=(-1,1)Pad axis 1\n", "throttle_key",
       "(-1.000000,1.000000)Pad axis 1"},
      {"binding malformed axis is a key", "throttle_key=(1)Pad\n", "throttle_key", "(k)(1)Pad"},
      {"binding NaN axis is a key", "throttle_key=(nan,1)Pad\n", "throttle_key",
       "(k)(nan,1)Pad"},
      {"binding unbound", "throttle_key=\n", "throttle_key", ""},
      {"binding with spaces in name", "dab_key=(k)right ctrl\n", "dab_key", "(k)right ctrl"},
  };
  for (const LineCase &c : cases) {
    // Without this a value accepted in one row would pass for the default in the next.
    restore();
    read_text(c.text);
    EXPECT_EQ(written_value(c.key), c.expected) << c.name;
  }
}

// An unreadable number leaves map_scale as it was, but the range is applied all the same. The
// value is set directly to 20, above the top of the range, so the line "huge" must bring it down
// to 8 although it supplies no number itself.
TEST_F(ConfigTest, UnreadableMapScaleStillClamps)
{
  map_scale = 20.0f;
  config_read_line("map_scale=huge");
  EXPECT_EQ(map_scale, 8.0f);
}

// The read hook is offered each line before the normal settings are, and a result of 1 ends the
// handling of that line. Here it takes "laps" and passes on "skill", so only the second reaches
// its setting.
TEST_F(ConfigTest, SetupHookTakesLinesFirstAndWritesBeforeVideoMode)
{
  // Static because a lambda converted to a plain function pointer cannot capture a local variable.
  static std::string seen;
  // The static string outlives the test, so a repeated run in the same process would otherwise
  // start with the old lines.
  seen.clear();
  g_config_read_setup_key_hook = [](const char *key, const char *value) {
    seen += std::string(key) + "=" + value + ";";
    return strcmp(key, "laps") == 0 ? 1 : 0;
  };
  g_config_write_setup_hook = [](Stream *s) { return stream_puts(s, "bike=yz125\n") >= 0 ? 1 : 0; };
  read_text("laps=9\nskill=Expert\n");
  EXPECT_EQ(seen, "laps=9;skill=Expert;");
  EXPECT_EQ(laps.value, 5.0) << "a line the setup reader took is done";
  EXPECT_EQ(skill.selected, 2);
  const std::string text = written();
  // The hook's output must land between time_trial_abort and video_mode, the same place where the
  // default file has its bike lines.
  EXPECT_NE(text.find("time_trial_abort=Yes\nbike=yz125\nvideo_mode="), std::string::npos);
}

// Pins the layout of the written file. The searches include the newline between two keys, so they
// check that the keys are neighbours as well as present.
TEST_F(ConfigTest, DefaultFileShape)
{
  const std::string text = written();
  int lines = 0;
  for (char c : text)
    lines += c == '\n';
  // Adding or removing a written key changes this count, so the number has to move together with
  // the writer.
  EXPECT_EQ(lines, 175);
  // rfind limited to position 0 tests that the text starts with this line.
  EXPECT_EQ(text.rfind("xres=640\n", 0), 0u);
  EXPECT_NE(text.find("\ntime_trial_abort=Yes\nbike="), std::string::npos);
  EXPECT_NE(text.find("\nrider_mass_distribution=0.330000\nvideo_mode="), std::string::npos);
  EXPECT_NE(text.find("\nlaps=5.000000\n"), std::string::npos);
  EXPECT_NE(text.find("\nthrottle_key=(k)x\n"), std::string::npos);
  // After C escaping this is a single backslash as the key name, followed by the line end.
  EXPECT_NE(text.find("\nrewind_key=(k)\\\n"), std::string::npos);
  EXPECT_NE(text.find("\nserver_name_hist15=\nground_detail="), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// What one binding text must parse to. A binding names either a key or an axis, and the name that
// does not apply must be null.
struct BindingCase {
  const char *text;
  const char *key_name;   // nullptr: none
  const char *axis_name;
  // The values at the two ends of the axis. A key binding, or an empty one, gets 0 and 1.
  float at_zero, at_one;
};

// Parsing must replace the whole binding, not just the part the text mentions. A prefix in
// brackets counts as an axis only when it holds two finite numbers; otherwise the entire text,
// brackets included, becomes a key name, as with "(1,Pad".
TEST_F(ConfigTest, ParseBindingClearsAndFills)
{
  // An axis without a name, "(0.5,0.25)", keeps an empty name and not a null one, since the null
  // is what marks a binding as having no axis. "(k)" alone leaves both names null.
  const BindingCase cases[] = {
      {"(k)x", "x", nullptr, 0, 1},
      {"x", "x", nullptr, 0, 1},
      {" \t x", "x", nullptr, 0, 1},
      {"(k)", nullptr, nullptr, 0, 1},
      {"", nullptr, nullptr, 0, 1},
      {"(-1,1)Pad axis 0", nullptr, "Pad axis 0", -1, 1},
      {"(32767,-32767)Pad axis 2", nullptr, "Pad axis 2", 32767, -32767},
      {"(0.5,0.25)", nullptr, "", 0.5f, 0.25f},
      {"(1,Pad", "(1,Pad", nullptr, 0, 1},
      {"(inf,1)Pad", "(inf,1)Pad", nullptr, 0, 1},
  };
  for (const BindingCase &c : cases) {
    // Every field starts with a stale value, so anything the parser forgets to reset shows up. The
    // axis pointer only has to be non-null for that.
    KeyBinding b = {"Test", "old", 77, "old axis", (ZaplAxis *)&b, 9, 9, {}};
    EXPECT_EQ(config_parse_binding(&b, c.text), 1) << c.text;
    EXPECT_EQ(b.key_code, 0) << c.text;
    EXPECT_EQ(b.axis, nullptr) << c.text;
    // EXPECT_STREQ takes two null pointers as equal but tells null from an empty string, which the
    // rows rely on.
    EXPECT_STREQ(b.key_name, c.key_name) << c.text;
    EXPECT_STREQ(b.axis_name, c.axis_name) << c.text;
    EXPECT_EQ(b.axis_at_zero, c.at_zero) << c.text;
    EXPECT_EQ(b.axis_at_one, c.at_one) << c.text;
  }
  // A missing binding is accepted and reported like any other line, with 1.
  EXPECT_EQ(config_parse_binding(nullptr, "x"), 1);
}

// The preset interpolates between fixed points and returns the index of the segment it used. The
// slope depends on the segment: the restricted lock falls from 45 to 30 between stability 0 and
// 10, 1.5 a unit, but only from 7.5 to 5.75 between 50 and 57, 0.25 a unit. Stability outside 0 to
// 100 acts as the nearer end, so -20 repeats the row of 0 and 250 that of 100.
TEST_F(ConfigTest, StabilityPresetSegments)
{
  struct Case {
    int stability, segment;
    double roll_damping, roll_limit_angle, direct_steering, restricted_lock;
  };
  const Case cases[] = {
      {0, 0, 40, 90, 1, 45},       {10, 0, 45, 67.5, 1, 30},  {50, 2, 65, 45, 1, 7.5},
      {57, 2, 68.5, 45, 1, 5.75},  {100, 4, 80, 45, 0.125, 1}, {-20, 0, 40, 90, 1, 45},
      {250, 4, 80, 45, 0.125, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(config_apply_stability_preset(c.stability), c.segment) << c.stability;
    // Interpolated values are compared as floats, which allows for the last bits of the
    // arithmetic.
    EXPECT_FLOAT_EQ((float)roll_damping.value, (float)c.roll_damping) << c.stability;
    EXPECT_FLOAT_EQ((float)roll_limit_angle.value, (float)c.roll_limit_angle) << c.stability;
    EXPECT_FLOAT_EQ((float)direct_steering.value, (float)c.direct_steering) << c.stability;
    EXPECT_FLOAT_EQ((float)restricted_lock.value, (float)c.restricted_lock) << c.stability;
    // Leveling does not depend on the stability; each row must set or leave it at 20.
    EXPECT_EQ(leveling.value, 20.0) << c.stability;
  }
  // Stored without the range clamp: at 0 the landing factor is its minimum 1,
  // the roll limit factor 0.
  config_apply_stability_preset(0);
  EXPECT_EQ(land_damping_factor.value, 1.0);
  EXPECT_EQ(roll_limit_factor.value, 0.0);
}

// The argument picks a column of the preset table. Column 1 is applied before column 0 because the
// settings checked after both differ between them, so the second call has to change them back
// visibly.
TEST_F(ConfigTest, GraphicsPresetColumns)
{
  config_apply_graphics_preset(1);
  EXPECT_EQ(ground_detail.value, 50.0);
  // Options are compared by their text, so the test does not depend on their order in the list.
  EXPECT_STREQ(render_texture.options[render_texture.selected], "Hardware/Direct");
  EXPECT_STREQ(use_shader.options[use_shader.selected], "No");
  EXPECT_EQ(roost_density.value, 0.0);
  config_apply_graphics_preset(7);   // no such column: nothing changes
  EXPECT_EQ(ground_detail.value, 50.0);
  config_apply_graphics_preset(0);
  EXPECT_EQ(ground_detail.value, 70.0);
  EXPECT_STREQ(ground_texture_dim.options[ground_texture_dim.selected], "64x64");
  EXPECT_STREQ(texture_compress.options[texture_compress.selected], "No");
  EXPECT_STREQ(render_texture.options[render_texture.selected], "Software");
  EXPECT_EQ(roost_density.value, 1000.0);
}

// The expected scales follow (2 - detail / 50) cubed: detail 10 gives 1.8 cubed, 5.832, and detail
// 100 gives 0. The bias is 50 up to detail 10 and falls in a straight line to 0 at detail 30,
// which puts 25 at detail 20.
TEST_F(ConfigTest, DerivedModelLevels)
{
  struct Case {
    double detail;
    float scale, bias;
  };
  const Case cases[] = {
      {0, 8.0f, 50.0f}, {10, 5.832f, 50.0f}, {30, 2.744f, 0.0f}, {50, 1.0f, 0.0f},
      {100, 0.0f, 0.0f}, {20, 4.096f, 25.0f},
  };
  for (const Case &c : cases) {
    model_detail.value = c.detail;
    // The g_ values are computed from the settings only when this is called; changing model_detail
    // alone does not update them.
    config_derive_render_parameters();
    EXPECT_NEAR(g_model_lod_scale, c.scale, 1e-4) << c.detail;
    EXPECT_NEAR(g_model_lod_bias, c.bias, 1e-4) << c.detail;
    EXPECT_EQ(g_model_detail, (float)c.detail) << c.detail;
  }
}

// Carries a preset through to the values the renderer uses. Texts such as "64x64" or "No" become
// plain numbers here, so a renamed option would break this step even if the menu still looked
// right.
TEST_F(ConfigTest, DerivedFromStartupPreset)
{
  config_apply_graphics_preset(0);
  config_derive_render_parameters();
  // The divisor 70 is the ground detail of preset column 0, so more detail gives a smaller value.
  EXPECT_FLOAT_EQ(g_ground_lod_detail, 0.125f / 70.0f);
  EXPECT_EQ(g_near_page_min_level, 1);
  EXPECT_EQ(g_ground_texture_size, 64);
  EXPECT_EQ(g_texture_reduction, 1);
  EXPECT_EQ(g_texture_compress, 0);
  EXPECT_EQ(g_particle_amount, 1000);
  EXPECT_EQ(g_reflections, 1);
  EXPECT_EQ(g_render_texture_method, 0);
  // Fractions truncate, ends clamp.
  ground_texture_detail.value = 6.5;
  model_texture_detail.value = 0;
  ui_list_select_by_name(&ground_texture_dim, "1024x1024");
  config_derive_render_parameters();
  EXPECT_EQ(g_near_page_min_level, 3);
  EXPECT_EQ(g_texture_reduction, 10);
  EXPECT_EQ(g_ground_texture_size, 1024);
}

// The list begins with two fixed entries, followed by the modes in the order given. Of the five
// modes the 16-bit one is dropped and the repeated 1920x1080 is kept, so 2 + 4 = 6 entries remain.
TEST_F(ConfigTest, VideoModesKeepDesktopDepthInListOrder)
{
  // The all-zero mode ends the array; no length is passed.
  const ZaplVideoMode modes[] = {{1920, 1080, 32}, {1280, 720, 32}, {1920, 1080, 32},
                                 {800, 600, 16},   {640, 480, 32},  {0, 0, 0}};
  game_build_video_modes_from(modes);
  const char *expected[] = {"Default Fullscreen", "Windowed", "1920x1080", "1280x720",
                            "1920x1080", "640x480"};
  // Runs parallel to the options: the same index serves both. The two fixed entries have no size
  // of their own and hold 0 by 0.
  const VideoModeSize sizes[] = {{0, 0}, {0, 0}, {1920, 1080}, {1280, 720}, {1920, 1080}, {640, 480}};
  // Stops the test on a wrong count, because the loop below indexes both arrays up to 6.
  ASSERT_EQ(video_mode.count, 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_STREQ(video_mode.options[i], expected[i]) << i;
    EXPECT_EQ(g_video_mode_sizes[i].width, sizes[i].width) << i;
    EXPECT_EQ(g_video_mode_sizes[i].height, sizes[i].height) << i;
  }
  // A file's mode is found; the selection survives a rebuild with fewer modes
  // only while it still exists.
  config_read_line("video_mode=1280x720");
  EXPECT_EQ(video_mode.selected, 3);
  // With only the end marker the two fixed entries are left. 1280x720 is gone, so the selection
  // falls back to entry 0.
  const ZaplVideoMode none[] = {{0, 0, 0}};
  game_build_video_modes_from(none);
  EXPECT_EQ(video_mode.count, 2);
  EXPECT_EQ(video_mode.selected, 0);
  config_read_line("video_mode=Windowed");
  EXPECT_EQ(video_mode.selected, 1);
  // A null list counts as an empty one. "Windowed" is still among the entries, so this time the
  // selection stays.
  game_build_video_modes_from(nullptr);
  EXPECT_EQ(video_mode.count, 2);
  EXPECT_EQ(video_mode.selected, 1);
  game_free_video_modes();
  EXPECT_EQ(video_mode.count, 0);
  // The pointer is cleared along with the count, so nothing can go on using the freed sizes.
  EXPECT_EQ(g_video_mode_sizes, nullptr);
}

// Ties the tables of model names and graphics prefixes to the bike catalogue. A new model needs an
// entry in both, at the same index.
TEST_F(ConfigTest, BikeOptionsAreTheCatalogueModels)
{
  for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
    EXPECT_TRUE(bikeinfo_find(g_bike_model_names[i])) << g_bike_model_names[i];
    // Compares each pair once. Models are selected by name, so two equal names would leave one of
    // them unreachable.
    for (int j = 0; j < i; j++)
      EXPECT_STRNE(g_bike_model_names[i], g_bike_model_names[j]) << i;
    const size_t n = strlen(g_bike_graphics_prefix[i]);
    // Texture files are named prefix, variant, ".png", as in "yz250fv2014-alt1.png"; the closing
    // dash separates the two parts.
    EXPECT_EQ(g_bike_graphics_prefix[i][n - 1], '-') << i;
  }
  config_setup_bike_choice();
  EXPECT_STREQ(bike.options[bike.selected], "yz250f(2017)");
  // The prefix cannot be derived from the model name: yz250f(2017) uses the graphics of
  // yz250fv2014.
  EXPECT_STREQ(config_bike_graphics_prefix(), "yz250fv2014-");
  ui_list_select_by_name(&bike, "rs50kx");
  EXPECT_STREQ(config_bike_graphics_prefix(), "kx125-");
}

// The choices come from file names alone, so the files hold dummy text. Normal maps ending in
// "_norm" are left out, and bike textures count only with the full prefix of the chosen model:
// "yz250f-old.png" does not belong to "yz250fv2014-".
TEST_F(ConfigTest, TextureChoicesFromTheIndex)
{
  fixtures::TempDir game;
  for (const char *file : {"rider_body-red.png", "rider_body-blue.png", "rider_body-x_norm.png",
                           "rider_head-white.png", "wheels-gold.png", "yz250fv2014-alt1.png",
                           "kx125-mono.png", "yz250f-old.png"})
    fixtures::write_file(game / file, "not read");
  fixtures::GameFolder folder(game.path);
  // The index has to exist before the choices are built, and the files and game folder before the
  // index.
  ASSERT_EQ(vfs_build_index(), 1);
  config_setup_bike_choice();
  rider_texture.selected = 7;   // outside the new list: back to "default"
  config_build_texture_choices();

  struct Case {
    const ChoiceSetting *choice;
    std::vector<std::string> shown;
  };
  // "default" comes first and the found names follow in alphabetical order: blue stands before red
  // although red was created first.
  const Case cases[] = {
      {&rider_texture, {"default", "blue", "red"}},
      {&head_texture, {"default", "white"}},
      {&bike_texture, {"default", "alt1"}},
      {&wheel_texture, {"default", "gold"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> shown(c.choice->options, c.choice->options + c.choice->count);
    EXPECT_EQ(shown, c.shown) << c.choice->label;
    EXPECT_EQ(c.choice->selected, 0) << c.choice->label;
    // "default" stands for no replacement file, which is reported as null.
    EXPECT_EQ(config_texture_file(c.choice), nullptr) << c.choice->label;
  }
  rider_texture.selected = 2;
  EXPECT_STREQ(config_texture_file(&rider_texture), "@rider_body-red.png");
  // The list has three entries, so 3 is one past the end and must give null, not a read beyond the
  // options.
  rider_texture.selected = 3;
  EXPECT_EQ(config_texture_file(&rider_texture), nullptr);
  // A choice that is not one of the texture lists has no file.
  EXPECT_EQ(config_texture_file(&bike), nullptr);

  // A new model brings its own graphics, starting from "default".
  bike_texture.selected = 1;
  ui_list_select_by_name(&bike, "rs50kx");
  // Changing the model does not refresh the list by itself; this call rebuilds it for the new
  // prefix and drops the old selection.
  config_rebuild_bike_textures();
  std::vector<std::string> shown(bike_texture.options, bike_texture.options + bike_texture.count);
  EXPECT_EQ(shown, (std::vector<std::string>{"default", "mono"}));
  EXPECT_EQ(bike_texture.selected, 0);
  config_free_texture_choices();
  EXPECT_EQ(rider_texture.count, 0);
  EXPECT_EQ(bike_texture.options, nullptr);
}
