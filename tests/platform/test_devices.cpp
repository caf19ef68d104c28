/*
 * Tests the input device layer, from name and code helpers up to real windows. Table tests call
 * the pure helpers directly; lookup, polling and axis counting run over fake devices whose
 * operations record their calls in g_fake. The mouse device gets hand-made SDL events, sticks come
 * from SDL's virtual joysticks through the real roll call, and the last group opens a display
 * window. Options, aliases and key names outlive a single test, so tests that touch them reset
 * them. Log captures and virtual sticks are declared before the display, so that they still exist
 * while its devices close.
 */
#include "platform/platform_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A display without a window whose devices are closed with it.
struct BareDisplay {
  ZaplDisplay d;
  ~BareDisplay() { zapl_devices_close_all(&d); }
};

// ---- A device whose operations only count ---------------------------------

struct FakeCounts {
  int enable_calls = 0, open_calls = 0, close_calls = 0, poll_calls = 0;
  // Values the fake operations hand back. The enable result ends up in the device's keys_enabled,
  // and an open result of 0 stands for a device that refuses to open its axes.
  int enable_result = 1, open_result = 1;
  // Not owned. When set, it must outlive the device, because fake_destroy appends to it.
  std::vector<std::string> *destroyed = nullptr;
};
// Counters live outside the device, keyed by its address, so a test can inspect them without extra
// fields in ZaplInputDevice. Indexing creates a missing entry, so looking up a destroyed device
// would bring back an entry with zero counts.
std::map<ZaplInputDevice *, FakeCounts> g_fake;

int fake_enable(ZaplInputDevice *d)
{
  g_fake[d].enable_calls++;
  return g_fake[d].enable_result;
}
int fake_open(ZaplInputDevice *d)
{
  g_fake[d].open_calls++;
  return g_fake[d].open_result;
}
void fake_close(ZaplInputDevice *d)
{
  g_fake[d].close_calls++;
}
int fake_read(ZaplInputDevice *, int index)
{
  // The index shows through in the result, so a read that reaches the wrong axis is noticed: axis
  // 2 must give 1002.
  return 1000 + index;
}
void fake_poll(ZaplInputDevice *d)
{
  g_fake[d].poll_calls++;
}
void fake_destroy(ZaplInputDevice *d)
{
  // Everything is read before the entry is erased and the device deleted. The suffix tells whether
  // the axes were closed first, which turns the order of two calls into a string a test can
  // compare.
  if (g_fake[d].destroyed)
    g_fake[d].destroyed->push_back(d->name_text + (g_fake[d].close_calls ? " closed" : ""));
  // The entry goes with the device, since a later allocation may reuse the same address.
  g_fake.erase(d);
  delete d;
}

// Builds a heap device with all operations faked and hands it to the display, whose closing frees
// it through op_destroy. The name is taken as given and not made unique, so a test wanting a
// duplicate must pass the numbered name itself.
ZaplInputDevice *add_fake(ZaplDisplay *display, const char *name, int axes, int buttons)
{
  ZaplInputDevice *d = new ZaplInputDevice;
  d->display = display;
  d->name_text = name;
  // Points into name_text, so that string must not change while the device lives.
  d->name = d->name_text.c_str();
  // The code is made before the device joins the list, so it is chosen against the devices already
  // there.
  d->code = zapl_device_make_code(display, d->name);
  d->axis_count = axes;
  d->button_count = buttons;
  d->op_enable_keys = fake_enable;
  d->op_open_axes = fake_open;
  d->op_close_axes = fake_close;
  d->op_read_axis = fake_read;
  d->op_poll = fake_poll;
  d->op_destroy = fake_destroy;
  g_fake[d] = FakeCounts{};
  zapl_device_add(display, d);
  return d;
}

// ---- Pure helpers ---------------------------------------------------------

TEST(DeviceCode, HashTable)
{
  struct Case {
    const char *name;
    uint32_t hash;
  };
  const Case cases[] = {
      {"cursor", 23364},
      {"", 0},
      {"abcd", 18116},
      {"cbad", 18116},               // same sums at even and odd places
      {"\x7f\x7e\x7f\x01\x01", 0x7fff},
      {"\xc3\xa9", 10435},           // bytes above 0x7f count negative
  };
  for (const Case &c : cases)
    EXPECT_EQ(zapl_device_name_hash(c.name), c.hash) << c.name;
  // A long name of high bytes stays in 15 bits: bit 31 of a code is the release bit.
  std::string high(5000, '\xff');
  EXPECT_LT(zapl_device_name_hash(high.c_str()), 0x8000u);
}

int taken_in_set(uint32_t code, void *ctx)
{
  return ((std::set<uint32_t> *)ctx)->count(code) != 0;
}

// Refuses every code and counts the questions, so a search that finds nothing can be shown to end.
int all_taken(uint32_t, void *ctx)
{
  ++*(int *)ctx;
  return 1;
}

// A device code is the 15-bit hash shifted up by 16, leaving the low half for the button number.
// When a code is taken the search moves on to the next hash, so two names with equal hashes depend
// on which was added first.
TEST(DeviceCode, SearchSkipsZeroAndTakenCodesAndWraps)
{
  std::set<uint32_t> taken;
  EXPECT_EQ(zapl_device_code_search("cursor", taken_in_set, &taken), 23364u << 16);
  EXPECT_EQ(zapl_device_code_search("", taken_in_set, &taken), 1u << 16) << "0 is never a code";
  taken.insert(0x7fffu << 16);
  EXPECT_EQ(zapl_device_code_search("\x7f\x7e\x7f\x01\x01", taken_in_set, &taken), 1u << 16)
      << "wraps past 0x7fff and 0";
  // Both 18116 and its successor are taken, so the search has to step twice to reach 18118.
  taken = {18116u << 16, 18117u << 16};
  EXPECT_EQ(zapl_device_code_search("cbad", taken_in_set, &taken), 18118u << 16);
  int calls = 0;
  // A result of 0 means that no code is free, which is why 0 itself must not be handed out as a
  // code.
  EXPECT_EQ(zapl_device_code_search("x", all_taken, &calls), 0u);
  EXPECT_LE(calls, 65535);

  // Through the display: two names of one hash get different codes.
  BareDisplay bd;
  ZaplInputDevice *a = add_fake(&bd.d, "abcd", 0, 1);
  ZaplInputDevice *b = add_fake(&bd.d, "cbad", 0, 1);
  EXPECT_EQ(a->code, 18116u << 16);
  EXPECT_EQ(b->code, 18117u << 16);
}

