// The front end's setting records, their defaults, and the tables that tie
// them to "@config": key bindings, presets, derived render parameters and
// the video-mode list.
#include "frontend/config.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/texture.h"
#include "core/ui.h"
#include "platform/zapl.h"
#include "terrain/track.h"

// ---- Records ------------------------------------------------------------------

static const char *const k_no_yes[] = {"No", "Yes"};
static const char *const k_skills[] = {"Novice", "Amateur", "Expert"};
static const char *const k_slot_kinds[] = {"Empty", "Human", "Robot", "Robot (2 stroke)",
                                           "Robot (4 stroke)"};
static const char *const k_playback_modes[] = {"Playback Only", "Race Against"};
// The position is also the exponent of the size: entry i stands for 32 << i, so the list must keep
// doubling from 32.
static const char *const k_texture_dims[] = {"32x32",   "64x64",   "128x128",
                                             "256x256", "512x512", "1024x1024"};
// The graphics presets pick entries by this text and the renderer gets the index, so a renamed
// entry must be renamed in g_graphics_presets and the order must stay.
static const char *const k_render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct",
                                               "Shaders/Copy", "Shaders/Direct"};

int xres = 640, yres = 480;
int spy = 0;
const char *track = "rabbithill";

ChoiceSetting skill = {"Robot Skill", k_skills, 3, 0, {}};
NumberSetting minutes = {"Minutes", 0, 1, 0, 60, {}, 0, 0};
NumberSetting laps = {"Laps", 5, 1, 0, 50, {}, 0, 0};
// After the option list come the number of options and the index chosen at start, so 2, 1 here
// starts at "Yes".
ChoiceSetting time_trial_abort = {"Backing Up Aborts Attempt", k_no_yes, 2, 1, {}};
ChoiceSetting playback_mode = {"Playback Mode", k_playback_modes, 2, 0, {}};
// Empty until catalogue_scan_tracks points it at the sorted display names; catalogue_free_tracks
// empties it again.
ChoiceSetting track_choice = {"Track", nullptr, 0, 0, {}};

static const char *const k_gate_labels[GATE_SLOT_COUNT] = {
    "Gate 1",  "Gate 2",  "Gate 3",  "Gate 4",  "Gate 5",  "Gate 6",  "Gate 7",  "Gate 8",
    "Gate 9",  "Gate 10", "Gate 11", "Gate 12", "Gate 13", "Gate 14", "Gate 15", "Gate 16",
    "Gate 17", "Gate 18", "Gate 19", "Gate 20", "Gate 21", "Gate 22", "Gate 23", "Gate 24",
    "Gate 25", "Gate 26", "Gate 27", "Gate 28", "Gate 29", "Gate 30", "Gate 31", "Gate 32",
    "Gate 33", "Gate 34", "Gate 35", "Gate 36", "Gate 37", "Gate 38", "Gate 39", "Gate 40"};
// Gate 20 is the player's, gates 18, 19, 21, 22 and 23 robots.
static constexpr int slot_default(int i)
{
  // i counts from 0, so 19 is gate 20. The result is an index into k_slot_kinds: 1 is "Human", 2
  // is "Robot" and 0 is "Empty".
  return i == 19 ? 1 : (i == 17 || i == 18 || (i >= 20 && i <= 22)) ? 2 : 0;
}
#define QV_GATE(i) {k_gate_labels[i], k_slot_kinds, 5, slot_default(i), {}}
#define QV_GATES10(b)                                                                     \
  QV_GATE(b), QV_GATE(b + 1), QV_GATE(b + 2), QV_GATE(b + 3), QV_GATE(b + 4), QV_GATE(b + 5), \
      QV_GATE(b + 6), QV_GATE(b + 7), QV_GATE(b + 8), QV_GATE(b + 9)
// Four blocks of ten fill the 40 slots. A larger GATE_SLOT_COUNT needs more blocks here and more
// labels, or the extra slots would be zero-filled, with no label or options.
ChoiceSetting gate_slots[GATE_SLOT_COUNT] = {QV_GATES10(0), QV_GATES10(10), QV_GATES10(20),
                                             QV_GATES10(30)};
