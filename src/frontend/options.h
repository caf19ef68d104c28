// The command line: the option cursor, one option match, and the parse of
// all 45 options into the settings, the program-wide values and the start-up
// options below. Parsed once, after "@config", so options override it.
#pragma once
#include <string>

// The parsing state: arguments left, the next one, and whether "--" ended
// the options.
struct OptionCursor {
  int left;
  char **next;
  int ended;
};

// 1 when the next argument is the option and was consumed. With value
// non-NULL the option takes a value: "--name value" or "--name=value"; a
// "--name" with nothing after it is consumed with *value = NULL. A "--"
// ends the options (consumed, result 0). Without a value only the exact
// name matches.
int opt_match(OptionCursor *cursor, const char *name, const char **value);

// Options that belong to start-up and the frame loop rather than a setting.
struct GameOptions {
  int nosound;                  // "--nosound"
  const char *record_audio;     // "--record-audio" file, NULL none
  int record_video;             // "--record-video"
  int warp;                     // "--warp"
  double lock_fps;              // "--lock-fps", 0 or less: no lock
  int draw_hud;                 // 0 with "--hidden-hud"
  int draw_paused;              // 0 with "--hidden-pause"
  int glfinish;                 // "--glfinish"
  int depth;                    // "--depth": colour bits of the window, 16
  int zdepth;                   // "--zdepth": depth-buffer bits, 16
  int chase_center_set;         // "--chase-center" gave all three numbers
  float chase_center[3];
};
void options_defaults(GameOptions *options);

// Front-end values the options set.
extern int g_flat_shading;           // "--fugly"
extern int g_rotate_lineup;          // "--rotate-lineup"
extern float g_max_detail_distance;  // "--max-detail-distance", read by nothing

enum {
  OPTIONS_RUN = 0,        // go on starting
  OPTIONS_FAIL = 1,       // *error holds the line for standard error; exit 1
  OPTIONS_OPEN_HOME = 2,  // "--open-home": open the home folder, exit 0
};
// Parses every argument left on the cursor. Notes ("--bikes") are appended
// to *notes for standard error; parsing goes on after them.
int options_parse(OptionCursor *cursor, GameOptions *options, std::string *error,
                  std::string *notes);

// Number readers of the options, exposed for tests. Each gives 1 with the
// value, 0 for text that holds no number or NaN, an infinity or a number
// outside the type's range.
int opt_read_int(const char *text, int *out);
int opt_read_float(const char *text, float *out);
// The leading whole number of the text, 0 for none, held to the int range.
int opt_atoi(const char *text);
