/*
 * Checks the event queue, the translation of SDL events into the program's own codes, and the pump
 * that joins the two, all on a display record without a window. Events enter by a direct push or
 * through SDL's queue, and most tests pull them out with drain to compare code, press state and
 * time in arrival order. Keys are expected as 0x1000 plus a set-1 scan code, mouse buttons from
 * 0x2000, typed characters as their own value and a close request as 0xDEAD. Tests that push into
 * SDL must start its events subsystem first.
 */
#include "platform/zapl_local.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A display record without a window: the queue and the pump work on it alone.
std::unique_ptr<ZaplDisplay> bare_display()
{
  // make_unique value-initialises the record, so unless the type has a constructor of its own,
  // plain members start at zero and the queue is empty.
  return std::make_unique<ZaplDisplay>();
}

struct Pulled {
  uint32_t code;
  int pressed, sec, usec;
};

// Pulls until the call returns 0. Pulling also pumps: the tests that push into SDL or raise
// signals rely on it, as they call no pump themselves.
std::vector<Pulled> drain(ZaplDisplay *d)
{
  std::vector<Pulled> out;
  Pulled p;
  while (zapl_next_event_timed(d, &p.code, &p.pressed, &p.sec, &p.usec))
    out.push_back(p);
  return out;
}

TEST(EventRing, FullRingDropsTheNewestAndKeepsOrder)
{
  auto d = bare_display();
  // One push more than the 256 places: the last, 0x1100, is lost and 0x1000 to 0x10ff remain. The
  // fields vary differently, so a mix-up shows: i = 25 gives pressed 1, 102 s and 25000 us.
  for (int i = 0; i < 257; i++)
    zapl_display_push_event(d.get(), 0x1000 + (uint32_t)i, i % 2, 100 + i / 10, i * 1000);
  std::vector<Pulled> got = drain(d.get());
  ASSERT_EQ(got.size(), 256u);
  for (int i = 0; i < 256; i++) {
    EXPECT_EQ(got[i].code, 0x1000u + (uint32_t)i) << i;
    EXPECT_EQ(got[i].pressed, i % 2) << i;
    EXPECT_EQ(got[i].sec, 100 + i / 10) << i;
    EXPECT_EQ(got[i].usec, i * 1000) << i;
  }
  // The ring wraps: after draining, a new batch still comes out in order.
  for (int i = 0; i < 300; i++)
    zapl_display_push_event(d.get(), (uint32_t)i, 1, 0, 0);
  got = drain(d.get());
  // Of the 300 pushes, the last 44 found the ring full and were dropped.
  ASSERT_EQ(got.size(), 256u);
  EXPECT_EQ(got.front().code, 0u);
  EXPECT_EQ(got.back().code, 255u);
}

TEST(EventRing, ReturnedCodesNeverCarryBit31)
{
  auto d = bare_display();
  zapl_display_push_event(d.get(), 0x101e, 0, 1, 0);
  // The top bit is cleared and the event kept: 0x80002000 comes out as 0x2000. The press state
  // travels separately, so the bit must not change it.
  zapl_display_push_event(d.get(), 0x80002000u, 1, 1, 0);
  zapl_display_push_event(d.get(), 0xffffffffu, 0, 1, 0);
  std::vector<Pulled> got = drain(d.get());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].code, 0x101eu);
  EXPECT_EQ(got[0].pressed, 0);
  EXPECT_EQ(got[1].code, 0x2000u);
  EXPECT_EQ(got[1].pressed, 1);
  EXPECT_EQ(got[2].code, 0x7fffffffu);
  EXPECT_EQ(got[2].pressed, 0);
  for (const Pulled &p : got)
    EXPECT_EQ(p.code & 0x80000000u, 0u);
}

