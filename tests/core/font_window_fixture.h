// What the window tests that draw text share: the sample game made once per
// test suite (its fonts and textures) and a window with a current GL context
// and the fonts loaded.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/file_fixtures.h"
#include "core/font.h"
#include "core/texture.h"
#include "platform/zapl.h"

namespace fixtures {

// Call make from SetUpTestSuite and free from TearDownTestSuite.
struct SampleGame {
  static inline TempDir *data = nullptr;
  static inline bool made = false;
  static void make()
  {
    setenv("LP_NUM_THREADS", "0", 0);
    data = new TempDir();
    made = run_mkdata(data->path);
  }
  static void free()
  {
    delete data;
    data = nullptr;
  }
};

// A window of w x h that has shown one frame, with the fonts loaded; NULL
// when it cannot open.
inline ZaplDisplay *open_font_window(const char *title, int w, int h)
{
  ZaplDisplay *window = zapl_gl_open(title, w, h, 32, 0, 24, 0, 0);
  if (!window)
    return nullptr;
  for (int i = 0; i < 100 && !zapl_gl_begin_frame(window); i++)
    zapl_sleep(0, 10000);
  zapl_gl_swap(window);
  font_load_all();
  return window;
}

// Frees the fonts and every texture, then closes the window.
inline void close_font_window(ZaplDisplay *window)
{
  font_free_all();
  tex_purge(1);
  zapl_gl_close(window);
}

// The texts of the last presented frame's record, in drawing order, and the
// first entry of one text (NULL when it was not drawn).
inline std::vector<std::string> recorded_texts()
{
  std::vector<std::string> out;
  for (int i = 0; i < text_record_count(1); i++)
    out.push_back(text_record_entry(1, i)->text);
  return out;
}
inline const TextRecordEntry *recorded_text(const std::string &text)
{
  for (int i = 0; i < text_record_count(1); i++)
    if (text == text_record_entry(1, i)->text)
      return text_record_entry(1, i);
  return nullptr;
}

}  // namespace fixtures