// Spaces, tabs, newlines and dots are dropped, the rest is cut to at most 57 bytes, and a name
// left empty becomes "Joystick". The last row is 56 letters plus a two-byte character, 58 bytes in
// all; cutting at 57 would split that character, so the result stops at 56.
TEST(DeviceName, StripTable)
{
  struct Case {
    const char *raw;
    std::string name;
  };
  const std::string x70(70, 'x'), x57(57, 'x'), x56(56, 'x'), x56e = x56 + "\xc3\xa9";
  const Case cases[] = {
      {"Logitech Dual Action", "LogitechDualAction"},
      {"Pad. One", "PadOne"},
      {" a\tb\nc. ", "abc"},
      {"", "Joystick"},
      {nullptr, "Joystick"},
      {"...", "Joystick"},
      {x70.c_str(), x57},
      {x56e.c_str(), x56},  // never cut inside a character
  };
  for (const Case &c : cases)
    EXPECT_EQ(zapl_device_name_strip(c.raw), c.name) << (c.raw ? c.raw : "(null)");
}

TEST(DeviceName, DuplicatesAreNumberedFromTwo)
{
  BareDisplay bd;
  add_fake(&bd.d, "Pad", 0, 1);
  EXPECT_EQ(zapl_device_name_unique(&bd.d, "Pad"), "Pad#2");
  add_fake(&bd.d, "Pad#2", 0, 1);
  EXPECT_EQ(zapl_device_name_unique(&bd.d, "Pad"), "Pad#3");
  EXPECT_EQ(zapl_device_name_unique(&bd.d, "Other"), "Other");
  // The longest stripped name with a suffix can still be read back.
  std::string longest = zapl_device_name_strip(std::string(200, 'y').c_str()) + "#99999";
  char dev[64];
  int n;
  EXPECT_EQ(zapl_parse_device_ref((longest + ".key[1]").c_str(), "key", "button", dev, &n), 1);
  EXPECT_EQ(longest, dev);
}

TEST(DeviceLimits, ClipTable)
{
  struct Case {
    int count, limit, kept, first_ignored;
  };
  const Case cases[] = {
      {0, 100, 0, -1}, {100, 100, 100, -1}, {101, 100, 100, 100}, {600, 500, 500, 500},
  };
  for (const Case &c : cases) {
    // Starts at a value no row expects, so the test also proves that -1 is written when nothing is
    // ignored.
    int first = 7;
    EXPECT_EQ(zapl_device_clip_count(c.count, c.limit, &first), c.kept) << c.count;
    EXPECT_EQ(first, c.first_ignored) << c.count;
  }
}

// The time is now minus the event's age, minus the adjustment so far. If that still lies after
// now, the adjustment grows by the excess and the result is now. In the last row 91000 + 10 - 7 =
// 91003, so 3 is added to the 7. Ages come from unsigned tick subtraction, so 0x10 - 0xfffffff0
// gives 32 ms across the wrap.
TEST(DeviceTime, EventTimesNeverRunAheadOfTheClock)
{
  struct Step {
    const char *what;
    uint32_t stamp, ticks;
    int64_t now;
    int64_t want;
    int adjust_after;
  };
  // One device's events in order; the adjustment carries from row to row.
  const Step steps[] = {
      {"stamped now", 5000, 5000, 90000, 90000, 0},
      {"5 ms old", 4995, 5000, 90000, 89995, 0},
      {"across the tick wrap", 0xfffffff0u, 0x10, 90000, 89968, 0},
      {"7 ms ahead", 5007, 5000, 90000, 90000, 7},
      {"later event, adjustment kept", 6000, 6000, 91000, 90993, 7},
      {"3 ms ahead: within the adjustment", 6003, 6000, 91000, 90996, 7},
      {"10 ms ahead: the adjustment grows", 6010, 6000, 91000, 91000, 10},
  };
  // Declared outside the loop on purpose: the rows are one sequence, and reordering them changes
  // the expected results.
  int adjust = 0;
  for (const Step &s : steps) {
    EXPECT_EQ(zapl_device_event_ms(s.stamp, s.ticks, s.now, &adjust), s.want) << s.what;
    EXPECT_EQ(adjust, s.adjust_after) << s.what;
  }
}

TEST(DeviceAxis, NormaliseAccumulateAndTake)
{
  // The range is made symmetric: -32768 has no positive partner in 16 bits, so it is pulled in to
  // -32767 and the other values pass unchanged.
  const std::pair<int, int> norm[] = {
      {-32768, -0x7fff}, {-32767, -0x7fff}, {0, 0}, {1234, 1234}, {32767, 0x7fff}};
  for (auto [in, out] : norm)
    EXPECT_EQ(zapl_axis_normalise(in), out) << in;

  int v = 0;
  zapl_axis_accumulate(&v, 5);
  zapl_axis_accumulate(&v, -12);
  EXPECT_EQ(v, -7);
  // Only 647 below the largest int, so a plain addition of 100000 would overflow, which is
  // undefined for signed integers.
  int big = 2147483000;
  zapl_axis_accumulate(&big, 100000);
  EXPECT_EQ(big, 2147483647) << "saturates";
  int low = -2147483000;
  zapl_axis_accumulate(&low, -100000);
  // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
  EXPECT_EQ(low, -2147483647 - 1);

  int rel = 12;
  // A second argument of 1 marks a relative axis, whose value is cleared as it is taken. With 0
  // the value is absolute and stays for the next read.
  EXPECT_EQ(zapl_axis_take(&rel, 1), 12);
  EXPECT_EQ(zapl_axis_take(&rel, 1), 0) << "read twice without movement";
  int abs_value = 300;
  EXPECT_EQ(zapl_axis_take(&abs_value, 0), 300);
  EXPECT_EQ(zapl_axis_take(&abs_value, 0), 300);
}

