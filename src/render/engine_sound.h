// Engine sound: every rider slot's profile, its ".braap" file and sound
// tables, and the per-frame synthesis into the slot's looping voice. No GL.
// Sample counts are at 44100 Hz; lengths in feet. Main thread only.
#pragma once
#include "core/mem.h"
#include "globals/globals.h"

struct Bike;
struct Stream;
struct ZaplSound;

constexpr int SOUND_RATE = 44100;
constexpr float SPEED_OF_SOUND = 1140.63f;   // ft/s
constexpr int ENGINE_RING = 32768;           // ring and voice length, a power of two
constexpr int ENGINE_TAPS = 16;
constexpr int ENGINE_MODULATION = 100;       // most bias and scale entries
constexpr int ENGINE_TABLE_VOICES = 4;
constexpr int SOUND_TABLE_MAX_CELLS = 4096;
// Voice positions are sample x 1024 in 32 bits.
constexpr int SOUND_SAMPLE_MAX = 4194304;

// One recording of engine cycles at one engine speed and load.
struct SoundCell {
  float *samples;        // -1..1, shared through g_sound_samples
  int length;            // samples
  int cycles;            // engine cycles in the recording, 1..length
  int *remap;            // cycle order (each below cycles), or NULL
  int remap_count;
  float rpm_key;         // the key of its row
  float load_key;        // the key of its column, 0..1
};

// A "SOUNDTABLE" file or a built-in table: rows by engine speed, columns
// by load, cells row-major.
struct SoundTable {
  SoundTable *next;      // g_sound_tables link
  char *name;            // as the ".braap" file gave it
  SoundCell *cells;
  int rows;
  int columns;
};

struct EngineProfile {
  const SoundTable *table;
  float firings;         // per revolution: 0.5 four-stroke, 1 two-stroke
  float low_torque;      // maps to load 0
  float high_torque;     // maps to load 1
  float min_rpm;         // no engine cycle runs slower
  int delay[ENGINE_TAPS];        // 32768 minus the tap's delay in samples
  float coefficient[ENGINE_TAPS];
  float bias[ENGINE_MODULATION]; // rpm added per cycle, used cyclically
  float scale[ENGINE_MODULATION];// rpm factor per cycle, used cyclically
  int bias_count;
  int scale_count;
};

// One of the four cells blended into the firing being played.
struct EngineTableVoice {
  const float *samples;  // NULL reads silence
  int length;            // past it the voice reads 0
  float weight;
  unsigned position;     // sample x 1024
  unsigned step;         // x 1024 per output sample
};

struct EngineSound {
  ZaplSound *voice;      // NULL without audio
  EngineProfile profile;
  float ring[ENGINE_RING];   // the synthesised signal, -16..16
  float firing_frequency;    // Hz
  float volume_factor;       // 1 full; old demos set 0 or 1
  float previous_rpm;
  int write_index;           // 0..32767
  int cycle_phase;           // 2^24 is one firing
  int cycle_counter;
  EngineTableVoice voices[ENGINE_TABLE_VOICES];
};

// A raw sample file read once for the whole run.
struct SoundSample {
  const char *name;      // pooled
  float *samples;
  int count;
};

extern EngineSound g_engine_sounds[MAX_RIDERS];
extern SoundTable *g_sound_tables;   // loaded "SOUNDTABLE" files, newest first
extern GrowArray g_sound_samples;    // of SoundSample

// ---- Profiles and files (engine_sound_file.cpp) ------------------------------

// (Re)starts the slot's sound for the bike (NULL: no bike, four-stroke) and
// its ".braap" file, found from the texture name (NULL: the bike's own).
// The caller has released the previous voice.
void engine_sound_load(EngineSound *sound, const Bike *bike, const char *texture);
// The same by engine class text ("450f", "250f", "250", "125", "50"; NULL
// for no bike), for callers and tests without a physics world.
void engine_sound_load_class(EngineSound *sound, const char *engine_class, const char *texture);
// Frees the voice and clears the handle; race control calls it wherever a
// bike goes.
void engine_sound_release(EngineSound *sound);
// Pipe resonance of length L and spread B (feet) with gain G over the taps
// first..last; the other taps keep theirs. Non-finite values change nothing.
void engine_sound_set_pipe(EngineProfile *profile, float length, float spread, float gain,
                           int first, int last);
// The class's "@default<class>.braap" opened "rb", or NULL.
Stream *engine_sound_open_default(const Bike *bike);
Stream *engine_sound_open_class_default(const char *engine_class);
// The table of that name from g_sound_tables, else read and added in front;
// NULL (with the cell's console message) when it cannot be read.
const SoundTable *sound_table_get(const char *name);
// Shutdown, after the voices are gone: the tables with their remap lists,
// then (with the tables, which point into them) the cached sample files.
void engine_sound_free_tables(void);
void engine_sound_free_samples(void);

// ---- Synthesis (engine_sound.cpp) -------------------------------------------

// What one frame of synthesis reads from the bike and its frame body.
struct EngineSoundInput {
  float rpm;
  float torque;
  float position[3];     // feet
  float velocity[3];     // ft/s
};

// One frame of the slot's sound: fills the voice 0.1 s ahead of its play
// position, then sets its rate (Doppler), volume (distance x gain x the
// volume factor) and pan, heard from g_camera_eye, g_camera_vel and
// g_camera_rot. Nothing without a voice.
void engine_sound_update(const Bike *bike, EngineSound *sound, float gain);
// The same from given engine and body values; returns the samples made.
int engine_sound_update_input(EngineSound *sound, const EngineSoundInput *input, float gain);

// ---- Per-frame gains ---------------------------------------------------------

// What the frame loop knows when it feeds the sounds.
struct EngineSoundFrame {
  int paused;
  int view;              // 2 = track editor
  int menu_open;
  int viewed_slot;
  int viewed_is_local;   // the viewed rider is the local human
  double volume;         // setting "volume", 0..10
  double comp_volume;    // setting "comp_volume", 0..10
};

// Race control's visibility rule (slot -> non-zero when hidden); NULL
// while no one fills it: nobody is hidden.
extern int (*g_engine_sound_hidden_hook)(int slot);

// The gain engine_sound_update gets for the slot this frame.
float engine_sound_rider_gain(const EngineSoundFrame *frame, int slot);
// With audio on, engine_sound_update for every slot with a bike and a voice.
void engine_sound_update_all(const EngineSoundFrame *frame);
