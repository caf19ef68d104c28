// Capture tests that need a GL window: screenshots of the presented frame
// and P6 video frames. Audio capture runs on the readback driver alone.
#include "frontend/frame_loop_fixture.h"

#include "core/file_fixtures.h"
#include "core/image.h"
#include "core/mem.h"
#include "core/png.h"
#include "core/stream.h"
#include "platform/platform_fixture.h"

#include <GL/gl.h>

#include <cstdio>
#include <string>

using namespace fl_test;

namespace {

// One game tick in seconds. A power of two, so multiples such as 4 * kTick are exact and a frame's
// tick count can't be off through rounding.
constexpr double kTick = 1.0 / 128.0;
constexpr int kW = 64, kH = 48;

// The loop fixture on a real window cleared to the start-up colour.
struct CaptureWindow : FrameLoopTest {
  ZaplDisplay *window = nullptr;
  fixtures::TempDir game;
  std::unique_ptr<fixtures::GameFolder> folder;

  void SetUp() override
  {
    FrameLoopTest::SetUp();
    if (!video_available())
      GTEST_SKIP() << "SDL video cannot start";
    // The last 0 keeps a value already set in the environment. It has to be set before the window
    // opens, because Mesa's software renderer reads it when it starts up; 0 makes it draw without
    // worker threads.
    setenv("LP_NUM_THREADS", "0", 0);
    window = zapl_gl_open("Quorvex capture test", kW, kH, 32, 0, 24, 0, 0);
    ASSERT_TRUE(window);
    g_display = window;
    fixtures::write_file(game / "readme.txt", "x");
    folder.reset(new fixtures::GameFolder(game.path));
    // In bytes this is 50, 0.6 * 255 = 153 and 0.8 * 255 = 204, the values uniform_start_colour
    // compares against.
    glClearColor(50 / 255.0f, 0.6f, 0.8f, 0);
  }
  void TearDown() override
  {
    // SetUp pointed g_display at this window, so it is closed only after the base fixture's
    // teardown has run.
    FrameLoopTest::TearDown();
    folder.reset();
    zapl_gl_close(window);
  }
  std::string home(const std::string &name) { return folder->home.path + "/Quorvex/" + name; }
  // One drawn frame that presents; pumps until the window gives frames.
  void draw_one()
  {
    // Gives up after 50 tries, so a window that never gives frames can't hang the test; frame()
    // runs either way.
    for (int i = 0; i < 50 && !zapl_gl_begin_frame(window); i++) {
      zapl_pump_messages(window);
      zapl_sleep(0, 10000);
    }
    g_display = window;
    frame(kTick);
  }
};

// count is in pixels and channels is the stride: 4 for a decoded screenshot, whose alpha is
// ignored, 3 for P6 data.
bool uniform_start_colour(const unsigned char *p, int count, int channels)
{
  for (int i = 0; i < count; i++, p += channels)
    if (p[0] != 50 || p[1] != 153 || p[2] != 204)
      return false;
  return true;
}

TEST_F(CaptureWindow, ScreenshotNumbersFollowTheIndexAndSaveThePresentedFrame)
{
  // The highest number counts, whatever its digits or extension: 007 and 12 make the next shot
  // 013, and the name without a number is passed over.
  fixtures::write_file(home("screenshot007.png"), "x");
  fixtures::write_file(home("screenshot12.ppm"), "x");
  fixtures::write_file(home("screenshotx.png"), "x");
  vfs_shutdown();
  draw_one();
  ASSERT_EQ(loop.texture_width, kW);
  glClearColor(1, 0, 0, 0);   // the back buffer changes; the shot must not
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_EQ(screenshot_save(&loop), 1);
  EXPECT_EQ(fixtures::last_console_line(), "Saved \"screenshot013.png\"");
  unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(image_read_rgba("@screenshot013.png", &pixels, &w, &h), 1);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  EXPECT_TRUE(uniform_start_colour(pixels, w * h, 4))
      << (int)pixels[0] << " " << (int)pixels[1] << " " << (int)pixels[2] << " root " << vfs_get_root(0);
  mem_free(pixels);

  // Roots that take no files: no "Saved", nothing left, and the count goes on.
  const std::string roots[] = {folder->home.path + "/Quorvex", game.path};
  for (const std::string &root : roots) {
    // No file can be created in /proc, even by root, whom plain permission bits would not stop.
    // Both roots are swapped so that neither can take the file.
    fixtures::fs::rename(root, root + ".away");
    fixtures::fs::create_directory_symlink("/proc", root);
  }
  EXPECT_EQ(screenshot_save(&loop), 0);
  EXPECT_EQ(fixtures::last_console_line(), "Can't save \"screenshot014.png\"");
  for (const std::string &root : roots) {
    // Removes the link itself, not what it points to; it must go before the real folder can get
    // its name back.
    fixtures::fs::remove(root);
    fixtures::fs::rename(root + ".away", root);
    EXPECT_FALSE(fixtures::fs::exists(root + "/screenshot014.png")) << root;
  }
  EXPECT_EQ(screenshot_save(&loop), 1);
  EXPECT_EQ(fixtures::last_console_line(), "Saved \"screenshot015.png\"");
}

TEST_F(CaptureWindow, ScriptedShotSavesTheFrameThatRanItsTick)
{
  setenv("QV_KEY_SCRIPT", "2:shot", 1);
  frame_loop_read_seams(&loop);
  // The script is taken up by the call above; unsetting the variable keeps it from reaching later
  // tests in this process.
  unsetenv("QV_KEY_SCRIPT");
  g_menu_id = 0;                // a menu is open: the shot is taken all the same
  draw_one();                   // tick 1
  EXPECT_FALSE(fixtures::fs::exists(home("screenshot001.png")));
  frame(kTick);                 // tick 2
  EXPECT_EQ(fixtures::last_console_line(), "Saved \"screenshot001.png\"");
  EXPECT_TRUE(fixtures::fs::exists(home("screenshot001.png")));
}

TEST_F(CaptureWindow, VideoFramesAreTopDownP6AndPauseWithTheGame)
{
  FILE *out = tmpfile();
  ASSERT_TRUE(out);
  loop.record_video = 1;
  loop.video_out = out;
  draw_one();
  loop.paused = 1;
  frame(kTick);                 // paused: no frame
  loop.paused = 0;
  g_track_dir = nullptr;        // view 5: no frame
  frame(kTick);
  frame_loop_end(&loop);
  std::string header = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  // Measured after frame_loop_end, so anything that call writes counts too. Of the three frames
  // one may be stored: 13 header bytes + 64 * 48 * 3 = 9229.
  long size = ftell(out);
  EXPECT_EQ(size, (long)(header.size() + kW * kH * 3));
  rewind(out);
  // ftell gives -1 on failure, and the check above doesn't end the test; the guard keeps that from
  // becoming a huge length.
  std::string bytes(size > 0 ? (size_t)size : 0, '\0');
  ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), out), bytes.size());
  fclose(out);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  EXPECT_TRUE(uniform_start_colour((const unsigned char *)bytes.data() + header.size(), kW * kH, 3));
}

