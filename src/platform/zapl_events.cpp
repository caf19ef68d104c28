// Input events: the 256-entry ring inside the display, the SDL message pump
// that fills it, and the translation of SDL events into event codes.
#include "platform/zapl_local.h"

#include <csignal>
#include <cstring>

// ---- Ring -----------------------------------------------------------------

void zapl_evq_push(ZaplEventQueue *q, uint32_t code, int pressed, int sec, int usec)
{
  if (q->count >= ZAPL_EVQ_SIZE)
    return;  // full: the new event is lost
  // The first free slot lies count places after the head, wrapping round: head 254 with 3 queued
  // gives 257 % 256 = 1.
  int slot = (q->head + q->count) % ZAPL_EVQ_SIZE;
  // Code and press state share one word: the release bit is removed from the incoming code, then
  // set only for a release. The pop functions split them again.
  q->code[slot] = (code & ~ZAPL_EVQ_RELEASE) | (pressed ? 0 : ZAPL_EVQ_RELEASE);
  q->sec[slot] = sec;
  q->usec[slot] = usec;
  q->count++;
}

int zapl_evq_pop_timed(ZaplEventQueue *q, uint32_t *code, int *pressed, int *sec, int *usec)
{
  if (q->count == 0)
    return 0;
  uint32_t c = q->code[q->head];
  *code = c & ~ZAPL_EVQ_RELEASE;
  *pressed = (c & ZAPL_EVQ_RELEASE) == 0;
  *sec = q->sec[q->head];
  *usec = q->usec[q->head];
  q->head = (q->head + 1) % ZAPL_EVQ_SIZE;
  q->count--;
  return 1;
}

int zapl_evq_pop_due(ZaplEventQueue *q, uint32_t *code, int *pressed, int sec, int usec)
{
  if (q->count == 0)
    return 0;
  // Negative exactly when the asked time lies before the event's. For an event at 5 s 700000 us,
  // asking at 5 s 500000 gives 5 - 5 - 1 = -1, not due; asking at 6 s 200000 gives 6 - 5 - 1 = 0,
  // due. Only the head is tested, so later entries wait behind it.
  int64_t diff = (int64_t)sec - q->sec[q->head] - (usec < q->usec[q->head] ? 1 : 0);
  if (diff < 0)
    return 0;
  int s, u;
  return zapl_evq_pop_timed(q, code, pressed, &s, &u);
}

void zapl_display_push_event(ZaplDisplay *display, uint32_t code, int pressed, int sec,
                             int usec)
{
  if (!display)
    return;
  std::lock_guard<std::recursive_mutex> guard(display->event_mutex);
  zapl_evq_push(&display->events, code, pressed, sec, usec);
}

void zapl_display_push_event_now(ZaplDisplay *display, uint32_t code, int pressed)
{
  int sec, usec;
  zapl_time_now(&sec, &usec);
  zapl_display_push_event(display, code, pressed, sec, usec);
}

// ---- Quit request from signals --------------------------------------------

namespace {
// The one kind of object a signal handler can portably write. The handler does nothing else;
// zapl_pump_messages turns the flag into a close event, because queuing takes a mutex.
volatile sig_atomic_t g_quit_requested = 0;

extern "C" void on_quit_signal(int)
{
  g_quit_requested = 1;
}
} // namespace

void zapl_install_signal_handlers(void)
{
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  struct sigaction sa;
  // Zeroing also leaves sa_flags empty, so without SA_RESTART a blocking system call can return
  // early with EINTR.
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  zapl_ignore_write_signals();
}

void zapl_ignore_write_signals(void)
{
  signal(SIGPIPE, SIG_IGN);  // a closed capture pipe reports as a write error
  signal(SIGXFSZ, SIG_IGN);  // a file at the size limit reports as a write error
}

int zapl_take_quit_request(void)
{
  if (!g_quit_requested)
    return 0;
  // Signals that arrive before this point merge into a single request.
  g_quit_requested = 0;
  return 1;
}

// ---- SDL translation ------------------------------------------------------