TEST(EventRing, UntilEarlierThanTheOldestLeavesEverythingQueued)
{
  auto d = bare_display();
  zapl_display_push_event(d.get(), 1, 1, 10, 500000);
  zapl_display_push_event(d.get(), 2, 1, 5, 0);  // older time, later arrival
  zapl_display_push_event(d.get(), 3, 1, 20, 0);
  uint32_t code;
  int pressed;
  // Only the oldest arrival decides. It is dated 10.5 s, one microsecond after the limit, so event
  // 2 has to wait behind it although its own time of 5 s has passed.
  EXPECT_EQ(zapl_next_event_until(d.get(), &code, &pressed, 10, 499999), 0);
  EXPECT_EQ(d->events.count, 3);
  EXPECT_EQ(zapl_next_event_until(d.get(), &code, &pressed, 10, 500000), 1);
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(zapl_next_event_until(d.get(), &code, &pressed, 10, 500000), 1);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(zapl_next_event_until(d.get(), &code, &pressed, 19, 999999), 0);
  EXPECT_EQ(d->events.count, 1);
}

TEST(EventRing, DueAcrossSecondBoundaries)
{
  struct Case {
    const char *name;
    // Expected to be 1 when the event is no later than the limit. Seconds decide first and
    // microseconds only on a tie: 10 s 900000 is due at 11 s 100000 although 900000 is the larger
    // number.
    int ev_sec, ev_usec, sec, usec, due;
  };
  const Case cases[] = {
      {"same time", 10, 900000, 10, 900000, 1},
      {"next second, fewer usec", 10, 900000, 11, 100000, 1},
      {"same second, earlier usec", 10, 900000, 10, 899999, 0},
      {"previous second, more usec", 11, 100000, 10, 900000, 0},
      {"one usec past a boundary", 10, 999999, 11, 0, 1},
      {"one usec before a boundary", 11, 0, 10, 999999, 0},
      {"far later", 0, 0, 2000000000, 0, 1},
  };
  for (const Case &c : cases) {
    // A new queue for each case, since an event that was not due stays queued and would come out
    // first in the next one.
    ZaplEventQueue q{};
    zapl_evq_push(&q, 7, 1, c.ev_sec, c.ev_usec);
    uint32_t code;
    int pressed;
    EXPECT_EQ(zapl_evq_pop_due(&q, &code, &pressed, c.sec, c.usec), c.due) << c.name;
    EXPECT_EQ(q.count, c.due ? 0 : 1) << c.name;
  }
}

TEST(EventRing, PushNowStampsTheClock)
{
  auto d = bare_display();
  int s0, u0, s1, u1;
  zapl_time_now(&s0, &u0);
  zapl_display_push_event_now(d.get(), 0xDEAD, 1);
  zapl_time_now(&s1, &u1);
  std::vector<Pulled> got = drain(d.get());
  ASSERT_EQ(got.size(), 1u);
  // The sum needs 64 bits: as microseconds, a 32-bit int overflows after about 2147 seconds. The
  // bounds are inclusive because the clock may not advance between the calls.
  int64_t t = (int64_t)got[0].sec * 1000000 + got[0].usec;
  EXPECT_GE(t, (int64_t)s0 * 1000000 + u0);
  EXPECT_LE(t, (int64_t)s1 * 1000000 + u1);
}

// ---- SDL translation -------------------------------------------------------