#undef QV_GATES10
#undef QV_GATE

// Record defaults; the start-up preset replaces several of them.
ChoiceSetting video_mode = {"Video Mode", nullptr, 0, 0, {}};
NumberSetting ground_detail = {"Ground Geometric Detail", 50, 1, 0, 100, {}, 0, 0};
NumberSetting ground_texture_detail = {"Ground Texture Levels", 9, 1, 0, 10, {}, 0, 0};
ChoiceSetting ground_texture_dim = {"Ground Texture Resolution", k_texture_dims, 6, 2, {}};
ChoiceSetting ground_mipmaps = {"Enable Ground Mipmaps", k_no_yes, 2, 1, {}};
ChoiceSetting render_texture = {"Terrain Rendering Method", k_render_methods, 5, 2, {}};
NumberSetting model_detail = {"Model Geometric Detail", 50, 1, 0, 100, {}, 0, 0};
NumberSetting model_texture_detail = {"Model Texture Detail", 9, 1, 0, 10, {}, 0, 0};
NumberSetting roost_density = {"Roost Density", 250, 10, 0, 1000, {}, 0, 0};
ChoiceSetting reflections = {"Enable Reflections", k_no_yes, 2, 1, {}};
ChoiceSetting use_fbo = {"Use Framebuffer Objects", k_no_yes, 2, 1, {}};

static char s_server_text[SERVER_TEXT_SIZE] = "race.quorvex.net";
// The setting works on s_server_text itself, and its limit is one below the buffer size to leave
// room for the terminator.
TextSetting server_name = {"Server", SERVER_TEXT_SIZE - 1, s_server_text, 0, 1, {}};
char g_server_history[SERVER_HISTORY_SIZE][SERVER_TEXT_SIZE] = {};
int g_server_history_pos = -1;

// label, key name, code, axis name, axis, at zero, at one
#define QV_KEY(label, name) {label, name, 0, nullptr, nullptr, 0.0f, 1.0f, {}}
// Only the key's name is given here; the code stays 0, the same state config_parse_binding leaves
// after reading a key name.
KeyBinding throttle_key = QV_KEY("Throttle", "x");
KeyBinding front_brake_key = QV_KEY("Front Brake", "c");
KeyBinding rear_brake_key = QV_KEY("Rear Brake", "v");
KeyBinding left_key = QV_KEY("Left", "left");
KeyBinding right_key = QV_KEY("Right", "right");
KeyBinding clutch_key = QV_KEY("Clutch", "z");
KeyBinding upshift_key = QV_KEY("Upshift", "up");
KeyBinding downshift_key = QV_KEY("Downshift", "down");
KeyBinding dab_key = QV_KEY("Sit/Dab", "right ctrl");
KeyBinding back_up_key = QV_KEY("Back up", "b");
KeyBinding lean_forward_key = QV_KEY("Lean Forward", "n");
KeyBinding lean_backward_key = QV_KEY("Lean Backward", "m");
KeyBinding pause_key = QV_KEY("Pause", "pause");
KeyBinding step_key = QV_KEY("Step", ".");
KeyBinding rewind_key = QV_KEY("Rewind", "\\");
KeyBinding skip_key = QV_KEY("Skip", "/");
KeyBinding prev_key = QV_KEY("Previous Bike", "[");
KeyBinding next_key = QV_KEY("Next Bike", "]");
KeyBinding console_key = QV_KEY("Chat", "t");
KeyBinding screenshot_key = QV_KEY("Screenshot", "s");
#undef QV_KEY

// The table points at the bindings themselves, so a change made through it is a change to the live
// setting. Raising CONFIG_BINDING_COUNT without adding an entry leaves a null pointer at the end.
KeyBinding *const g_config_bindings[CONFIG_BINDING_COUNT] = {
    &throttle_key, &front_brake_key, &rear_brake_key, &left_key,       &right_key,
    &clutch_key,   &upshift_key,     &downshift_key,  &dab_key,        &back_up_key,
    &lean_forward_key, &lean_backward_key, &pause_key, &step_key,      &rewind_key,
    &skip_key,     &prev_key,        &next_key,       &console_key,    &screenshot_key};

