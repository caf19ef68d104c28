// The display: one SDL window with its OpenGL context, its frame mutex and
// the presentation changes (size, visibility, fullscreen modes).
#include "platform/zapl_local.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
// Process-wide state shared by all displays. The lock covers the three flags and the list; each
// flag is raised once and stays raised, so its step runs a single time however many displays are
// opened.
struct DisplayProcess {
  std::mutex lock;
  bool options_logged = false;
  bool scaling_done = false;
  bool modes_built = false;
  std::vector<ZaplVideoMode> modes;  // ends with an all-zero entry
};
DisplayProcess &display_process()
{
  // A function-local static is built on first use, under the language's own guard, so callers need
  // no start-up order.
  static DisplayProcess p;
  return p;
}
} // namespace

// Video starts once per process and stays: stopping it closes the X
// connection, which unloads the GL driver with whatever it still holds.
int zapl_sdl_video_init(void)
{
  static std::mutex lock;
  static bool started = false;
  // Held through the whole start, so a second thread waits for the outcome instead of starting
  // video in parallel. A failed start leaves the flag clear and the next call tries again.
  std::lock_guard<std::mutex> guard(lock);
  if (started)
    return 1;
  // Our own SIGINT/SIGTERM handlers turn into 0xDEAD; SDL must not take them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    char text[512];
    snprintf(text, sizeof text, "Can't start video: %s", SDL_GetError());
    zapl_error(text);
    return 0;
  }
  // Held for the run too: unloading the GL library at the last window's
  // close would drop its driver, and later windows would load it again.
  if (SDL_GL_LoadLibrary(nullptr) != 0)
    zapl_log("Can't load the GL library: %s\n", SDL_GetError());
  started = true;
  return 1;
}

// ---- Mode list and choice -------------------------------------------------

int zapl_mode_depth_ok(int bits)
{
  return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Appends a mode unless the same width, height and depth are already listed, and returns the new
// count. The refresh rate is not part of an entry, so 60 Hz and 75 Hz variants collapse into one.
// No capacity is checked: the caller must provide room for one more entry.
int zapl_mode_list_add(ZaplVideoMode *list, int count, ZaplVideoMode mode)
{
  for (int i = 0; i < count; i++)
    if (list[i].width == mode.width && list[i].height == mode.height &&
        list[i].bits_per_pixel == mode.bits_per_pixel)
      return count;
  list[count] = mode;
  return count + 1;
}

// Picks the listed mode that covers w x h with the least extra width plus height, and returns 1
// only if the display has to switch to it. For 800x600 against 1920x1080, 1024x768 and 800x600 the
// excesses are 1600, 392 and 0, so 800x600 wins. When nothing is large enough, or either dimension
// is zero, the desktop size is the answer.
int zapl_choose_fullscreen_mode(const ZaplVideoMode *modes, int w, int h, int desktop_w,
                                int desktop_h, int have_desktop, int *out_w, int *out_h)
{
  int best_w = desktop_w, best_h = desktop_h;
  if (w && h && modes) {
    long best_excess = -1;
    for (const ZaplVideoMode *m = modes; m->width || m->height || m->bits_per_pixel; m++) {
      if (m->width < w || m->height < h)
        continue;
      long excess = (long)m->width + m->height - w - h;
      // A negative best_excess means nothing was found yet; real values are zero or more because
      // smaller modes were skipped above. The strict comparison keeps the earlier entry on a tie.
      if (best_excess < 0 || excess < best_excess) {
        best_excess = excess;
        best_w = m->width;
        best_h = m->height;
      }
    }
  }
  *out_w = best_w;
  *out_h = best_h;
  if (!w || !h)
    return 0;
  // A known desktop already of the chosen size needs no switch. With have_desktop at 0 the size
  // passed in is only a fallback, so a switch is requested even if it matches.
  return !(have_desktop && best_w == desktop_w && best_h == desktop_h);
}

static void disable_display_scaling(void)
{
  DisplayProcess &p = display_process();
  std::lock_guard<std::mutex> guard(p.lock);
  if (p.scaling_done)
    return;
  p.scaling_done = true;
  // Windows are made with SDL_WINDOW_ALLOW_HIGHDPI: the drawable has real pixels.
  zapl_log("Display scaling disabled via SDL_WINDOW_ALLOW_HIGHDPI\n");
}

static int mode_bits(Uint32 format)
{
  // SDL counts the meaningful bits here, not the storage: an XRGB8888 screen gives 24 although
  // each pixel takes four bytes.
  return (int)SDL_BITSPERPIXEL(format);
}

// Fills the list with the desktop mode first and then the driver's modes. The caller holds p.lock,
// which is not recursive, so nothing called from here may take it again.
static void build_mode_list(DisplayProcess &p)
{
  int n = SDL_GetNumDisplayModes(0);
  if (n < 0)
    n = 0;
  // Room for the desktop mode, n driver modes and the terminator, because zapl_mode_list_add
  // writes through a raw pointer and cannot grow the vector.
  p.modes.assign((size_t)n + 2, ZaplVideoMode{0, 0, 0});
  int count = 0;
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) == 0) {
    int bits = mode_bits(m.format);
    if (!zapl_mode_depth_ok(bits)) {
      zapl_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", m.w, m.h, bits, m.refresh_rate);
    } else {
      zapl_log("Registry mode is %dx%dx%d@%dhz\n", m.w, m.h, bits, m.refresh_rate);
      count = zapl_mode_list_add(p.modes.data(), count, ZaplVideoMode{m.w, m.h, bits});
    }
  }
  for (int i = 0; i < n; i++) {
    // A failed query ends the scan; the modes gathered so far are kept.
    if (SDL_GetDisplayMode(0, i, &m) != 0)
      break;
    int bits = mode_bits(m.format);
    if (!zapl_mode_depth_ok(bits)) {
      zapl_log("Found mode %dx%dx%d@%dhz (ignored)\n", m.w, m.h, bits, m.refresh_rate);
      continue;
    }
    int before = count;
    count = zapl_mode_list_add(p.modes.data(), count, ZaplVideoMode{m.w, m.h, bits});
    if (count != before)
      zapl_log("Found mode %dx%dx%d@%dhz\n", m.w, m.h, bits, m.refresh_rate);
  }
  // Cuts the unused tail but leaves one zero entry as terminator. With n = 3 and one driver mode
  // equal to the desktop, five entries were reserved, three are used and four remain.
  p.modes.resize((size_t)count + 1);
}

