// The platform log: every subsystem's diagnostic lines, stamped with the
// clock. An entry is formatted whole and written in one call under a lock,
// so lines from the main, window and audio threads never interleave.
#include "platform/zapl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {
// Picks the log file when the first message arrives and sends all later entries to the same
// handle. That first message may itself name the file, so zapl_vlog formats it before opening
// anything. The lock is recursive because zapl_vlog logs its own opening lines through zapl_log,
// and zapl_error logs while holding it. A null format closes the file but leaves opened set, so
// later entries are dropped, not sent to a new file.
struct LogState {
  std::recursive_mutex lock;
  FILE *file = nullptr;
  bool opened = false;
  std::string last_error = "Unknown";
};
LogState &log_state()
{
  static LogState s;
  return s;
}
const char kNaming[] = "ZAPL_LOGFILE=";
} // namespace

// 3725 s and 250000 us give "[1:02:05.25] ": 62 whole minutes less one hour leaves 2, and the
// fraction is in hundredths.
int zapl_log_format_stamp(char *out, int size, int sec, int usec)
{
  int hours = sec / 3600;
  int minutes = sec / 60 - hours * 60;
  int n = snprintf(out, (size_t)size, "[%d:%02d:%02d.%02d] ", hours, minutes, sec % 60,
                   usec / 10000);
  // snprintf returns the length it wanted, so a cut stamp is reported as the size - 1 characters
  // really in out.
  return n < 0 ? 0 : (n >= size ? size - 1 : n);
}

// env_file wins over a name in the message. A leading ">>" appends, so ">>run.txt" gives mode "a"
// and name "run.txt".
int zapl_log_choose_file(const char *env_file, const char *env_flags,
                         const char *first_message, ZaplLogChoice *out)
{
  out->name[0] = 0;
  snprintf(out->mode, sizeof out->mode, "w");
  int naming = first_message && strncmp(first_message, kNaming, sizeof kNaming - 1) == 0;
  const char *name = env_file;
  if (!name && naming)
    name = first_message + sizeof kNaming - 1;
  if (name) {
    if (strncmp(name, ">>", 2) == 0) {
      snprintf(out->mode, sizeof out->mode, "a");
      name += 2;
    } else if (name[0] == '>') {
      name += 1;
    }
    // A cut name would be some other file, perhaps one worth keeping: none.
    if (snprintf(out->name, sizeof out->name, "%s", name) >= (int)sizeof out->name)
      out->name[0] = 0;
  }
  // Applied last, so the flags override even the mode that ">>" chose.
  if (env_flags)
    snprintf(out->mode, sizeof out->mode, "%s", env_flags);
  // Reported even when env_file supplied the name, so the naming message is not logged as an entry
  // either way.
  return naming;
}

static void log_write_entry(LogState &s, const char *text)
{
  if (!s.file || (unsigned char)text[0] == 0x13)
    return;
  int sec, usec;
  zapl_time_now(&sec, &usec);
  char stamp[64];
  int n = zapl_log_format_stamp(stamp, sizeof stamp, sec, usec);
  std::string entry(stamp, (size_t)n);
  entry += text;
  fwrite(entry.data(), 1, entry.size(), s.file);
  fflush(s.file);
}

static void log_format(std::string &out, const char *format, va_list args)
{
  char small[1024];
  va_list copy;
  // The first pass uses up its va_list; the copy keeps args fresh for a second pass on long text.
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) {
    out.clear();
  } else if (n < (int)sizeof small) {
    out.assign(small, (size_t)n);
  } else {
    out.resize((size_t)n + 1);
    vsnprintf(out.data(), out.size(), format, args);
    out.resize((size_t)n);
  }
}

void zapl_vlog(const char *format, va_list args)
{
  LogState &s = log_state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (!format) {
    if (s.file)
      fclose(s.file);
    s.file = nullptr;
    return;
  }
  std::string text;
  log_format(text, format, args);
  if (!s.opened) {
    // Set before the zapl_log calls below, which re-enter this function and would otherwise try to
    // open the file again without end.
    s.opened = true;
    ZaplLogChoice choice;
    int naming = zapl_log_choose_file(getenv("ZAPL_LOGFILE"), getenv("ZAPL_LOGFILE_FLAGS"),
                                      text.c_str(), &choice);
    if (choice.name[0])
      s.file = fopen(choice.name, choice.mode);
    zapl_log("Logfile \"%s\" opened\n", choice.name);
    zapl_log("ZAPL 0.31\n");
    if (naming)
      return;
  }
  log_write_entry(s, text.c_str());
}

void zapl_log(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  zapl_vlog(format, args);
  va_end(args);
}

void zapl_error(const char *text)
{
  LogState &s = log_state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  zapl_log("Error: %s\n", text ? text : "(null)");
  s.last_error = text ? text : "";
}

const char *zapl_last_error(void)
{
  LogState &s = log_state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Stays valid until the next zapl_error.
  return s.last_error.c_str();
}

void zapl_log_reset_for_test(void)
{
  LogState &s = log_state();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.file)
    fclose(s.file);
  s.file = nullptr;
  s.opened = false;
  s.last_error = "Unknown";
}