SDL_Event key_event(bool down, SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = KMOD_NONE)
{
  SDL_Event e;
  // SDL_Event is a union, so all of it is cleared; otherwise the fields not set here would hold
  // stack garbage.
  memset(&e, 0, sizeof e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event text_event(const char *text)
{
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_TEXTINPUT;
  snprintf(e.text.text, sizeof e.text.text, "%s", text);
  return e;
}

SDL_Event button_event(bool down, Uint8 button)
{
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  return e;
}

SDL_Event plain_event(Uint32 type, Uint8 window_event = 0)
{
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = type;
  e.window.event = window_event;
  return e;
}

// A plain letter key gives only its key code, 0x1000 + 0x1e = 0x101e for A, and the character
// comes from the separate text event. Keys for which SDL sends no text give both at once, such as
// 0x100e and then 8 for Backspace, but only on the press.
TEST(EventTranslate, SdlEventsTable)
{
  struct Case {
    const char *name;
    SDL_Event event;
    std::vector<std::pair<uint32_t, int>> expect;  // code, pressed
  };
  // Ctrl with a letter adds the letter's place in the alphabet, 3 for C. The letter comes from the
  // key symbol and the key code from the position, so the Q position labelled "a" gives 0x1010 and
  // 1. With Alt held as well, only the key code is sent.
  const Case cases[] = {
      {"A down", key_event(true, SDL_SCANCODE_A, SDLK_a), {{0x101e, 1}}},
      {"A typed", text_event("a"), {{97, 1}}},
      {"A up", key_event(false, SDL_SCANCODE_A, SDLK_a), {{0x101e, 0}}},
      {"Backspace", key_event(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE),
       {{0x100e, 1}, {8, 1}}},
      {"Backspace up", key_event(false, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE),
       {{0x100e, 0}}},
      {"Tab", key_event(true, SDL_SCANCODE_TAB, SDLK_TAB), {{0x100f, 1}, {9, 1}}},
      {"Enter", key_event(true, SDL_SCANCODE_RETURN, SDLK_RETURN), {{0x101c, 1}, {13, 1}}},
      {"keypad Enter", key_event(true, SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER),
       {{0x111c, 1}, {13, 1}}},
      {"Esc", key_event(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), {{0x1001, 1}, {27, 1}}},
      {"Ctrl+C", key_event(true, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), {{0x102e, 1}, {3, 1}}},
      {"Ctrl+Z", key_event(true, SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL), {{0x102c, 1}, {26, 1}}},
      {"Ctrl+A on another layout",
       key_event(true, SDL_SCANCODE_Q, SDLK_a, KMOD_LCTRL), {{0x1010, 1}, {1, 1}}},
      {"Ctrl+Alt+C", key_event(true, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL | KMOD_LALT),
       {{0x102e, 1}}},
      {"Ctrl+P types nothing (16 is the drag code)",
       key_event(true, SDL_SCANCODE_P, SDLK_p, KMOD_LCTRL), {{0x1019, 1}}},
      {"Delete types 127", key_event(true, SDL_SCANCODE_DELETE, SDLK_DELETE), {{0x1153, 1}, {127, 1}}},
      {"Ctrl+1", key_event(true, SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL), {{0x1002, 1}}},
      {"Ctrl up", key_event(false, SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), {{0x102e, 0}}},
      {"Up arrow (extended)", key_event(true, SDL_SCANCODE_UP, SDLK_UP), {{0x1148, 1}}},
      {"right Ctrl (extended)", key_event(true, SDL_SCANCODE_RCTRL, SDLK_RCTRL),
       {{0x111d, 1}}},
      {"unmapped key", key_event(true, SDL_SCANCODE_AGAIN, SDLK_AGAIN), {}},
      {"Latin-1 text", text_event("\xc3\xa9"), {{0xe9, 1}}},
      {"text beyond Latin-1", text_event("\xe2\x82\xac"), {}},
      {"several characters", text_event("ab\xc3\xbc"), {{97, 1}, {98, 1}, {0xfc, 1}}},
      {"left button", button_event(true, SDL_BUTTON_LEFT), {{0x2000, 1}}},
      {"middle button up", button_event(false, SDL_BUTTON_MIDDLE), {{0x2001, 0}}},
      {"right button", button_event(true, SDL_BUTTON_RIGHT), {{0x2002, 1}}},
      {"side button", button_event(true, SDL_BUTTON_X1), {}},
      {"quit", plain_event(SDL_QUIT), {{0xDEAD, 1}}},
      {"window close", plain_event(SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE), {}},
      {"mouse motion", plain_event(SDL_MOUSEMOTION), {}},
  };
  for (const Case &c : cases) {
    ZaplTranslated t;
    int n = zapl_translate_sdl_event(&c.event, &t);
    // Must stop the test on a mismatch, because the loop below indexes expect up to n.
    ASSERT_EQ(n, (int)c.expect.size()) << c.name;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(t.code[i], c.expect[i].first) << c.name << " event " << i;
      EXPECT_EQ(t.pressed[i], c.expect[i].second) << c.name << " event " << i;
    }
  }
}

TEST(EventTranslate, Utf8DecodingIsSafeOnBadInput)
{
  struct Case {
    // In the "invalid lead" row the literal is split because a hex escape swallows all hex digits
    // after it, and "a" is one.
    const char *name, *text;
    std::vector<uint32_t> expect;
  };
  // Bad bytes are dropped and decoding goes on, so the ASCII after them survives: in "\xc3Z" the Z
  // is no continuation byte and comes out itself. A valid pair joins its bits: "\xc2\xa0" gives 2
  // * 64 + 0x20 = 0xa0.
  const Case cases[] = {
      {"plain", "Hi", {'H', 'i'}},
      {"stray continuation", "\x80Z", {'Z'}},
      {"overlong lead", "\xc0\xafZ", {'Z'}},
      {"truncated two-byte", "\xc3", {}},
      {"truncated then ASCII", "\xc3Z", {'Z'}},
      {"four-byte emoji skipped", "\xf0\x9f\x98\x80!", {'!'}},
      {"invalid lead", "\xff\xfe" "a", {'a'}},
      {"nbsp", "\xc2\xa0", {0xa0}},
  };
  for (const Case &c : cases) {
    uint32_t out[32];
    int n = zapl_decode_text_input(c.text, out, 32);
    ASSERT_EQ(n, (int)c.expect.size()) << c.name;
    for (int i = 0; i < n; i++)
      EXPECT_EQ(out[i], c.expect[i]) << c.name << " at " << i;
  }
  uint32_t small[2];
  EXPECT_EQ(zapl_decode_text_input("abcdef", small, 2), 2) << "stops at the room given";
}

TEST(EventKeymap, Set1TableSpotChecksAndNoClashes)
{
  struct Case {
    SDL_Scancode sdl;
    // 0x100 marks the extended keys, which tells Home (0x147) from keypad 7 (0x47).
    int set1;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01},   {SDL_SCANCODE_A, 0x1e},        {SDL_SCANCODE_Z, 0x2c},
      {SDL_SCANCODE_SPACE, 0x39},    {SDL_SCANCODE_F1, 0x3b},       {SDL_SCANCODE_F12, 0x58},
      {SDL_SCANCODE_LSHIFT, 0x2a},   {SDL_SCANCODE_RSHIFT, 0x36},   {SDL_SCANCODE_PAUSE, 0x45},
      {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_KP_DIVIDE, 0x135},
      {SDL_SCANCODE_KP_ENTER, 0x11c}, {SDL_SCANCODE_RALT, 0x138},   {SDL_SCANCODE_HOME, 0x147},
      {SDL_SCANCODE_LEFT, 0x14b},    {SDL_SCANCODE_RIGHT, 0x14d},   {SDL_SCANCODE_DOWN, 0x150},
      {SDL_SCANCODE_DELETE, 0x153},  {SDL_SCANCODE_KP_0, 0x52},     {SDL_SCANCODE_KP_7, 0x47},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(zapl_scancode_to_set1(c.sdl), c.set1) << SDL_GetScancodeName(c.sdl);
    EXPECT_EQ(zapl_set1_to_scancode(c.set1), (int)c.sdl) << SDL_GetScancodeName(c.sdl);
  }
  std::set<int> seen;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
    int s = zapl_scancode_to_set1(sc);
    if (!s)
      continue;
    // The limit leaves a byte plus the extended flag, so key codes stay below 0x1200 and clear of
    // the mouse codes at 0x2000.
    EXPECT_LT(s, 0x200) << sc;
    // Backslash and the non-US hash key sit on the same physical position.
    if (sc != SDL_SCANCODE_NONUSHASH) {
      // insert reports false for a value already seen. Two keys sharing a code would leave the
      // reverse lookup with no single answer.
      EXPECT_TRUE(seen.insert(s).second) << "set-1 code " << s << " listed twice, at " << sc;
    }
  }
  EXPECT_EQ(zapl_scancode_to_set1(-1), 0);
  EXPECT_EQ(zapl_scancode_to_set1(SDL_NUM_SCANCODES), 0);
}