// binding, RiderControls index, scale, value
ControlBinding g_control_rows[CONTROL_ROW_COUNT + 1] = {
    {&left_key, 0, 1, 0},         {&right_key, 0, -1, 0},        {&throttle_key, 1, 1, 0},
    {&front_brake_key, 2, 1, 0},  {&rear_brake_key, 3, 1, 0},    {&upshift_key, 4, 1, 0},
    {&downshift_key, 4, -1, 0},   {&clutch_key, 5, 1, 0},        {&dab_key, 6, 1, 0},
    {&back_up_key, 7, 1, 0},      {&lean_forward_key, 8, -1, 0}, {&lean_backward_key, 8, 1, 0},
    {nullptr, 0, 0, 0}};

int (*g_config_read_setup_key_hook)(const char *key, const char *value) = config_read_setup_key;
int (*g_config_write_setup_hook)(Stream *s) = config_write_setup;

// ---- Bindings -------------------------------------------------------------------

int config_parse_binding(KeyBinding *b, const char *text)
{
  // A null binding is accepted and ignored; the function returns 1 on every path.
  if (!b)
    return 1;
  if (!text)
    text = "";
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\v' ||
         *text == '\f')
    text++;
  // Everything is reset before parsing, so no part of the old binding survives and text that is
  // not an axis keeps the plain 0 to 1 range. Only names are set below; the key code and axis
  // pointer stay empty.
  b->key_name = nullptr;
  b->key_code = 0;
  b->axis_name = nullptr;
  b->axis = nullptr;
  b->axis_at_zero = 0.0f;
  b->axis_at_one = 1.0f;
  // The bracket is looked for separately because sscanf already returns 2 once both numbers are
  // read, even when the ")" is missing.
  const char *close = text[0] == '(' ? strchr(text, ')') : nullptr;
  float at_zero, at_one;
  // Non-finite ends would turn every control value into NaN: not an axis.
  if (close && sscanf(text, "(%f,%f)", &at_zero, &at_one) == 2 && std::isfinite(at_zero) &&
      std::isfinite(at_one)) {
    // "(0.5,1)Wheel" gives 0.5 at zero, 1 at one and the axis name "Wheel". Text with a non-finite
    // end, such as "(nan,1)Wheel", falls through and is taken whole as a key name.
    b->axis_at_zero = at_zero;
    b->axis_at_one = at_one;
    b->axis_name = strpool_intern(close + 1);
  }
  if (!b->axis_name) {
    // The "(k)" mark never parses as an axis, since "k" is not a number. It lets a key name that
    // itself looks like an axis be stored: "(k)(0,1)" binds the key name "(0,1)".
    if (strncmp(text, "(k)", 3) == 0)
      text += 3;
    // An empty name is how an unbound binding is stored.
    if (*text)
      b->key_name = strpool_intern(text);
  }
  return 1;
}

// ---- Bikes ------------------------------------------------------------------------

