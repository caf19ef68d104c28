// The harnesses' private game folders, file helpers and findings.
#include "fuzz/fuzz_common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. The feature test
// sits in its own nested #if because a compiler without __has_feature could not parse the call.
#define QV_FUZZ_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_FUZZ_HOOKS 1
#endif
#endif
#ifdef QV_FUZZ_HOOKS
// The sanitizer runtime's own (g++ ships no header declaring the first).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
extern "C" void __sanitizer_print_stack_trace(void);
#endif

#include <ode/ode.h>

#include "bike/bike.h"
#include "core/image.h"
#include "core/mem.h"
#include "core/model.h"
#include "core/texture.h"
#include "core/ui.h"
#include "core/vfs.h"
#include "frontend/config.h"
#include "globals/globals.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

namespace fs = std::filesystem;

std::string g_root;  // the process's folder, removed at exit
std::string g_home;  // g_root + "/home/Quorvex/"
std::vector<std::string> g_failures;

// The list is a function-local static, so it is constructed on first use. Harnesses register from
// static initialisers in other files, whose order relative to this file is unspecified.
std::vector<FuzzHarness> &harness_list() {
  static std::vector<FuzzHarness> list;
  return list;
}

void remove_root(void) {
  std::error_code ec;
  if (!g_root.empty()) fs::remove_all(g_root, ec);
}

// The allocation watch. The hook allocates nothing.
bool g_watch_off = false;
size_t g_watch_limit = 0;   // 0: not watching
size_t g_watch_over = 0;

#ifdef QV_FUZZ_HOOKS
void on_malloc(const volatile void *, size_t size) {
  // For a 10-byte input the limit is 1100 * 10 + 1048576 = 1059576 bytes: a request of exactly
  // that passes, one byte more is reported.
  if (g_watch_limit == 0 || size <= g_watch_limit) return;
  const size_t limit = g_watch_limit;
  // Zeroed before anything is printed, because the printing below may allocate and would re-enter
  // this hook. It also means one report at most until the next fuzz_watch_begin.
  g_watch_limit = 0;
  if (size > g_watch_over) g_watch_over = size;
  std::fprintf(stderr, "fuzz finding: one allocation of %zu bytes, above the %zu the input could need\n",
               size, limit);
  __sanitizer_print_stack_trace();
#ifdef QV_FUZZ_MAIN
  std::abort();
#endif
}
void on_free(const volatile void *) {}
#endif

}  // namespace

void fuzz_watch_begin(size_t size) {
#ifdef QV_FUZZ_HOOKS
  // The hooks are installed once and stay for the life of the process; between inputs a limit of 0
  // keeps them quiet.
  static bool installed = false;
  if (!installed) {
    installed = true;
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  }
#endif
  g_watch_over = 0;
  g_watch_limit = g_watch_off ? 0 : FUZZ_ALLOC_FACTOR * size + FUZZ_ALLOC_BASE;
}

size_t fuzz_watch_end(void) {
  g_watch_limit = 0;
  const size_t over = g_watch_over;
  g_watch_over = 0;
  return over;
}

// Clears the current limit as well as setting the flag, since fuzz_watch_begin has already run by
// the time a harness body calls this.
void fuzz_watch_off(void) {
  g_watch_off = true;
  g_watch_limit = 0;
}

// The return value lets QV_FUZZ_TARGET use the call as the initialiser of a static, which is what
// runs it before main.
int fuzz_register(const char *name, FuzzEntry entry) {
  harness_list().push_back({name, entry});
  return 1;
}

const std::vector<FuzzHarness> &fuzz_harnesses(void) { return harness_list(); }

