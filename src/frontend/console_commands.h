// The console view's input line and the command interpreter: chat lines for
// the riders of an online race, or "/" and "\" commands that change
// settings and switches, write and read track info, camera keyframe and
// bike setup files, and start uploads to the race server. Files named by a
// command are single game names below a fixed folder ("@keycam/",
// "@setups/", "@outgoing/"), never a path. Main thread only.
#pragma once

#include "globals/globals.h"

// ---- Input line and history ---------------------------------------------------

constexpr int CONSOLE_INPUT_MAX = 119;
constexpr int CONSOLE_HISTORY_SIZE = 100;
constexpr int CONSOLE_HISTORY_TEXT = 120;
constexpr int CONSOLE_SCROLL_MAX = 950;   // 1000 ring lines less the 50 shown

extern TextSetting g_console_input;       // label "> "
// Entry 0 is the line being edited; count starts at 1, pos 0 = newest.
extern char g_console_history[CONSOLE_HISTORY_SIZE][CONSOLE_HISTORY_TEXT];
extern int g_console_history_count;
extern int g_console_history_pos;
extern int g_console_scroll;              // lines scrolled back, 0..950
extern double g_net_last_chat_time;       // game time of the last chat line sent

// One key of the console view.
void cmd_line_key(int code);
// Runs one line: 1 when it was used (it goes into the history), 0 when the
// text should stay in the input line.
int cmd_execute(const char *line);

// ---- Files and camera keyframes --------------------------------------------------

void cmd_save_track_info(void);
void cmd_add_camera_key(void);
void cmd_delete_camera_key(void);
void cmd_clear_camera_keys(void);
// "@keycam/" + name; 1 done, 0 for a bad name or a file that can't be opened.
int cmd_write_camera_keys(const char *name);
// Empties the keyframes, then appends every line of 9 values; 0 at the
// first line that has fewer (the keyframes read so far stay).
int cmd_read_camera_keys(const char *name);
// "sendfile <name>": opens "@outgoing/<name>" as the upload.
void cmd_send_file(const char *line);

// Points the menu frame's console hooks at the line editor and the view.
void cmd_connect_menu_hooks(void);

// ---- Console view and quit screen (menu_console.cpp) ------------------------------

constexpr int CONSOLE_VIEW_LINES = 50;
// The ring line shown on view line i (0 top .. 49 bottom), or -1 where the
// scroll indicator stands (the bottom line while scrolled back).
int menu_console_ring_line(int i);
void menu_draw_console(void);
// 1 when the quit screen shows the unsaved-track warning at that game time:
// editor on, edits since the last save, second quarter of each half second.
int menu_quit_warning_shown(double game_time);
