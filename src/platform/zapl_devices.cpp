// Input devices of a display: the device list with its codes and names, the
// axis handles the game reads, and the always-present cursor device.
#include "platform/zapl_local.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- Pure helpers ---------------------------------------------------------

uint32_t zapl_device_name_hash(const char *name)
{
  // Bytes count signed; unsigned sums keep the mod 0x8000 exact for
  // negative totals, so a code never reaches bit 31 (the release bit).
  uint32_t even = 0, odd = 0;
  for (size_t i = 0; name[i]; i++) {
    uint32_t b = (uint32_t)(int32_t)(signed char)name[i];
    if (i & 1)
      odd += b;
    else
      even += b;
  }
  // Bytes at odd positions weigh 256: "ab" gives 97 + 256 * 98 = 25185, and "cursor" gives 324 +
  // 256 * 346 = 88900, masked to 23364 (0x5b44).
  return (even + 256u * odd) & 0x7fff;
}

uint32_t zapl_device_code_search(const char *name, int (*taken)(uint32_t code, void *ctx),
                                 void *ctx)
{
  uint32_t hash = zapl_device_name_hash(name);
  // Probes upward from the name's hash. There are only 32768 hashes, so this many tries covers
  // each at least once before giving up.
  for (int tries = 0; tries < 65535; tries++) {
    uint32_t code = hash << 16;
    // Code 0 is never handed out, which leaves it free to mean that no code was found.
    if (code && !taken(code, ctx))
      return code;
    hash = (hash + 1) & 0x7fff;
  }
  return 0;
}

std::string zapl_device_name_strip(const char *raw)
{
  std::string s;
  // Blanks and dots go because zapl_parse_device_ref ends a device name at a dot in one form and
  // at a blank in the other.
  for (const char *p = raw ? raw : ""; *p; p++)
    if (!isspace((unsigned char)*p) && *p != '.')
      s += *p;
  if (s.size() > (size_t)ZAPL_DEVICE_NAME_BASE_MAX) {
    size_t cut = ZAPL_DEVICE_NAME_BASE_MAX;
    // s[cut] is the first byte to be dropped. While it is a continuation byte the cut would split
    // a character, so it moves back to that character's lead byte.
    while (cut > 0 && ((unsigned char)s[cut] & 0xc0) == 0x80)
      cut--;  // not inside a UTF-8 sequence
    s.resize(cut);
  }
  if (s.empty())
    s = "Joystick";
  return s;
}

std::string zapl_device_name_unique(ZaplDisplay *display, const std::string &base)
{
  std::string name = base;
  // A second "Pad" becomes "Pad#2", a third "Pad#3". Each device has to be in the list before the
  // next name is made, or both get the same one.
  for (int n = 2; zapl_device_find(display, name.c_str()); n++)
    name = base + "#" + std::to_string(n);
  return name;
}

// With 40 found and a limit of 32 this returns 32 and sets first_ignored to 32, the index of the
// first one left out; -1 means all fit.
int zapl_device_clip_count(int count, int limit, int *first_ignored)
{
  *first_ignored = count > limit ? limit : -1;
  return count > limit ? limit : count;
}

int64_t zapl_device_event_ms(uint32_t stamp, uint32_t ticks_now, int64_t now_ms,
                             int *time_adjust)
{
  // SDL stamps events with its own millisecond counter: the event's age
  // carries over to our clock, wrapping included.
  int64_t raw = now_ms - (int32_t)(ticks_now - stamp);
  int64_t t = raw - *time_adjust;
  // A time is never later than now. With now 1000, no adjustment yet and a stamp 5 ms ahead, raw
  // is 1005: the adjustment becomes 5 and 1000 is returned. Later events are then moved back by
  // the same 5 ms, so the adjustment only grows here.
  if (t > now_ms) {
    *time_adjust = (int)(raw - now_ms);
    t = now_ms;
  }
  return t;
}

int zapl_axis_normalise(int sdl_value)
{
  if (sdl_value < -ZAPL_AXIS_MAX)
    return -ZAPL_AXIS_MAX;
  return sdl_value > ZAPL_AXIS_MAX ? ZAPL_AXIS_MAX : sdl_value;
}

void zapl_axis_accumulate(int *value, int delta)
{
  // Summed in 64 bits so that a long run of movement sticks at the int limits instead of
  // overflowing.
  int64_t sum = (int64_t)*value + delta;
  *value = sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : (int)sum;
}

int zapl_axis_take(int *value, int relative)
{
  int v = *value;
  // A relative axis holds the movement since the last read, so reading uses it up; an absolute one
  // keeps its position.
  if (relative)
    *value = 0;
  return v;
}