// Two spellings are accepted, "device.member[n]" and "device word n", with the device name and
// number returned separately. Parsing does not judge the range, so -1 passes here and has to be
// refused by the lookup. Numbers too large for an int, empty brackets and doubled signs fail.
TEST(DeviceRef, ParseTable)
{
  struct Case {
    const char *name, *member, *word;
    int ok;
    const char *dev;
    int number;
  };
  // 64 letters leave no room for the terminator in the 64-byte name buffer, so the parse must fail
  // instead of cutting the name.
  const std::string long_dot = std::string(64, 'j') + ".key[1]";
  const Case cases[] = {
      {"Joystick1.key[3]", "key", "button", 1, "Joystick1", 3},
      {"Joystick1 button 3", "key", "button", 1, "Joystick1", 3},
      {"Joystick1.key[ 3]", "key", "button", 1, "Joystick1", 3},
      {"Joystick1.key[-1]", "key", "button", 1, "Joystick1", -1},
      {"Joystick1.key[99999999999]", "key", "button", 0, "", 0},
      {"Joystick1.key[]", "key", "button", 0, "", 0},
      {"Joystick1.key[+-3]", "key", "button", 0, "", 0},
      {"Joystick1.axis[3]", "key", "button", 0, "", 0},
      {long_dot.c_str(), "key", "button", 0, "", 0},
      {"Pad#2.axis[1]", "axis", "axis", 1, "Pad#2", 1},
      {"Pad axis 2", "axis", "axis", 1, "Pad", 2},
      {"Pad axis two", "axis", "axis", 0, "", 0},
      {"Pad", "axis", "axis", 0, "", 0},
  };
  for (const Case &c : cases) {
    char dev[64] = "";
    int n = 0;
    EXPECT_EQ(zapl_parse_device_ref(c.name, c.member, c.word, dev, &n), c.ok) << c.name;
    if (c.ok) {
      EXPECT_STREQ(dev, c.dev) << c.name;
      EXPECT_EQ(n, c.number) << c.name;
    }
  }
}

// ---- Lookup, naming and axes over fake devices ----------------------------

TEST(DeviceKeys, KeyAndButtonFormsGiveOneCodeAndNameTheButtonForm)
{
  zapl_names_reset_for_test();
  BareDisplay bd;
  // 300 buttons is more than the 256 that have codes, so the refusal of key[256] below comes from
  // the code limit and not from the device's button count.
  ZaplInputDevice *joy = add_fake(&bd.d, "Joystick1", 2, 300);
  // An unusual value, so that finding 5 in keys_enabled proves it is the operation's own result
  // that is stored.
  g_fake[joy].enable_result = 5;
  uint32_t a = 0, b = 0;
  ASSERT_EQ(zapl_key_lookup(&bd.d, &a, "Joystick1.key[3]"), 1);
  ASSERT_EQ(zapl_key_lookup(&bd.d, &b, "Joystick1 button 3"), 1);
  EXPECT_EQ(a, joy->code + 3);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(zapl_key_name(&bd.d, a), "Joystick1 button 3");
  // Looking up a button starts its polling even with no axis open.
  EXPECT_EQ(joy->keys_enabled, 5);
  EXPECT_EQ(joy->open_axis_count, 0);

  struct Case {
    const char *name;
  };
  // Besides out-of-range numbers and unknown devices, this refuses an axis where a key is wanted,
  // and a device name that differs only in the case of its letters.
  const Case refused[] = {{"Joystick1.key[256]"}, {"Joystick1.key[-1]"}, {"Nobody.key[0]"},
                          {"Joystick1.axis[0]"}, {"joystick1.key[0]"}};
  for (const Case &c : refused)
    EXPECT_EQ(zapl_key_lookup(&bd.d, &a, c.name), 0) << c.name;
  add_fake(&bd.d, "Few", 0, 2);
  EXPECT_EQ(zapl_key_lookup(&bd.d, &a, "Few.key[2]"), 0) << "beyond the device's buttons";
  EXPECT_EQ(zapl_key_lookup(&bd.d, &a, "Few.key[1]"), 1);

  EXPECT_EQ(zapl_key_name(&bd.d, joy->code + 256), nullptr) << "buttons past 255 have no code";
  // A guard for the next check: if some device did own this base, a null name would no longer be
  // the right answer.
  ASSERT_EQ(zapl_device_find_code(&bd.d, 0x12340000u), nullptr);
  EXPECT_EQ(zapl_key_name(&bd.d, 0x12340000u + 1), nullptr) << "no device has that base";
  zapl_alias("fire", "Joystick1 button 7");
  EXPECT_EQ(zapl_key_lookup(&bd.d, &a, "fire"), 1);
  EXPECT_EQ(a, joy->code + 7);
  zapl_names_reset_for_test();
}

// A successful key lookup is what enables a device for polling. Quiet has a button too, but nobody
// looked it up, so its poll count must stay 0.
TEST(DeviceKeys, PollingReachesOnlyDevicesWithKeys)
{
  BareDisplay bd;
  ZaplInputDevice *quiet = add_fake(&bd.d, "Quiet", 1, 1);
  ZaplInputDevice *keyed = add_fake(&bd.d, "Keyed", 1, 1);
  uint32_t code;
  ASSERT_EQ(zapl_key_lookup(&bd.d, &code, "Keyed.key[0]"), 1);
  zapl_devices_poll(bd.d.devices);
  EXPECT_EQ(g_fake[quiet].poll_calls, 0);
  EXPECT_EQ(g_fake[keyed].poll_calls, 1);
  // The event pull polls when nothing is queued.
  int pressed;
  EXPECT_EQ(zapl_next_event(&bd.d, &code, &pressed), 0);
  EXPECT_EQ(g_fake[keyed].poll_calls, 2);
}

