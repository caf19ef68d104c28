// Globals that a lower subsystem reads but a higher one owns: race control's
// clock, the front end's handles and settings. Kept at the bottom so every
// library can link them without calling upwards.
#pragma once

struct ZaplDisplay;

constexpr int MAX_RIDERS = 160;  // slot 160 means no rider

// ---- Front end ----
extern ZaplDisplay *g_display;   // the game's one window, NULL until opened
extern int g_audio;              // audio handle, 0 while audio is off
extern double g_game_time;       // seconds of game time, advanced per frame
extern int g_debug_level;        // 0, 1 with --debug, 2 with --super-debug
// Track and ground settings the terrain reads.
extern const char *g_track_dir;      // current track folder name, NULL = none
extern float g_ground_lod_detail;    // ground detail: divides the mesh error (0.02 before start-up)
extern int g_ground_texture_size;    // ground page texels per side, 32 << resolution index
extern int g_ground_mipmaps;         // "Enable Ground Mipmaps"
extern int g_near_page_min_level;    // lowest near page level used; above 5 only far pages
extern int g_terrain_normal_maps;    // shader terrain method with shaders on
extern int g_shaders_on;             // shader programs in use
extern int g_fbo_available;          // framebuffer objects usable

// ---- Race control ----
extern int g_tick;               // race clock in ticks of 1/128 s
constexpr double g_tick_seconds = 1.0 / 128.0;
