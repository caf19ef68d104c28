#include "globals/globals.h"

ZaplDisplay *g_display = nullptr;
int g_audio = 0;
double g_game_time = 0.0;
int g_debug_level = 0;
const char *g_track_dir = nullptr;
float g_ground_lod_detail = 0.02f;
int g_ground_texture_size = 128;
int g_ground_mipmaps = 1;
int g_near_page_min_level = 0;
int g_terrain_normal_maps = 0;
int g_shaders_on = 0;
int g_fbo_available = 0;

int g_tick = 0;