const char *const g_bike_model_names[BIKE_MODEL_COUNT] = {
    "450sxf(2017)", "crf450(2017)", "fc450(2017)", "kx450f(2017)", "rmz450(2017)",
    "yz450f(2017)", "450sxf(2016)", "crf450(2016)", "kx450f(2016)", "rmz450(2016)",
    "yz450f(2016)", "450sxf(2013)", "crf450(2013)", "kx450f(2013)", "rmz450(2013)",
    "yz450f(2013)", "450sxf(2011)", "crf450(2011)", "kx450f(2011)", "rmz450(2011)",
    "yz450f(2011)", "350sxf(2017)", "350sxf(2013)", "350sxf(2011)", "250sx(2012)",
    "cr250(2007)", "kx250(2006)", "rm250(2008)", "yz250(2012)", "250sxf(2017)", "crf250(2017)",
    "fc250(2017)", "kx250f(2017)", "rmz250(2017)", "yz250f(2017)", "250sxf(2016)",
    "crf250(2016)", "kx250f(2016)", "rmz250(2016)", "yz250f(2016)", "250sxf(2013)",
    "crf250(2013)", "kx250f(2013)", "rmz250(2013)", "yz250f(2013)", "250sxf(2009)",
    "crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "crf250(2008)",
    "kx250f(2008)", "rmz250(2008)", "yz250f(2008)", "crf250(2007)", "kx250f(2007)",
    "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)", "125sx", "cr125", "kx125", "rm125",
    "yz125", "rs50cr", "rs50kx", "rs50rm", "rs50yz",
};
// Parallel to g_bike_model_names by index, so a model must be added at the same place in both.
// Models may share a prefix and with it their textures: "450sxf(2017)" and "450sxf(2016)" both use
// "450sxfv2016-".
const char *const g_bike_graphics_prefix[BIKE_MODEL_COUNT] = {
    "450sxfv2016-", "crf450v2017-", "fc450v2016-", "kx450fv2016-", "rmz450-", "yz450fv2014-",
    "450sxfv2016-", "crf450v2013-", "kx450fv2016-", "rmz450-", "yz450fv2014-", "450sxfv2013-",
    "crf450v2013-", "kx450f-", "rmz450-", "yz450f-", "450sxf-", "crf450-", "kx450f-", "rmz450-",
    "yz450f-", "350sxfv2016-", "350sxfv2013-", "350sxf-", "250sx-", "cr250-", "kx250-",
    "rm250-", "yz250-", "250sxfv2016-", "crf250v2014-", "fc250v2016-", "kx250fv2017-",
    "rmz250v2010-", "yz250fv2014-", "250sxfv2016-", "crf250v2014-", "kx250fv2013-",
    "rmz250v2010-", "yz250fv2014-", "250sxfv2013-", "crf250v2010-", "kx250fv2013-",
    "rmz250v2010-", "yz250fv2010-", "250sxf-", "crf250-", "kx250f-", "rmz250-", "yz250f-",
    "crf250-", "kx250f-", "rmz250-", "yz250f-", "crf250-", "kx250f-", "rmz250-", "yz250f-",
    "yz250f_se-", "125sx-", "cr125-", "kx125-", "rm125-", "yz125-", "cr125-", "kx125-",
    "rm125-", "yz125-",
};

void config_setup_bike_choice(void)
{
  bike.options = g_bike_model_names;
  bike.count = BIKE_MODEL_COUNT;
  // The default is chosen by name, so reordering the tables does not change it. This has to run
  // before the texture choices are built, as the bike's texture list depends on the selected
  // model.
  ui_list_select_by_name(&bike, "yz250f(2017)");
}

const char *config_bike_graphics_prefix(void)
{
  // The index means something in the prefix table only while the choice lists these very model
  // names, hence the pointer comparison. Otherwise the prefix of "yz250f(2017)", the default
  // model, is returned.
  if (bike.options == g_bike_model_names && bike.selected >= 0 && bike.selected < BIKE_MODEL_COUNT)
    return g_bike_graphics_prefix[bike.selected];
  return "yz250fv2014-";
}

// ---- Texture choices -------------------------------------------------------------

// File names ("@..." or NULL for "default") and shown names of each choice.
struct TextureLists {
  // Entry i here belongs to entry i of shown, so the choice's selected index works for both.
  GrowArray files;
  GrowArray shown;
};
static TextureLists s_rider_lists, s_head_lists, s_bike_lists, s_wheel_lists;

// Choices are told apart by address. Any other choice gives null, which fill_texture_choice does
// not check, so it may be called only with these four.
static TextureLists *lists_of(const ChoiceSetting *choice)
{
  if (choice == &rider_texture)
    return &s_rider_lists;
  if (choice == &head_texture)
    return &s_head_lists;
  if (choice == &bike_texture)
    return &s_bike_lists;
  if (choice == &wheel_texture)
    return &s_wheel_lists;
  return nullptr;
}