const ZaplVideoMode *zapl_video_modes(void)
{
  DisplayProcess &p = display_process();
  std::lock_guard<std::mutex> guard(p.lock);
  // Built on the first call that finds video running; from then on the vector is left alone, so
  // the returned pointer stays valid.
  if (!p.modes_built) {
    if (!zapl_sdl_video_init()) {
      // Without video the caller gets an empty list holding only the terminator. modes_built stays
      // clear, so a later call tries again and may replace this storage.
      p.modes.assign(1, ZaplVideoMode{0, 0, 0});
      return p.modes.data();
    }
    build_mode_list(p);
    p.modes_built = true;
  }
  return p.modes.data();
}

static void desktop_size(int *w, int *h, int *have)
{
  SDL_DisplayMode m;
  // Display 0 is the one asked, as in the mode list. If the query fails, 640x480 is reported with
  // have at 0 so that callers can tell it from a real desktop.
  if (SDL_GetDesktopDisplayMode(0, &m) == 0) {
    *w = m.w;
    *h = m.h;
    *have = 1;
  } else {
    *w = 640;
    *h = 480;
    *have = 0;
  }
}

// Enters fullscreen for a request of w x h; the chosen mode becomes the
// display's mode size. Returns 1 on success.
static int enter_fullscreen(ZaplDisplay *d, int w, int h)
{
  int dw, dh, have;
  desktop_size(&dw, &dh, &have);
  int switch_mode = zapl_choose_fullscreen_mode(zapl_video_modes(), w, h, dw, dh, have,
                                                &d->mode_width, &d->mode_height);
  // Nothing to switch: a borderless window over the desktop avoids a change of video mode.
  if (!switch_mode)
    return SDL_SetWindowFullscreen(d->window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
  // Format and refresh rate stay zero, which leaves them to SDL. The mode has to be set before
  // entering fullscreen, since SDL applies it on entry.
  SDL_DisplayMode mode{};
  mode.w = d->mode_width;
  mode.h = d->mode_height;
  if (SDL_SetWindowDisplayMode(d->window, &mode) != 0)
    return 0;
  return SDL_SetWindowFullscreen(d->window, SDL_WINDOW_FULLSCREEN) == 0;
}

// ---- Display create and close ---------------------------------------------

static void log_options_once(void)
{
  DisplayProcess &p = display_process();
  {
    // The lock covers just the test and set of the flag; options are read and logged after it is
    // released.
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.options_logged)
      return;
    p.options_logged = true;
  }
  zapl_option_bool("fullscreen", 0);  // read for compatibility; no effect
  int threaded = zapl_option_bool("threaded", 0);
  zapl_log("Options:\n");
  zapl_log("%10s [%s]\n", "threaded:", threaded ? "on" : "off");
  if (threaded)
    zapl_log("Window thread not supported; running unthreaded\n");
}

