// Engine sound test helpers: a temporary game folder, raw sample bytes, the
// console lines printed since a mark, and a readback mixer at the capture
// rate that renders one tick a block.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/mem.h"
#include "core/vfs.h"
#include "platform/zapl.h"
#include "render/engine_sound.h"

namespace sound_test {

namespace fs = std::filesystem;

// An empty game folder and home folder in the environment; the caches are
// freed on the way out so every test reads its files afresh.
struct SoundGame {
  fixtures::TempDir dir;
  std::string root = dir.path;
  SoundGame()
  {
    fs::create_directories(root + "/game");
    fs::create_directories(root + "/home");
    setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
    setenv("QV_HOME", (root + "/game").c_str(), 1);
    vfs_shutdown();
  }
  ~SoundGame()
  {
    engine_sound_free_samples();
    vfs_shutdown();
  }
  std::string path(const std::string &name) const { return root + "/game/" + name; }
  void write(const std::string &name, const std::string &bytes) const
  {
    fs::create_directories(fs::path(path(name)).parent_path());
    FILE *f = fopen(path(name).c_str(), "wb");
    ASSERT_TRUE(f) << name;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  void remove(const std::string &name) const { fs::remove(path(name)); }
};

// Signed 16-bit little-endian bytes of the values (-1..1 of full scale).
inline std::string raw_samples(const std::vector<float> &values)
{
  std::string out;
  for (float v : values) {
    long s = std::lround(v * 32767.0f);
    uint16_t u = (uint16_t)(int16_t)(s < -32768 ? -32768 : s > 32767 ? 32767 : s);
    out += (char)(u & 0xff);
    out += (char)(u >> 8);
  }
  return out;
}

inline std::vector<float> sine_cycle(int n, float amplitude)
{
  std::vector<float> v((size_t)n);
  for (int i = 0; i < n; i++)
    v[(size_t)i] = amplitude * (float)std::sin(2.0 * M_PI * i / n);
  return v;
}

// Console lines printed after construction, oldest first.
struct ConsoleMark {
  int start = g_console_next;
  std::vector<std::string> lines() const
  {
    std::vector<std::string> out;
    for (int i = start; i != g_console_next; i = (i + 1) % CONSOLE_LINES)
      out.push_back(g_console_lines[i]);
    return out;
  }
  bool has(const std::string &text) const
  {
    for (const std::string &l : lines())
      if (l == text)
        return true;
    return false;
  }
  std::string all() const
  {
    std::string s;
    for (const std::string &l : lines())
      s += "[" + l + "] ";
    return s;
  }
};

// A fresh slot sound on the heap (the record holds the 128 KiB ring).
inline std::unique_ptr<EngineSound> new_sound() { return std::make_unique<EngineSound>(); }

// The readback mixer at 88320 Hz with 690-frame blocks as g_audio.
struct Readback {
  int audio = 0;
  Readback()
  {
    audio = zapl_audio_open_readback(nullptr, 88320, 690);
    g_audio = audio;
  }
  ~Readback()
  {
    zapl_audio_close(audio);
    g_audio = 0;
  }
  // One block as left and right sample values around 0.
  void render(std::vector<int> *left, std::vector<int> *right) const
  {
    const uint8_t *b = zapl_audio_render(audio);
    for (int i = 0; i < 690; i++) {
      if (left)
        left->push_back((int)b[2 * i] - 128);
      if (right)
        right->push_back((int)b[2 * i + 1] - 128);
    }
  }
};

// A still source at the listener unless the input says otherwise.
inline EngineSoundInput input_at(float rpm, float torque, float x = 0, float y = 0, float z = 0)
{
  EngineSoundInput in{};
  in.rpm = rpm;
  in.torque = torque;
  in.position[0] = x;
  in.position[1] = y;
  in.position[2] = z;
  return in;
}

} // namespace sound_test