static void fill_texture_choice(ChoiceSetting *choice, const char *prefix)
{
  TextureLists *lists = lists_of(choice);
  tex_list_by_prefix(&lists->files, &lists->shown, prefix);
  // The choice borrows the list's own storage instead of copying it. Options and count must
  // therefore be taken again after every fill, since filling may move the items.
  choice->options = (const char *const *)lists->shown.items;
  choice->count = lists->shown.count;
  // The selection is kept as an index, not by name, so after a refill it may stand for another
  // texture. One outside the new list goes back to the first entry.
  if (choice->selected < 0 || choice->selected >= choice->count)
    choice->selected = 0;
}

void config_build_texture_choices(void)
{
  fill_texture_choice(&rider_texture, "rider_body-");
  fill_texture_choice(&head_texture, "rider_head-");
  fill_texture_choice(&bike_texture, config_bike_graphics_prefix());
  fill_texture_choice(&wheel_texture, "wheels-");
}

void config_rebuild_bike_textures(void)
{
  fill_texture_choice(&bike_texture, config_bike_graphics_prefix());
  // An index into the previous bike's list would pick an unrelated texture, so the first entry is
  // taken. The prefix comes from the current selection, so call this after the bike has changed.
  bike_texture.selected = 0;
}

const char *config_texture_file(const ChoiceSetting *choice)
{
  const TextureLists *lists = lists_of(choice);
  if (!lists)
    return nullptr;
  // Null comes back for the "default" entry as well as for an unknown choice or a missing entry,
  // so callers cannot tell these cases apart.
  const char *const *file = (const char *const *)grow_at(&lists->files, choice->selected);
  return file ? *file : nullptr;
}

void config_free_texture_choices(void)
{
  ChoiceSetting *choices[] = {&rider_texture, &head_texture, &bike_texture, &wheel_texture};
  for (ChoiceSetting *choice : choices) {
    // The array holds exactly the four choices lists_of knows, so no null check is needed here. A
    // fifth choice must be added there first.
    TextureLists *lists = lists_of(choice);
    grow_free(&lists->files);
    grow_free(&lists->shown);
    choice->options = nullptr;
    choice->count = 0;
    choice->selected = 0;
  }
}

// ---- Stability preset ----------------------------------------------------------------

