// Joysticks through SDL's joystick API, and the system mouse as a device of
// relative axes: the roll call at display creation, acquisition, polling
// and the buffered button changes with their time stamps.
#include "platform/zapl_local.h"

#include <cstdio>
#include <new>

// ---- Shared by joysticks and the mouse ------------------------------------

static void records_clear(ZaplInputDevice *dev)
{
  // Old slots keep their contents; a count of zero is enough to make them unreachable.
  dev->record_head = dev->record_count = 0;
  dev->records_lost = 0;
}

// Buffers one button change; a full buffer loses it and asks for a resync.
static void record_button(ZaplInputDevice *dev, int button, int value, uint32_t stamp)
{
  // Changes are kept only between sdl_acquire and sdl_close_axes. The range test also turns away
  // the -1 that mouse_button_index gives for a button it doesn't know, and it keeps sdl_poll from
  // indexing button_states past its end.
  if (!dev->acquired || button < 0 || button >= dev->button_count ||
      button >= ZAPL_DEVICE_BUTTON_EVENTS)
    return;
  // When full, the newest change is dropped and the older ones stay, so the order of what is
  // buffered holds. records_lost makes sdl_poll compare the real state after draining.
  if (dev->record_count >= ZAPL_DEVICE_BUFFER) {
    dev->records_lost = 1;
    return;
  }
  // The write position follows from head and count. If the buffer held 8 records, head 6 and count
  // 3 would give slot (6 + 3) % 8 = 1.
  int slot = (dev->record_head + dev->record_count) % ZAPL_DEVICE_BUFFER;
  dev->records[slot] = ZaplButtonRecord{stamp, (uint16_t)button, (uint8_t)(value != 0)};
  dev->record_count++;
}

// The order is left, right, middle, then the two side buttons, and must match mouse_button_index,
// or a state read would report another button than the events do. An index outside 0..4 gives an
// empty mask, which reads as released.
static int mouse_button_mask(int button)
{
  static const Uint32 masks[] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK,
                                 SDL_BUTTON_X1MASK, SDL_BUTTON_X2MASK};
  return button >= 0 && button < 5 ? (int)masks[button] : 0;
}

// A null joystick marks the mouse, the one device here set up without an SDL joystick handle.
static int read_button(ZaplInputDevice *dev, int button)
{
  if (dev->joystick)
    return SDL_JoystickGetButton(dev->joystick, button) != 0;
  return (SDL_GetMouseState(nullptr, nullptr) & (Uint32)mouse_button_mask(button)) != 0;
}

// State read: every button that differs from the last known state becomes
// an event stamped now.
static void read_state(ZaplInputDevice *dev)
{
  int n = dev->button_count < ZAPL_DEVICE_BUTTON_EVENTS ? dev->button_count
                                                        : ZAPL_DEVICE_BUTTON_EVENTS;
  for (int b = 0; b < n; b++) {
    uint8_t v = (uint8_t)read_button(dev, b);
    if (v == dev->button_states[(size_t)b])
      continue;
    // The new state is stored along with the event, so the next read or a buffered record with the
    // same value doesn't report the change twice.
    dev->button_states[(size_t)b] = v;
    zapl_display_push_event_now(dev->display, dev->code + (uint32_t)b, v);
  }
}

// Turns what happened since the last poll into display events: by comparing states for a polled
// device, otherwise by draining the record buffer with the original time stamps.
static void sdl_poll(ZaplInputDevice *dev)
{
  if (dev->di_flags & ZAPL_DEVICE_POLLED) {
    // With joystick events off SDL doesn't refresh the state by itself, so it must be updated
    // before the buttons are read.
    SDL_JoystickUpdate();
    read_state(dev);
    return;
  }
  int sec, usec;
  zapl_time_now(&sec, &usec);
  // Clock time and SDL ticks are read side by side so that a record's tick stamp can be placed on
  // the display's clock. 12 s and 345678 us give 12345 ms; 64 bits keep the product from
  // overflowing.
  int64_t now_ms = (int64_t)sec * 1000 + usec / 1000;
  uint32_t ticks = SDL_GetTicks();
  while (dev->record_count > 0) {
    ZaplButtonRecord r = dev->records[dev->record_head];
    dev->record_head = (dev->record_head + 1) % ZAPL_DEVICE_BUFFER;
    dev->record_count--;
    // A record that repeats the known state makes no event, for instance when read_state has
    // already reported that change.
    if (r.value == dev->button_states[r.button])
      continue;
    dev->button_states[r.button] = r.value;
    int64_t ms = zapl_device_event_ms(r.stamp, ticks, now_ms, &dev->time_adjust);
    if (ms < 0)
      ms = 0;
    // Splits milliseconds back into seconds and microseconds: 12345 becomes 12 and 345000. The
    // clamp above keeps both parts from going negative.
    zapl_display_push_event(dev->display, dev->code + r.button, r.value, (int)(ms / 1000),
                            (int)(ms % 1000) * 1000);
  }
  // Changes that found the buffer full: the state brings them back, late.
  if (dev->records_lost) {
    // This runs after the drain, so the buffered changes go out first and only the remaining
    // difference is stamped now. A press and release that were both lost leave no difference and
    // no event.
    dev->records_lost = 0;
    read_state(dev);
  }
}