int zapl_decode_text_input(const char *text, uint32_t *out, int max)
{
  const unsigned char *p = (const unsigned char *)text;
  int n = 0;
  while (*p && n < max) {
    unsigned lead = *p;
    int extra;
    uint32_t cp;
    if (lead < 0x80) {
      extra = 0;
      cp = lead;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      extra = 1;
      cp = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      extra = 2;
      cp = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      extra = 3;
      cp = lead & 0x07;
    } else {
      p++;  // stray continuation or invalid lead byte
      continue;
    }
    int i = 1;
    for (; i <= extra; i++) {
      // The terminating zero is not a continuation byte either, so a sequence cut off at the end
      // of the text stops here without reading past it.
      if ((p[i] & 0xc0) != 0x80)
        break;
      cp = (cp << 6) | (p[i] & 0x3f);
    }
    if (i <= extra) {
      p += i;  // truncated sequence: resume at the byte that broke it
      continue;
    }
    p += extra + 1;
    // Only Latin-1 is kept. The bytes c3 a9 give (3 << 6) | 0x29 = 0xe9 and are stored; e2 82 ac
    // gives 0x20ac and is dropped.
    if (cp <= 0xff)
      out[n++] = cp;
  }
  return n;
}

// The control character a key types, which SDL's text events leave out.
static int control_character(const SDL_KeyboardEvent *key)
{
  // These keys go by physical position, whatever the layout; the Ctrl letters below go by the
  // layout's symbol.
  switch (key->keysym.scancode) {
  case SDL_SCANCODE_BACKSPACE: return 8;
  case SDL_SCANCODE_TAB: return 9;
  case SDL_SCANCODE_RETURN:
  case SDL_SCANCODE_KP_ENTER: return 13;
  case SDL_SCANCODE_ESCAPE: return 27;
  case SDL_SCANCODE_DELETE: return 127;
  default: break;
  }
  SDL_Keycode sym = key->keysym.sym;
  Uint16 mod = key->keysym.mod;
  // Ctrl+P would type 16, which the menus take for a mouse drag.
  if ((mod & KMOD_CTRL) && !(mod & KMOD_ALT) && sym >= SDLK_a && sym <= SDLK_z && sym != SDLK_p)
    return (int)(sym - SDLK_a) + 1;
  return -1;
}

static void translated_add(ZaplTranslated *out, uint32_t code, int pressed)
{
  if (out->count >= ZAPL_TRANSLATE_MAX)
    return;
  out->code[out->count] = code;
  out->pressed[out->count] = pressed;
  out->count++;
}

int zapl_translate_sdl_event(const SDL_Event *event, ZaplTranslated *out)
{
  out->count = 0;
  switch (event->type) {
  case SDL_KEYDOWN:
  case SDL_KEYUP: {
    int set1 = zapl_scancode_to_set1(event->key.keysym.scancode);
    int pressed = event->type == SDL_KEYDOWN;
    // Zero means the key has no set 1 code, and then no key event is sent. Backspace pressed
    // yields two events, the key and character 8; its release yields only the key. Auto-repeated
    // presses are passed on like first ones.
    if (set1)
      translated_add(out, ZAPL_EVENT_KEY + (uint32_t)set1, pressed);
    int ch = pressed ? control_character(&event->key) : -1;
    if (ch >= 0)
      translated_add(out, (uint32_t)ch, 1);
    break;
  }
  case SDL_TEXTINPUT: {
    uint32_t cps[ZAPL_TRANSLATE_MAX];
    // Typed characters are reported as presses alone; no release follows them.
    int n = zapl_decode_text_input(event->text.text, cps, ZAPL_TRANSLATE_MAX);
    for (int i = 0; i < n; i++)
      translated_add(out, cps[i], 1);
    break;
  }
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    int pressed = event->type == SDL_MOUSEBUTTONDOWN;
    if (event->button.button == SDL_BUTTON_LEFT)
      translated_add(out, ZAPL_EVENT_MOUSE, pressed);
    else if (event->button.button == SDL_BUTTON_MIDDLE)
      translated_add(out, ZAPL_EVENT_MOUSE + 1, pressed);
    else if (event->button.button == SDL_BUTTON_RIGHT)
      translated_add(out, ZAPL_EVENT_MOUSE + 2, pressed);
    break;
  }
  case SDL_QUIT:
    // Closing the only window sends SDL_WINDOWEVENT_CLOSE and then SDL_QUIT;
    // only the latter counts, so one close gives one event.
    translated_add(out, ZAPL_EVENT_CLOSE, 1);
    break;
  default:
    break;
  }
  return out->count;
}

