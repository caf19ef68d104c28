// The bike setup: the 57 settings of the player's bike and rider as
// "key=value" lines, in "@config" and in setup files under "@setups/".
#include <cstdio>
#include <cstring>

#include "bike/bike.h"
#include "core/stream.h"
#include "core/ui.h"
#include "core/vfs.h"
#include "frontend/config.h"
#include "race/race.h"

// Moves the bike setup between "key=value" lines and the setting objects, with k_setup_keys
// driving both directions. config_read_setup_key looks up one key and hands the value to the
// reader for its kind, and config_write_setup prints the table in order. setup_file_read and
// setup_file_write use these two for a named file once setup_path has accepted the name. A file
// read changes the settings first, then calls this hook if it is set, then updates the viewed
// local bike.
void (*g_setup_rider_info_changed_hook)(void) = nullptr;

namespace {

// The kind selects both the reader and the cast of the setting pointer. SETUP_BIKE and
// SETUP_CHOICE are written alike but read differently, because a new model also needs its graphics
// lists rebuilt.
enum SetupKind {
  SETUP_BIKE,       // the model: selects, then rebuilds the bike graphics
  SETUP_TEXT,       // TextSetting, cut to its length
  SETUP_CHOICE,     // ChoiceSetting by exact option text
  SETUP_STABILITY,  // number, then the preset over the fifteen after it
  SETUP_NUMBER,     // NumberSetting, clamped to its range
};

struct SetupKey {
  const char *key;
  SetupKind kind;
  // Untyped, so the compiler cannot check it against kind: a TextSetting listed as SETUP_NUMBER
  // would be read as the wrong struct.
  void *setting;
};

// File order. The fifteen after "stability" are what its preset sets, so a
// file in this order ends with its own values of them.
const SetupKey k_setup_keys[SETUP_KEY_COUNT] = {
    {"bike", SETUP_BIKE, &bike},
    {"name", SETUP_TEXT, &name},
    {"number", SETUP_TEXT, &number},
    {"rider_texture", SETUP_CHOICE, &rider_texture},
    {"head_texture", SETUP_CHOICE, &head_texture},
    {"bike_texture", SETUP_CHOICE, &bike_texture},
    {"wheel_texture", SETUP_CHOICE, &wheel_texture},
    {"stability", SETUP_STABILITY, &stability},
    {"leveling", SETUP_NUMBER, &leveling},
    {"roll_damping", SETUP_NUMBER, &roll_damping},
    {"roll_limit_angle", SETUP_NUMBER, &roll_limit_angle},
    {"roll_limit_factor", SETUP_NUMBER, &roll_limit_factor},
    {"steering_damping", SETUP_NUMBER, &steering_damping},
    {"steering_strength", SETUP_NUMBER, &steering_strength},
    {"max_steering_force", SETUP_NUMBER, &max_steering_force},
    {"direct_steering", SETUP_NUMBER, &direct_steering},
    {"slow_damping_speed", SETUP_NUMBER, &slow_damping_speed},
    {"slow_damping_factor", SETUP_NUMBER, &slow_damping_factor},
    {"land_damping_falloff", SETUP_NUMBER, &land_damping_falloff},
    {"land_damping_factor", SETUP_NUMBER, &land_damping_factor},
    {"full_lock_speed", SETUP_NUMBER, &full_lock_speed},
    {"restricted_lock_speed", SETUP_NUMBER, &restricted_lock_speed},
    {"restricted_lock", SETUP_NUMBER, &restricted_lock},
    {"arcade", SETUP_CHOICE, &arcade},
    {"front_brake", SETUP_CHOICE, &front_brake},
    {"rear_brake", SETUP_CHOICE, &rear_brake},
    {"stop_wheelies", SETUP_CHOICE, &stop_wheelies},
    {"auto_shift", SETUP_CHOICE, &auto_shift},
    {"auto_dab", SETUP_CHOICE, &auto_dab},
    {"auto_align", SETUP_CHOICE, &auto_align},
    {"sticky_dab", SETUP_CHOICE, &sticky_dab},
    {"reverse_steering", SETUP_CHOICE, &reverse_steering},
    {"lean_indicator", SETUP_CHOICE, &lean_indicator},
    {"auto_clutch_rpms", SETUP_NUMBER, &auto_clutch_rpms},
    {"brake_torque", SETUP_NUMBER, &brake_torque},
    {"rear_brake_torque", SETUP_NUMBER, &rear_brake_torque},
    {"max_dab_speed", SETUP_NUMBER, &max_dab_speed},
    {"front_sprocket_adjustment", SETUP_NUMBER, &front_sprocket_adjustment},
    {"rear_sprocket_adjustment", SETUP_NUMBER, &rear_sprocket_adjustment},
    {"fork_compression_adjustment", SETUP_NUMBER, &fork_compression_adjustment},
    {"fork_slow_compression_adjustment", SETUP_NUMBER, &fork_slow_compression_adjustment},
    {"fork_rebound_adjustment", SETUP_NUMBER, &fork_rebound_adjustment},
    {"fork_slow_rebound_adjustment", SETUP_NUMBER, &fork_slow_rebound_adjustment},
    {"fork_spring_rate_adjustment", SETUP_NUMBER, &fork_spring_rate_adjustment},
    {"fork_preload_adjustment", SETUP_NUMBER, &fork_preload_adjustment},
    {"fork_oil_level_adjustment", SETUP_NUMBER, &fork_oil_level_adjustment},
    {"shock_compression_adjustment", SETUP_NUMBER, &shock_compression_adjustment},
    {"shock_slow_compression_adjustment", SETUP_NUMBER, &shock_slow_compression_adjustment},
    {"shock_rebound_adjustment", SETUP_NUMBER, &shock_rebound_adjustment},
    {"shock_slow_rebound_adjustment", SETUP_NUMBER, &shock_slow_rebound_adjustment},
    {"shock_spring_rate_adjustment", SETUP_NUMBER, &shock_spring_rate_adjustment},
    {"shock_preload_adjustment", SETUP_NUMBER, &shock_preload_adjustment},
    {"rider_yspring", SETUP_NUMBER, &rider_yspring},
    {"rider_ydamping", SETUP_NUMBER, &rider_ydamping},
    {"rider_zspring", SETUP_NUMBER, &rider_zspring},
    {"rider_zdamping", SETUP_NUMBER, &rider_zdamping},
    {"rider_mass_distribution", SETUP_NUMBER, &rider_mass_distribution},
};

// With the caret at 8, loading "Al" moves it back to 2; a caret still inside the new text stays
// where it was.
void set_text(TextSetting *t, const char *value)
{
  config_text_set(t, value);
  // A caret past the new end would edit outside the text.
  if (t->text && t->caret > (int)strlen(t->text))
    t->caret = (int)strlen(t->text);
}

// "@setups/" + name, or 0 for a refused name.
int setup_path(const char *name, char *out, int size)
{
  if (!setup_name_valid(name))
    return 0;
  // snprintf returns the length it needed, so a result of size or more means the path was cut, and
  // that counts as a failure.
  return snprintf(out, (size_t)size, "@setups/%s", name) < size;
}

}  // namespace