// Values at stability 0, 20, 40, 60, 80, 100.
struct StabilityRow {
  // The row points at the live setting, and applying the preset overwrites whatever value the user
  // had.
  NumberSetting *setting;
  float points[6];
};
static const StabilityRow k_stability_rows[] = {
    {&leveling, {20, 20, 20, 20, 20, 20}},
    {&roll_damping, {40, 50, 60, 70, 75, 80}},
    {&roll_limit_angle, {90, 45, 45, 45, 45, 45}},
    {&roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&steering_damping, {45, 45, 45, 45, 50, 60}},
    {&steering_strength, {75, 75, 75, 75, 75, 75}},
    {&direct_steering, {1, 1, 1, 1, 1, 0.125f}},
    {&max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&slow_damping_factor, {1, 1, 1.5f, 2, 2, 2}},
    {&land_damping_falloff, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {&land_damping_factor, {1, 1.5f, 2, 2, 2, 2}},
    {&full_lock_speed, {10, 10, 10, 10, 10, 10}},
    {&restricted_lock_speed, {50, 50, 50, 50, 50, 50}},
    {&restricted_lock, {45, 15, 10, 5, 2.5f, 1}},
};

int config_apply_stability_preset(int stability_value)
{
  // Single precision, so the values survive "@config" unchanged.
  float t = (float)stability_value * 0.05f;
  // Stability outside 0 to 100 is held at the nearer end. For example 50 becomes 2.5, halfway
  // between the third and fourth points.
  t = t < 0.0f ? 0.0f : t > 5.0f ? 5.0f : t;
  int i = (int)std::floor(t);
  // The index stops at 4 because points[i + 1] is read below. Stability 100 thus gives i = 4 and m
  // = 1, which yields the last point exactly.
  i = i < 0 ? 0 : i > 4 ? 4 : i;
  // At stability 50, i is 2 and m is 0.5, so roll damping becomes 60 + 0.5 * (70 - 60) = 65.
  const float m = t - (float)i;
  for (const StabilityRow &row : k_stability_rows)
    row.setting->value = row.points[i] + m * (row.points[i + 1] - row.points[i]);
  // The caller gets the lower point's index, 0 to 4, not the stability itself; 80 and 100 both
  // return 4.
  return i;
}

// ---- Graphics presets -----------------------------------------------------------------

const char *const g_graphics_preset_buttons[4] = {
    "Use Compatibility Settings", "Use High FPS Settings", "Use Normal Settings",
    "Use High Detail Settings"};

// Each row fills either the number side or the choice side and leaves the other pointer null.
// Columns follow g_graphics_preset_buttons, and the option texts must match the choice's own
// entries, since they are looked up by name.
const GraphicsPreset g_graphics_presets[GRAPHICS_PRESET_ROWS] = {
    {&ground_detail, nullptr, {70, 50, 70, 90}, {}},
    {&ground_texture_detail, nullptr, {9, 7, 9, 10}, {}},
    {nullptr, &ground_texture_dim, {}, {"64x64", "64x64", "128x128", "256x256"}},
    {nullptr, &ground_mipmaps, {}, {"Yes", "Yes", "Yes", "Yes"}},
    {nullptr, &texture_compress, {}, {"No", "Yes", "Yes", "No"}},
    {nullptr, &render_texture, {}, {"Software", "Hardware/Direct", "Shaders/Direct", "Shaders/Direct"}},
    {nullptr, &use_shader, {}, {"Yes", "No", "Yes", "Yes"}},
    {&model_detail, nullptr, {50, 25, 50, 75}, {}},
    {&model_texture_detail, nullptr, {9, 7, 9, 10}, {}},
    {&roost_density, nullptr, {1000, 0, 1000, 1000}, {}},
    {nullptr, &lens_flare, {}, {"Yes", "No", "Yes", "Yes"}},
    {nullptr, &reflections, {}, {"Yes", "No", "Yes", "Yes"}},
};

void config_apply_graphics_preset(int column)
{
  if (column < 0 || column > 3)
    return;
  // Only the setting records change here. The renderer's values follow when
  // config_derive_render_parameters is run afterwards.
  for (const GraphicsPreset &row : g_graphics_presets) {
    if (row.number)
      row.number->value = row.values[column];
    else
      ui_list_select_by_name(row.choice, row.options[column]);
  }
}

// ---- Derived render parameters -----------------------------------------------------------

static double clamp_value(double v, double lo, double hi)
{
  if (!(v >= lo))   // NaN too
    return lo;
  return v > hi ? hi : v;
}

// Only negative indexes are corrected; an upper limit, where one is needed, is up to the caller.
static int clamp_index(const ChoiceSetting *choice)
{
  return choice->selected < 0 ? 0 : choice->selected;
}

void config_derive_render_parameters(void)
{
  // More detail gives a smaller value: 50 gives 0.0025 and 100 gives 0.00125.
  g_ground_lod_detail = (float)(0.125 / ground_detail.value);
  // The setting counts levels to keep and the result counts levels to leave out, so 9 gives 1 and
  // 10 gives 0. g_texture_reduction below is turned round the same way.
  g_near_page_min_level = (int)clamp_value(10.0 - ground_texture_detail.value, 0, 10);
  const int dim = clamp_index(&ground_texture_dim);
  // Index 2, "128x128", gives 32 << 2 = 128. The cap at 5 keeps the size at 1024 or below.
  g_ground_texture_size = 32 << (dim > 5 ? 5 : dim);
  // Detail 50 gives s = 1, 75 gives 0.5 and 25 gives 1.5.
  const float s = (float)(clamp_value(100.0 - model_detail.value, 0, 100) * 0.02);
  // Above 1 the scale is cubed, so low detail falls off much faster: detail 25 gives 3.375 and
  // detail 0 gives 8. The two branches meet at 1, so there is no jump at detail 50.
  g_model_lod_scale = s <= 1.0f ? s : s * s * s;
  // The bias is 50 up to detail 10, drops evenly to 0 at detail 30 and stays there; detail 20
  // gives 25.
  g_model_lod_bias = (float)(50.0 - 50.0 * clamp_value((model_detail.value - 10.0) * 0.05, 0, 1));
  g_model_detail = (float)model_detail.value;
  g_texture_reduction = (int)clamp_value(10.0 - model_texture_detail.value, 0, 10);
  g_texture_compress = clamp_index(&texture_compress);
  g_particle_amount = (int)clamp_value(roost_density.value, 0, 1000);
  // The No/Yes list has "No" at 0, so the index serves directly as the flag.
  g_reflections = clamp_index(&reflections);
  g_render_texture_method = clamp_index(&render_texture);
}

// ---- Video modes --------------------------------------------------------------------------

VideoModeSize *g_video_mode_sizes = nullptr;
// Parallel to g_video_mode_sizes and video_mode.options, with video_mode.count entries; the texts
// are owned here.
static char **s_video_mode_texts = nullptr;

void game_free_video_modes(void)
{
  // video_mode.count is the only record of how many texts exist, so they are freed before it is
  // cleared. Before the first build the null pointer skips the loop.
  for (int i = 0; s_video_mode_texts && i < video_mode.count; i++)
    mem_free(s_video_mode_texts[i]);
  mem_free(s_video_mode_texts);
  mem_free(g_video_mode_sizes);
  s_video_mode_texts = nullptr;
  g_video_mode_sizes = nullptr;
  video_mode.options = nullptr;
  video_mode.count = 0;
  video_mode.selected = 0;
}

static char *copy_text(const char *text)
{
  const size_t n = strlen(text) + 1;
  char *copy = (char *)xmalloc(n);
  memcpy(copy, text, n);
  return copy;
}

void game_build_video_modes_from(const ZaplVideoMode *modes)
{
  // Saved first, because freeing the old list resets the selection to 0.
  const int selected = video_mode.selected;
  game_free_video_modes();
  // Only modes with the colour depth of the first entry are listed. The source list ends at an
  // entry whose width, height and depth are all 0; a null or empty list leaves just the two fixed
  // entries.
  const int depth = modes ? modes[0].bits_per_pixel : 0;
  int n = 2;
  for (int i = 0; modes && (modes[i].width || modes[i].height || modes[i].bits_per_pixel); i++)
    if (modes[i].bits_per_pixel == depth)
      n++;
  s_video_mode_texts = (char **)xmalloc(sizeof(char *) * (size_t)n);
  g_video_mode_sizes = (VideoModeSize *)xmalloc(sizeof(VideoModeSize) * (size_t)n);
  s_video_mode_texts[0] = copy_text("Default Fullscreen");
  s_video_mode_texts[1] = copy_text("Windowed");
  // Neither fixed entry has a size of its own, so both hold 0 by 0.
  g_video_mode_sizes[0] = g_video_mode_sizes[1] = VideoModeSize{0, 0};
  int k = 2;
  // This loop needs no end marker test: the count above guarantees n - 2 matching modes before the
  // end. With a null list n is 2, so modes is never read.
  for (int i = 0; k < n; i++) {
    if (modes[i].bits_per_pixel != depth)
      continue;
    // Two ints of up to 11 characters each, the "x" and the terminator take 24 bytes at most.
    char text[32];
    snprintf(text, sizeof text, "%dx%d", modes[i].width, modes[i].height);
    s_video_mode_texts[k] = copy_text(text);
    g_video_mode_sizes[k] = VideoModeSize{modes[i].width, modes[i].height};
    k++;
  }
  video_mode.options = s_video_mode_texts;
  video_mode.count = n;
  // The selection is kept by position, not by size, so a changed mode list can put another size
  // under the same index. If the position no longer exists, "Default Fullscreen" is chosen.
  video_mode.selected = selected >= 0 && selected < n ? selected : 0;
}

void game_build_video_modes(void)
{
  game_build_video_modes_from(zapl_video_modes());
}