// What stands for reacquisition: from now on changes are kept.
static int sdl_acquire(ZaplInputDevice *dev)
{
  // zapl_key_lookup calls this for every device button it resolves, so the buffer is cleared only
  // on the first acquisition; clearing it each time would throw away pending changes. The 1
  // returned is what lookup stores in keys_enabled.
  if (!dev->acquired) {
    records_clear(dev);
    dev->acquired = 1;
  }
  return 1;
}

static void sdl_close_axes(ZaplInputDevice *dev)
{
  if (dev->keys_enabled)
    return;  // its buttons are in use
  dev->acquired = 0;
  records_clear(dev);
}

static int sdl_read_axis(ZaplInputDevice *dev, int index)
{
  // Polling first brings the buttons up to date and, for a polled joystick, the axis positions
  // too. The index isn't checked here and must be below axis_count.
  sdl_poll(dev);
  if (dev->di_flags & ZAPL_DEVICE_RELATIVE)
    return zapl_axis_take(&dev->axis_values[(size_t)index], 1);
  // SDL keeps the current position: an axis never moved since start-up
  // still reads where it rests.
  return zapl_axis_normalise(SDL_JoystickGetAxis(dev->joystick, index));
}

// A device that failed its set-up goes quietly; only a set-up one is killed.
static void sdl_release(ZaplInputDevice *dev)
{
  // The mouse has no handle to close, and neither has a joystick that failed to open.
  if (dev->joystick)
    SDL_JoystickClose(dev->joystick);
  delete dev;
}

static void sdl_destroy(ZaplInputDevice *dev)
{
  zapl_log("Killing %s\n", dev->name);
  if (dev->time_adjust > 0)
    zapl_log("Timestamp adjustment was %d\n", dev->time_adjust);
  sdl_release(dev);
}

// Builds the part joysticks and the mouse share. The caller still has to set op_take_event and any
// flags, then call set_counts, alloc_state and zapl_device_add in that order.
static ZaplInputDevice *sdl_device_new(ZaplDisplay *display, const char *raw_name)
{
  ZaplInputDevice *dev = new (std::nothrow) ZaplInputDevice;
  if (!dev)
    return nullptr;
  dev->display = display;
  dev->name_text = zapl_device_name_unique(display, zapl_device_name_strip(raw_name));
  // name points into name_text, so name_text must not be changed while the device lives.
  dev->name = dev->name_text.c_str();
  dev->code = zapl_device_make_code(display, dev->name);
  dev->op_enable_keys = sdl_acquire;
  dev->op_open_axes = sdl_acquire;
  dev->op_close_axes = sdl_close_axes;
  dev->op_read_axis = sdl_read_axis;
  dev->op_poll = sdl_poll;
  dev->op_destroy = sdl_destroy;
  return dev;
}

// Counts within the limits, with the messages when a device has more.
static void set_counts(ZaplInputDevice *dev, int axes, int buttons)
{
  int first;
  // first comes back negative when nothing was cut off, otherwise as the index of the first axis
  // or button left out.
  dev->axis_count = zapl_device_clip_count(axes, ZAPL_DEVICE_MAX_AXES, &first);
  if (first >= 0) {
    char name[32];
    snprintf(name, sizeof name, "Axis %d", first);
    zapl_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n",
             name);
  }
  dev->button_count = zapl_device_clip_count(buttons, ZAPL_DEVICE_MAX_BUTTONS, &first);
  if (first >= 0) {
    char name[32];
    snprintf(name, sizeof name, "Button %d", first);
    zapl_log("Wow! This thing has a lot of buttons!\n"
             "The first ignored button is called \"%s\"\n",
             name);
  }
  if (dev->axis_count != axes)
    zapl_log("Axis count (%d) doesn't match actual number of axes (%d)\n", axes,
             dev->axis_count);
  if (dev->button_count != buttons)
    zapl_log("Button count (%d) doesn't match actual number of buttons (%d)\n", buttons,
             dev->button_count);
  for (int i = 0; i < dev->axis_count; i++)
    zapl_log("axis %d is %s\n", i,
             (dev->di_flags & ZAPL_DEVICE_RELATIVE) ? "relative" : "absolute");
}