// Strict decimal int: sign and digits only, in range.
static int parse_int_text(const char *text, int *out)
{
  if (!text[0])
    return 0;
  // strtol sets errno on overflow but does not clear it on success, so an old error would reject a
  // good number.
  errno = 0;
  char *end;
  long v = strtol(text, &end, 10);
  // The scan set also lets through text such as "1-2" or a lone "-"; strtol stops early on these
  // and *end is then not the terminator.
  if (*end || errno || v < INT_MIN || v > INT_MAX)
    return 0;
  *out = (int)v;
  return 1;
}

int zapl_parse_device_ref(const char *name, const char *member, const char *word,
                          char dev[ZAPL_DEVICE_NAME_MAX + 1], int *number)
{
  static_assert(ZAPL_DEVICE_NAME_MAX == 63, "the formats below read 63 characters");
  if (!name)
    return 0;
  char format[64], digits[16];
  // Reads the form "cursor.axis[1]". The doubled percent signs survive snprintf as single ones,
  // and member becomes part of the scan format, so it must hold no percent sign.
  snprintf(format, sizeof format, "%%63[^.].%s[ %%15[-+0-9]", member);
  if (sscanf(name, format, dev, digits) == 2 && parse_int_text(digits, number))
    return 1;
  // Otherwise tries the form "cursor axis 1". A failed scan may leave text in dev, so dev counts
  // only when 1 is returned.
  snprintf(format, sizeof format, "%%63s %s %%15[-+0-9]", word);
  return sscanf(name, format, dev, digits) == 2 && parse_int_text(digits, number);
}

// ---- Device list ----------------------------------------------------------

void zapl_device_add(ZaplDisplay *display, ZaplInputDevice *device)
{
  // New devices go to the front, so searches and polls meet the latest one first. The list owns
  // the record until zapl_devices_close_all destroys it.
  device->next = display->devices;
  display->devices = device;
}

ZaplInputDevice *zapl_device_find(ZaplDisplay *display, const char *name)
{
  for (ZaplInputDevice *d = display->devices; d; d = d->next)
    if (strcmp(d->name, name) == 0)
      return d;
  return nullptr;
}

ZaplInputDevice *zapl_device_find_code(ZaplDisplay *display, uint32_t code)
{
  for (ZaplInputDevice *d = display->devices; d; d = d->next)
    if (d->code == code)
      return d;
  return nullptr;
}

static int code_taken(uint32_t code, void *ctx)
{
  return zapl_device_find_code((ZaplDisplay *)ctx, code) != nullptr;
}

// The code comes from the name, so a device keeps it from run to run unless a collision moves it
// on. Returns 0 when no code is free.
uint32_t zapl_device_make_code(ZaplDisplay *display, const char *name)
{
  return zapl_device_code_search(name, code_taken, display);
}

void zapl_devices_poll(ZaplInputDevice *first)
{
  // Starts at the given device, not at the display's head. Any device with keys enabled must have
  // op_poll set, while op_take_event below may be null.
  for (ZaplInputDevice *d = first; d; d = d->next)
    if (d->keys_enabled)
      d->op_poll(d);
}

void zapl_devices_take_event(ZaplDisplay *display, const SDL_Event *event)
{
  for (ZaplInputDevice *d = display->devices; d; d = d->next)
    if (d->op_take_event)
      d->op_take_event(d, event);
}