void fuzz_init(void) {
  if (!g_root.empty()) return;
  struct stat st;
  std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  // mkdtemp overwrites the X's in place, so the template has to be a writable string.
  std::string tmpl = base + "/qv_fuzz_XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_root = tmpl;
  g_home = g_root + "/home/Quorvex/";
  fs::create_directories(g_home);
  fs::create_directories(g_root + "/game");
  setenv("XDG_DATA_HOME", (g_root + "/home").c_str(), 1);
  setenv("QV_HOME", (g_root + "/game").c_str(), 1);
  setenv("QV_NO_MESSAGE_BOX", "1", 1);
  vfs_shutdown();
  g_terrain_no_gl = 1;
  // Exit handlers and static destructors run in reverse order, so remove_root still finds g_root
  // alive.
  std::atexit(remove_root);
}

// Empties the home folder only; the game folder beside it stays, as fuzz_game_folder fills it just
// once per process.
void fuzz_clear(void) {
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(g_home, ec)) fs::remove_all(entry.path(), ec);
}

const std::string &fuzz_home(void) { return g_home; }

void fuzz_put(const std::string &name, const void *data, size_t size) {
  fs::path path = g_home + name;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::abort();
  }
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void fuzz_put(const std::string &name, const std::string &bytes) {
  fuzz_put(name, bytes.data(), bytes.size());
}

std::string fuzz_get(const std::string &name) {
  FILE *f = std::fopen((g_home + name).c_str(), "rb");
  // A marker rather than an empty string, so that a missing file and an empty one compare as
  // different.
  if (!f) return "<missing>";
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// There is always at least one part, even for empty input, so callers may use parts[0] unchecked.
// In "a\n=====\nb" the separator is found at 1 and the next part starts at 1 + 7 = 8, giving "a"
// and "b". A separator needs its own leading newline: "a\n=====\n=====\nb" gives "a" and
// "=====\nb".
std::vector<std::string> fuzz_split(const uint8_t *data, size_t size) {
  std::vector<std::string> parts;
  const std::string all((const char *)data, size);
  const size_t sep = std::strlen(FUZZ_SEPARATOR);
  size_t start = 0;
  for (;;) {
    size_t at = all.find(FUZZ_SEPARATOR, start);
    if (at == std::string::npos) break;
    parts.push_back(all.substr(start, at - start));
    start = at + sep;
  }
  parts.push_back(all.substr(start));
  return parts;
}

void fuzz_fail(const char *what, const std::string &detail) {
#ifdef QV_FUZZ_MAIN
  std::fprintf(stderr, "fuzz finding: %s\n%s\n", what, detail.c_str());
  std::abort();
#else
  g_failures.push_back(std::string(what) + ": " + detail);
#endif
}

std::vector<std::string> fuzz_take_failures(void) {
  std::vector<std::string> out;
  out.swap(g_failures);
  return out;
}

std::string fuzz_difference(const std::string &a, const std::string &b) {
  size_t at = 0, line = 1;
  while (at < a.size() && at < b.size() && a[at] == b[at]) {
    if (a[at] == '\n') line++;
    at++;
  }
  auto line_at = [](const std::string &t, size_t pos) {
    // The search starts one before pos, so a mismatch on a newline shows the line that newline
    // ends, not the next one.
    size_t start = t.rfind('\n', pos ? pos - 1 : 0);
    start = start == std::string::npos || pos == 0 ? 0 : start + 1;
    return t.substr(start, t.find('\n', start) - start);
  };
  return "line " + std::to_string(line) + ": '" + line_at(a, at) + "' | '" + line_at(b, at) + "'";
}

void fuzz_frontend_init(void) {
  static bool done = false;
  if (done) return;
  done = true;
  config_setup_bike_choice();
  config_apply_stability_preset((int)stability.value);
  config_apply_graphics_preset(0);
  config_build_texture_choices();
}

void fuzz_release_pool(void) {
#ifdef QV_FUZZ_MAIN
  strpool_free_all();
#endif
}

namespace {

// A driver reads the whole chain it is handed (level 0 alone for TEX_LEVEL0):
// so does the stand-in, for the sanitizer to see a short one.
volatile unsigned g_fake_sum;
void fake_read(const unsigned char *pixels, int w, int h, int channels, int flags) {
  if (w < 1 || h < 1 || (channels != 3 && channels != 4)) std::abort();
  const size_t bytes = (flags & TEX_LEVEL0) ? tex_level_bytes(w, h, channels) : image_chain_bytes(w, h, channels);
  unsigned sum = 0;
  for (size_t i = 0; i < bytes; i++) sum += pixels[i];
  // The volatile store keeps the compiler from dropping the sum, and with it the reads the
  // sanitizer is to check.
  g_fake_sum = sum;
}
unsigned fake_create(const unsigned char *pixels, int w, int h, int channels, int flags) {
  fake_read(pixels, w, h, channels, flags);
  static unsigned next = 100;
  return next++;
}
void fake_replace(unsigned, const unsigned char *pixels, int w, int h, int channels) {
  fake_read(pixels, w, h, channels, 0);
}
void fake_destroy(unsigned) {}
const TexGlForTest k_fake_gl = {fake_create, fake_replace, fake_destroy};

const char *selected_track() { return "testtrack"; }

bool g_world = false;
GrowArray g_world_tracks = {};

}  // namespace

void fuzz_textures_up(void) {
  g_tex_gl_for_test = &k_fake_gl;
  g_texture_reduction = 0;
  g_texture_compress = 1;
}

void fuzz_textures_down(void) {
  tex_purge(1);
  g_tex_memory = 0;
  if (!g_world) g_tex_gl_for_test = nullptr;
  fuzz_release_pool();
}

// Needs fuzz_init first, since the target path is built from g_root.
void fuzz_game_folder(void) {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string cmd = std::string("'") + QV_MKDATA + "' '" + g_root + "/game' >/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "mkdata failed: %s\n", cmd.c_str());
    std::abort();
  }
  vfs_shutdown();
}