// Fills the four texture names of a rider from the current choices. Names too long for
// RIDER_TEXT_SIZE are cut but still terminated.
void config_local_rider_textures(RiderInfo *info)
{
  const struct {
    char *out;
    const ChoiceSetting *choice;
  } files[] = {{info->body, &rider_texture},
               {info->helmet, &head_texture},
               {info->bike, &bike_texture},
               {info->wheels, &wheel_texture}};
  for (const auto &f : files) {
    const char *file = config_texture_file(f.choice);
    // A choice without a file gives an empty string, so no name from an earlier setup stays in the
    // field.
    snprintf(f.out, RIDER_TEXT_SIZE, "%s", file ? file : "");
  }
}

// The result says whether the key belongs to the setup, not whether the value was accepted: a
// known key gives 1 even with a value its list does not hold.
int config_read_setup_key(const char *key, const char *value)
{
  if (!key || !value)
    return 0;
  const SetupKey *k = nullptr;
  for (const SetupKey &entry : k_setup_keys)
    if (strcmp(entry.key, key) == 0) {
      k = &entry;
      break;
    }
  if (!k)
    return 0;
  switch (k->kind) {
  case SETUP_BIKE:
    // The name passes through race_model_alias before the lookup in the list.
    ui_list_select_by_name(&bike, race_model_alias(value));
    // Even an unknown name starts the graphics from "default": the list is
    // the selected model's again and never the old list's freed items.
    config_rebuild_bike_textures();
    break;
  case SETUP_TEXT:
    set_text((TextSetting *)k->setting, value);
    break;
  case SETUP_CHOICE:
    ui_list_select_by_name((ChoiceSetting *)k->setting, value);
    break;
  case SETUP_STABILITY:
    ui_slider_parse(&stability, value);
    // The number is cut to a whole one, and the preset runs on every "stability" line, even if the
    // value is unchanged. Lines for the fifteen settings must come later to survive it.
    config_apply_stability_preset((int)stability.value);
    break;
  case SETUP_NUMBER:
    ui_slider_parse((NumberSetting *)k->setting, value);
    break;
  }
  return 1;
}

