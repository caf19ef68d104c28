// Loading a terrain reports its steps to the loading screen: shown captions
// reach the log, progress captions move the dots (no window needed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/file_fixtures.h"
#include "core/loadscreen.h"
#include "platform/platform_fixture.h"
#include "terrain/terrain.h"

namespace {

TEST(TerrainCaptions, LoadingATrackLogsItsStepsThroughTheLoadingScreen)
{
  fixtures::TempDir dir;
  ASSERT_TRUE(fixtures::run_mkdata(dir.path));
  fixtures::GameFolder game(dir.path);
  g_terrain_no_gl = 1;
  g_loadscreen_progress_time = 0.0;
  g_loadscreen_dots = 3;
  LogCapture log("terrain_captions");
  std::unique_ptr<Terrain> t(new Terrain());
  ASSERT_EQ(terrain_load(t.get(), "@testtrack", 1), 1);
  terrain_free(t.get());
  zapl_log(nullptr);
  const std::string text = log.text();
  for (const char *caption : {"] Loading terrain\n", "] Loading shading\n", "] Loading tilemap\n"})
    EXPECT_NE(text.find(caption), std::string::npos) << caption << " in\n" << text;
  // Done and progress captions are shown, not logged.
  EXPECT_EQ(text.find("...done"), std::string::npos);
  EXPECT_NE(g_loadscreen_progress_time, 0.0) << "progress captions ran";
  EXPECT_LT(g_loadscreen_dots, 4);
  g_loadscreen_progress_time = 0.0;
}

}  // namespace
