// What only the platform library's own files share: the display record, the
// event ring and the SDL glue. The rest of the game sees ZaplDisplay opaque.
#pragma once
#include "platform/zapl.h"

#include <SDL.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  ZaplInputDevice *devices = nullptr;          // newest first
  std::vector<const char *> axis_name_list;    // absolute axis names while devices join
  std::vector<const char *> axis_names;        // the same, NULL-terminated, once joined
  int joystick_started = 0;                    // this display started SDL's joysticks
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

// ---- Key names and input devices ------------------------------------------

// US-layout name of a set-1 scan code from the key table; "" for none.
const char *zapl_set1_key_name(int set1);

constexpr int ZAPL_DEVICE_MAX_AXES = 100;
constexpr int ZAPL_DEVICE_MAX_BUTTONS = 500;
constexpr int ZAPL_DEVICE_BUTTON_EVENTS = 256;  // buttons that have event codes and names
constexpr int ZAPL_DEVICE_BUFFER = 25;          // button changes kept between polls
// Longest device name that "%63[^.]" reads back, and the base that leaves
// room for a "#%d" suffix.
constexpr int ZAPL_DEVICE_NAME_MAX = 63;
constexpr int ZAPL_DEVICE_NAME_BASE_MAX = 57;
constexpr int ZAPL_MOUSE_WHEEL_STEP = 120;  // axis units per wheel notch

constexpr uint8_t ZAPL_DEVICE_POLLED = 0x01;    // state mode: read by state every poll
constexpr uint8_t ZAPL_DEVICE_RELATIVE = 0x02;  // axes count movement since the last read

struct ZaplButtonRecord {
  uint32_t stamp;  // SDL event time, milliseconds of SDL_GetTicks
  uint16_t button;
  uint8_t value;
};

// One input device. The cursor device uses the fields up to op_take_event;
// joysticks and the mouse the rest too.
struct ZaplInputDevice {
  ZaplInputDevice *next = nullptr;
  ZaplDisplay *display = nullptr;
  const char *name = nullptr;  // points at name_text; unique within the display
  uint32_t code = 0;           // event-code base; button b is code + b
  int open_axis_count = 0;
  int keys_enabled = 0;        // polled for button events
  int button_count = 0;
  int axis_count = 0;
  int (*op_enable_keys)(ZaplInputDevice *) = nullptr;
  int (*op_open_axes)(ZaplInputDevice *) = nullptr;
  void (*op_close_axes)(ZaplInputDevice *) = nullptr;
  int (*op_read_axis)(ZaplInputDevice *, int index) = nullptr;
  void (*op_poll)(ZaplInputDevice *) = nullptr;
  void (*op_destroy)(ZaplInputDevice *) = nullptr;
  // SDL events of the pump pass by here; NULL when the device takes none.
  void (*op_take_event)(ZaplInputDevice *, const SDL_Event *) = nullptr;

  SDL_Joystick *joystick = nullptr;  // NULL for the mouse
  SDL_JoystickID instance = -1;
  std::vector<int> axis_values;       // relative axes: movement not yet read
  std::vector<uint8_t> button_states; // last known button states
  ZaplButtonRecord records[ZAPL_DEVICE_BUFFER] = {};
  int record_head = 0, record_count = 0;
  int records_lost = 0;  // the buffer overflowed: resync from the state at the next poll
  int acquired = 0;      // changes are buffered only while acquired
  int time_adjust = 0;   // milliseconds taken off the device's time stamps
  uint8_t di_flags = 0;
  std::string name_text;
};

struct ZaplAxis {
  ZaplInputDevice *device;
  int index;
};

// Device list of a display.
void zapl_device_add(ZaplDisplay *display, ZaplInputDevice *device);
ZaplInputDevice *zapl_device_find(ZaplDisplay *display, const char *name);
ZaplInputDevice *zapl_device_find_code(ZaplDisplay *display, uint32_t code);
uint32_t zapl_device_make_code(ZaplDisplay *display, const char *name);
void zapl_devices_poll(ZaplInputDevice *first);
void zapl_devices_close_all(ZaplDisplay *display);
void zapl_devices_take_event(ZaplDisplay *display, const SDL_Event *event);
void zapl_axis_name_add(ZaplDisplay *display, const char *name);
void zapl_cursor_device_add(ZaplDisplay *display);
// Roll call of the joysticks (and the mouse when "dinputsticksonly" is off).
void zapl_dinput_roll_call(ZaplDisplay *display);
ZaplInputDevice *zapl_mouse_device_add(ZaplDisplay *display);
// Display creation's part: roll call, cursor, axis name array, aliases.
void zapl_display_open_devices(ZaplDisplay *display);

// Pure helpers, exposed for tests.
// 15-bit hash of a name over its bytes taken signed.
uint32_t zapl_device_name_hash(const char *name);
// First code (hash << 16, stepping the hash) that is nonzero and not taken;
// 0 after 65535 candidates.
uint32_t zapl_device_code_search(const char *name, int (*taken)(uint32_t code, void *ctx),
                                 void *ctx);
// The name without blanks and '.', cut to ZAPL_DEVICE_NAME_BASE_MAX bytes at
// a character boundary; "Joystick" when nothing is left.
std::string zapl_device_name_strip(const char *raw);
// base, or base + "#2", "#3", ... until no device of the display has it.
std::string zapl_device_name_unique(ZaplDisplay *display, const std::string &base);
// Objects kept of count under limit; *first_ignored is the first one dropped, or -1.
int zapl_device_clip_count(int count, int limit, int *first_ignored);
// Our clock's millisecond time of an SDL-stamped event, with the rule that
// keeps device time from running ahead of the clock.
int64_t zapl_device_event_ms(uint32_t stamp, uint32_t ticks_now, int64_t now_ms,
                             int *time_adjust);
// SDL axis value -32768..32767 to -0x7fff..0x7fff.
int zapl_axis_normalise(int sdl_value);
// Relative axes add up movement (saturating) and reset when read.
void zapl_axis_accumulate(int *value, int delta);
int zapl_axis_take(int *value, int relative);
// Reads "dev.<member>[n]" or "dev <word> n" (dev at most 63 characters).
int zapl_parse_device_ref(const char *name, const char *member, const char *word,
                          char dev[ZAPL_DEVICE_NAME_MAX + 1], int *number);

// The system names of scan codes 0..511 from the layout's names (layout[scan]
// NULL or "" where it names none) over the key table's: no two keys share a
// name; a key that types a name keeps it and the other gets "0x%x".
void zapl_keynames_choose(const char *const *layout, std::vector<std::string> &out);

// Test hook: forget the aliases and the built key names (interned strings stay).
void zapl_names_reset_for_test(void);
