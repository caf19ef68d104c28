// The sample game folder made once per suite, the physics world made for
// each test and torn down by race_free_all, the race hooks and online
// globals put back, and small helpers to restart on a sample track.
#pragma once
#include <gtest/gtest.h>

#include <ode/ode.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "core/file_fixtures.h"
#include "core/model.h"
#include "core/texture.h"
#include "core/vfs.h"
#include "race/race.h"
#include "race/race_standin.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace race_test {

inline const char *&track_name() {
  static const char *name = "testtrack";
  return name;
}
inline const char *selected_track() { return track_name(); }

// Texture uploads without a window: every texture gets an id.
inline unsigned fake_create(const unsigned char *, int, int, int, int) {
  static unsigned next = 100;
  return next++;
}
inline void fake_replace(unsigned, const unsigned char *, int, int, int) {}
inline void fake_destroy(unsigned) {}
inline const TexGlForTest k_fake_gl = {fake_create, fake_replace, fake_destroy};

struct RaceTrack : ::testing::Test {
  static std::string &root() {
    static std::string r;
    return r;
  }
  static std::string game() { return root() + "/game"; }
  static std::string home() { return root() + "/home"; }
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/qv_race_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root() = tmpl;
    ASSERT_TRUE(fixtures::run_mkdata(game()));
    // "nostart": the test track without starting positions.
    const std::string copy = "cp -r '" + game() + "/testtrack' '" + game() + "/nostart' && sed -i "
                             "'/^startinggate:/,/^checkpoints:/{/^checkpoints:/!d}' '" + game() +
                             "/nostart/timing_gates'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    // "valleybar": the valley whose starting gates lie flat when dropped and
    // lean 34 degrees toward the riders when raised (the sample gate's bar
    // stands upright at rest, so it would never let anyone through).
    std::string bar = "16\n";
    for (float x : {-1.5f, -0.5f, 0.5f, 1.5f})
      for (float z : {0.3f, 0.9f, 1.5f, 2.1f}) bar += std::to_string(x) + " 0.15 " + std::to_string(z) + "  0.15 0.3 50000 5000\n";
    fixtures::write_file(game() + "/startbar.shp", bar);
    const std::string valley = "cp -r '" + game() + "/valley' '" + game() + "/valleybar' && sed -i "
                               "'s/^\\(\\[.*\\] 3.141593\\)$/\\1 null null @startbar.shp/' '" + game() +
                               "/valleybar/timing_gates'";
    ASSERT_EQ(std::system(valley.c_str()), 0);
    setenv("XDG_DATA_HOME", home().c_str(), 1);
    setenv("QV_HOME", game().c_str(), 1);
    vfs_shutdown();
  }
  static void TearDownTestSuite() {
    vfs_shutdown();
    std::system(("rm -rf '" + root() + "'").c_str());
  }
  void SetUp() override {
    g_terrain_no_gl = 1;
    g_terrain = &g_terrain_record;
    g_tex_gl_for_test = &k_fake_gl;
    ASSERT_TRUE(bike_world_create());
    bike_object_lists_create();
    g_race_hooks = RaceHooks{};
    g_race_hooks.selected_track = selected_track;
    track_name() = "testtrack";
    g_tick = 0;
    g_net_socket = -1;
    g_net_start_gate = MAX_RIDERS;
    g_net_local_slot = MAX_RIDERS;
    g_viewed_slot = 0;
    g_erode_option = 0;
    g_erode_strength = 0;
    race_controls_reset();
  }
  void TearDown() override {
    g_net_socket = -1;
    g_net_start_gate = MAX_RIDERS;
    g_net_local_slot = MAX_RIDERS;
    race_free_all();
    EXPECT_EQ(g_ode_world, nullptr);
    dCloseODE();
    bike_object_lists_free();
    g_race_hooks = RaceHooks{};
    g_time_trial = 0;
    g_track_dir = nullptr;
    g_erode_strength = 0;
    g_erode_option = 0;
    sticky_dab.selected = 0;
    reverse_steering.selected = 1;
    tex_purge(1);
    model_purge(1);
    g_tex_gl_for_test = nullptr;
    g_tex_memory = 0;
  }
  // A race with these codes from slot 0 on, the rest 0.
  void restart(std::vector<int> codes, int duration = 0, int laps = 5) {
    int lineup[MAX_RIDERS] = {};
    for (size_t i = 0; i < codes.size() && i < MAX_RIDERS; i++) lineup[i] = codes[i];
    race_restart(lineup, 0, 0, duration, laps, 0);
  }
  static int occupied() {
    int n = 0;
    for (Bike *b : g_riders) n += b != nullptr;
    return n;
  }
  static void run(int ticks) {
    for (int i = 0; i < ticks; i++) race_step();
  }
};

inline void frame_position(const Bike *b, float out[3]) {
  const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
  for (int k = 0; k < 3; k++) out[k] = (float)p[k];
}

// Where the frame body of a bike turned by yaw about the origin lies.
inline void turned_frame(float yaw, float out[3]) {
  Bike *b = bike_create("yz250f(2017)", 159, "1", nullptr, nullptr, nullptr, nullptr);
  bike_reset(b);
  bike_rotate(b, 0, 1, 0, yaw);
  frame_position(b, out);
  bike_destroy(b);
}

}  // namespace race_test