// Sizes the arrays from the clipped counts, so set_counts must have run. Buttons start as
// released, so one already held shows up as a press at the first state read. Only relative devices
// need axis_values, since SDL holds joystick positions.
static int alloc_state(ZaplInputDevice *dev)
{
  try {
    dev->button_states.assign((size_t)dev->button_count, 0);
    if (dev->di_flags & ZAPL_DEVICE_RELATIVE)
      dev->axis_values.assign((size_t)dev->axis_count, 0);
  } catch (const std::bad_alloc &) {
    zapl_log("Out of memory\n");
    return 0;
  }
  return 1;
}

// ---- Joysticks ------------------------------------------------------------

static void joystick_take_event(ZaplInputDevice *dev, const SDL_Event *e)
{
  // SDL's button events carry the instance ID, not the device index used to open the stick, hence
  // the comparison with dev->instance.
  if ((e->type == SDL_JOYBUTTONDOWN || e->type == SDL_JOYBUTTONUP) &&
      e->jbutton.which == dev->instance)
    record_button(dev, e->jbutton.button, e->jbutton.state == SDL_PRESSED,
                  e->jbutton.timestamp);
}

// Sets up joystick `index`; 0 ends the roll call (out of memory).
static int joystick_setup(ZaplDisplay *display, int index, ZaplInputDevice **out)
{
  *out = nullptr;
  const char *raw = SDL_JoystickNameForIndex(index);
  char guid[64];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
  ZaplInputDevice *dev = sdl_device_new(display, raw);
  zapl_log("%s (%s)\n", raw ? raw : "", guid);
  if (!dev) {
    zapl_log("Out of memory\n");
    return 0;
  }
  dev->op_take_event = joystick_take_event;
  dev->joystick = SDL_JoystickOpen(index);
  if (!dev->joystick) {
    zapl_log("Can't create \"%s\"\n", dev->name);
    delete dev;
    return 1;
  }
  dev->instance = SDL_JoystickInstanceID(dev->joystick);
  int axes = SDL_JoystickNumAxes(dev->joystick);
  int buttons = SDL_JoystickNumButtons(dev->joystick);
  if (axes < 0 || buttons < 0) {
    zapl_log("Can't get device caps\n");
    sdl_release(dev);
    return 1;
  }
  // A device with neither axes nor buttons has nothing to bind; returning 1 with a null *out skips
  // it and lets the roll call go on.
  if (axes == 0 && buttons == 0) {
    zapl_log("Ignoring Dunsel device\n");
    sdl_release(dev);
    return 1;
  }
  zapl_log("%d axes, %d keys\n", axes, buttons);
  set_counts(dev, axes, buttons);
  // Button changes come as time-stamped SDL events; without them the
  // device is read by state at every poll.
  if (SDL_JoystickEventState(SDL_ENABLE) < 0) {
    zapl_log("Can't set buffer size\n");
    dev->di_flags |= ZAPL_DEVICE_POLLED;
  }
  if (!alloc_state(dev)) {
    sdl_release(dev);
    return 1;
  }
  for (int i = 0; i < dev->axis_count; i++) {
    char name[256];
    // The name is cut at 200 characters so the axis number still fits in the buffer.
    snprintf(name, sizeof name, "%.200s axis %d", dev->name, i);
    zapl_log("Adding axis \"%s\"\n", name);
    zapl_axis_name_add(display, name);
  }
  // Registered last, so each failure above can simply release the device without taking it off the
  // display.
  zapl_device_add(display, dev);
  *out = dev;
  return 1;
}

// ---- The mouse ------------------------------------------------------------

static int mouse_button_index(int sdl_button)
{
  // SDL numbers the middle button 2 and the right one 3; here right is 1 and middle is 2, the
  // order the Mouse.key aliases rely on.
  switch (sdl_button) {
  case SDL_BUTTON_LEFT: return 0;
  case SDL_BUTTON_RIGHT: return 1;
  case SDL_BUTTON_MIDDLE: return 2;
  case SDL_BUTTON_X1: return 3;
  case SDL_BUTTON_X2: return 4;
  default: return -1;
  }
}

