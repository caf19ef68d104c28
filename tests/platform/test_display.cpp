/*
 * Drives a real GL window through open, draw, swap, mode change and close, then checks the pure
 * helpers behind mode choice and the message box. The window tests first skip themselves without
 * video, then call open, begin frame, GL, swap and close in that order. A begun frame holds the
 * display's frame mutex until the swap, so some tests probe that mutex from a second thread. The
 * helper tests need no window and mostly walk tables of named cases.
 */
#include "platform/platform_fixture.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>
#include <future>
#include <string>

namespace {

// Whether another thread could take the frame mutex right now.
bool frame_mutex_free(ZaplDisplay *d)
{
  // The attempt runs on another thread because the caller may own the mutex itself, and trying a
  // plain std::mutex again from its owner is undefined. launch::async matters: a deferred task
  // would run inside get() on the calling thread.
  return std::async(std::launch::async, [d] {
           if (!d->frame_mutex.try_lock())
             return false;
           d->frame_mutex.unlock();
           return true;
         }).get();
}

// With a double-buffered context GL reads the back buffer by default, and its contents are
// undefined after a swap, so read before zapl_gl_swap. y counts up from the bottom edge.
void read_pixel(int x, int y, unsigned char rgb[3])
{
  glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

TEST(DisplayWindow, OpenClearReadBackSwap)
{
  SKIP_WITHOUT_VIDEO();
  ZaplDisplay *d = zapl_gl_open("Quorvex test", 640, 480, 32, 0, 24, 0, 0);
  ASSERT_NE(d, nullptr) << zapl_last_error();
  EXPECT_EQ(zapl_gl_swap(d), 0) << "no frame begun yet";
  ZaplFrame *f = zapl_gl_begin_frame(d);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, 640);
  EXPECT_EQ(f->height, 480);
  EXPECT_EQ(f->pixels, nullptr);
  EXPECT_FALSE(frame_mutex_free(d)) << "a begun frame holds the frame mutex";

  // GL starts with both alignments at 4, so 1 shows that they were set on the way here. At 1, rows
  // have no padding: three RGB pixels take 9 bytes, not 12.
  GLint pack = 0, unpack = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  EXPECT_EQ(pack, 1);
  EXPECT_EQ(unpack, 1);

  glViewport(0, 0, f->width, f->height);
  // Each channel is a whole number of 255ths, so an 8-bit buffer gives back exactly 51, 102 and
  // 153 and no tolerance is needed.
  glClearColor(51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Fixed-function drawing needs the compatibility profile.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3ub(255, 0, 0);
  // With identity matrices the quad from (0,0) to (1,1) fills the upper right quarter, x from 320
  // and y from 240. Pixel (10,10) therefore keeps the clear colour, while (600,400) turns red.
  glBegin(GL_QUADS);
  glVertex2f(0, 0);
  glVertex2f(1, 0);
  glVertex2f(1, 1);
  glVertex2f(0, 1);
  glEnd();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  unsigned char cleared[3], drawn[3];
  read_pixel(10, 10, cleared);
  read_pixel(600, 400, drawn);
  EXPECT_EQ(cleared[0], 51);
  EXPECT_EQ(cleared[1], 102);
  EXPECT_EQ(cleared[2], 153);
  EXPECT_EQ(drawn[0], 255);
  EXPECT_EQ(drawn[1], 0);
  EXPECT_EQ(drawn[2], 0);

  EXPECT_EQ(zapl_gl_swap(d), 1);
  EXPECT_TRUE(frame_mutex_free(d));
  EXPECT_EQ(zapl_gl_swap(d), 0) << "a second swap has no frame";
  zapl_gl_close(d);
}

TEST(DisplayWindow, HiddenWindowGivesNoFrame)
{
  SKIP_WITHOUT_VIDEO();
  ZaplDisplay *d = zapl_gl_open("Quorvex hidden", 320, 240, 32, 0, 24, 0, 0);
  ASSERT_NE(d, nullptr) << zapl_last_error();
  SDL_HideWindow(d->window);
  // SDL reports hiding and showing as events, so a pump goes between each change and the check
  // that depends on it.
  zapl_pump_messages(d);
  EXPECT_EQ(zapl_gl_begin_frame(d), nullptr);
  EXPECT_EQ(zapl_gl_swap(d), 0);
  EXPECT_TRUE(frame_mutex_free(d)) << "a refused frame leaves the mutex free";
  SDL_ShowWindow(d->window);
  zapl_pump_messages(d);
  EXPECT_NE(zapl_gl_begin_frame(d), nullptr);
  EXPECT_EQ(zapl_gl_swap(d), 1);
  zapl_gl_close(d);
}

TEST(DisplayWindow, ZeroSizeOpensAtDesktopSize)
{
  SKIP_WITHOUT_VIDEO();
  ZaplDisplay *d = zapl_gl_open("Quorvex desktop", 0, 0, 32, 0, 24, 0, 0);
  ASSERT_NE(d, nullptr) << zapl_last_error();
  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  EXPECT_EQ(d->width, desktop.w);
  EXPECT_EQ(d->height, desktop.h);
  ZaplFrame *f = zapl_gl_begin_frame(d);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, desktop.w);
  EXPECT_EQ(f->height, desktop.h);
  zapl_gl_swap(d);
  zapl_gl_close(d);
}

TEST(DisplayWindow, LongTitleKeptWhole)
{
  SKIP_WITHOUT_VIDEO();
  // The title has 301 characters, more than a 256-byte buffer holds, and its last one differs so
  // that a cut shows at once.
  std::string title(300, 'q');
  title += "!";
  ZaplDisplay *d = zapl_gl_open(title.c_str(), 200, 150, 32, 0, 16, 0, 0);
  ASSERT_NE(d, nullptr) << zapl_last_error();
  EXPECT_EQ(std::string(d->title), title);
  EXPECT_EQ(std::string(SDL_GetWindowTitle(d->window)), title);
  zapl_gl_close(d);
}

// The records themselves are checked by the sanitizer build's leak check.
TEST(DisplayWindow, FailedOpenUndoesEverything)
{
  SKIP_WITHOUT_VIDEO();
  // No visual has a 64-bit depth buffer: the window cannot be made.
  ZaplDisplay *d = zapl_gl_open("Quorvex impossible", 320, 240, 32, 0, 64, 0, 0);
  EXPECT_EQ(d, nullptr);
  EXPECT_STREQ(zapl_last_error(), "Can't create window!\n");
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
  // A good open still works after the failure, and no other window is left.
  d = zapl_gl_open("Quorvex after", 320, 240, 32, 0, 24, 0, 0);
  ASSERT_NE(d, nullptr) << zapl_last_error();
  // SDL numbers windows upward from 1 within a video session, so the ids below the new one cover
  // the windows made before it, including one a failed open had left behind.
  for (Uint32 id = 1; id < d->window_id; id++)
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr) << "window " << id << " left open";
  zapl_gl_close(d);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
}

