// The loaded track's folder: set by a load, cleared by an unload and by a
// load that fails, so nothing mistakes a half-loaded folder for the track.
#include "terrain/track_test_fixture.h"

namespace {

using TrackLoadedDir = TrackFolderTest;

TEST_F(TrackLoadedDir, FollowsLoadUnloadAndFailure)
{
  g_terrain = &g_terrain_record;
  g_loaded_track_dir = nullptr;
  g_track_dir = "testtrack";
  ASSERT_EQ(track_load(), 1);
  EXPECT_STREQ(g_loaded_track_dir, "testtrack");
  track_unload();
  EXPECT_EQ(g_loaded_track_dir, nullptr);

  // A folder without a terrain fails half way; whatever was recorded before
  // no longer names the loaded ground.
  put("noground", "statues", "");
  g_loaded_track_dir = "testtrack";
  g_track_dir = "noground";
  EXPECT_EQ(track_load(), 0);
  EXPECT_EQ(g_loaded_track_dir, nullptr);
  track_unload();
}

} // namespace
