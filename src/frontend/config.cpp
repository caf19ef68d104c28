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
static const char *const k_texture_dims[] = {"32x32",   "64x64",   "128x128",
                                             "256x256", "512x512", "1024x1024"};
static const char *const k_render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct",
                                               "Shaders/Copy", "Shaders/Direct"};

int xres = 640, yres = 480;
int spy = 0;
const char *track = "rabbithill";

ChoiceSetting record = {"Record Demo", k_no_yes, 2, 0, {}};
ChoiceSetting skill = {"Robot Skill", k_skills, 3, 0, {}};
NumberSetting minutes = {"Minutes", 0, 1, 0, 60, {}, 0, 0};
NumberSetting laps = {"Laps", 5, 1, 0, 50, {}, 0, 0};
ChoiceSetting time_trial_abort = {"Backing Up Aborts Attempt", k_no_yes, 2, 1, {}};
ChoiceSetting playback_mode = {"Playback Mode", k_playback_modes, 2, 0, {}};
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
  return i == 19 ? 1 : (i == 17 || i == 18 || (i >= 20 && i <= 22)) ? 2 : 0;
}
#define QV_GATE(i) {k_gate_labels[i], k_slot_kinds, 5, slot_default(i), {}}
#define QV_GATES10(b)                                                                     \
  QV_GATE(b), QV_GATE(b + 1), QV_GATE(b + 2), QV_GATE(b + 3), QV_GATE(b + 4), QV_GATE(b + 5), \
      QV_GATE(b + 6), QV_GATE(b + 7), QV_GATE(b + 8), QV_GATE(b + 9)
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
TextSetting server_name = {"Server", SERVER_TEXT_SIZE - 1, s_server_text, 0, 1, {}};
char g_server_history[SERVER_HISTORY_SIZE][SERVER_TEXT_SIZE] = {};
int g_server_history_pos = -1;

// label, key name, code, axis name, axis, at zero, at one
#define QV_KEY(label, name) {label, name, 0, nullptr, nullptr, 0.0f, 1.0f, {}}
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

int (*g_config_read_setup_key_hook)(const char *key, const char *value) = nullptr;
void (*g_config_write_setup_hook)(Stream *s) = nullptr;

// ---- Bindings -------------------------------------------------------------------

int config_parse_binding(KeyBinding *b, const char *text)
{
  if (!b)
    return 1;
  if (!text)
    text = "";
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\v' ||
         *text == '\f')
    text++;
  b->key_name = nullptr;
  b->key_code = 0;
  b->axis_name = nullptr;
  b->axis = nullptr;
  b->axis_at_zero = 0.0f;
  b->axis_at_one = 1.0f;
  const char *close = text[0] == '(' ? strchr(text, ')') : nullptr;
  float at_zero, at_one;
  // Non-finite ends would turn every control value into NaN: not an axis.
  if (close && sscanf(text, "(%f,%f)", &at_zero, &at_one) == 2 && std::isfinite(at_zero) &&
      std::isfinite(at_one)) {
    b->axis_at_zero = at_zero;
    b->axis_at_one = at_one;
    b->axis_name = strpool_intern(close + 1);
  }
  if (!b->axis_name) {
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
  ui_list_select_by_name(&bike, "yz250f(2017)");
}

const char *config_bike_graphics_prefix(void)
{
  if (bike.options == g_bike_model_names && bike.selected >= 0 && bike.selected < BIKE_MODEL_COUNT)
    return g_bike_graphics_prefix[bike.selected];
  return "yz250fv2014-";
}
