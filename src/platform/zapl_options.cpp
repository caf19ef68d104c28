// Library options from ZAPL_OPTIONS: "[name:value]" items, read once.
#include "platform/zapl.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {
// Looks up named settings in a text that is loaded on first use and then kept. zapl_option_bool
// and zapl_option_int parse a private copy, so the lock is held only while copying; the _in forms
// parse whatever text they are given. An absent or unrecognized value yields the caller's default,
// and an unrecognized one is also logged.
struct OptionState {
  std::mutex lock;
  bool loaded = false;
  std::string text;
};
OptionState &option_state()
{
  static OptionState s;
  return s;
}
std::string options_text()
{
  OptionState &s = option_state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.loaded) {
    const char *env = getenv("ZAPL_OPTIONS");
    s.text = env ? env : "";
    s.loaded = true;
  }
  return s.text;
}
// The text right after "[name:", or NULL when the item is absent.
const char *option_value(const char *text, const char *name)
{
  char key[72];
  // The bracket and colon make the match exact, so "vol" doesn't find "[volume:3]". Names are cut
  // to 60 characters to fit key, and the first matching item wins.
  snprintf(key, sizeof key, "[%.60s:", name);
  const char *at = strstr(text, key);
  return at ? at + strlen(key) : nullptr;
}
} // namespace

int zapl_option_bool_in(const char *text, const char *name, int def)
{
  const char *v = option_value(text, name);
  if (!v)
    return def;
  // Matching the closing bracket too rejects longer words such as "yesterday]".
  if (strncmp(v, "yes]", 4) == 0 || strncmp(v, "on]", 3) == 0)
    return 1;
  if (strncmp(v, "no]", 3) == 0 || strncmp(v, "off]", 4) == 0)
    return 0;
  zapl_log("unrecognized setting for %s\n", name);
  return def;
}

int zapl_option_int_in(const char *text, const char *name, int def)
{
  const char *v = option_value(text, name);
  if (!v)
    return def;
  while (*v == ' ' || *v == '\t')
    v++;
  const char *p = v;
  int negative = 0;
  if (*p == '+' || *p == '-')
    negative = *p++ == '-';
  if (!isdigit((unsigned char)*p)) {
    zapl_log("unrecognized setting for %s\n", name);
    return def;
  }
  // Unsigned arithmetic: an absurdly long number wraps instead of overflowing.
  unsigned value = 0;
  while (isdigit((unsigned char)*p))
    value = value * 10u + (unsigned)(*p++ - '0');
  // Negating while unsigned avoids signed overflow; "-5" comes out as -5.
  return (int)(negative ? 0u - value : value);
}

int zapl_option_bool(const char *name, int def)
{
  return zapl_option_bool_in(options_text().c_str(), name, def);
}

int zapl_option_int(const char *name, int def)
{
  return zapl_option_int_in(options_text().c_str(), name, def);
}

void zapl_options_set_for_test(const char *text)
{
  OptionState &s = option_state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.text = text ? text : "";
  // Keeps options_text from replacing this text with the environment's.
  s.loaded = true;
}
