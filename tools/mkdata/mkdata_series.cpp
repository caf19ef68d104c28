// The sample points series: three roster robots and the player over a moto
// and two scoring rounds on the sample tracks.
#include <cstdio>
#include <string>

#include "mkdata/mkdata.h"

namespace {

// Points by place: 25, 22, 20, 18, 16, then one less a place down to 0.
std::string points_line(bool scoring)
{
  static const int top[5] = {25, 22, 20, 18, 16};
  std::string out;
  for (int place = 0; place < 40; place++) {
    int p = place < 5 ? top[place] : 20 - place;
    if (!scoring || p < 0)
      p = 0;
    out += std::to_string(p) + (place == 39 ? "\n" : " ");
  }
  return out;
}

std::string event(const char *title, const char *track, int minutes, int laps, bool scoring)
{
  char head[128];
  snprintf(head, sizeof head, "\"%s\" %s %d %d\n", title, track, minutes, laps);
  std::string out = head;
  out += points_line(true);
  out += points_line(scoring);
  return out;
}

}  // namespace

int mkdata_write_series(const std::string &dir)
{
  const std::string text = "\"Sample Cup\"\n3 Amateur\n20 21 22\n3\n" +
                           event("Moto 1", "testtrack", 1, 2, false) +
                           event("Round 1", "testtrack", 0, 3, true) +
                           event("Valley Final", "valley", 2, 4, true);
  return mkdata_write_file(dir + "/sample.series", text);
}
