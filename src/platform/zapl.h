// The platform library: window and GL context, input events, clock, log
// and options. Self-contained; it calls nothing of the game.
#pragma once
#include <cstdarg>
#include <cstdint>

// ---- Time, log and options ------------------------------------------------

// Monotonic clock as (seconds, microseconds) since an arbitrary start.
int zapl_time_now(int *sec, int *usec);
// Returns once the interval has passed; a negative interval returns at once.
void zapl_sleep(int sec, int usec);

// One stamped entry in the platform log; zapl_log(NULL) closes the file.
void zapl_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void zapl_vlog(const char *format, va_list args);
// Logs "Error: %s\n" and keeps a copy of the text as the last error.
void zapl_error(const char *text);
const char *zapl_last_error(void);

// Options from ZAPL_OPTIONS: items "[name:value]", the first of a name counts.
int zapl_option_bool(const char *name, int def);
int zapl_option_int(const char *name, int def);

// Pure helpers of the above, exposed for tests.
// Writes "[h:mm:ss.hh] " for the given time; returns its length.
int zapl_log_format_stamp(char *out, int size, int sec, int usec);
// Picks the log file and mode from ZAPL_LOGFILE, ZAPL_LOGFILE_FLAGS (either
// may be NULL) and the first message. Returns 1 when the first message was
// the naming message. *name is empty when there is no file to open.
struct ZaplLogChoice { char name[1024]; char mode[16]; };
int zapl_log_choose_file(const char *env_file, const char *env_flags,
                         const char *first_message, ZaplLogChoice *out);
// Option lookups over a given text instead of ZAPL_OPTIONS.
int zapl_option_bool_in(const char *text, const char *name, int def);
int zapl_option_int_in(const char *text, const char *name, int def);

// Test hooks: forget the once-per-process log and option state.
void zapl_log_reset_for_test(void);
void zapl_options_set_for_test(const char *text);

// ---- Display, window and OpenGL context ----------------------------------

struct ZaplDisplay;
void zapl_gl_close(ZaplDisplay *display);
// Formats the text (at most 1023 characters) and shows it. Never blocks
// where nobody could answer: without an interactive display the title and
// text go to standard error and the log.
void zapl_message_box(const char *title, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