TEST_F(CaptureWindow, VideoCaptureThatCannotWriteStopsOnce)
{
  LogCapture log("video_stop");
  FILE *full = fopen("/dev/full", "w");
  ASSERT_TRUE(full);
  // Writes to /dev/full fail for lack of space. Without a buffer the error shows up in the frame
  // that writes, not at a later flush.
  setvbuf(full, nullptr, _IONBF, 0);
  loop.record_video = 1;
  loop.video_out = full;
  draw_one();
  frame(kTick);
  frame(kTick);
  fclose(full);
  // The stream is closed by now, while the loop lives on into the teardown.
  loop.video_out = nullptr;
  zapl_log(nullptr);
  std::string text = log.text();
  size_t first = text.find("Video capture stopped");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("Video capture stopped", first + 1), std::string::npos);
}

// ---- Audio capture (readback driver, no window) -----------------------------------

struct AudioCapture : FrameLoopTest {
  void SetUp() override
  {
    FrameLoopTest::SetUp();
    // 88320 / 128 = 690, one tick's share of the rate; at two bytes each that is the 1380-byte
    // block expected below.
    g_audio = zapl_audio_open_readback(display.get(), 88320, 690);
    ASSERT_NE(g_audio, 0);
  }
  void TearDown() override
  {
    // Closed first because it was opened on the base fixture's display.
    zapl_audio_close(g_audio);
    FrameLoopTest::TearDown();
  }
};

TEST_F(AudioCapture, OneTickBlockAfterEveryRaceStep)
{
  fixtures::TempDir dir;
  Stream s{};
  ASSERT_EQ(stream_open_file(&s, (dir / "cap.raw").c_str(), "wb", 0, 0), 1);
  loop.audio_out = &s;
  g_riders[0] = fake_bike(0);
  // Four ticks in a single frame must give four blocks, 5520 bytes, not one block for the frame.
  frame(4 * kTick);
  loop.paused = 1;              // no step, no block
  frame(4 * kTick);
  // Closing writes out what is still buffered, so it has to succeed before the file is read back.
  EXPECT_EQ(stream_close(&s), 1);
  loop.audio_out = nullptr;
  std::string bytes = fixtures::read_file(dir / "cap.raw");
  ASSERT_EQ(bytes.size(), 4u * 1380u);
  EXPECT_EQ(bytes.find_first_not_of('\x80'), std::string::npos) << "silence is 0x80";
}

TEST_F(AudioCapture, CaptureThatCannotWriteStopsOnce)
{
  LogCapture log("audio_stop");
  Stream s{};
  ASSERT_EQ(stream_open_file(&s, "/dev/full", "wb", 0, 0), 1);
  // Unbuffered for the same reason as the video test: the first block's write must fail at once.
  setvbuf(s.file, nullptr, _IONBF, 0);
  loop.audio_out = &s;
  g_riders[0] = fake_bike(0);
  // Four steps give the capture four chances to report, yet the message may appear once.
  frame(4 * kTick);
  stream_close(&s);
  loop.audio_out = nullptr;
  zapl_log(nullptr);
  std::string text = log.text();
  size_t first = text.find("Audio capture stopped");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("Audio capture stopped", first + 1), std::string::npos);
  EXPECT_EQ(calls.race_step, 4) << "the race goes on without the capture";
}

}  // namespace
