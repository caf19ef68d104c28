// The configuration tests' fixture: every record "@config" carries is saved
// before a test and put back after it, and helpers write the settings to a
// string or read lines from one through a real file stream.
#pragma once
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/file_fixtures.h"
#include "core/mem.h"
#include "core/stream.h"
#include "core/ui.h"
#include "core/vfs.h"
#include "frontend/config.h"
#include "terrain/track.h"

namespace cfg_test {

// One saved record: its bytes, restored over it afterwards.
struct Saved {
  void *address;
  std::vector<unsigned char> bytes;
};

inline void save(std::vector<Saved> &out, void *address, size_t size)
{
  const unsigned char *p = (const unsigned char *)address;
  out.push_back({address, std::vector<unsigned char>(p, p + size)});
}

#define CFG_SAVE(x) save(saved, &(x), sizeof(x))

// The home folder in a temporary folder for the test's length.
struct TempHome {
  std::string home;
  std::string old;
  bool had_old;
  explicit TempHome(const std::string &dir) : home(dir)
  {
    const char *v = getenv("XDG_DATA_HOME");
    had_old = v != nullptr;
    old = v ? v : "";
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    vfs_shutdown();
  }
  ~TempHome()
  {
    if (had_old)
      setenv("XDG_DATA_HOME", old.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    vfs_shutdown();
  }
  std::string config() const { return home + "/Quorvex/config"; }
};

// write() in a child whose files may not grow past limit bytes; its exit
// status is write's result.
inline int write_limited(rlim_t limit, int (*write)(void))
{
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit r = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
    _exit(write());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ConfigTest : public ::testing::Test {
protected:
  std::vector<Saved> saved;
  fixtures::TempDir dir;

  void SetUp() override
  {
    // As start-up leaves them before "@config" is read: a "bike" line then
    // finds its model and rebuilds a list that exists.
    config_setup_bike_choice();
    config_build_texture_choices();
    CFG_SAVE(xres), CFG_SAVE(yres), CFG_SAVE(spy), CFG_SAVE(track), CFG_SAVE(draw_fps);
    CFG_SAVE(draw_time), CFG_SAVE(draw_ping), CFG_SAVE(draw_speed);
    CFG_SAVE(billboard_optimize_lookahead), CFG_SAVE(map_scale), CFG_SAVE(g_demo_backups);
    CFG_SAVE(g_console_max_lines), CFG_SAVE(record), CFG_SAVE(skill), CFG_SAVE(minutes);
    CFG_SAVE(laps), CFG_SAVE(gate_slots), CFG_SAVE(ghost_fade_distance);
    CFG_SAVE(time_trial_abort), CFG_SAVE(playback_mode), CFG_SAVE(track_choice);
    CFG_SAVE(video_mode), CFG_SAVE(ground_detail), CFG_SAVE(ground_texture_detail);
    CFG_SAVE(ground_texture_dim), CFG_SAVE(ground_mipmaps), CFG_SAVE(texture_compress);
    CFG_SAVE(render_texture), CFG_SAVE(use_shader), CFG_SAVE(model_detail);
    CFG_SAVE(model_texture_detail), CFG_SAVE(roost_density), CFG_SAVE(lens_flare);
    CFG_SAVE(reflections), CFG_SAVE(use_fbo), CFG_SAVE(hide_rider), CFG_SAVE(rigid_camera);
    CFG_SAVE(fov), CFG_SAVE(first_person_height), CFG_SAVE(first_person_angle);
    CFG_SAVE(third_person_height), CFG_SAVE(third_person_distance), CFG_SAVE(volume);
    CFG_SAVE(comp_volume), CFG_SAVE(server_name);
    save(saved, server_name.text, (size_t)server_name.max_length + 1);
    CFG_SAVE(g_server_history), CFG_SAVE(g_server_history_pos);
    for (KeyBinding *b : g_config_bindings)
      save(saved, b, sizeof *b);
    CFG_SAVE(g_config_read_setup_key_hook), CFG_SAVE(g_config_write_setup_hook);
    CFG_SAVE(g_ground_lod_detail), CFG_SAVE(g_near_page_min_level);
    CFG_SAVE(g_ground_texture_size), CFG_SAVE(g_model_lod_scale), CFG_SAVE(g_model_lod_bias);
    CFG_SAVE(g_model_detail), CFG_SAVE(g_texture_reduction), CFG_SAVE(g_texture_compress);
    CFG_SAVE(g_particle_amount), CFG_SAVE(g_reflections), CFG_SAVE(g_render_texture_method);
    CFG_SAVE(leveling), CFG_SAVE(roll_damping), CFG_SAVE(roll_limit_angle);
    CFG_SAVE(roll_limit_factor), CFG_SAVE(steering_damping), CFG_SAVE(steering_strength);
    CFG_SAVE(direct_steering), CFG_SAVE(max_steering_force), CFG_SAVE(slow_damping_speed);
    CFG_SAVE(slow_damping_factor), CFG_SAVE(land_damping_falloff);
    CFG_SAVE(land_damping_factor), CFG_SAVE(full_lock_speed);
    CFG_SAVE(restricted_lock_speed), CFG_SAVE(restricted_lock), CFG_SAVE(bike);
  }
  void TearDown() override
  {
    restore();
    config_free_texture_choices();
  }

  void restore()
  {
    for (const Saved &s : saved)
      memcpy(s.address, s.bytes.data(), s.bytes.size());
  }

  // The settings as "@config" text.
  std::string written() { return written_with(config_write_stream); }

  // What the writer puts into a file.
  std::string written_with(int (*writer)(Stream *s))
  {
    const std::string path = dir / "written";
    Stream s;
    if (!stream_open_file(&s, path.c_str(), "wb", 0, 0))
      return "<can't write>";
    EXPECT_EQ(writer(&s), 1);
    EXPECT_EQ(stream_close(&s), 1);
    return fixtures::read_file(path);
  }

  // The value part of the key's written line, or "<none>".
  std::string written_value(const std::string &key)
  {
    const std::string text = "\n" + written();
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
      return "<none>";
    const size_t from = at + key.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
  }

  // Reads the bytes as a "@config" file.
  void read_text(const std::string &bytes)
  {
    const std::string path = dir / "read";
    fixtures::write_file(path, bytes);
    Stream s;
    ASSERT_TRUE(stream_open_file(&s, path.c_str(), "rb", 0, 0));
    config_read_stream(&s);
    stream_close(&s);
  }
};

}  // namespace cfg_test
