// A whole sample track loads without a display in its fixed order, its
// hash covers exactly the physics files, and unloading frees everything.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/digest.h"
#include "core/mem.h"
#include "core/stream.h"
#include "terrain/track_test_fixture.h"

namespace {

using TrackLoad = TrackFolderTest;

// Adds a file's bytes to the running digest in 4096-byte pieces. A file that does not open adds
// nothing and reports nothing, so a wrong name in the caller's list shows up only as a digest
// mismatch.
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
  // The table borrows the stack array above: one element used, room for one. It must not be grown,
  // and the global copy has to be cleared before this test returns.
  GrowArray list = {names, 1, 1, (int)sizeof(TrackName)};
  g_track_names = list;
  g_track_dir = "testtrack";
  ASSERT_EQ(track_load(), 1);
  EXPECT_STREQ(g_loaded_track_name, "Test Track");
  EXPECT_EQ(g_gate_count, 6);
  EXPECT_EQ(g_start_count, 6);
  // Particles, starter, lap-board holder, one flagger, then the file's two.
  EXPECT_EQ(g_first_file_billboard, 2003);
  // 2003 billboards are made by the load itself and two come from the file. With three figures
  // among the 2003, the particles account for 2000, indices 0 to 1999.
  EXPECT_EQ(g_billboards.count, 2005);
  // The six start objects take indices 0 to 5, so the file's two statues are 6 and 7 and the count
  // is 8.
  EXPECT_EQ(g_first_statue, 6);
  EXPECT_EQ(g_objects.count, 8);
  EXPECT_EQ(g_cameras.count, 2);
  EXPECT_EQ(g_gate_cameras[4], 1);
  const TrackCamera *c = (const TrackCamera *)grow_at(&g_cameras, 0);
  // A camera's y is stored as an absolute height: the ground under its x and z plus the 12 given
  // for it.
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
  // Only a lower bound holds, because an object whose shape crosses a cell border is listed in
  // several cells.
  EXPECT_GE(listed, 8);

  Rmd160Context ctx;
  rmd160_init(&ctx);
  // The digest runs over the joined bytes, so this order is part of the result: folder files
  // first, then the shapes as the objects first use them, the start bar ahead of the gate.
  for (const char *f : {"@testtrack/terrain.hf", "@testtrack/terrain.png", "@testtrack/texturelist",
                        "@testtrack/tilemap", "@testtrack/tileinfo", "@testtrack/timing_gates",
                        "@testtrack/statues", "@startbar.shp", "@startgate.shp"})
    feed(&ctx, f);
  rmd160_final(&ctx);
  EXPECT_EQ(std::memcmp(ctx.digest, g_track_hash, 20), 0) << "each shape is hashed once, in object order";

  // Lighting and billboards are not in the hash.
  uint8_t before[20];
  // The hash is kept in a local copy because the second load below writes the same global.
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
  // The table still points at the local array, so it is emptied before that array goes out of
  // scope.
  g_track_names = GrowArray{};
}

TEST_F(TrackLoad, FolderWithoutTerrainFails) {
  g_terrain = &g_terrain_record;
  put("emptytrack", "statues", "[ 0 0 0 ] 0 null null null\n");
  g_track_dir = "emptytrack";
  EXPECT_EQ(track_load(), 0);
  EXPECT_EQ(g_track_dir, nullptr);
  EXPECT_EQ(g_loaded_track_name, nullptr);
  // Unloading is also called after a load that failed, when only part of the track was ever set
  // up.
  track_unload();
}

