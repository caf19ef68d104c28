// The console tests' fixture: a game folder and a home of the test's own,
// every switch and setting a command changes put back afterwards, and the
// console lines printed since a mark.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/file_fixtures.h"
#include "core/mem.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "frontend/config.h"
#include "frontend/console_commands.h"
#include "race/net.h"
#include "race/race.h"
#include "terrain/track.h"

namespace console_test {

// TearDown also runs after a SetUp that stopped at its assertion, so everything it undoes must
// already be kept or reset by then.
struct ConsoleTest : ::testing::Test {
  fixtures::TempDir game;
  // Built from game.path, so this member must stay declared after game.
  fixtures::GameFolder folder{game.path};
  std::vector<std::pair<void *, std::vector<char>>> kept;
  int mark = 0;

  // T is deduced from the reference, so an array is kept whole. For a pointer only the pointer's
  // own bytes are kept, not what it points to.
  template <typename T> void keep(T &record)
  {
    static_assert(std::is_trivially_copyable_v<T>);
    const char *bytes = reinterpret_cast<const char *>(&record);
    kept.push_back({&record, std::vector<char>(bytes, bytes + sizeof record)});
  }
  void SetUp() override
  {
    keep(spy), keep(g_suspension_graph), keep(g_keycam_mode), keep(draw_fps), keep(draw_time);
    keep(draw_ping), keep(draw_speed), keep(billboard_optimize_lookahead), keep(fov);
    keep(g_console_max_lines), keep(g_demo_backups), keep(map_scale), keep(g_game_time);
    keep(g_net_last_chat_time), keep(g_viewed_slot), keep(g_free_camera), keep(g_tick);
    keep(g_console_history), keep(g_console_history_count), keep(g_console_history_pos);
    keep(g_console_scroll), keep(g_draw_render_stats), keep(g_fps_histogram), keep(g_erode_switched_on);
    keep(g_demo_rec_file), keep(g_time_trial), keep(g_demo_pending_name), keep(g_loaded_track_dir);
    keep(g_firstlap_len), keep(g_normallap_len), keep(g_start_count), keep(g_track_hash);
    // Only the caret is kept; the input text is emptied at both ends of a test instead.
    keep(g_net_upload_end), keep(g_console_input.caret);
    g_console_input.text[0] = 0;
    g_console_input.caret = 0;
    g_game_time = 100.0;
    // One past the last rider slot, so no slot counts as viewed.
    g_viewed_slot = MAX_RIDERS;
    ASSERT_EQ(vfs_build_index(), 1);
    mark_console();
  }
  void TearDown() override
  {
    if (g_net_upload)
      vfs_close(g_net_upload);
    g_net_upload = nullptr;
    cmd_clear_camera_keys();
    g_console_input.text[0] = 0;
    // Newest first, so a record kept twice ends with the bytes it had at the first keep.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
      memcpy(it->first, it->second.data(), it->second.size());
  }

  std::string home_file(const std::string &name) const { return folder.home.path + "/Quorvex/" + name; }
  void mark_console() { mark = g_console_next; }
  // Lines printed since the mark, without their line ends.
  std::vector<std::string> printed()
  {
    std::vector<std::string> out;
    // The lines form a ring: from mark CONSOLE_LINES - 1 to next 1 this reads the last entry, then
    // entry 0. Equal indices mean nothing printed, so a test must mark again before a full ring of
    // output.
    for (int i = mark; i != g_console_next; i = (i + 1) % CONSOLE_LINES) {
      std::string l = g_console_lines[i];
      while (!l.empty() && l.back() == '\n')
        l.pop_back();
      out.push_back(l);
    }
    return out;
  }
  std::string printed_text()
  {
    std::string all;
    for (const std::string &l : printed())
      all += l + "|";
    return all;
  }
  void type(const char *text)
  {
    // The cast keeps bytes above 127 from reaching the key handler as negative codes.
    for (const char *p = text; *p; p++)
      cmd_line_key((unsigned char)*p);
  }
};

}  // namespace console_test
