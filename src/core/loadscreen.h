// The loading screen: one whole frame per report of the loading code (title
// image, caption, build label), swallowing pending input, and the record of
// which caption stayed up longest. Main thread, on g_display.
#pragma once

constexpr int LOADSCREEN_TEXT = 80;  // captions are kept to 79 characters

extern char g_loadscreen_message[LOADSCREEN_TEXT];   // caption last shown
extern double g_loadscreen_last_time;                // seconds, when it was shown
extern double g_loadscreen_max_delay;                // longest time between two shows
extern char g_loadscreen_slowest[LOADSCREEN_TEXT];   // caption up during it
extern int g_loadscreen_dots;                        // 0..3
extern double g_loadscreen_progress_time;            // seconds, 0 = never

// Drains input, releases the controls, then begin, draw, swap. While the
// window gives no frame (minimised, hidden) nothing is drawn or recorded.
void loadscreen_show(const char *caption);
// Shows, then logs "%s\n" when the caption is not empty.
void loadscreen_show_logged(const char *caption);
// The same, then the progress dots start again from none.
void loadscreen_show_logged_reset(const char *caption);
// The caption with 0 to 3 dots, at most every 1/8 s.
void loadscreen_progress(const char *caption);
// Shows "%.64s...done".
void loadscreen_done(const char *caption);
// Draws the screen into the current frame (no begin or swap).
void loadscreen_draw(const char *caption);
// The title image's quad, image top-left at (x0, y0).
void loadscreen_draw_quad(unsigned texture, float x0, float y0, float x1, float y1);

// The title rectangle (x0, y0, x1, y1) for the view's half extents: 2:1,
// the full width when the view is wider than 2:1, else the full height.
void loadscreen_title_rect(float half_w, float half_h, float out[4]);
// Clock seam: seconds; the platform clock unless a test sets another.
extern double (*g_loadscreen_clock)(void);