// Axes are counted per device: the first open calls the device's open operation, further ones only
// raise the count, and the close operation runs when the count falls back to 0. Here two opens and
// two closes give one call of each operation.
TEST(DeviceAxes, OpenCountsCloseAndRead)
{
  zapl_names_reset_for_test();
  BareDisplay bd;
  ZaplInputDevice *dev = add_fake(&bd.d, "Fake", 3, 0);
  ZaplAxis *a0 = zapl_axis_open(&bd.d, "Fake.axis[0]");
  ASSERT_NE(a0, nullptr);
  ZaplAxis *a2 = zapl_axis_open(&bd.d, "Fake axis 2");
  ASSERT_NE(a2, nullptr);
  EXPECT_EQ(g_fake[dev].open_calls, 1) << "opened once for the first axis";
  EXPECT_EQ(dev->open_axis_count, 2);
  EXPECT_EQ(zapl_axis_read(a0), 1000);
  EXPECT_EQ(zapl_axis_read(a2), 1002);

  const char *refused[] = {"Fake.axis[3]", "Fake.axis[-1]", "None.axis[0]", "Fake.key[0]",
                           "Fake", ""};
  for (const char *name : refused)
    EXPECT_EQ(zapl_axis_open(&bd.d, name), nullptr) << name;
  // Null displays and null axes are accepted inputs: opening on one gives null, and closing the
  // other below does nothing.
  EXPECT_EQ(zapl_axis_open(nullptr, "Fake.axis[0]"), nullptr);

  zapl_axis_close(a0);
  EXPECT_EQ(g_fake[dev].close_calls, 0);
  zapl_axis_close(a2);
  EXPECT_EQ(g_fake[dev].close_calls, 1) << "the last axis closes the device's axes";
  EXPECT_EQ(dev->open_axis_count, 0);
  zapl_axis_close(nullptr);

  zapl_alias("steer", "Fake.axis[1]");
  ZaplAxis *steer = zapl_axis_open(&bd.d, "steer");
  ASSERT_NE(steer, nullptr);
  EXPECT_EQ(zapl_axis_read(steer), 1001);
  zapl_axis_close(steer);

  g_fake[dev].open_result = 0;
  EXPECT_EQ(zapl_axis_open(&bd.d, "Fake.axis[0]"), nullptr) << "the device refused";
  // A refused open must leave the count at 0, or the next successful open would not be taken for
  // the first one.
  EXPECT_EQ(dev->open_axis_count, 0);
  zapl_names_reset_for_test();
}

TEST(DeviceAxes, CloseAllClosesOpenAxesThenDestroysEveryDevice)
{
  std::vector<std::string> destroyed;
  {
    BareDisplay bd;
    ZaplInputDevice *a = add_fake(&bd.d, "A", 1, 0);
    ZaplInputDevice *b = add_fake(&bd.d, "B", 1, 0);
    // The list is declared outside the inner block so that it outlives the devices writing to it.
    g_fake[a].destroyed = g_fake[b].destroyed = &destroyed;
    ZaplAxis *axis = zapl_axis_open(&bd.d, "A.axis[0]");
    ASSERT_NE(axis, nullptr);
    zapl_devices_close_all(&bd.d);
    // The head must be null here, since bd closes all devices once more when the block ends.
    EXPECT_EQ(bd.d.devices, nullptr);
    delete axis;  // its device is gone; only the handle is left to free
  }
  // B was added later and goes first. Only A had an open axis, so only A shows a close before its
  // destruction.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"B", "A closed"}));
}

// ---- The mouse device over SDL events -------------------------------------

SDL_Event motion(int dx, int dy)
{
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  return e;
}

SDL_Event wheel(int y)
{
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = y;
  return e;
}

SDL_Event mouse_button(bool down, Uint8 button, uint32_t stamp)
{
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.timestamp = stamp;
  return e;
}

struct Pulled {
  uint32_t code;
  int pressed, sec, usec;
  // Widened before multiplying, since seconds times 1000 soon exceeds an int. Microseconds are cut
  // to whole milliseconds, which is one reason the time checks allow some slack.
  int64_t ms() const { return (int64_t)sec * 1000 + usec / 1000; }
};

// Pulls until nothing is left. Pulling is also what polls the devices, so this call moves their
// buffered changes into the event queue and does more than read it.
std::vector<Pulled> drain(ZaplDisplay *d)
{
  std::vector<Pulled> out;
  Pulled p;
  while (zapl_next_event_timed(d, &p.code, &p.pressed, &p.sec, &p.usec))
    out.push_back(p);
  return out;
}

int64_t now_ms()
{
  int s, u;
  zapl_time_now(&s, &u);
  return (int64_t)s * 1000 + u / 1000;
}

// A mouse device on a display without a window, fed SDL events by hand.
struct DeviceMouse : testing::Test {
  LogCapture log{"mouse"};
  BareDisplay bd;
  ZaplInputDevice *m = nullptr;
  void SetUp() override
  {
    m = zapl_mouse_device_add(&bd.d);
    ASSERT_NE(m, nullptr);
  }
  void feed(std::initializer_list<SDL_Event> events)
  {
    for (const SDL_Event &e : events)
      zapl_devices_take_event(&bd.d, &e);
  }
  // Looks up a button, which starts its events.
  uint32_t bind(const char *name)
  {
    uint32_t code = 0;
    // EXPECT rather than ASSERT, because GoogleTest's fatal checks return without a value and
    // cannot be used in a function that returns one. On failure the caller gets 0.
    EXPECT_EQ(zapl_key_lookup(&bd.d, &code, name), 1) << name;
    return code;
  }
};

