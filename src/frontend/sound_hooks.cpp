// Engine sound wired into race control and the frame loop: race control
// (lower) reaches the voices only through g_race_hooks, the frame loop
// through g_frame_hooks.
#include "frontend/startup.h"

#include "bike/bike.h"
#include "frontend/frame_loop.h"
#include "globals/globals.h"
#include "race/race.h"
#include "render/engine_sound.h"

namespace {

void load_sound(int slot, Bike *bike, const char *bike_texture)
{
  if (slot < 0 || slot >= MAX_RIDERS)
    return;
  engine_sound_release(&g_engine_sounds[slot]);   // a slot made again keeps one voice
  engine_sound_load(&g_engine_sounds[slot], bike, bike_texture);
}

void release_sound(int slot)
{
  if (slot >= 0 && slot < MAX_RIDERS)
    engine_sound_release(&g_engine_sounds[slot]);
}

int sound_voiced(int slot)
{
  return g_engine_sounds[slot].voice != nullptr;
}

// Old (version 4 and 5) demos fade a replayed rider whose records ran out;
// race control keeps that factor, every other rider plays at full.
float volume_factor(int slot)
{
  const int old_demo = g_demo_play_file && (g_demo_version == 4 || g_demo_version == 5);
  return old_demo && g_rider_kind[slot] == RIDER_REPLAYED ? g_demo_volume[slot] : 1.0f;
}

void update_sound(int slot, float gain)
{
  EngineSound *sound = &g_engine_sounds[slot];
  sound->volume_factor = volume_factor(slot);
  engine_sound_update(g_riders[slot], sound, gain);
}

int hidden(int slot)
{
  return race_rider_hidden(slot);
}

}  // namespace

void engine_sound_connect_hooks(void)
{
  g_race_hooks.engine_sound_load = load_sound;
  g_race_hooks.engine_sound_release = release_sound;
  g_engine_sound_hidden_hook = hidden;
  g_frame_hooks.engine_sound_voiced = sound_voiced;
  g_frame_hooks.engine_sound_update = update_sound;
}
