// The game's view log (QV_VIEW_LOG=1): one line a frame with the view, the
// tick, the camera and the watched rider's frame position, rpm and gear.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace view_log {

// One "View" line of the log.
struct ViewLine {
  int view = -1, tick = 0, start = 0, paused = 0;
  double eye[3] = {}, target[3] = {}, frame[3] = {};
  double speed = 0, rpm = 0;
  int gear = 0, gate = 0, tv = 0, follow = 0;
  double yaw = 0, pitch = 0, fov = 0, free_cam[3] = {};
  std::string speed_text;
};

inline std::vector<ViewLine> view_lines(const std::string &log)
{
  std::vector<ViewLine> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("View ");
    if (at == std::string::npos)
      continue;
    ViewLine v;
    char speed[32] = {};
    const int n = std::sscanf(
        line.c_str() + at,
        "View %d tick %d start %d paused %d eye %lf %lf %lf target %lf %lf %lf frame %lf %lf %lf "
        "speed %31s rpm %lf gear %d gate %d tv %d follow %d yaw %lf pitch %lf fov %lf free %lf %lf %lf",
        &v.view, &v.tick, &v.start, &v.paused, &v.eye[0], &v.eye[1], &v.eye[2], &v.target[0],
        &v.target[1], &v.target[2], &v.frame[0], &v.frame[1], &v.frame[2], speed, &v.rpm, &v.gear,
        &v.gate, &v.tv, &v.follow, &v.yaw, &v.pitch, &v.fov, &v.free_cam[0], &v.free_cam[1],
        &v.free_cam[2]);
    if (n != 25)
      continue;
    v.speed_text = speed;
    v.speed = std::atof(speed);
    out.push_back(v);
  }
  return out;
}

inline const ViewLine *at_tick(const std::vector<ViewLine> &lines, int tick)
{
  for (const ViewLine &v : lines)
    if (v.tick == tick)
      return &v;
  return nullptr;
}

}  // namespace view_log