TEST_F(DeviceMouse, RelativeAxesReturnTheMovementThenZero)
{
  EXPECT_EQ(m->axis_count, 3);
  EXPECT_EQ(m->button_count, 5);
  // Without an open axis or a bound button the device is not acquired, so the movement of 50 must
  // not show up in the first read below.
  feed({motion(50, 50)});  // not acquired yet: not counted

  ZaplAxis *x = zapl_axis_open(&bd.d, "Mouse.axis[0]");
  ZaplAxis *y = zapl_axis_open(&bd.d, "Mouse axis 1");
  ZaplAxis *w = zapl_axis_open(&bd.d, "Mouse.axis[2]");
  ASSERT_TRUE(x && y && w);
  // Movements add up between reads: 5 + 7 = 12 and -1 - 2 = -3, while the wheel's 2 - 1 leaves one
  // step.
  feed({motion(5, -1), motion(7, -2), wheel(2), wheel(-1)});
  EXPECT_EQ(zapl_axis_read(x), 12);
  EXPECT_EQ(zapl_axis_read(x), 0) << "read twice without movement";
  EXPECT_EQ(zapl_axis_read(y), -3);
  EXPECT_EQ(zapl_axis_read(w), ZAPL_MOUSE_WHEEL_STEP);
  zapl_axis_close(x);
  zapl_axis_close(y);
  zapl_axis_close(w);
  EXPECT_EQ(m->acquired, 0) << "no axis open, no buttons bound";
}

// Four events go in and three come out, as the second press changes nothing. The right button is
// key 1 and the middle one key 2, the reverse of SDL's own numbering, where middle comes before
// right.
TEST_F(DeviceMouse, ButtonEventsCarryTheirOwnTimeStamps)
{
  EXPECT_EQ(bind("Mouse.key[1]"), m->code + 1);
  bind("Mouse.key[4]");
  uint32_t ticks = SDL_GetTicks();
  feed({mouse_button(true, SDL_BUTTON_RIGHT, ticks - 40),
        mouse_button(true, SDL_BUTTON_RIGHT, ticks - 30),  // no change
        mouse_button(false, SDL_BUTTON_RIGHT, ticks - 20),
        mouse_button(true, SDL_BUTTON_X2, ticks - 10)});
  int64_t before = now_ms();
  std::vector<Pulled> got = drain(&bd.d);
  int64_t after = now_ms();
  ASSERT_EQ(got.size(), 3u);
  // The ages of the events that survive; the 30 ms one is the repeated press. The slack of 2 ms in
  // the checks covers the cut to whole milliseconds and the clocks being read at slightly
  // different moments.
  const int ages[] = {40, 20, 10};
  const Pulled want[] = {{m->code + 1, 1, 0, 0}, {m->code + 1, 0, 0, 0}, {m->code + 4, 1, 0, 0}};
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].code, want[i].code) << i;
    EXPECT_EQ(got[i].pressed, want[i].pressed) << i;
    EXPECT_GE(got[i].ms(), before - ages[i] - 2) << i;
    EXPECT_LE(got[i].ms(), after - ages[i] + 2) << i;
  }
  EXPECT_EQ(m->time_adjust, 0);
}

TEST_F(DeviceMouse, StampAheadOfTheClockIsCutToNowAndRemembered)
{
  bind("Mouse.key[0]");
  feed({mouse_button(true, SDL_BUTTON_LEFT, SDL_GetTicks() + 1000)});
  int64_t before = now_ms();
  std::vector<Pulled> got = drain(&bd.d);
  int64_t after = now_ms();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_GE(got[0].ms(), before);
  EXPECT_LE(got[0].ms(), after);
  // The event is converted when it is pulled, a little after it was stamped, so the distance ahead
  // may have shrunk from 1000 by a few milliseconds.
  EXPECT_GE(m->time_adjust, 995);
  EXPECT_LE(m->time_adjust, 1000);
  // A later event of the same device is moved back by as much.
  feed({mouse_button(false, SDL_BUTTON_LEFT, SDL_GetTicks())});
  before = now_ms();
  got = drain(&bd.d);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_LE(got[0].ms(), before - 990);
  // Closed by hand because the adjustment is logged at closing, and the log has to be checked
  // before the fixture is torn down.
  zapl_devices_close_all(&bd.d);
  EXPECT_TRUE(log.has("Killing Mouse\n")) << log.text();
  EXPECT_TRUE(log.has("Timestamp adjustment was ")) << log.text();
}

TEST_F(DeviceMouse, FullBufferResyncsSoNoButtonStaysDown)
{
  uint32_t code = bind("Mouse.key[0]");
  // 25 changes fill the buffer, ending pressed; the release is lost.
  uint32_t ticks = SDL_GetTicks();
  // Even steps press and odd ones release, so with 25 records the last one, step 24, is a press.
  // This relies on the buffer size being odd; with an even size the extra release would be no
  // change and nothing would be lost.
  for (int i = 0; i < ZAPL_DEVICE_BUFFER; i++)
    feed({mouse_button(i % 2 == 0, SDL_BUTTON_LEFT, ticks)});
  feed({mouse_button(false, SDL_BUTTON_LEFT, ticks)});
  EXPECT_EQ(m->records_lost, 1);
  std::vector<Pulled> got = drain(&bd.d);
  // One more than the buffer holds: the 25 records and the release made up from the button state
  // afterwards.
  ASSERT_EQ(got.size(), (size_t)ZAPL_DEVICE_BUFFER + 1);
  EXPECT_EQ(got.back().code, code);
  EXPECT_EQ(got.back().pressed, 0) << "the state read brings back the lost release";
}

// Axes and bound buttons each keep the mouse acquired. Closing the last axis must look at both, or
// the button events would stop.
TEST_F(DeviceMouse, ClosingTheLastAxisKeepsBoundButtonsAcquired)
{
  bind("Mouse.key[2]");
  ZaplAxis *x = zapl_axis_open(&bd.d, "Mouse.axis[0]");
  ASSERT_NE(x, nullptr);
  zapl_axis_close(x);
  EXPECT_EQ(m->acquired, 1);
  feed({mouse_button(true, SDL_BUTTON_MIDDLE, SDL_GetTicks())});
  std::vector<Pulled> got = drain(&bd.d);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, m->code + 2);
}

