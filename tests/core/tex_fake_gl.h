// A stand-in for the GL side of texture creation, so the cache and the
// reductions run without a display: it records what would have been
// uploaded, replaced and deleted, and counts memory as a driver would.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/image.h"
#include "core/texture.h"
#include "globals/globals.h"

namespace texfake {

struct Upload {
  int w, h, channels, flags;
  std::vector<unsigned char> chain;  // every level as handed over
};

struct FakeGl {
  std::map<unsigned, Upload> live;
  std::vector<unsigned> deleted;
  struct Replace {
    unsigned id;
    int w, h, channels;
    std::vector<unsigned char> chain;
  };
  std::vector<Replace> replaced;
  unsigned next_id = 100;
};

inline FakeGl &fake()
{
  static FakeGl f;
  return f;
}

inline unsigned fake_create(const unsigned char *pixels, int w, int h, int channels, int flags)
{
  const size_t bytes = (flags & TEX_LEVEL0) ? (size_t)w * h * channels
                                            : image_chain_bytes(w, h, channels);
  g_tex_memory += (unsigned)bytes;
  const unsigned id = fake().next_id++;
  fake().live[id] = {w, h, channels, flags, std::vector<unsigned char>(pixels, pixels + bytes)};
  return id;
}

inline void fake_replace(unsigned id, const unsigned char *pixels, int w, int h, int channels)
{
  fake().replaced.push_back(
      {id, w, h, channels,
       std::vector<unsigned char>(pixels, pixels + image_chain_bytes(w, h, channels))});
}

inline void fake_destroy(unsigned id)
{
  fake().live.erase(id);
  fake().deleted.push_back(id);
}

inline const TexGlForTest k_fake_gl = {fake_create, fake_replace, fake_destroy};

// Installs the stand-in and empties the cache around each test.
struct FakeGlTest : ::testing::Test {
  void SetUp() override
  {
    g_tex_gl_for_test = &k_fake_gl;
    reset();
  }
  void TearDown() override
  {
    reset();
    g_tex_gl_for_test = nullptr;
  }
  static void reset()
  {
    tex_purge(1);
    fake() = FakeGl();
    g_tex_serial = 0;
    g_tex_memory = 0;
    g_texture_reduction = 0;
    g_texture_compress = 1;
    g_debug_level = 0;
  }
  const Upload &upload(unsigned id)
  {
    static const Upload none = {0, 0, 0, 0, {}};
    auto it = fake().live.find(id);
    return it == fake().live.end() ? none : it->second;
  }
};

// A deterministic noisy chain: no level repeats the next, so the automatic
// reduction keeps it whole.
inline std::vector<unsigned char> noisy_chain(int w, int h, int channels, unsigned seed = 1)
{
  std::vector<unsigned char> p(image_chain_bytes(w, h, channels));
  for (size_t i = 0; i < (size_t)w * h * channels; i++) {
    seed = seed * 1103515245u + 12345u;
    p[i] = (unsigned char)(seed >> 16);
  }
  image_build_mips(p.data(), w, h, channels, 0);
  return p;
}

inline std::vector<unsigned char> flat_chain(int w, int h, int channels, unsigned char v)
{
  std::vector<unsigned char> p(image_chain_bytes(w, h, channels), v);
  return p;
}

}  // namespace texfake
