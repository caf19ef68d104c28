// Program start-up and shutdown in their fixed orders. main runs
// game_startup, the frame loop when it says so, then game_shutdown, which
// takes down exactly what start-up brought up.
#pragma once
#include "frontend/options.h"

struct Stream;
struct ZaplAxis;
struct ZaplDisplay;
struct ZaplFrame;

// How far start-up got; shutdown works back from it.
enum StartupStage {
  STAGE_NONE = 0,      // nothing started (also "--open-home" alone)
  STAGE_FILES,         // file system and log
  STAGE_SETTINGS,      // video modes, texture lists, "@config", options
  STAGE_CATALOGUES,    // tracks, demos, series
  STAGE_WINDOW,        // window open: the full shutdown with captions runs
};

struct StartupState {
  int stage;
  GameOptions options;
  Stream *audio_out;         // "--record-audio" file
  ZaplAxis *cursor_x, *cursor_y;
  int lists_made;            // contact lists and g_cameras
  int world_made;            // ODE initialised (dCloseODE due)
};
extern StartupState g_startup;
// The video_mode index the window opened with (1 "Windowed"); the graphics
// menu compares against it.
extern int g_open_video_mode;

// Test seams for the wait for a drawable window; NULL: the platform's own
// (messages pumped, then zapl_gl_begin_frame; zapl_sleep).
extern ZaplFrame *(*g_startup_begin_frame)(ZaplDisplay *display);
extern void (*g_startup_sleep)(int sec, int usec);

constexpr int STARTUP_DRAWABLE_CHECKS = 162;
constexpr int STARTUP_DRAWABLE_WAIT_US = 62500;

// Runs the start-up sequence. 1 when the frame loop should run; 0 when it
// must not, with *status the exit status so far.
int game_startup(int argc, char **argv, int *status);
// Runs the shutdown sequence from wherever start-up got and returns the
// exit status main returns (status, or 1 when a shutdown step failed it).
int game_shutdown(int status);
// Points race control's and the frame loop's engine-sound hooks at the
// engine sound (sound_hooks.cpp).
void engine_sound_connect_hooks(void);
