// The platform library: window and GL context, input events, clock, log
// and options. Self-contained; it calls nothing of the game.
#pragma once
#include <cstdarg>
#include <cstdint>

// ---- Time, log and options ------------------------------------------------

// Monotonic clock as (seconds, microseconds) since an arbitrary start.
int zapl_time_now(int *sec, int *usec);
// Returns once the interval has passed; a negative interval returns at once.
void zapl_sleep(int sec, int usec);

// One stamped entry in the platform log; zapl_log(NULL) closes the file.
void zapl_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void zapl_vlog(const char *format, va_list args);
// Logs "Error: %s\n" and keeps a copy of the text as the last error.
void zapl_error(const char *text);
const char *zapl_last_error(void);

// Options from ZAPL_OPTIONS: items "[name:value]", the first of a name counts.
int zapl_option_bool(const char *name, int def);
int zapl_option_int(const char *name, int def);

// Pure helpers of the above, exposed for tests.
// Writes "[h:mm:ss.hh] " for the given time; returns its length.
int zapl_log_format_stamp(char *out, int size, int sec, int usec);
// Picks the log file and mode from ZAPL_LOGFILE, ZAPL_LOGFILE_FLAGS (either
// may be NULL) and the first message. Returns 1 when the first message was
// the naming message. *name is empty when there is no file to open (also
// when the name would not fit).
struct ZaplLogChoice { char name[4096]; char mode[16]; };
int zapl_log_choose_file(const char *env_file, const char *env_flags,
                         const char *first_message, ZaplLogChoice *out);
// Option lookups over a given text instead of ZAPL_OPTIONS.
int zapl_option_bool_in(const char *text, const char *name, int def);
int zapl_option_int_in(const char *text, const char *name, int def);

// Test hooks: forget the once-per-process log and option state.
void zapl_log_reset_for_test(void);
void zapl_options_set_for_test(const char *text);

// ---- Display, window and OpenGL context ----------------------------------

struct ZaplDisplay;  // the window with its GL context and input; opaque

// Creation flags: bits 0-7 the colour depth in bits.
constexpr int ZAPL_NO_GL = 0x100;
constexpr int ZAPL_FULLSCREEN = 0x200;

// The frame that zapl_gl_begin_frame hands out, valid until zapl_gl_swap.
struct ZaplFrame {
  void *pixels;  // NULL for an OpenGL display
  int width, height;  // drawable size in pixels at begin-frame
  int pitch;          // 0 for an OpenGL display
};

struct ZaplVideoMode {
  int width, height, bits_per_pixel;
};

// Opens the window with a current, double-buffered, compatibility-profile GL
// context. Width or height 0 opens at the desktop size. NULL on failure.
ZaplDisplay *zapl_gl_open(const char *title, int width, int height, int flags,
                          int alpha_bits, int depth_bits, int stencil_bits,
                          int accum_bits);
// Deletes the context and closes the window; NULL is ignored.
void zapl_gl_close(ZaplDisplay *display);
// NULL while the window is minimised, hidden or switching modes: skip the
// frame. Otherwise draw, then call zapl_gl_swap.
ZaplFrame *zapl_gl_begin_frame(ZaplDisplay *display);
// Presents a begun frame; 0 when no frame was begun or there is no context.
int zapl_gl_swap(ZaplDisplay *display);
// The display modes, biggest first as the system lists them, ending with an
// all-zero entry; built once and cached.
const ZaplVideoMode *zapl_video_modes(void);
// Asks for fullscreen (flags with ZAPL_FULLSCREEN) or a window of that client
// size; the switch happens at the next message pump. Returns 1.
int zapl_set_video_mode(ZaplDisplay *display, int width, int height, int flags);

// Pure helpers of the above, exposed for tests.
// Fullscreen size for a request of w x h among modes (zero-terminated, may be
// NULL): the fitting mode with the least excess, the first on ties; the
// desktop size when none fits or w or h is 0. Returns 1 when a mode switch is
// needed, 0 when the desktop mode can stay.
int zapl_choose_fullscreen_mode(const ZaplVideoMode *modes, int w, int h,
                                int desktop_w, int desktop_h, int have_desktop,
                                int *out_w, int *out_h);
// Appends mode to list (count entries) unless an entry of the same size and
// depth is there; returns the new count.
int zapl_mode_list_add(ZaplVideoMode *list, int count, ZaplVideoMode mode);
// Whether a bit depth may be listed: 8, 15, 16, 24 or 32.
int zapl_mode_depth_ok(int bits);
// Whether a message box may be shown rather than printed: only with a
// display, an interactive terminal, and neither QV_NO_MESSAGE_BOX=1 nor CI.
int zapl_message_box_allowed(int have_display, int stdin_tty, const char *no_box_env,
                             const char *ci_env);

// ---- Input events ---------------------------------------------------------

// Codes: 0..255 typed characters, 0x1000 + set-1 scan code keys (extended
// + 0x100), 0x2000..0x2002 mouse buttons left, middle, right, 0xDEAD close.
constexpr uint32_t ZAPL_EVENT_KEY = 0x1000;
constexpr uint32_t ZAPL_EVENT_MOUSE = 0x2000;
constexpr uint32_t ZAPL_EVENT_CLOSE = 0xDEAD;

// The oldest event; 1 when one was returned, 0 when none is queued.
int zapl_next_event(ZaplDisplay *display, uint32_t *code, int *pressed);
// The oldest event only if it happened no later than (sec, usec).
int zapl_next_event_until(ZaplDisplay *display, uint32_t *code, int *pressed, int sec,
                          int usec);
// As zapl_next_event, also giving the event's time.
int zapl_next_event_timed(ZaplDisplay *display, uint32_t *code, int *pressed, int *sec,
                          int *usec);
// Queue an event with the given time, or with the current time.
void zapl_display_push_event(ZaplDisplay *display, uint32_t code, int pressed, int sec,
                             int usec);
void zapl_display_push_event_now(ZaplDisplay *display, uint32_t code, int pressed);
// Turns pending window messages into events and state changes.
void zapl_pump_messages(ZaplDisplay *display);
// Formats the text (at most 1023 characters) and shows it. Never blocks
// where nobody could answer: without an interactive display the title and
// text go to standard error and the log.
void zapl_message_box(const char *title, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