// ---- Pump and pull --------------------------------------------------------

void zapl_pump_messages(ZaplDisplay *display)
{
  if (!display)
    return;
  if (zapl_take_quit_request())
    zapl_display_push_event_now(display, ZAPL_EVENT_CLOSE, 1);
  // Waiting mode requests are carried out here, on the thread that pumps.
  if (display->window)
    zapl_display_apply_mode(display);
  if (!SDL_WasInit(SDL_INIT_EVENTS))
    return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    // Devices see each event first, including window events that are not translated.
    zapl_devices_take_event(display, &event);
    if (event.type == SDL_WINDOWEVENT && event.window.windowID == display->window_id) {
      zapl_display_window_event(display, &event.window);
      continue;
    }
    ZaplTranslated t;
    if (!zapl_translate_sdl_event(&event, &t))
      continue;
    int sec, usec;
    // Taken once, so all codes from one SDL event carry the same time.
    zapl_time_now(&sec, &usec);
    for (int i = 0; i < t.count; i++)
      zapl_display_push_event(display, t.code[i], t.pressed[i], sec, usec);
  }
}

// Pump, pop; when nothing was queued, poll the devices and pop once more.
template <typename Pop> static int pull_event(ZaplDisplay *display, Pop pop)
{
  if (!display)
    return 0;
  // Runs without the event lock, which each push takes for itself. The pop below is called with
  // the lock held.
  zapl_pump_messages(display);
  {
    std::lock_guard<std::recursive_mutex> guard(display->event_mutex);
    if (pop(&display->events))
      return 1;
  }
  zapl_devices_poll(display->devices);
  std::lock_guard<std::recursive_mutex> guard(display->event_mutex);
  return pop(&display->events);
}

int zapl_next_event_timed(ZaplDisplay *display, uint32_t *code, int *pressed, int *sec,
                          int *usec)
{
  return pull_event(display, [&](ZaplEventQueue *q) {
    return zapl_evq_pop_timed(q, code, pressed, sec, usec);
  });
}

int zapl_next_event(ZaplDisplay *display, uint32_t *code, int *pressed)
{
  int sec, usec;
  return zapl_next_event_timed(display, code, pressed, &sec, &usec);
}

int zapl_next_event_until(ZaplDisplay *display, uint32_t *code, int *pressed, int sec,
                          int usec)
{
  return pull_event(display, [&](ZaplEventQueue *q) {
    return zapl_evq_pop_due(q, code, pressed, sec, usec);
  });
}

// ---- Sleeping with the pump running ---------------------------------------

void zapl_sleep_pumping(ZaplDisplay *display, int sec, int usec)
{
  // Widened before multiplying: 3000 seconds is 3000000000 us, beyond a 32-bit int.
  int64_t interval_us = (int64_t)sec * 1000000 + usec;
  if (interval_us < 0)
    return;
  if (!display) {
    zapl_sleep(sec, usec);
    return;
  }
  int s0, u0;
  zapl_time_now(&s0, &u0);
  // A fixed end point, so time spent in the pump counts towards the sleep. A zero interval still
  // pumps once.
  const int64_t deadline = (int64_t)s0 * 1000000 + u0 + interval_us;
  for (;;) {
    zapl_pump_messages(display);
    int s, u;
    zapl_time_now(&s, &u);
    int64_t left = deadline - ((int64_t)s * 1000000 + u);
    if (left <= 0)
      return;
    // Sleeps at most 1 ms between pumps to keep the window responsive; the last nap is shortened
    // to what is left.
    zapl_sleep(0, (int)(left < 1000 ? left : 1000));
  }
}
