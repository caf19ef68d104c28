// What only the platform library's own files share: the display record, the
// event ring and the SDL glue. The rest of the game sees ZaplDisplay opaque.
#pragma once
#include "platform/zapl.h"

#include <SDL.h>

#include <mutex>
#include <string>
#include <thread>

// ---- Event ring -----------------------------------------------------------

constexpr int ZAPL_EVQ_SIZE = 256;
constexpr uint32_t ZAPL_EVQ_RELEASE = 0x80000000u;  // bit 31 marks a release

struct ZaplEventQueue {
  int head;   // slot of the oldest event
  int count;  // queued events, 0..256
  uint32_t code[ZAPL_EVQ_SIZE];
  int32_t sec[ZAPL_EVQ_SIZE];
  int32_t usec[ZAPL_EVQ_SIZE];
};

// Ring operations without locking; the callers hold event_mutex.
void zapl_evq_push(ZaplEventQueue *q, uint32_t code, int pressed, int sec, int usec);
int zapl_evq_pop_timed(ZaplEventQueue *q, uint32_t *code, int *pressed, int *sec, int *usec);
int zapl_evq_pop_due(ZaplEventQueue *q, uint32_t *code, int *pressed, int sec, int usec);

// ---- Display record -------------------------------------------------------

constexpr uint8_t ZAPL_DISPLAY_GL = 0x02;
constexpr uint8_t ZAPL_DISPLAY_THREAD = 0x04;
constexpr uint8_t ZAPL_DISPLAY_FULLSCREEN = 0x08;

struct ZaplGlContext {
  SDL_GLContext context;
  int colour_bits;  // requested, 32 asked for as 24
  int alpha_bits, depth_bits, stencil_bits, accum_bits;
};

struct ZaplInputDevice;

// A presentation change asked for by zapl_set_video_mode, done at the next pump.
struct ZaplModeRequest {
  int pending;  // 0 none, 1 fullscreen, 2 windowed
  int width, height;
};

struct ZaplDisplay {
  SDL_Window *window = nullptr;
  uint32_t window_id = 0;
  ZaplFrame frame{};
  int width = 0, height = 0;  // client size, kept current by size events
  int colour_bits = 0;
  int mode_width = 0, mode_height = 0;  // fullscreen mode in use
  const char *title = nullptr;          // points at title_text
  std::thread::id creator_thread;
  std::recursive_mutex frame_mutex;     // held from begin-frame to swap
  int frame_open = 0;                   // a begun frame awaits its swap
  ZaplInputDevice *devices = nullptr;
  char **axis_names = nullptr;
  std::recursive_mutex event_mutex;     // guards events
  ZaplEventQueue events{};
  int close_flag = 0;
  int suspended = 0;
  int text_input = 0;  // SDL text input started for this window
  uint8_t flags = 0;
  ZaplGlContext *gl = nullptr;
  ZaplModeRequest mode_request{};
  std::string title_text;
};

// Internal display functions.
ZaplDisplay *zapl_display_create(const char *title, int width, int height, int flags);
void zapl_display_close(ZaplDisplay *display);
// Handles one SDL window event for the display (size, visibility, focus).
void zapl_display_window_event(ZaplDisplay *display, const SDL_WindowEvent *event);
// Carries out a pending zapl_set_video_mode request.
void zapl_display_apply_mode(ZaplDisplay *display);

// ---- Event translation ----------------------------------------------------

// Queue events from one SDL event: a key's event, then the control character
// it types; a mouse button; the close request; or the characters of a text
// event (up to its 32 bytes).
constexpr int ZAPL_TRANSLATE_MAX = 32;
struct ZaplTranslated {
  int count;
  uint32_t code[ZAPL_TRANSLATE_MAX];
  int pressed[ZAPL_TRANSLATE_MAX];
};
int zapl_translate_sdl_event(const SDL_Event *event, ZaplTranslated *out);

// Decodes the UTF-8 text of one SDL_TEXTINPUT event into code points 0..255
// (others are skipped); returns how many were written to out.
int zapl_decode_text_input(const char *text, uint32_t *out, int max);

// Set-1 scan code (extended keys + 0x100) of an SDL scancode, 0 when none.
int zapl_scancode_to_set1(int sdl_scancode);
// The SDL scancode of a set-1 code (for key names), SDL_SCANCODE_UNKNOWN if none.
int zapl_set1_to_scancode(int set1);

// Signals SIGTERM and SIGINT ask the program to end; the pump turns the
// request into one 0xDEAD event.
void zapl_install_signal_handlers(void);
int zapl_take_quit_request(void);

// Starts SDL video once per process (with our own signal handling).
int zapl_sdl_video_init(void);