void zapl_devices_close_all(ZaplDisplay *display)
{
  ZaplInputDevice *d = display->devices;
  // The list is emptied first, so a lookup made during the teardown finds no half-destroyed
  // device.
  display->devices = nullptr;
  while (d) {
    // Read before op_destroy, which may free the record, as cursor_destroy does.
    ZaplInputDevice *next = d->next;
    if (d->open_axis_count > 0) {
      d->open_axis_count = 0;
      d->op_close_axes(d);
    }
    d->op_destroy(d);
    d = next;
  }
  display->axis_names.clear();
  display->axis_name_list.clear();
  if (display->joystick_started) {
    display->joystick_started = 0;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
}

void zapl_axis_name_add(ZaplDisplay *display, const char *name)
{
  const char *stored = zapl_intern(name);
  if (!stored)
    return;
  // Compares pointers, not text: this relies on zapl_intern giving equal names the same pointer.
  for (const char *n : display->axis_name_list)
    if (n == stored)
      return;
  display->axis_name_list.push_back(stored);
}

void zapl_display_open_devices(ZaplDisplay *display)
{
  display->axis_name_list.clear();
  zapl_dinput_roll_call(display);
  zapl_cursor_device_add(display);
  display->axis_names = display->axis_name_list;
  // The null ends the array for callers of zapl_axis_names, who get no count.
  display->axis_names.push_back(nullptr);
  display->axis_name_list.clear();
  zapl_alias("cursor-left", "Mouse Left");
  zapl_alias("cursor-middle", "Mouse Middle");
  zapl_alias("cursor-right", "Mouse Right");
}

// ---- Axis handles ---------------------------------------------------------

ZaplAxis *zapl_axis_open(ZaplDisplay *display, const char *name)
{
  // "cursor-x" resolves to "cursor.axis[0]", which then parses into device "cursor" and index 0.
  name = zapl_alias_resolve(name);
  if (!display || !name)
    return nullptr;
  char dev_name[ZAPL_DEVICE_NAME_MAX + 1];
  int index;
  if (!zapl_parse_device_ref(name, "axis", "axis", dev_name, &index) || index < 0)
    return nullptr;
  ZaplInputDevice *dev = zapl_device_find(display, dev_name);
  if (!dev || index >= dev->axis_count)
    return nullptr;
  ZaplAxis *axis = new (std::nothrow) ZaplAxis{dev, index};
  if (!axis)
    return nullptr;
  // Only the first handle on a device opens its axes. The count goes up after that succeeds, so a
  // refusal leaves nothing to undo but the handle.
  if (dev->open_axis_count <= 0 && !dev->op_open_axes(dev)) {
    delete axis;
    return nullptr;
  }
  dev->open_axis_count++;
  return axis;
}

void zapl_axis_close(ZaplAxis *axis)
{
  if (!axis)
    return;
  ZaplInputDevice *dev = axis->device;
  // The last handle closes the device's axes. The handle points straight at its device, so it must
  // be closed before the device is destroyed.
  if (--dev->open_axis_count <= 0) {
    dev->open_axis_count = 0;
    dev->op_close_axes(dev);
  }
  delete axis;
}

int zapl_axis_read(ZaplAxis *axis)
{
  if (!axis)
    return 0;
  return axis->device->op_read_axis(axis->device, axis->index);
}

const char *const *zapl_axis_names(ZaplDisplay *display)
{
  static const char *const none[] = {nullptr};
  if (!display)
    return nullptr;
  // The array belongs to the display and lasts until its devices are opened again or closed.
  return display->axis_names.empty() ? none : display->axis_names.data();
}

// ---- Cursor device --------------------------------------------------------

// The mouse in window pixels, also outside the window and without focus.
static void cursor_position(ZaplDisplay *d, int *x, int *y)
{
  *x = *y = 0;
  if (!d->window)
    return;
  int mx, my;
  // With the mouse over the window SDL already gives window coordinates. Elsewhere the desktop
  // position is made relative: a pointer at x 90 and a window at x 100 give -10.
  if (SDL_GetMouseFocus() == d->window) {
    SDL_GetMouseState(&mx, &my);
  } else {
    int wx, wy;
    SDL_GetGlobalMouseState(&mx, &my);
    SDL_GetWindowPosition(d->window, &wx, &wy);
    mx -= wx;
    my -= wy;
  }
  // SDL counts in window points; a high-DPI drawable has more pixels.
  int ww, wh, pw, ph;
  SDL_GetWindowSize(d->window, &ww, &wh);
  SDL_GetWindowSizeInPixels(d->window, &pw, &ph);
  // In a window 800 points and 1600 pixels wide, x 400 becomes 800. The size checks keep the
  // divisions from dividing by zero.
  if (ww > 0 && wh > 0 && pw > 0 && ph > 0 && (ww != pw || wh != ph)) {
    mx = (int)((int64_t)mx * pw / ww);
    my = (int)((int64_t)my * ph / wh);
  }
  *x = mx;
  *y = my;
}

static int cursor_yes(ZaplInputDevice *)
{
  return 1;
}

static void cursor_nothing(ZaplInputDevice *) {}

static int cursor_read_axis(ZaplInputDevice *dev, int index)
{
  int x, y;
  cursor_position(dev->display, &x, &y);
  // Any index but 0 reads as y; zapl_axis_open admits only 0 and 1, as axis_count is 2.
  return index == 0 ? x : y;
}

static void cursor_destroy(ZaplInputDevice *dev)
{
  delete dev;
}

void zapl_cursor_device_add(ZaplDisplay *display)
{
  ZaplInputDevice *dev = new (std::nothrow) ZaplInputDevice;
  if (!dev) {
    zapl_log("Out of memory\n");
    return;
  }
  dev->display = display;
  dev->name_text = "cursor";
  // Points into name_text, so that string must stay unchanged, and the record unmoved, while the
  // device lives.
  dev->name = dev->name_text.c_str();
  dev->code = zapl_device_make_code(display, dev->name);
  dev->axis_count = 2;
  dev->op_enable_keys = cursor_yes;
  dev->op_open_axes = cursor_yes;
  dev->op_close_axes = cursor_nothing;
  dev->op_read_axis = cursor_read_axis;
  dev->op_poll = cursor_nothing;
  dev->op_destroy = cursor_destroy;
  zapl_device_add(display, dev);
  zapl_alias("cursor-x", "cursor.axis[0]");
  zapl_alias("cursor-y", "cursor.axis[1]");
}
