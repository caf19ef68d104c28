// The clock: CLOCK_MONOTONIC counted in 64-bit milliseconds, so it never
// turns negative or wraps during a run.
#include "platform/zapl.h"

#include <ctime>
#include <sched.h>

// Reads the clock in whole milliseconds, and sleeps by one coarse nanosleep followed by yields
// until the deadline.
static int64_t zapl_now_ms(void)
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int zapl_time_now(int *sec, int *usec)
{
  int64_t ms = zapl_now_ms();
  *sec = (int)(ms / 1000);
  *usec = (int)(ms % 1000) * 1000;
  return 1;
}

static void zapl_sleep_ms(int64_t ms)
{
  if (ms <= 0) {
    sched_yield();
    return;
  }
  timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  // A signal cuts nanosleep short and leaves the remaining time in ts, so the loop sleeps on.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void zapl_sleep(int sec, int usec)
{
  int64_t interval_us = (int64_t)sec * 1000000 + usec;
  if (interval_us < 0)
    return;
  int s0, u0;
  zapl_time_now(&s0, &u0);
  int64_t ms = interval_us / 1000;
  // Aims a millisecond early because nanosleep can overrun: a 20 ms request sleeps 19, and the
  // loop below yields away the rest.
  zapl_sleep_ms(ms >= 2 ? ms - 1 : ms);
  int64_t deadline = (int64_t)s0 * 1000000 + u0 + interval_us;
  for (;;) {
    int s, u;
    zapl_time_now(&s, &u);
    if ((int64_t)s * 1000000 + u >= deadline)
      return;
    zapl_sleep_ms(0);
  }
}
