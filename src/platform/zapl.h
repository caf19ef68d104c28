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

// A file past the size limit (ulimit -f) or a closed pipe ends a write as a
// short write, which the writers handle, instead of killing the program.
// Called first thing at start-up.
void zapl_ignore_write_signals(void);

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
// The address of a GL function by name for the current context's driver;
// NULL when the driver does not offer it or video has not started.
void *zapl_gl_proc_address(const char *name);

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
// Sleeps like zapl_sleep while pumping the display's messages at least
// every millisecond, so input that arrives during the wait keeps its own
// time stamp. A NULL display just sleeps.
void zapl_sleep_pumping(ZaplDisplay *display, int sec, int usec);
// Formats the text (at most 1023 characters) and shows it. Never blocks
// where nobody could answer: without an interactive display the title and
// text go to standard error and the log.
void zapl_message_box(const char *title, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// ---- Audio ----------------------------------------------------------------

// A sound: unsigned 8-bit mono PCM (128 is silence) with its rate, volume,
// pan and loop flag; opaque. It holds its own copy of the data, shared with
// its clones. Sounds are freed by the game before audio closes.
struct ZaplSound;

// Opens the first driver that works: "dsnd" (16-bit device, each sound
// mixed at its own rate with volume and pan in decibels), then "waveout"
// (the software mixer: options "sound-rate", "sound-channels",
// "sound-mixahead"); each option switches its driver. Returns the audio
// handle, or 0 when audio is already open or no device opens.
int zapl_audio_open(ZaplDisplay *display);
// Opens the mixer without a device: zapl_audio_render gives one block of
// `frames` stereo frames at `rate` Hz per call. 0 when audio is already open.
int zapl_audio_open_readback(ZaplDisplay *display, int rate, int frames);
// Closes the driver that the handle opened.
void zapl_audio_close(int audio);
// Once per frame after the sounds are updated; 1 while audio is open.
int zapl_audio_update(int audio);
// The readback driver's next block of frames x 2 bytes (left, right per
// frame, unsigned 8-bit); NULL with the device driver. Valid until the next call.
const uint8_t *zapl_audio_render(int audio);

// Rate 0 plays the data at the driver's own rate; otherwise the data is
// taken as recorded at `rate` Hz. NULL data makes the sound silent.
ZaplSound *zapl_sound_new(int audio, int length, const uint8_t *data, int rate);
ZaplSound *zapl_sound_clone(ZaplSound *sound);
// Stops and releases the sound; NULL is ignored.
void zapl_sound_free(ZaplSound *sound);
// Starts from the beginning at the next mixed block; 1 on success.
int zapl_sound_play(ZaplSound *sound);
int zapl_sound_stop(ZaplSound *sound);
// Playback rate in Hz, above 0; takes effect from the next mixed block.
int zapl_sound_set_rate(ZaplSound *sound, int rate);
// Volume 0..0x7fff and pan -0x7fff (left) .. 0x7fff (right), clamped.
int zapl_sound_set_volume(ZaplSound *sound, int volume);
int zapl_sound_set_pan(ZaplSound *sound, int pan);
int zapl_sound_set_loop(ZaplSound *sound, int flag);
// Byte offset of playback in the sound's data; 0 until it has started.
int zapl_sound_get_position(ZaplSound *sound);
// Writes the last min(length, sound length) bytes of data into the sound as
// a ring from (offset + the bytes skipped), wrapping at its end.
int zapl_sound_write(ZaplSound *sound, int length, const uint8_t *data, int offset);

// ---- Key names, aliases and input devices ---------------------------------

// Device buttons have codes d + b: d is a 15-bit hash of the device's name
// shifted left by 16, unique among the display's devices.
struct ZaplAxis;  // an open axis of an input device

// Code of a key, mouse button, "Close" or device button ("Pad.key[3]",
// "Pad button 3") by name or alias; 1 on success. Naming a device button
// starts its button events.
int zapl_key_lookup(ZaplDisplay *display, uint32_t *code, const char *name);
// Interned display name of a code, NULL when it names nothing.
const char *zapl_key_name(ZaplDisplay *display, uint32_t code);
// Adds name -> target (one level, first one stays); 0 when refused.
int zapl_alias(const char *name, const char *target);
// The target of the name's alias, or the name itself.
const char *zapl_alias_resolve(const char *name);
// The one stored copy of a text, valid for the run; NULL without memory.
const char *zapl_intern(const char *text);
// Keyboard and special names only; 1 on success.
int zapl_keyname_to_code(uint32_t *code, const char *name);
// 0 when equal ignoring case, with whitespace and '_' as one kind of blank.
int zapl_name_equal_loose(const char *a, const char *b);
// Builds the key names at first use; once more when video has started since,
// for the layout's names of character keys (display open calls it).
void zapl_keynames_build(void);

// Axis values: joystick axes -0x7fff..0x7fff; relative axes the movement
// since the previous read; cursor axes the mouse position in window pixels.
constexpr int ZAPL_AXIS_MAX = 0x7fff;
// Opens "dev.axis[n]" or "dev axis n" (or an alias of one); NULL when none.
ZaplAxis *zapl_axis_open(ZaplDisplay *display, const char *name);
void zapl_axis_close(ZaplAxis *axis);
int zapl_axis_read(ZaplAxis *axis);
// NULL-terminated names "dev axis n" of the absolute axes, in set-up order.
const char *const *zapl_axis_names(ZaplDisplay *display);