static int set_pixel_format(const ZaplGlContext *gl)
{
  // 16-bit colour is split 5-6-5 with the extra bit in green; any other depth asks for 8 bits per
  // channel.
  int r = gl->colour_bits == 16 ? 5 : 8, g = gl->colour_bits == 16 ? 6 : 8, b = r;
  int accum = gl->accum_bits / 4;  // total bits, shared evenly by four channels
  // SDL's GL attributes are global and persist between windows, so values from an earlier request
  // are cleared first.
  SDL_GL_ResetAttributes();
  // Each call returns zero on success, so OR-ing keeps any failure while the remaining attributes
  // are still set. Success means SDL accepted the values; whether the driver can supply them shows
  // when the window and context are created.
  int fail = 0;
  fail |= SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
  fail |= SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, g);
  fail |= SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, b);
  fail |= SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, gl->alpha_bits);
  fail |= SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, gl->depth_bits);
  fail |= SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, gl->stencil_bits);
  fail |= SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
  fail |= SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
  fail |= SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
  fail |= SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum);
  fail |= SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Legacy fixed-function GL and GLSL shader objects both need this profile.
  fail |= SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  return fail == 0;
}

static void destroy_window(ZaplDisplay *d)
{
  // Devices are closed while the window still exists, and the window goes last. The ZaplDisplay
  // itself is left for the caller to delete.
  if (d->devices) {
    zapl_log("Closing input devices\n");
    zapl_devices_close_all(d);
  }
  d->axis_names.clear();
  if (d->text_input)
    SDL_StopTextInput();
  zapl_log("Destroying window\n");
  SDL_DestroyWindow(d->window);  // also leaves any fullscreen mode
  d->window = nullptr;
  zapl_log("Window shutdown complete\n");
}

// The pixel format must be known before the window exists, so a GL display
// passes its request here.
static ZaplDisplay *display_create(const char *title, int width, int height, int flags,
                                   const ZaplGlContext *pixel_format)
{
  disable_display_scaling();
  // Called for its side effect: the mode list is built and logged before any window exists. A
  // failure to start video is handled by the check further down.
  zapl_video_modes();
  log_options_once();
  if (!zapl_sdl_video_init())
    return nullptr;
  zapl_log("Timer period: nothing to set, the clock counts milliseconds\n");
  zapl_install_signal_handlers();

  ZaplDisplay *d = new ZaplDisplay;
  // The low byte of flags carries the colour depth; the option bits lie above it.
  d->colour_bits = flags & 0xff;
  d->title_text = title ? title : "";
  // Points into title_text, the display's own copy, so it has to be refreshed whenever that string
  // changes.
  d->title = d->title_text.c_str();
  d->flags = (uint8_t)(((flags & ZAPL_NO_GL) ? 0 : ZAPL_DISPLAY_GL) |
                       ((flags & ZAPL_FULLSCREEN) ? ZAPL_DISPLAY_FULLSCREEN : 0));
  d->creator_thread = std::this_thread::get_id();

  int have;
  // One missing dimension replaces both: 800x0 becomes the full desktop size, not 800 wide.
  if (!width || !height)
    desktop_size(&width, &height, &have);
  d->width = width;
  d->height = height;

  if (pixel_format && !set_pixel_format(pixel_format)) {
    zapl_log("No suitable pixel formats found\n");
    delete d;
    return nullptr;
  }
  // The window stays hidden until its user data is in place.
  Uint32 window_flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (d->flags & ZAPL_DISPLAY_GL)
    window_flags |= SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
  zapl_log("Creating window\n");
  d->window = SDL_CreateWindow(d->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               width, height, window_flags);
  if (!d->window) {
    zapl_log("SDL: %s\n", SDL_GetError());
    zapl_error("Can't create window!\n");
    delete d;
    return nullptr;
  }
  d->window_id = SDL_GetWindowID(d->window);
  SDL_SetWindowData(d->window, "zapl", d);
  // Reading the value back is the check, because SDL_SetWindowData returns the previous value and
  // not a status.
  if (SDL_GetWindowData(d->window, "zapl") != d) {
    zapl_error("Can't set window user data\n");
    destroy_window(d);
    delete d;
    return nullptr;
  }
  SDL_ShowWindow(d->window);
  // Fullscreen at creation applies to GL displays only. A failure is logged and the display is
  // still returned.
  if ((d->flags & ZAPL_DISPLAY_FULLSCREEN) && (d->flags & ZAPL_DISPLAY_GL) &&
      !enter_fullscreen(d, width, height))
    zapl_log("Can't enter fullscreen: %s\n", SDL_GetError());
  SDL_RaiseWindow(d->window);
  SDL_StartTextInput();
  d->text_input = 1;
  zapl_keynames_build();  // video is up: the layout's key names are known
  zapl_display_open_devices(d);
  return d;
}