// ---- Roll call over SDL's virtual joysticks -------------------------------

struct VirtualSticks {
  std::vector<SDL_Joystick *> handles;
  bool ok = false;
  VirtualSticks()
  {
    // Both hints are set before the joystick subsystem starts. The first keeps SDL from taking
    // over SIGINT and SIGTERM; the second lets stick events through though no window has the
    // focus.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ok = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
  }
  // Attaches a virtual stick and opens it to drive it; NULL when SDL can't.
  SDL_Joystick *attach(const char *name, int axes, int buttons)
  {
    SDL_VirtualJoystickDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.name = name;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0)
      return nullptr;
    SDL_Joystick *j = SDL_JoystickOpen(index);
    if (j)
      handles.push_back(j);
    return j;
  }
  // Sticks are found again by instance ID, because device indexes shift as others are detached.
  // The ID is read before the handle is closed. Options and names are reset here, so a test that
  // skips or fails early still leaves defaults behind.
  ~VirtualSticks()
  {
    for (SDL_Joystick *j : handles) {
      SDL_JoystickID id = SDL_JoystickInstanceID(j);
      SDL_JoystickClose(j);
      for (int i = 0; i < SDL_NumJoysticks(); i++)
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
          SDL_JoystickDetachVirtual(i);
    }
    if (ok)
      SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    zapl_options_set_for_test("");
    zapl_names_reset_for_test();
  }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and must
// leave the test itself. It expands to several statements and declares the variable in the
// caller's scope, so it cannot be the body of an unbraced if.
#define ATTACH_OR_SKIP(var, sticks, name, axes, buttons)                              \
  SDL_Joystick *var = (sticks).ok ? (sticks).attach(name, axes, buttons) : nullptr; \
  if (!var)                                                                          \
    GTEST_SKIP() << "no virtual joystick: " << SDL_GetError();

std::vector<std::string> axis_name_list(ZaplDisplay *d)
{
  std::vector<std::string> out;
  for (const char *const *n = zapl_axis_names(d); *n; n++)
    out.push_back(*n);
  return out;
}

TEST(DeviceRollCall, SameNamedSticksAxesAndDefaultAliases)
{
  VirtualSticks sticks;
  zapl_options_set_for_test("");
  zapl_names_reset_for_test();
  ATTACH_OR_SKIP(one, sticks, "Pad. One", 2, 4);
  ATTACH_OR_SKIP(two, sticks, "Pad. One", 3, 2);
  // Real sticks on the machine would take letters and places of their own, so the exact list and
  // the joystick aliases are checked only when the two virtual sticks are alone.
  bool only_ours = SDL_NumJoysticks() == 2;
  LogCapture log("rollcall");
  BareDisplay bd;
  zapl_display_open_devices(&bd.d);

  ZaplInputDevice *first = zapl_device_find(&bd.d, "PadOne");
  ZaplInputDevice *second = zapl_device_find(&bd.d, "PadOne#2");
  ASSERT_TRUE(first && second) << log.text();
  EXPECT_EQ(first->axis_count, 2);
  EXPECT_EQ(first->button_count, 4);
  EXPECT_EQ(second->axis_count, 3);
  ASSERT_NE(zapl_device_find(&bd.d, "cursor"), nullptr);
  EXPECT_EQ(zapl_device_find(&bd.d, "Mouse"), nullptr) << "sticks only by default";

  std::vector<std::string> names = axis_name_list(&bd.d);
  if (only_ours) {
    EXPECT_EQ(names, (std::vector<std::string>{"PadOne axis 0", "PadOne axis 1",
                                               "PadOne#2 axis 0", "PadOne#2 axis 1",
                                               "PadOne#2 axis 2"}));
  }
  for (const std::string &n : names)
    EXPECT_EQ(n.find("cursor"), std::string::npos) << "cursor axes are not listed";
  EXPECT_TRUE(log.has("DirectInput roll call...\n"));
  EXPECT_TRUE(log.has("Pad. One ("));
  EXPECT_TRUE(log.has("2 axes, 4 keys\n"));
  EXPECT_TRUE(log.has("Adding axis \"PadOne#2 axis 2\"\n"));
  EXPECT_TRUE(log.has("End of DirectInput roll call\n"));

  EXPECT_STREQ(zapl_alias_resolve("cursor-x"), "cursor.axis[0]");
  EXPECT_STREQ(zapl_alias_resolve("cursor-left"), "Mouse Left");
  EXPECT_STREQ(zapl_alias_resolve("mouse-right"), "Mouse.key[1]");
  if (only_ours) {
    EXPECT_STREQ(zapl_alias_resolve("joystick-a-x"), "PadOne.axis[0]");
    // Alias buttons count from 1 and keys from 0, so "joystick-b-2" is key 1 of the second stick.
    EXPECT_STREQ(zapl_alias_resolve("joystick-b-2"), "PadOne#2.key[1]");
    ZaplAxis *ax = zapl_axis_open(&bd.d, "joystick-b-y");
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->device, second);
    zapl_axis_close(ax);
  }
  zapl_devices_close_all(&bd.d);
  EXPECT_TRUE(log.has("Killing PadOne#2\n"));
  EXPECT_TRUE(log.has("Killing PadOne\n"));
}

