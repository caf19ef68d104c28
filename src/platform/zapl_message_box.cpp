// The message box of fatal errors. A modal box nobody can answer (a virtual
// X server, CI, a detached run) would hang the program for ever, so it is
// shown only to an interactive user; otherwise the text is printed.
#include "platform/zapl_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static int env_set(const char *value)
{
  return value && value[0] && strcmp(value, "0") != 0;
}

int zapl_message_box_allowed(int have_display, int stdin_tty, const char *no_box_env,
                             const char *ci_env)
{
  return have_display && stdin_tty && !env_set(no_box_env) && !env_set(ci_env);
}

void zapl_message_box(const char *title, const char *format, ...)
{
  char text[1024];
  va_list args;
  va_start(args, format);
  text[0] = 0;
  if (format)
    vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!title)
    title = "";
  int have_display = SDL_WasInit(SDL_INIT_VIDEO) || getenv("DISPLAY") ||
                     getenv("WAYLAND_DISPLAY");
  if (zapl_message_box_allowed(have_display, isatty(0), getenv("QV_NO_MESSAGE_BOX"),
                               getenv("CI")) &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0)
    return;
  size_t n = strlen(text);
  const char *newline = n && text[n - 1] == '\n' ? "" : "\n";
  fprintf(stderr, "%s: %s%s", title, text, newline);
  fflush(stderr);
  zapl_log("%s: %s%s", title, text, newline);
}
