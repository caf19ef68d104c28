// Sleeping with the pump running: input that arrives during the wait keeps
// the time it arrived, so a short tap does not collapse into one moment.
#include "platform/platform_fixture.h"

#include <chrono>
#include <thread>

namespace {

int64_t ms_now()
{
  int sec, usec;
  zapl_time_now(&sec, &usec);
  return (int64_t)sec * 1000 + usec / 1000;
}

void push_key(SDL_Scancode scancode, Uint32 type)
{
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  SDL_PushEvent(&e);
}

TEST(EventsSleepWindow, KeysArrivingDuringTheSleepKeepTheirOwnStamps)
{
  SKIP_WITHOUT_VIDEO();
  ZaplDisplay *d = zapl_gl_open("Quorvex sleep pump", 64, 48, 32, 0, 24, 0, 0);
  ASSERT_TRUE(d);
  zapl_pump_messages(d);
  uint32_t code;
  int pressed, sec, usec;
  while (zapl_next_event_timed(d, &code, &pressed, &sec, &usec)) {
  }
  const int64_t start = ms_now();
  // Wide margins: on a loaded machine threads and pumps run late, but a
  // stamp taken only when the sleep ended would still be 600 ms late.
  std::thread tapper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    push_key(SDL_SCANCODE_X, SDL_KEYDOWN);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    push_key(SDL_SCANCODE_X, SDL_KEYUP);
  });
  zapl_sleep_pumping(d, 0, 600000);
  tapper.join();
  EXPECT_GE(ms_now() - start, 600) << "the whole interval is slept";
  std::vector<int64_t> stamps;
  while (zapl_next_event_timed(d, &code, &pressed, &sec, &usec))
    if (code >= ZAPL_EVENT_KEY && code < ZAPL_EVENT_MOUSE)
      stamps.push_back((int64_t)sec * 1000 + usec / 1000 - start);
  ASSERT_EQ(stamps.size(), 2u) << "press and release";
  EXPECT_LT(stamps[0], 450) << "the press is stamped when it came, not when the sleep ended";
  EXPECT_GE(stamps[1] - stamps[0], 75) << "press and release stay apart";
  zapl_gl_close(d);
}

TEST(EventsSleep, WithoutADisplayItJustSleepsAndNegativeReturnsAtOnce)
{
  const int64_t start = ms_now();
  zapl_sleep_pumping(nullptr, 0, 20000);
  EXPECT_GE(ms_now() - start, 20);
  const int64_t again = ms_now();
  zapl_sleep_pumping(nullptr, 0, -5);
  zapl_sleep_pumping(nullptr, -1, 0);
  EXPECT_LT(ms_now() - again, 10);
}

}  // namespace