TEST(DeviceRollCall, StickAxesReadNormalisedAndButtonsBecomeEvents)
{
  VirtualSticks sticks;
  zapl_options_set_for_test("");
  ATTACH_OR_SKIP(pad, sticks, "Axis Pad", 3, 4);
  // Set before the roll call and never moved after it.
  SDL_JoystickSetVirtualAxis(pad, 2, 20000);
  // Brings the axis value into SDL's state before the roll call. No axis event follows later, so
  // the device has to pick up the 20000 by itself.
  SDL_JoystickUpdate();
  BareDisplay bd;
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  zapl_display_open_devices(&bd.d);
  ZaplAxis *a0 = zapl_axis_open(&bd.d, "AxisPad.axis[0]");
  ZaplAxis *a2 = zapl_axis_open(&bd.d, "AxisPad axis 2");
  ASSERT_TRUE(a0 && a2);
  // Throws away whatever opening the devices queued, so the events collected below come from the
  // button.
  drain(&bd.d);
  EXPECT_EQ(zapl_axis_read(a2), 20000) << "an axis at rest reads where it rests";
  const std::pair<int, int> values[] = {{-32768, -0x7fff}, {32767, 0x7fff}, {1234, 1234}};
  for (auto [in, out] : values) {
    SDL_JoystickSetVirtualAxis(pad, 0, (Sint16)in);
    zapl_pump_messages(&bd.d);
    EXPECT_EQ(zapl_axis_read(a0), out) << in;
  }

  uint32_t code;
  ASSERT_EQ(zapl_key_lookup(&bd.d, &code, "AxisPad.key[2]"), 1);
  int64_t before = now_ms();
  SDL_JoystickSetVirtualButton(pad, 2, SDL_PRESSED);
  // Drained between press and release, because SDL notices a virtual button when it updates;
  // setting both first would leave only the released state to see.
  std::vector<Pulled> got = drain(&bd.d);
  SDL_JoystickSetVirtualButton(pad, 2, SDL_RELEASED);
  std::vector<Pulled> got2 = drain(&bd.d);
  int64_t after = now_ms();
  got.insert(got.end(), got2.begin(), got2.end());
  std::vector<Pulled> ours;
  for (const Pulled &p : got)
    if ((p.code & 0xffff0000u) == (code & 0xffff0000u))
      ours.push_back(p);
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[0].code, code);
  EXPECT_EQ(ours[0].pressed, 1);
  EXPECT_EQ(ours[1].code, code);
  EXPECT_EQ(ours[1].pressed, 0);
  for (const Pulled &p : ours) {
    EXPECT_GE(p.ms(), before - 1);
    EXPECT_LE(p.ms(), after);
  }
  EXPECT_STREQ(zapl_key_name(&bd.d, code), "AxisPad button 2");
  zapl_axis_close(a0);
  zapl_axis_close(a2);
  zapl_devices_close_all(&bd.d);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// Objects are counted from 0, so with 100 axes kept the first ignored one is number 100, and with
// 500 buttons kept it is number 500.
TEST(DeviceRollCall, ObjectLimitsKeepTheFirstAndNameTheFirstIgnored)
{
  VirtualSticks sticks;
  zapl_options_set_for_test("");
  ATTACH_OR_SKIP(big, sticks, "Big Board", 120, 600);
  LogCapture log("limits");
  BareDisplay bd;
  zapl_display_open_devices(&bd.d);
  ZaplInputDevice *dev = zapl_device_find(&bd.d, "BigBoard");
  ASSERT_NE(dev, nullptr) << log.text();
  EXPECT_EQ(dev->axis_count, 100);
  EXPECT_EQ(dev->button_count, 500);
  EXPECT_TRUE(log.has("Wow! This thing has a lot of axes!\nThe first ignored axis is called "
                      "\"Axis 100\"\n"))
      << log.text();
  EXPECT_TRUE(log.has("Wow! This thing has a lot of buttons!\nThe first ignored button is "
                      "called \"Button 500\"\n"));
  EXPECT_TRUE(log.has("Axis count (120) doesn't match actual number of axes (100)\n"));
  EXPECT_TRUE(log.has("Button count (600) doesn't match actual number of buttons (500)\n"));
  // At least, not exactly, since other sticks on the machine would add their own axes.
  EXPECT_EQ(axis_name_list(&bd.d).size() >= 100, true);
  uint32_t code;
  // The device keeps 500 buttons, yet only 0 to 255 can be looked up, because the button number
  // has to stay within its share of the code.
  EXPECT_EQ(zapl_key_lookup(&bd.d, &code, "BigBoard.key[255]"), 1);
  EXPECT_EQ(zapl_key_lookup(&bd.d, &code, "BigBoard.key[256]"), 0);
}

TEST(DeviceRollCall, DeviceWithNothingIsIgnoredWithoutBeingKilled)
{
  VirtualSticks sticks;
  zapl_options_set_for_test("");
  ATTACH_OR_SKIP(dunsel, sticks, "Empty Box", 0, 0);
  LogCapture log("dunsel");
  BareDisplay bd;
  zapl_display_open_devices(&bd.d);
  EXPECT_EQ(zapl_device_find(&bd.d, "EmptyBox"), nullptr);
  EXPECT_TRUE(log.has("Empty Box (")) << log.text();
  EXPECT_TRUE(log.has("Ignoring Dunsel device\n")) << log.text();
  zapl_devices_close_all(&bd.d);
  EXPECT_FALSE(log.has("Killing EmptyBox")) << "a device never set up is not killed\n"
                                            << log.text();
}

