// A game folder made by mkdata for the track tests, with room for extra
// track folders written by the tests themselves.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/vfs.h"
#include "globals/globals.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Builds one temporary folder per test suite, runs the mkdata program into its game subfolder, and
// points QV_HOME and XDG_DATA_HOME below it. The path lives in game(), which the suite hooks and
// put() share. TearDown clears the track state between tests, while files written by put() stay
// until the whole folder is deleted after the last test.
struct TrackFolderTest : ::testing::Test {
  static std::string &game() {
    static std::string g;
    return g;
  }
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/qv_track_XXXXXX";
    // mkdtemp fills in the X's in place, so tmpl must be a writable array.
    ASSERT_TRUE(mkdtemp(tmpl));
    game() = tmpl;
    std::string cmd = std::string(QV_MKDATA) + " " + game() + "/game > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    setenv("XDG_DATA_HOME", (game() + "/home").c_str(), 1);
    setenv("QV_HOME", (game() + "/game").c_str(), 1);
    vfs_shutdown();
    g_terrain_no_gl = 1;
  }
  static void TearDownTestSuite() {
    vfs_shutdown();
    std::string cmd = "rm -rf '" + game() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override {
    track_free_timing_gates();
    track_free_objects();
    for (auto &row : g_object_grid)
      for (GrowArray &cell : row) grow_free(&cell);
    g_track_dir = nullptr;
  }
  // Writes game/folder/name and returns the game name "@folder/name".
  static std::string put(const std::string &folder, const std::string &name, const std::string &text) {
    std::string dir = game() + "/game/" + folder;
    // Makes one level of folder; an existing one is kept, so several files can share it.
    mkdir(dir.c_str(), 0755);
    FILE *f = std::fopen((dir + "/" + name).c_str(), "wb");
    EXPECT_TRUE(f);
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return "@" + folder + "/" + name;
  }
};
