// Shared by the bike tests: the physics world, bikes freed after each test,
// and the model groups as the catalogue's columns define them.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bike/bike.h"

namespace bike_test {

// A: 450f models and the 350sxf; B: 250 two-strokes; C: other 250fs;
// D: the 125s; E: the 50 cc models.
inline char model_group(const std::string &name) {
  if (name.rfind("rs50", 0) == 0) return 'E';
  if (name.find("450") != std::string::npos || name.find("350sxf") != std::string::npos) return 'A';
  for (const char *b : {"250sx(2012)", "cr250(2007)", "kx250(2006)", "rm250(2008)", "yz250(2012)"})
    if (name == b) return 'B';
  if (name.find("125") != std::string::npos) return 'D';
  return 'C';
}

inline double group_total_mass(char group) {
  switch (group) {
    case 'A': return 13.95875;
    case 'B': return 13.864375;
    case 'C': return 12.68625;
    case 'D': return 12.248125;
    default: return 11.935625;
  }
}

struct BikeTest : ::testing::Test {
  std::vector<Bike *> bikes;

  void SetUp() override {
    ASSERT_EQ(bike_world_create(), 1);
    ASSERT_TRUE(g_ode_world);
  }
  void TearDown() override {
    for (Bike *b : bikes) bike_destroy(b);
    bikes.clear();
    dJointGroupEmpty((dJointGroupID)g_contact_group);
  }
  Bike *make(const char *model = "yz250f(2017)", const char *number = "12") {
    Bike *b = bike_create(model, 0, number, nullptr, nullptr, nullptr, nullptr);
    bikes.push_back(b);
    return b;
  }
};

inline double body_mass(dBodyID body) {
  dMass m;
  dBodyGetMass(body, &m);
  return m.mass;
}

inline std::string newest_console_line() {
  return g_console_lines[(g_console_next + CONSOLE_LINES - 1) % CONSOLE_LINES];
}

}  // namespace bike_test