TEST(DisplayWindow, ModeSwitchRequestAppliedAtPump)
{
  SKIP_WITHOUT_VIDEO();
  ZaplDisplay *d = zapl_gl_open("Quorvex modes", 320, 240, 32, 0, 24, 0, 0);
  ASSERT_NE(d, nullptr) << zapl_last_error();
  // The call only records the request: pending reads 2 until zapl_pump_messages resizes the window
  // and sets it back to 0.
  EXPECT_EQ(zapl_set_video_mode(d, 400, 300, 0), 1);
  EXPECT_EQ(d->mode_request.pending, 2) << "nothing happens before the pump";
  zapl_pump_messages(d);
  EXPECT_EQ(d->mode_request.pending, 0);
  EXPECT_EQ(d->suspended, 0);
  int w = 0, h = 0;
  SDL_GetWindowSize(d->window, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  EXPECT_EQ(d->flags & ZAPL_DISPLAY_FULLSCREEN, 0);
  zapl_gl_close(d);
}

TEST(DisplayWindow, ModeListStartsWithTheDesktopAndHasNoDuplicates)
{
  SKIP_WITHOUT_VIDEO();
  const ZaplVideoMode *modes = zapl_video_modes();
  ASSERT_NE(modes, nullptr);
  EXPECT_EQ(zapl_video_modes(), modes) << "built once and cached";
  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  ASSERT_NE(modes[0].width, 0);
  EXPECT_EQ(modes[0].width, desktop.w);
  EXPECT_EQ(modes[0].height, desktop.h);
  int n = 0;
  // A width of 0 ends the list. Each entry is compared with those before it, so each pair is
  // looked at once.
  for (; modes[n].width; n++) {
    EXPECT_TRUE(zapl_mode_depth_ok(modes[n].bits_per_pixel)) << n;
    for (int k = 0; k < n; k++)
      EXPECT_FALSE(modes[k].width == modes[n].width && modes[k].height == modes[n].height &&
                   modes[k].bits_per_pixel == modes[n].bits_per_pixel)
          << "entries " << k << " and " << n;
  }
  EXPECT_EQ(modes[n].height, 0);
  EXPECT_EQ(modes[n].bits_per_pixel, 0);
}

// A failed zapl_gl_open returns null, so the calls that take a display are expected to accept it
// and report no frame.
TEST(DisplayClose, NullIgnored)
{
  zapl_gl_close(nullptr);
  EXPECT_EQ(zapl_gl_begin_frame(nullptr), nullptr);
  EXPECT_EQ(zapl_gl_swap(nullptr), 0);
}

// ---- Pure helpers ----------------------------------------------------------

TEST(DisplayModes, FullscreenChoiceTable)
{
  const ZaplVideoMode listed[] = {{1280, 1024, 32}, {1024, 768, 32}, {800, 600, 32},
                                  {700, 700, 32},   {640, 480, 16},  {0, 0, 0}};
  // For a 600x600 request, 800x600 has 200+0 to spare and 700x700 has 100+100, a tie that the
  // first listed wins. By area 800x600 would win in both orders, so this reversed list rules that
  // measure out.
  const ZaplVideoMode square_first[] = {{700, 700, 32}, {800, 600, 32}, {0, 0, 0}};
  struct Case {
    const char *name;
    const ZaplVideoMode *modes;
    int w, h, have_desktop;
    int out_w, out_h, switch_mode;
  };
  const Case cases[] = {
      {"exact fit", listed, 800, 600, 1, 800, 600, 1},
      {"smallest that holds it", listed, 900, 650, 1, 1024, 768, 1},
      {"first of a tie", listed, 600, 600, 1, 800, 600, 1},
      {"first of a tie, other order", square_first, 600, 600, 1, 700, 700, 1},
      {"none fits: desktop", listed, 2000, 1500, 1, 1280, 1024, 0},
      {"request is the desktop", listed, 1280, 1024, 1, 1280, 1024, 0},
      {"zero width: desktop", listed, 0, 600, 1, 1280, 1024, 0},
      {"zero size: desktop", listed, 0, 0, 1, 1280, 1024, 0},
      {"no list: desktop", nullptr, 800, 600, 1, 1280, 1024, 0},
      {"desktop unknown", listed, 2000, 1500, 0, 1280, 1024, 1},
  };
  for (const Case &c : cases) {
    // Starting at -1 makes an output that was left unwritten fail the comparison.
    int w = -1, h = -1;
    int sw = zapl_choose_fullscreen_mode(c.modes, c.w, c.h, 1280, 1024, c.have_desktop, &w,
                                         &h);
    EXPECT_EQ(w, c.out_w) << c.name;
    EXPECT_EQ(h, c.out_h) << c.name;
    EXPECT_EQ(sw, c.switch_mode) << c.name;
  }
}

TEST(DisplayModes, ListHoldsNoDuplicates)
{
  // The second and fifth offers repeat earlier ones, which leaves four. 1280x1024 at 16 bits stays
  // because depth counts in the comparison.
  const ZaplVideoMode offered[] = {{1280, 1024, 24}, {1280, 1024, 24}, {1024, 768, 24},
                                   {1280, 1024, 16}, {1024, 768, 24},  {800, 600, 24}};
  // zapl_mode_list_add is given no capacity, so the caller must provide the room: 8 entries hold
  // all six offers even if none were dropped.
  ZaplVideoMode list[8] = {};
  int count = 0;
  for (const ZaplVideoMode &m : offered)
    count = zapl_mode_list_add(list, count, m);
  ASSERT_EQ(count, 4);
  const ZaplVideoMode expect[] = {{1280, 1024, 24}, {1024, 768, 24}, {1280, 1024, 16},
                                  {800, 600, 24}};
  for (int i = 0; i < count; i++) {
    EXPECT_EQ(list[i].width, expect[i].width) << i;
    EXPECT_EQ(list[i].height, expect[i].height) << i;
    EXPECT_EQ(list[i].bits_per_pixel, expect[i].bits_per_pixel) << i;
  }
  for (int bits : {8, 15, 16, 24, 32})
    EXPECT_TRUE(zapl_mode_depth_ok(bits)) << bits;
  // 12 and 30 lie between accepted depths, so a plain range test would not pass.
  for (int bits : {0, 1, 4, 12, 30, 48})
    EXPECT_FALSE(zapl_mode_depth_ok(bits)) << bits;
}

TEST(MessageBox, ShownOnlyToAnInteractiveUser)
{
  struct Case {
    const char *name;
    int display, tty;
    // Null stands for a variable that is not set. A no_box of "0" still allows the box, while "1"
    // forbids it.
    const char *no_box, *ci;
    int allowed;
  };
  const Case cases[] = {
      {"interactive", 1, 1, nullptr, nullptr, 1},
      {"no display", 0, 1, nullptr, nullptr, 0},
      {"not a terminal", 1, 0, nullptr, nullptr, 0},
      {"setting", 1, 1, "1", nullptr, 0},
      {"setting off", 1, 1, "0", nullptr, 1},
      {"setting empty", 1, 1, "", nullptr, 1},
      {"CI", 1, 1, nullptr, "true", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(zapl_message_box_allowed(c.display, c.tty, c.no_box, c.ci), c.allowed)
        << c.name;
}

TEST(MessageBox, PrintsWhenNobodyCanAnswer)
{
  // Sends the text to stderr even on a desktop terminal, where a box would wait for an answer. The
  // variable stays set for the rest of the process.
  setenv("QV_NO_MESSAGE_BOX", "1", 1);
  testing::internal::CaptureStderr();
  zapl_message_box("Problem starting Quorvex", "Can't find game data\n");
  zapl_message_box("Error", "Out of %s memory", "virtual");
  std::string long_text(3000, 'x');
  zapl_message_box("Long", "%s", long_text.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Problem starting Quorvex: Can't find game data\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("Error: Out of virtual memory\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Long: " + std::string(1023, 'x') + "\n"), std::string::npos)
      << "text cut at 1023 characters";
}

} // namespace
