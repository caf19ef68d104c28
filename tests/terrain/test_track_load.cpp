// A whole sample track loads without a display in its fixed order, its
// hash covers exactly the physics files, and unloading frees everything.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/digest.h"
#include "core/mem.h"
#include "core/stream.h"
#include "terrain/track_test_fixture.h"

namespace {

using TrackLoad = TrackFolderTest;

void feed(Rmd160Context *ctx, const char *name) {
  Stream *s = vfs_open(name, "rb");
  if (!s) return;
  unsigned char buf[4096];
  int n;
  while ((n = stream_read(s, buf, sizeof buf)) > 0) rmd160_update(ctx, buf, (size_t)n);
  vfs_close(s);
}

TEST_F(TrackLoad, TestTrackLoadsInOrderWithItsHash) {
  g_terrain = &g_terrain_record;
  TrackName names[1] = {{"testtrack", "Test Track"}};
  GrowArray list = {names, 1, 1, (int)sizeof(TrackName)};
  g_track_names = list;
  g_track_dir = "testtrack";
  ASSERT_EQ(track_load(), 1);
  EXPECT_STREQ(g_loaded_track_name, "Test Track");
  EXPECT_EQ(g_gate_count, 6);
  EXPECT_EQ(g_start_count, 6);
  // Particles, starter, lap-board holder, one flagger, then the file's two.
  EXPECT_EQ(g_first_file_billboard, 2003);
  EXPECT_EQ(g_billboards.count, 2005);
  EXPECT_EQ(g_first_statue, 6);
  EXPECT_EQ(g_objects.count, 8);
  EXPECT_EQ(g_cameras.count, 2);
  EXPECT_EQ(g_gate_cameras[4], 1);
  const TrackCamera *c = (const TrackCamera *)grow_at(&g_cameras, 0);
  EXPECT_NEAR(c->y, terrain_height_at(g_terrain, c->x, c->z) + 12.0f, 1e-4);
  EXPECT_NEAR(g_sun_vector[0] * g_sun_vector[0] + g_sun_vector[1] * g_sun_vector[1] +
                  g_sun_vector[2] * g_sun_vector[2], 1.0f, 1e-5);
  EXPECT_EQ(g_dynamic_lighting, 1);
  const TrackObject *statue = (const TrackObject *)grow_at(&g_objects, 6);
  EXPECT_NEAR(statue->y, terrain_height_at(g_terrain, statue->x, statue->z), 1e-4);
  EXPECT_NE(statue->model, nullptr) << "the first statue names the start gate model";
  EXPECT_EQ(((const TrackObject *)grow_at(&g_objects, 7))->model, nullptr);
  int listed = 0;
  for (auto &row : g_object_grid)
    for (GrowArray &cell : row) listed += cell.count;
  EXPECT_GE(listed, 8);

  Rmd160Context ctx;
  rmd160_init(&ctx);
  for (const char *f : {"@testtrack/terrain.hf", "@testtrack/terrain.png", "@testtrack/texturelist",
                        "@testtrack/tilemap", "@testtrack/tileinfo", "@testtrack/timing_gates",
                        "@testtrack/statues", "@startbar.shp", "@startgate.shp"})
    feed(&ctx, f);
  rmd160_final(&ctx);
  EXPECT_EQ(std::memcmp(ctx.digest, g_track_hash, 20), 0) << "the shared shape is hashed once";

  // Lighting and billboards are not in the hash.
  uint8_t before[20];
  std::memcpy(before, g_track_hash, 20);
  track_unload();
  EXPECT_EQ(g_objects.count, 0);
  EXPECT_EQ(g_gates, nullptr);
  EXPECT_EQ(g_terrain->heights, nullptr);
  put("testtrack", "lighting", "sun_vector [ 0 1 0 ]\n");
  put("testtrack", "billboards", "");
  g_track_dir = "testtrack";
  ASSERT_EQ(track_load(), 1);
  EXPECT_EQ(std::memcmp(before, g_track_hash, 20), 0);
  track_unload();
  g_track_names = GrowArray{};
}

TEST_F(TrackLoad, FolderWithoutTerrainFails) {
  g_terrain = &g_terrain_record;
  put("emptytrack", "statues", "[ 0 0 0 ] 0 null null null\n");
  g_track_dir = "emptytrack";
  EXPECT_EQ(track_load(), 0);
  EXPECT_EQ(g_track_dir, nullptr);
  EXPECT_EQ(g_loaded_track_name, nullptr);
  track_unload();
}

TEST_F(TrackLoad, UnloadFreesEverythingLoadMade) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("QV_CHECK_ALLOC", "1", 1);
    mem_reset_for_test();
    g_terrain = &g_terrain_record;
    // The first round fills the caches, which live for the run.
    g_track_dir = "testtrack";
    if (track_load() != 1) _exit(2);
    track_unload();
    int live = mem_live_count();
    g_track_dir = "testtrack";
    if (track_load() != 1) _exit(3);
    if (mem_live_count() <= live) _exit(4);
    track_unload();
    _exit(mem_live_count() == live ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