ZaplDisplay *zapl_display_create(const char *title, int width, int height, int flags)
{
  return display_create(title, width, height, flags, nullptr);
}

void zapl_display_close(ZaplDisplay *display)
{
  if (!display)
    return;
  // Set first, so that zapl_display_window_event ignores whatever arrives during the teardown.
  display->close_flag = 1;
  if (display->frame_open) {
    // Closed in the middle of a frame (a fatal exit): let go of its lock.
    display->frame_open = 0;
    // Must happen on the thread that began the frame, as a recursive mutex can be released only by
    // its owner, and before the delete, as a locked mutex must not be destroyed.
    display->frame_mutex.unlock();
  }
  destroy_window(display);
  delete display;
}

// ---- OpenGL display -------------------------------------------------------

ZaplDisplay *zapl_gl_open(const char *title, int width, int height, int flags, int alpha_bits,
                          int depth_bits, int stencil_bits, int accum_bits)
{
  ZaplGlContext *gl = new ZaplGlContext{};
  int colour = flags & 0xff;
  gl->colour_bits = colour == 32 ? 24 : colour;
  gl->alpha_bits = alpha_bits;
  gl->depth_bits = depth_bits;
  gl->stencil_bits = stencil_bits;
  gl->accum_bits = accum_bits;
  zapl_log("Choosing pixel format\n");
  // ZAPL_NO_GL is masked out so the window gets GL support. gl still belongs to this function and
  // joins the display only once the context is current, so each failure path below deletes it
  // separately.
  ZaplDisplay *d = display_create(title, width, height, flags & ~ZAPL_NO_GL, gl);
  if (!d) {
    delete gl;
    return nullptr;
  }
  zapl_log("Setting pixel format %d\n", (int)SDL_GetWindowPixelFormat(d->window));
  zapl_log("Creating OpenGL context\n");
  gl->context = SDL_GL_CreateContext(d->window);
  if (!gl->context) {
    // SDL asks for version 2.1 by default; a driver without GLSL offers only
    // 1.x, which is all the fixed-function path needs.
    zapl_log("SDL: %s\n", SDL_GetError());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    gl->context = SDL_GL_CreateContext(d->window);
    // Drops the 1.1 request again so that later contexts do not inherit it.
    SDL_GL_ResetAttributes();
  }
  if (!gl->context) {
    zapl_log("SDL: %s\n", SDL_GetError());
    zapl_log("Couldn't create OpenGL context\n");
    delete gl;
    zapl_display_close(d);
    return nullptr;
  }
  if (SDL_GL_MakeCurrent(d->window, gl->context) != 0) {
    zapl_log("SDL: %s\n", SDL_GetError());
    zapl_log("Couldn't create OpenGL context\n");
    // The context goes before its window, which zapl_display_close destroys.
    SDL_GL_DeleteContext(gl->context);
    delete gl;
    zapl_display_close(d);
    return nullptr;
  }
  // Tightly packed rows: RGB mip levels of odd widths upload wrongly otherwise.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Both settings belong to the current context, so they must follow SDL_GL_MakeCurrent. A row of
  // three RGB pixels is 9 bytes, while GL's default alignment of 4 would expect 12.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  d->gl = gl;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(d->window, &w, &h);
  // The display's size is kept in real pixels: on a screen scaled by two, an 800x600 window gives
  // 1600x1200. An empty answer leaves the requested size.
  if (w > 0 && h > 0) {
    d->width = w;
    d->height = h;
  }
  return d;
}

void zapl_gl_close(ZaplDisplay *display)
{
  if (!display)
    return;
  // The context is unbound and deleted while its window still exists. A display without one goes
  // straight to the plain close.
  if (display->gl) {
    zapl_log("Deleting OpenGL context\n");
    SDL_GL_MakeCurrent(display->window, nullptr);
    SDL_GL_DeleteContext(display->gl->context);
    delete display->gl;
    display->gl = nullptr;
  }
  zapl_display_close(display);
}

