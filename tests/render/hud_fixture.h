// HUD tests: a lap list of two first-lap gates and a three-gate lap, bikes
// in rider slots with gate ticks set by hand, and standings rows written
// directly; everything the HUD reads is put back after each test.
#pragma once
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <vector>

#include "bike/bike.h"
#include "race/race.h"
#include "render/hud.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace hud_test {

struct HudTest : ::testing::Test {
  int lap_gates[5] = {0, 1, 2, 3, 4};
  std::vector<int> slots;
  int saved_gate_count = 0, saved_first = 0, saved_normal = 0, *saved_lap_gates = nullptr;
  int saved_count = 0, saved_start = 0, saved_tick = 0, saved_final = 0;
  Terrain *saved_terrain = nullptr;

  void SetUp() override
  {
    ASSERT_EQ(bike_world_create(), 1);
    saved_gate_count = g_gate_count;
    saved_first = g_firstlap_len;
    saved_normal = g_normallap_len;
    saved_lap_gates = g_lap_gates;
    saved_count = g_standings_count;
    saved_start = g_race_start_tick;
    saved_tick = g_tick;
    saved_final = g_race_final_lap;
    saved_terrain = g_terrain;
    g_terrain = nullptr;
    g_gate_count = 5;
    g_firstlap_len = 2;
    g_normallap_len = 3;
    g_lap_gates = lap_gates;
    g_standings_count = 0;
    g_race_start_tick = 0;
    g_race_final_lap = 1000000;
  }
  void TearDown() override
  {
    for (int s : slots) {
      bike_destroy(g_riders[s]);
      g_riders[s] = nullptr;
    }
    slots.clear();
    dJointGroupEmpty((dJointGroupID)g_contact_group);
    g_gate_count = saved_gate_count;
    g_firstlap_len = saved_first;
    g_normallap_len = saved_normal;
    g_lap_gates = saved_lap_gates;
    g_standings_count = saved_count;
    g_race_start_tick = saved_start;
    g_tick = saved_tick;
    g_race_final_lap = saved_final;
    g_terrain = saved_terrain;
  }
  Bike *bike(int slot, const char *number = "12")
  {
    Bike *b = bike_create("yz250f(2017)", slot, number, nullptr, nullptr, nullptr, nullptr);
    g_riders[slot] = b;
    slots.push_back(slot);
    return b;
  }
  // Passes gates 0..n-1 at the given ticks.
  static void pass(Bike *b, const std::vector<int> &ticks)
  {
    bike_gate_set_index(b, (int)ticks.size());
    for (size_t i = 0; i < ticks.size(); i++)
      bike_gate_set_tick(b, (int)i, ticks[i]);
  }
  // Laps of the given lengths in ticks from tick 0: the gates inside a lap
  // are spread evenly.
  static std::vector<int> lap_ticks(const std::vector<int> &laps)
  {
    std::vector<int> t;
    int at = 0;
    for (size_t l = 0; l < laps.size(); l++) {
      const int gates = l == 0 ? 2 : 3;
      for (int g = 1; g <= gates; g++)
        t.push_back(at + laps[l] * g / gates);
      at += laps[l];
    }
    return t;
  }
  static void rows(const std::vector<StandingsEntry> &r)
  {
    for (size_t i = 0; i < r.size(); i++)
      g_standings[i] = r[i];
    g_standings_count = (int)r.size();
  }
};

}  // namespace hud_test
