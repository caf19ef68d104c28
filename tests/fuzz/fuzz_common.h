// Shared parts of the reader harnesses. Each fuzz_<reader>.cpp defines one
// harness with QV_FUZZ_TARGET; built with QV_FUZZ_MAIN it is the program's
// libFuzzer entry, otherwise it registers itself so the test build runs the
// kept inputs of tests/fuzz/regress/<reader>/ through the same code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef int (*FuzzEntry)(const uint8_t *data, size_t size);

struct FuzzHarness {
  const char *name;
  FuzzEntry entry;
};

// Adds a harness to the test build's list; returns 1.
int fuzz_register(const char *name, FuzzEntry entry);
const std::vector<FuzzHarness> &fuzz_harnesses(void);

#ifdef QV_FUZZ_MAIN
#define QV_FUZZ_TARGET(name)                                                   \
  static int name##_one(const uint8_t *data, size_t size);                    \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {   \
    fuzz_init();                                                               \
    fuzz_watch_begin(size);                                                    \
    name##_one(data, size);                                                    \
    fuzz_watch_end();                                                          \
    fuzz_clear();                                                              \
    return 0;                                                                  \
  }                                                                            \
  static int name##_one(const uint8_t *data, size_t size)
#else
#define QV_FUZZ_TARGET(name)                                                   \
  static int name##_one(const uint8_t *data, size_t size);                    \
  [[maybe_unused]] static const int name##_registered = fuzz_register(#name, name##_one); \
  static int name##_one(const uint8_t *data, size_t size)
#endif

// Single allocations while a harness reads an input of `size` bytes: one
// above FUZZ_ALLOC_FACTOR x size + FUZZ_ALLOC_BASE is a finding (a count or
// size the reader believed before seeing that the input holds it). The
// factor is deflate's largest expansion with room to spare, so a
// compressed input that really holds that much is not one. Only in
// sanitizer builds (the allocator's hooks); the fuzzer aborts with the
// allocation's stack, the test build reports it from fuzz_watch_end.
constexpr size_t FUZZ_ALLOC_FACTOR = 1100;
constexpr size_t FUZZ_ALLOC_BASE = 1u << 20;
void fuzz_watch_begin(size_t size);
// The largest allocation past the limit since fuzz_watch_begin, 0 none.
size_t fuzz_watch_end(void);
// For the rest of the process (harnesses that load a whole track for the
// race they replay: what they read is watched in the reader's own harness).
void fuzz_watch_off(void);

// Once per process: a private home and game folder (on /dev/shm when it
// exists) for the vfs, no message boxes, no GL.
void fuzz_init(void);
// Removes every file the harness wrote or the reader saved in the home folder.
void fuzz_clear(void);
// The home root the game names "@..." resolve to first (ends in '/').
const std::string &fuzz_home(void);
// Writes a game file "@name" (folders made as needed).
void fuzz_put(const std::string &name, const void *data, size_t size);
void fuzz_put(const std::string &name, const std::string &bytes);
// Everything in the home file "@name", or "<missing>".
std::string fuzz_get(const std::string &name);

// Splits an input made of several files at lines "=====\n": part k of the
// result is the k-th file (missing parts are absent files, so fewer parts
// than names leaves the later files out).
std::vector<std::string> fuzz_split(const uint8_t *data, size_t size);
constexpr const char *FUZZ_SEPARATOR = "\n=====\n";

// A harness's own finding (a round trip that changed what was read): the
// fuzzer aborts; the test build records it for the test to report.
void fuzz_fail(const char *what, const std::string &detail);
#define FUZZ_CHECK(cond, detail)                                               \
  do {                                                                         \
    if (!(cond)) fuzz_fail(#cond, (detail));                                   \
  } while (0)
// The findings recorded since the last call, cleared.
std::vector<std::string> fuzz_take_failures(void);

// "line N: <a's line> | <b's line>" for the first line where two texts
// differ, for a round trip's finding.
std::string fuzz_difference(const std::string &a, const std::string &b);

// Once per process: the settings lists the front end builds at start-up
// (bike models, texture choices, presets) before it reads "@config".
void fuzz_frontend_init(void);

// Empties the string pool between inputs of a fuzzer whose reader pools
// text from the input (it would grow for the whole run otherwise). Nothing
// in the test build, where other harnesses' settings hold pooled names.
void fuzz_release_pool(void);

// Texture loads without GL: the stand-in GL (which reads every byte a driver
// would be handed) in place, empty caches at full detail. fuzz_textures_down
// frees what the loads left (caches, aliases, pooled names).
void fuzz_textures_up(void);
void fuzz_textures_down(void);

// Once per process: mkdata's sample game folder as the game folder.
void fuzz_game_folder(void);
// The physics world, the race hooks with the demo ones and "testtrack" as
// the only catalogued and selected track, textures without GL. Made once
// and kept (the track a race loads stays loaded) until fuzz_race_world_down.
void fuzz_race_world_up(void);
// Every slot emptied, no demo, tick 0; a track the input changed (erosion)
// is loaded afresh by the next race.
void fuzz_race_reset(void);
// The race, track, world and caches freed (the test build after each input).
void fuzz_race_world_down(void);