TEST_F(TrackLoad, UnloadFreesEverythingLoadMade) {
  // The child process keeps the environment variable and the allocator reset away from the other
  // tests. It leaves through _exit, which skips the parent's exit handlers and buffered output,
  // and its code names the step that failed: 2 or 3 a load, 4 the counter, 5 a leak.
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
    // The baseline is taken after one full round, so allocations kept in caches are part of it and
    // do not count as leaks.
    int live = mem_live_count();
    g_track_dir = "testtrack";
    if (track_load() != 1) _exit(3);
    // Guards the final comparison: if the counter did not move while a track is loaded, equal
    // counts after the unload would prove nothing.
    if (mem_live_count() <= live) _exit(4);
    track_unload();
    _exit(mem_live_count() == live ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // An exit code exists only if the child ended normally, so a crash by signal has to fail here
  // first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}


// What a save must keep of the placed things, as comparable values.
struct Dressing {
  std::vector<std::string> names;
  std::vector<float> numbers;
  void add(const char *name) { names.push_back(name ? name : "(none)"); }
};

// Copies everything into strings and floats, so the result outlives track_unload and can be
// compared with a later load. Objects are taken from index 0, start objects included, but
// billboards only from the first one that came from the file.
Dressing dressing(void) {
  Dressing d;
  for (int i = 0; i < g_objects.count; i++) {
    const TrackObject *o = (const TrackObject *)grow_at(&g_objects, i);
    d.add(o->model_name);
    d.add(o->texture_name);
    d.add(o->shape_name);
    // The offset is recorded and not y, because y also contains the ground height.
    for (float v : {o->x, o->offset, o->z, o->angle}) d.numbers.push_back(v);
  }
  for (int i = g_first_file_billboard; i < g_billboards.count; i++) {
    const Billboard *b = (const Billboard *)grow_at(&g_billboards, i);
    d.add(b->texture_name);
    for (float v : {b->x, b->offset, b->z, b->height, b->aspect, (float)b->r, (float)b->g, (float)b->b})
      d.numbers.push_back(v);
  }
  for (int k = 0; k < g_start_count; k++)
    for (int c = 0; c < 3; c++) d.numbers.push_back(g_start_positions[k][c]);
  for (int i = 0; i < g_gate_count; i++) d.numbers.push_back(g_gates[i].radius);
  return d;
}

// Gives an empty string for a file that does not open, the same as for an empty file.
std::string read_text(const char *name) {
  std::string text;
  Stream *s = vfs_open(name, "rb");
  if (!s) return text;
  char buf[4096];
  int n;
  while ((n = stream_read(s, buf, sizeof buf)) > 0) text.append(buf, (size_t)n);
  vfs_close(s);
  return text;
}

// Names that did not load (a model, texture or shape the player lacks) and
// records with a number beyond the float range: opening and saving the
// track must give back exactly what loaded, and never "inf".
TEST_F(TrackLoad, SavedDressingReadsBackAsItLoaded) {
  g_terrain = &g_terrain_record;
  // Works on a copy of the sample track: the terrain files stay usable, while the three files
  // replaced and saved below do not disturb the original folder.
  std::string cmd = "cp -r '" + game() + "/game/testtrack' '" + game() + "/game/dress'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Forty digits, about 1.2e39, where a float ends near 3.4e38. Plain digits test the same limit
  // as the exponent forms below.
  const std::string huge = "1234567890123456789012345678901234567890";
  // Five rows, of which the third has a huge x and the fourth a huge z, so three statues remain.
  // The dropped rows come after the second, which therefore keeps its place at g_first_statue + 1.
  put("dress", "statues",
      "[ 100 1 120 ] 0.5 @startgate.rk @startgate.ppm @startgate.shp\n"
      "[ 110 2 130 ] 7 @gone.rk @gone.png @gone.shp\n"
      "[ " + huge + " 0 5 ] 0 null null null\n"
      "[ 90 0 1e50 ] 1 null null null\n"
      "[ 120 0.5 140 ] -1 null @gone2.png null\n");
  // The rows with 1e40 and with nan are dropped, which leaves the first and the third.
  put("dress", "billboards",
      "[ 100 1 100 ] 5 0.5 #ff8000#@gone.png\n"
      "[ 1e40 0 1 ] 1 1 @startgate.ppm\n"
      "[ 101 0 102 ] 4 2 @startgate.ppm\n"
      "[ 102 0 103 ] nan 2 @startgate.ppm\n");
  put("dress", "timing_gates",
      "startinggate:\n[ 150 0 150 ] 0 @gone.rk null @gone.shp\n[ 151 0 " + huge + " ] 0\n"
      "[ 152 0 150 ] 0\n"
      "checkpoints:\n20 [ 200 0 200 ] [ 1 0 0 ]\n1e50 [ 210 0 200 ] [ 1 0 0 ]\n15 [ 220 0 200 ] [ 0 0 1 ]\n"
      "firstlap:\n0 1\nnormallap:\n0 1\n");
  g_track_dir = "dress";
  ASSERT_EQ(track_load(), 1);
  EXPECT_EQ(g_start_count, 2) << "the start line with the huge z is skipped";
  // Gates with radius 20 and 15 remain, numbered 0 and 1, so the lap lists "0 1" still name
  // existing gates.
  EXPECT_EQ(g_gate_count, 2) << "the gate with the huge radius is skipped, the laps stay";
  EXPECT_EQ(g_objects.count - g_first_statue, 3);
  EXPECT_EQ(g_billboards.count - g_first_file_billboard, 2);
  const TrackObject *gone = (const TrackObject *)grow_at(&g_objects, g_first_statue + 1);
  EXPECT_EQ(gone->model, nullptr);
  EXPECT_EQ(gone->shape, nullptr);
  Dressing before = dressing();

  ASSERT_EQ(track_save_statues(), 1);
  ASSERT_EQ(track_save_billboards(), 1);
  ASSERT_EQ(track_save_timing_gates(), 1);
  for (const char *f : {"@dress/statues", "@dress/billboards", "@dress/timing_gates"}) {
    std::string text = read_text(f);
    EXPECT_EQ(text.find("inf"), std::string::npos) << f << ":\n" << text;
    EXPECT_NE(text.find("gone"), std::string::npos) << f << " keeps the names that did not load:\n" << text;
  }
  EXPECT_NE(read_text("@dress/billboards").find("#ff8000#@gone.png"), std::string::npos);
  track_unload();

  g_track_dir = "dress";
  ASSERT_EQ(track_load(), 1);
  Dressing after = dressing();
  EXPECT_EQ(after.names, before.names);
  // The sizes must agree before the loop, which uses one index for both vectors.
  ASSERT_EQ(after.numbers.size(), before.numbers.size());
  for (size_t i = 0; i < after.numbers.size(); i++)
    EXPECT_NEAR(after.numbers[i], before.numbers[i], 1e-4f) << "number " << i;
  EXPECT_EQ(g_gate_count, 2);
  EXPECT_EQ(g_firstlap_len, 2);
  track_unload();
}

// A name holding a NUL byte cannot be written back: that statue is left
// out with a message, and the ones after it survive a save and reload.
TEST_F(TrackLoad, StatueNameWithANulIsLeftOutAndTheRestSurviveASave) {
  g_terrain = &g_terrain_record;
  std::string cmd = "cp -r '" + game() + "/game/testtrack' '" + game() + "/game/nulname'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The middle piece is built with an explicit length of 7, the NUL plus six letters, because a
  // plain literal would end at the NUL.
  put("nulname", "statues",
      std::string("[ 100 1 120 ] 0.5 @a.rk @a.png @a.shp\n"
                  "[ 110 0 130 ] 1 ") + std::string("\0bad.rk", 7) + " @b.png @b.shp\n"
      "[ 120 0 140 ] 2 @c.rk @c.png null\n"
      "[ 130 0 150 ] 3 null @d.png null\n");
  g_track_dir = "nulname";
  ASSERT_EQ(track_load(), 1);
  // Four rows were written and the second is the one left out.
  EXPECT_EQ(g_objects.count - g_first_statue, 3);
  Dressing before = dressing();
  ASSERT_EQ(track_save_statues(), 1);
  track_unload();
  g_track_dir = "nulname";
  ASSERT_EQ(track_load(), 1);
  EXPECT_EQ(dressing().names, before.names) << read_text("@nulname/statues");
  EXPECT_EQ(dressing().numbers, before.numbers);
  track_unload();
}

}  // namespace