TEST(DeviceRollCall, OptionsTurnDevicesOffOrAddTheMouse)
{
  VirtualSticks sticks;
  // Attached for both halves: with devices off, this stick must stay out of the list although it
  // is there.
  ATTACH_OR_SKIP(pad, sticks, "Gate Pad", 2, 2);
  {
    LogCapture log("off");
    zapl_options_set_for_test("[dinput:off]");
    BareDisplay bd;
    zapl_display_open_devices(&bd.d);
    EXPECT_TRUE(log.has("DirectInput disabled\n"));
    EXPECT_FALSE(log.has("roll call"));
    ASSERT_NE(bd.d.devices, nullptr);
    EXPECT_STREQ(bd.d.devices->name, "cursor");
    EXPECT_EQ(bd.d.devices->next, nullptr) << "only the cursor device";
    EXPECT_EQ(zapl_axis_names(&bd.d)[0], nullptr);
    // A name without an alias resolves to itself. This holds only if no earlier test left its
    // aliases behind.
    EXPECT_STREQ(zapl_alias_resolve("mouse-x"), "mouse-x") << "no roll call, no aliases";
  }
  {
    zapl_names_reset_for_test();
    LogCapture log("all");
    zapl_options_set_for_test("[dinputsticksonly:off]");
    BareDisplay bd;
    zapl_display_open_devices(&bd.d);
    ZaplInputDevice *mouse = zapl_device_find(&bd.d, "Mouse");
    ASSERT_NE(mouse, nullptr);
    EXPECT_TRUE(mouse->di_flags & ZAPL_DEVICE_RELATIVE);
    EXPECT_TRUE(log.has("axis 0 is relative\n"));
    // Relative axes are hidden from the list but can still be opened by name or alias, as the next
    // step does.
    for (const std::string &n : axis_name_list(&bd.d))
      EXPECT_EQ(n.find("Mouse"), std::string::npos) << "relative axes are not listed";
    ZaplAxis *mx = zapl_axis_open(&bd.d, "mouse-x");
    ASSERT_NE(mx, nullptr);
    EXPECT_EQ(mx->device, mouse);
    zapl_axis_close(mx);
  }
}

// ---- With a window ---------------------------------------------------------

TEST(DevicesWindow, DisplayOpenJoinsDevicesAndCloseKillsThem)
{
  SKIP_WITHOUT_VIDEO();
  VirtualSticks sticks;
  zapl_options_set_for_test("");
  ATTACH_OR_SKIP(pad, sticks, "Win Pad", 2, 3);
  LogCapture log("window");
  // The display opens its devices itself here, without the separate call the windowless tests
  // make, and closing it must close them too.
  ZaplDisplay *d = zapl_gl_open("Quorvex test", 320, 240, 32, 0, 24, 0, 0);
  ASSERT_NE(d, nullptr) << zapl_last_error();
  std::vector<std::string> names = axis_name_list(d);
  EXPECT_NE(std::find(names.begin(), names.end(), "WinPad axis 1"), names.end());
  EXPECT_NE(zapl_device_find(d, "cursor"), nullptr);
  EXPECT_STREQ(zapl_alias_resolve("cursor-middle"), "Mouse Middle");
  uint32_t code;
  ASSERT_EQ(zapl_key_lookup(d, &code, "WinPad button 2"), 1);
  EXPECT_STREQ(zapl_key_name(d, code), "WinPad button 2");
  zapl_gl_close(d);
  EXPECT_TRUE(log.has("Closing input devices\n"));
  EXPECT_TRUE(log.has("Killing WinPad\n"));
  EXPECT_TRUE(log.has("Killing cursor") == false) << "the cursor device logs nothing";
}

TEST(DevicesWindow, CursorAxesReadTheMouseInWindowPixels)
{
  SKIP_WITHOUT_VIDEO();
  // The pointer it moves is its own server's: on the shared display it would
  // move under the windows of the games that other tests run beside it.
  PrivateX x;
  if (x.name.empty())
    GTEST_SKIP() << "no X server of our own (Xvfb)";
  struct DisplayBack {
    // Read before setenv below changes it. As back is declared after x, DISPLAY is put back before
    // the private server object is destroyed, also when the test skips.
    std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    ~DisplayBack() { setenv("DISPLAY", saved.c_str(), 1); }
  } back;
  setenv("DISPLAY", x.name.c_str(), 1);
  // Turns off the roll call; the cursor device is present regardless, and it is all this test
  // needs.
  zapl_options_set_for_test("[dinput:off]");
  ZaplDisplay *d = zapl_gl_open("Quorvex test", 320, 240, 32, 0, 24, 0, 0);
  ASSERT_NE(d, nullptr) << zapl_last_error();
  const char *driver = SDL_GetCurrentVideoDriver();
  if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) {
    zapl_gl_close(d);
    zapl_options_set_for_test("");
    GTEST_SKIP() << "the " << driver << " video driver has no pointer";
  }
  ZaplAxis *x_axis = zapl_axis_open(d, "cursor-x");
  ZaplAxis *y_axis = zapl_axis_open(d, "cursor.axis[1]");
  ASSERT_TRUE(x_axis && y_axis);
  // Two distinct places, so a value left over from the first cannot pass for the second. Both lie
  // inside the 320 by 240 window.
  const std::pair<int, int> spots[] = {{30, 40}, {300, 7}};
  for (auto [px, py] : spots) {
    SDL_WarpMouseInWindow(d->window, px, py);
    // The warp reaches the program as an event, so messages are pumped before the axes are read.
    zapl_pump_messages(d);
    EXPECT_EQ(zapl_axis_read(x_axis), px);
    EXPECT_EQ(zapl_axis_read(y_axis), py);
  }
  zapl_axis_close(x_axis);
  zapl_axis_close(y_axis);
  zapl_gl_close(d);
  zapl_options_set_for_test("");
  zapl_names_reset_for_test();
}

TEST(DevicesWindow, LayoutKeyNamesReadBackToTheirCodes)
{
  SKIP_WITHOUT_VIDEO();
  ASSERT_EQ(zapl_sdl_video_init(), 1);
  zapl_names_reset_for_test();
  zapl_keynames_build();  // now with the layout's names of character keys
  // Covers 512 codes, 0x1000 to 0x11ff. Each needs a name of its own: if two codes shared one,
  // reading it back could give only one of them and the other would fail.
  for (uint32_t code = 0x1000; code < 0x1200; code++) {
    const char *name = zapl_key_name(nullptr, code);
    ASSERT_NE(name, nullptr);
    uint32_t back = 0;
    EXPECT_EQ(zapl_keyname_to_code(&back, name), 1) << name;
    EXPECT_EQ(back, code) << name;
  }
  EXPECT_STREQ(zapl_key_name(nullptr, 0x1039), "Space");
  zapl_names_reset_for_test();
}

} // namespace