void fuzz_race_world_up(void) {
  // Comes before the early return because fuzz_race_world_down turns the watch back on, and each
  // new world must switch it off again.
  fuzz_watch_off();
  fuzz_game_folder();
  if (g_world) return;
  g_world = true;
  g_terrain = &g_terrain_record;
  g_tex_gl_for_test = &k_fake_gl;
  if (!bike_world_create()) std::abort();
  bike_object_lists_create();
  // The table is cleared first; doing it after the next two steps would wipe the hooks they set.
  g_race_hooks = RaceHooks{};
  g_race_hooks.selected_track = selected_track;
  demo_hooks_install();
  // The catalogue is built once and outlives the world: fuzz_race_world_down empties g_track_names
  // but leaves g_world_tracks for the next call.
  if (!g_world_tracks.items) {
    grow_init(&g_world_tracks, sizeof(TrackName));
    const TrackName t = {"testtrack", "Test Track"};
    grow_append(&g_world_tracks, &t);
  }
  g_track_names = g_world_tracks;
}

void fuzz_race_reset(void) {
  g_demo_path_arg = nullptr;
  g_accurate_skip = 0;
  if (g_race_hooks.demo_record_stop) g_race_hooks.demo_record_stop();
  if (g_race_hooks.demo_play_close) g_race_hooks.demo_play_close();
  g_demo_playing = 0;
  for (int s = 0; s < MAX_RIDERS; s++) race_free_slot(s);
  if (g_race_hooks.history_clear_all) g_race_hooks.history_clear_all();
  // fuzz_client zeroes this flag before calling here, so the value set now is the one that lasts.
  if (g_terrain && g_terrain->change_flags) g_erode_switched_on = 1;
  g_tick = 0;
}

void fuzz_race_world_down(void) {
  if (!g_world) return;
  // Must run before the hooks are cleared below, as it stops the demo and clears the history
  // through them.
  fuzz_race_reset();
  race_free_all();
  dCloseODE();
  bike_object_lists_free();
  g_race_hooks = RaceHooks{};
  g_track_dir = nullptr;
  g_track_names = GrowArray{};
  g_erode_switched_on = 0;
  tex_purge(1);
  model_purge(1);
  g_tex_gl_for_test = nullptr;
  g_tex_memory = 0;
  g_world = false;
  g_watch_off = false;
}
