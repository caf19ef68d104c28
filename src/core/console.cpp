// The on-screen console: a ring of the last 1000 messages, each also written
// whole to the platform log. The HUD and the console menu read the ring.
#include "core/mem.h"

#include "globals/globals.h"
#include "platform/zapl.h"

#include <cstdio>
#include <cstring>

char g_console_lines[CONSOLE_LINES][CONSOLE_LINE_SIZE];
int g_console_next = 0;
int g_console_shown = 0;
int g_console_max_lines = 5;
double g_console_until = 0.0;

void console_print(const char *text)
{
  size_t length = strlen(text);
  // A colour escape in the text would run on into later log lines.
  const char *reset = strchr(text, 27) ? "\033[0m" : "";
  if (length > 0 && text[length - 1] == '\n')
    zapl_log("%s%s", text, reset);
  else
    zapl_log("%s%s\n", text, reset);

  char *line = g_console_lines[g_console_next];
  g_console_next = (g_console_next + 1) % CONSOLE_LINES;
  size_t keep = length < CONSOLE_LINE_SIZE - 1 ? length : CONSOLE_LINE_SIZE - 1;
  memcpy(line, text, keep);
  line[keep] = 0;

  if (g_console_shown < g_console_max_lines)
    g_console_shown++;
  g_console_until = g_game_time + 2.0;
}

void console_vprintf(const char *format, va_list args)
{
  char text[1024];
  vsnprintf(text, sizeof text, format, args);
  console_print(text);
}

void console_printf(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  console_vprintf(format, args);
  va_end(args);
}