// ---- Close requests --------------------------------------------------------

TEST(EventClose, OneCloseGivesExactlyOneDeadEvent)
{
  // Has to be set before SDL starts, or SDL installs its own SIGINT and SIGTERM handlers, which
  // turn those signals into quit events.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  auto d = bare_display();
  d->window_id = 1;
  // Closing the only window: SDL queues the window's close, then the quit.
  SDL_Event close = plain_event(SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE);
  close.window.windowID = 1;
  SDL_PushEvent(&close);
  SDL_Event quit = plain_event(SDL_QUIT);
  SDL_PushEvent(&quit);
  int dead = 0;
  // Both SDL events are pumped, but the window close translates to nothing, so only the quit adds
  // to the count.
  for (const Pulled &p : drain(d.get()))
    dead += p.code == 0xDEAD && p.pressed;
  EXPECT_EQ(dead, 1);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(EventPump, KeyEventThenItsCharacterInOrder)
{
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  auto d = bare_display();
  // As SDL delivers typing: the key, then its text; control keys bring none.
  SDL_Event events[] = {
      key_event(true, SDL_SCANCODE_A, SDLK_a),
      text_event("a"),
      key_event(false, SDL_SCANCODE_A, SDLK_a),
      key_event(true, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE),
      key_event(false, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE),
      button_event(true, SDL_BUTTON_LEFT),
  };
  for (SDL_Event &e : events)
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  int s0, u0, s1, u1;
  zapl_time_now(&s0, &u0);
  std::vector<Pulled> got = drain(d.get());
  zapl_time_now(&s1, &u1);
  // Six SDL events give seven entries, as the Backspace press yields both its key code and
  // character 8.
  const std::pair<uint32_t, int> want[] = {{0x101e, 1}, {97, 1},     {0x101e, 0},
                                           {0x100e, 1}, {8, 1},      {0x100e, 0},
                                           {0x2000, 1}};
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].code, want[i].first) << i;
    EXPECT_EQ(got[i].pressed, want[i].second) << i;
    // Stamped with the clock when pumped.
    int64_t t = (int64_t)got[i].sec * 1000000 + got[i].usec;
    EXPECT_GE(t, (int64_t)s0 * 1000000 + u0) << i;
    EXPECT_LE(t, (int64_t)s1 * 1000000 + u1) << i;
  }
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// Signal dispositions are per process: the check runs in a child.
TEST(EventClose, TerminationSignalsBecomeOneDeadEvent)
{
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    zapl_install_signal_handlers();
    auto d = bare_display();
    // Each failed check sets its own bit, and the exit code carries them to the parent, which
    // would not see a gtest failure recorded in the child.
    int status = 0;
    raise(SIGTERM);
    raise(SIGINT);  // both before one pump: still one request
    // SIGPIPE ends a process by default, so the child must survive it, and it must add no event.
    raise(SIGPIPE);
    std::vector<Pulled> got = drain(d.get());
    if (got.size() != 1 || got[0].code != 0xDEAD || !got[0].pressed)
      status |= 1;
    if (!drain(d.get()).empty())
      status |= 2;
    // A signal after the first request was delivered has to count as a new one.
    raise(SIGINT);
    got = drain(d.get());
    if (got.size() != 1 || got[0].code != 0xDEAD)
      status |= 4;
    // _exit skips the exit handlers and stdio flushing inherited from the parent, so buffered test
    // output is not printed twice.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