int config_write_setup(Stream *s)
{
  // Stays 1 only if every line was written. A failed line clears it, but the loop still goes on to
  // the rest.
  int ok = 1;
  for (const SetupKey &k : k_setup_keys) {
    switch (k.kind) {
    case SETUP_BIKE:
    case SETUP_CHOICE:
      ok &= stream_printf(s, "%s=%s\n", k.key, config_choice_text((const ChoiceSetting *)k.setting)) > 0;
      break;
    case SETUP_TEXT: {
      const TextSetting *t = (const TextSetting *)k.setting;
      ok &= stream_printf(s, "%s=%s\n", k.key, t->text ? t->text : "") > 0;
      break;
    }
    case SETUP_STABILITY:
    case SETUP_NUMBER:
      // %f writes six decimals, so 0.5 is stored as "0.500000" and finer digits are lost.
      ok &= stream_printf(s, "%s=%f\n", k.key, ((const NumberSetting *)k.setting)->value) > 0;
      break;
    }
  }
  return ok;
}

int setup_name_valid(const char *name)
{
  // The leading dot rules out "." and ".." as well as the temporary names of setup_file_write.
  if (!name || !name[0] || name[0] == '.')
    return 0;
  int n = 0;
  for (const char *p = name; *p; p++, n++) {
    const char c = *p;
    // Letters, digits, '-', '_' and '.' pass. A slash, backslash or colon does not, so the name
    // cannot lead to another folder.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    // n counts the characters before this one, so a name of exactly SETUP_NAME_MAX characters
    // passes and one more is refused.
    if (!ok || n >= SETUP_NAME_MAX)
      return 0;
  }
  return 1;
}

// Gives 0 for a refused name or a file that does not open. Once the file is open the result is 1,
// whatever its lines held, and settings it does not mention keep their values.
int setup_file_read(const char *name)
{
  char path[SETUP_NAME_MAX + 16];
  if (!setup_path(name, path, (int)sizeof path))
    return 0;
  Stream *s = vfs_open(path, "rb");
  if (!s)
    return 0;
  config_read_pairs(s, config_read_setup_key);
  vfs_close(s);
  // Called once after the last pair rather than per key, so the listener sees the finished setup.
  if (g_setup_rider_info_changed_hook)
    g_setup_rider_info_changed_hook();
  const int v = g_viewed_slot;
  // The same test as menu_local_bike: the slot must be in range, filled and local. Otherwise the
  // settings are loaded without touching a bike.
  if (v >= 0 && v < MAX_RIDERS && g_riders[v] && g_rider_kind[v] == RIDER_LOCAL)
    setup_apply(g_riders[v]);
  return 1;
}

int setup_file_write(const char *name)
{
  // The extra room covers the fixed parts: "@setups/" with its closing zero takes 9 characters,
  // and the temporary name takes 14 with its dot and ".tmp".
  char path[SETUP_NAME_MAX + 16], temp[SETUP_NAME_MAX + 24];
  if (!setup_path(name, path, (int)sizeof path))
    return 0;
  // A leading '.' is no setup name, so the temporary file never is one.
  snprintf(temp, sizeof temp, "@setups/.%s.tmp", name);
  // config_write_setup supplies the contents; a result other than 1 from config_write_file is
  // reported as 0.
  return config_write_file(path, temp, config_write_setup) == 1;
}