static void mouse_take_event(ZaplInputDevice *dev, const SDL_Event *e)
{
  if (!dev->acquired)
    return;
  switch (e->type) {
  case SDL_MOUSEMOTION:
    zapl_axis_accumulate(&dev->axis_values[0], e->motion.xrel);
    zapl_axis_accumulate(&dev->axis_values[1], e->motion.yrel);
    break;
  case SDL_MOUSEWHEEL: {
    // A flipped wheel reports its sign reversed; negating it makes the same turn count the same
    // way under either setting.
    int y = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
    zapl_axis_accumulate(&dev->axis_values[2], y * ZAPL_MOUSE_WHEEL_STEP);
    break;
  }
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP:
    record_button(dev, mouse_button_index(e->button.button), e->button.state == SDL_PRESSED,
                  e->button.timestamp);
    break;
  default:
    break;
  }
}

ZaplInputDevice *zapl_mouse_device_add(ZaplDisplay *display)
{
  zapl_log("%s (%s)\n", "Mouse", "system mouse");
  ZaplInputDevice *dev = sdl_device_new(display, "Mouse");
  if (!dev) {
    zapl_log("Out of memory\n");
    return nullptr;
  }
  dev->op_take_event = mouse_take_event;
  // Must be set before set_counts, which logs the axis type from it, and before alloc_state, which
  // allocates the accumulators mouse_take_event writes to.
  dev->di_flags |= ZAPL_DEVICE_RELATIVE;
  zapl_log("%d axes, %d keys\n", 3, 5);
  set_counts(dev, 3, 5);  // x, y, wheel; left, right, middle, two side buttons
  if (!alloc_state(dev)) {
    sdl_release(dev);
    return nullptr;
  }
  zapl_device_add(display, dev);
  return dev;
}

// ---- Roll call ------------------------------------------------------------

void zapl_dinput_roll_call(ZaplDisplay *display)
{
  if (!zapl_option_bool("dinput", 1)) {
    zapl_log("DirectInput disabled\n");
    return;
  }
  if (!display->joystick_started) {
    // Without this hint SDL may install its own SIGINT and SIGTERM handlers during start-up, so it
    // has to come before the subsystem is initialised.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
      zapl_log("Can't open direct input library\n");
      zapl_log("SDL: %s\n", SDL_GetError());
      return;
    }
    // Set only on success, so a failed start is tried again at the next roll call.
    display->joystick_started = 1;
  }
  int sticks_only = zapl_option_bool("dinputsticksonly", 1);
  zapl_log("DirectInput roll call...\n");
  if (!sticks_only)
    zapl_mouse_device_add(display);
  // The default joystick aliases name the first two sticks as SDL names them.
  std::string sticks[2] = {"Joystick1", "Joystick2"};
  // Counts the devices kept, not SDL's indices: if device 0 is ignored, devices 1 and 2 become
  // sticks a and b. With fewer than two, the default names stay.
  int found = 0;
  // A negative count on error simply skips the loop.
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n; i++) {
    ZaplInputDevice *dev;
    if (!joystick_setup(display, i, &dev))
      break;
    if (dev && found < 2)
      sticks[found++] = dev->name;
  }
  zapl_log("End of DirectInput roll call\n");

  // Aliases are plain text and are set even when no mouse device was added. zapl_alias refuses a
  // second alias for a name, so one defined earlier stays in force.
  zapl_alias("mouse-x", "Mouse.axis[0]");
  zapl_alias("mouse-y", "Mouse.axis[1]");
  zapl_alias("mouse-left", "Mouse.key[0]");
  zapl_alias("mouse-right", "Mouse.key[1]");
  zapl_alias("mouse-middle", "Mouse.key[2]");
  const char *letters[2] = {"a", "b"};
  for (int s = 0; s < 2; s++) {
    // For a first stick named "Pad", this gives "joystick-a-x" for "Pad.axis[0]" and
    // "joystick-a-1" for "Pad.key[0]".
    const std::string base = std::string("joystick-") + letters[s] + "-";
    zapl_alias((base + "x").c_str(), (sticks[s] + ".axis[0]").c_str());
    zapl_alias((base + "y").c_str(), (sticks[s] + ".axis[1]").c_str());
    zapl_alias((base + "1").c_str(), (sticks[s] + ".key[0]").c_str());
    zapl_alias((base + "2").c_str(), (sticks[s] + ".key[1]").c_str());
  }
}
