#include "globals/globals.h"

ZaplDisplay *g_display = nullptr;
int g_audio = 0;
double g_game_time = 0.0;
int g_debug_level = 0;

int g_tick = 0;