ZaplFrame *zapl_gl_begin_frame(ZaplDisplay *display)
{
  if (!display || !display->gl)
    return nullptr;
  // On success the lock stays held until zapl_gl_swap or a close, on the same thread. A null
  // return leaves this call's lock released, so the caller must not swap for it.
  display->frame_mutex.lock();
  Uint32 wf = SDL_GetWindowFlags(display->window);
  // Tested under the lock, because set_suspended changes the flag under the same one.
  if (display->suspended || (wf & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN))) {
    display->frame_mutex.unlock();
    return nullptr;
  }
  if (display->frame_open)
    display->frame_mutex.unlock();  // begun twice: still held once
  display->frame_open = 1;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(display->window, &w, &h);
  // The frame lives inside the display and is reused, so the pointer is good only while the
  // display exists. There is no pixel buffer to hand out, as drawing goes through GL.
  ZaplFrame &f = display->frame;
  f.pixels = nullptr;
  f.pitch = 0;
  f.width = w > 0 ? w : display->width;
  f.height = h > 0 ? h : display->height;
  return &f;
}

int zapl_gl_swap(ZaplDisplay *display)
{
  // Only a begun frame holds the frame mutex; anything else has nothing to show.
  if (!display || !display->gl || !display->frame_open)
    return 0;
  // Presented before the lock is released, so a mode change on another thread cannot start in
  // between.
  SDL_GL_SwapWindow(display->window);
  display->frame_open = 0;
  display->frame_mutex.unlock();
  return 1;
}

// ---- Presentation changes -------------------------------------------------

int zapl_set_video_mode(ZaplDisplay *display, int width, int height, int flags)
{
  if (!display)
    return 1;
  std::lock_guard<std::recursive_mutex> guard(display->event_mutex);
  // Only records the request: 1 asks for fullscreen, 2 for a window, 0 means none.
  // zapl_pump_messages applies it later, and a newer request replaces one still waiting.
  display->mode_request.pending = (flags & ZAPL_FULLSCREEN) ? 1 : 2;
  display->mode_request.width = width;
  display->mode_request.height = height;
  return 1;
}

static void set_suspended(ZaplDisplay *d, int value)
{
  // Waits for a frame open on another thread to finish. The mutex is recursive, so a thread inside
  // its own frame passes through.
  std::lock_guard<std::recursive_mutex> guard(d->frame_mutex);
  d->suspended = value;
}

void zapl_display_apply_mode(ZaplDisplay *d)
{
  ZaplModeRequest req;
  {
    // Copied and cleared in one step, then the lock is dropped. The slow window calls run without
    // it, and a request made meanwhile is kept for the next pump.
    std::lock_guard<std::recursive_mutex> guard(d->event_mutex);
    req = d->mode_request;
    d->mode_request.pending = 0;
  }
  if (!req.pending)
    return;
  int gl_display = d->flags & ZAPL_DISPLAY_GL;
  // From here to the matching call at the end, zapl_gl_begin_frame returns null, so nothing draws
  // during the change.
  set_suspended(d, 1);
  if (req.pending == 1) {
    if (gl_display) {
      d->flags &= (uint8_t)~ZAPL_DISPLAY_FULLSCREEN;
      if (!enter_fullscreen(d, req.width, req.height))
        zapl_log("Can't enter fullscreen: %s\n", SDL_GetError());
      SDL_SetWindowPosition(d->window, 0, 0);
    }
    d->flags |= ZAPL_DISPLAY_FULLSCREEN;
  } else {
    d->flags &= (uint8_t)~ZAPL_DISPLAY_FULLSCREEN;
    if (gl_display) {
      // Fullscreen is left first, since a fullscreen window takes its size from the display mode
      // and not from SDL_SetWindowSize.
      SDL_SetWindowFullscreen(d->window, 0);
      int w = req.width, h = req.height, have;
      if (!w || !h)
        desktop_size(&w, &h, &have);
      SDL_SetWindowSize(d->window, w, h);
      SDL_SetWindowPosition(d->window, 0, 0);
      SDL_ShowWindow(d->window);
    }
  }
  set_suspended(d, 0);
}

void zapl_display_window_event(ZaplDisplay *d, const SDL_WindowEvent *event)
{
  if (d->close_flag)
    return;
  // Before the context is attached, size events are skipped; zapl_gl_open reads the size itself at
  // the end.
  if (event->event == SDL_WINDOWEVENT_SIZE_CHANGED && d->gl) {
    std::lock_guard<std::recursive_mutex> guard(d->frame_mutex);
    int w = event->data1, h = event->data2;
    // The event reports window units, so its numbers are replaced by the drawable's real pixels.
    SDL_GL_GetDrawableSize(d->window, &w, &h);
    d->width = w;
    d->height = h;
    zapl_log("WM_SIZE message %dx%d\n", d->width, d->height);
  }
}
