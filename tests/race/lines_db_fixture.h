// A line database made by hand (no track): first-lap and lap sections of
// empty slots, lap lists with one switch point per entry, and helpers to
// fill slots. Everything it sets is put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mem.h"
#include "race/race.h"
#include "race/robot_local.h"
#include "terrain/track.h"

namespace lines_test {

struct LinesDb : ::testing::Test {
  int first = 2, lap = 3;
  std::vector<int> lists;
  void make(int first_sections, int lap_sections) {
    release();
    first = first_sections;
    lap = lap_sections;
    const int n = first + lap;
    g_lines = (RidingLine *)xmalloc(sizeof(RidingLine) * (size_t)n * LINES_PER_SECTION);
    std::memset(g_lines, 0, sizeof(RidingLine) * (size_t)n * LINES_PER_SECTION);
    for (int i = 0; i < n * LINES_PER_SECTION; i++) {
      g_lines[i].points = nullptr;
      lines_clear_slot(&g_lines[i]);
    }
    g_plan = (int *)xmalloc(sizeof(int) * (size_t)n * PLAN_LEVELS);
    std::memset(g_plan, 0, sizeof(int) * (size_t)n * PLAN_LEVELS);
    lists.clear();
    for (int i = 0; i < first; i++) lists.push_back(i);
    for (int i = 0; i < lap; i++) lists.push_back(first + i);
    g_lap_gates = lists.data();
    g_firstlap_len = g_firstlap_counted = first;
    g_normallap_len = g_normallap_counted = lap;
    g_line_serial = 0;
  }
  void SetUp() override { make(2, 3); }
  static void release() {
    lines_clear_all();
    mem_free(g_lines);
    mem_free(g_plan);
    g_lines = nullptr;
    g_plan = nullptr;
    g_lap_gates = nullptr;
    g_firstlap_len = g_normallap_len = g_firstlap_counted = g_normallap_counted = 0;
  }
  void TearDown() override {
    release();
    g_debug_level = 0;
    g_learn_lines = 0;
  }
  // Fills slot i of section d with points and counters.
  static RidingLine *fill(int d, int i, std::vector<LinePoint> pts, int rec2 = 1000, int runs = 0,
                          int sum2 = 0, int failures = 0) {
    RidingLine *l = lines_slot(d, i);
    lines_clear_slot(l);
    l->points = (LinePoint *)xmalloc(sizeof(LinePoint) * (pts.empty() ? 1 : pts.size()));
    if (!pts.empty()) std::memcpy(l->points, pts.data(), sizeof(LinePoint) * pts.size());
    l->point_count = (int)pts.size();
    l->rec_time = rec2 / 2;
    l->rec_time2 = rec2;
    l->runs = runs;
    l->time_sum = sum2 / 2;
    l->time_sum2 = sum2;
    l->failures = failures;
    l->serial = ++g_line_serial;
    return l;
  }
  // A straight line of n points along +x from (x0, z0), 5 ft apart.
  static std::vector<LinePoint> straight(float x0, float z0, int n, float speed = 20) {
    std::vector<LinePoint> p;
    for (int k = 0; k < n; k++) p.push_back({x0 + 5.0f * (float)k, 0, z0, speed, 0});
    return p;
  }
};

}  // namespace lines_test
