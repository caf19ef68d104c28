// Key names both ways: special names, the fixed table and the layout's names
// over set-1 scan codes, device buttons by name; the aliases, and the
// interned strings that every name handed out lives in.
#include "platform/zapl_local.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <set>
#include <utility>

namespace {
struct CodeName {
  uint32_t code;
  const char *name;
};

constexpr CodeName kSpecial[] = {
    {ZAPL_EVENT_CLOSE, "Close"},
    {ZAPL_EVENT_MOUSE, "Mouse Left"},
    {ZAPL_EVENT_MOUSE + 1, "Mouse Middle"},
    {ZAPL_EVENT_MOUSE + 2, "Mouse Right"},
};

// Searched in this order; stored bindings use these names.
constexpr CodeName kFixed[] = {
    {0x1, "Esc"},          {0xb, "0"},           {0x2, "1"},           {0x3, "2"},
    {0x4, "3"},            {0x5, "4"},           {0x6, "5"},           {0x7, "6"},
    {0x8, "7"},            {0x9, "8"},           {0xa, "9"},           {0x1e, "A"},
    {0x30, "B"},           {0x2e, "C"},          {0x20, "D"},          {0x12, "E"},
    {0x21, "F"},           {0x22, "G"},          {0x23, "H"},          {0x17, "I"},
    {0x24, "J"},           {0x25, "K"},          {0x26, "L"},          {0x31, "M"},
    {0x32, "N"},           {0x18, "O"},          {0x19, "P"},          {0x10, "Q"},
    {0x13, "R"},           {0x1f, "S"},          {0x14, "T"},          {0x16, "U"},
    {0x2f, "V"},           {0x11, "W"},          {0x2d, "X"},          {0x15, "Y"},
    {0x2c, "Z"},           {0xc, "-"},           {0xd, "="},           {0x1a, "["},
    {0x1b, "]"},           {0x27, ";"},          {0x28, "'"},          {0x29, "`"},
    {0x2b, "\\"},          {0x33, ","},          {0x34, "."},          {0x35, "/"},
    {0xe, "Backspace"},    {0xf, "Tab"},         {0x1c, "Enter"},      {0x1d, "Left Ctrl"},
    {0x2a, "Left Shift"},  {0x36, "Right Shift"}, {0x39, "Space"},     {0x39, " "},
    {0x3a, "Caps Lock"},   {0x11d, "Right Ctrl"}, {0x152, "Insert"},   {0x153, "Delete"},
    {0x147, "Home"},       {0x14f, "End"},       {0x149, "Page Up"},   {0x151, "Page Down"},
    {0x148, "Up"},         {0x150, "Down"},      {0x14b, "Left"},      {0x14d, "Right"},
    {0x3b, "F1"},          {0x3c, "F2"},         {0x3d, "F3"},         {0x3e, "F4"},
    {0x3f, "F5"},          {0x40, "F6"},         {0x41, "F7"},         {0x42, "F8"},
    {0x43, "F9"},          {0x44, "F10"},        {0x57, "F11"},        {0x58, "F12"},
    {0x45, "Pause"},       {0x145, "Num Lock"},  {0x135, "Keypad /"},  {0x37, "Keypad *"},
    {0x4a, "Keypad -"},    {0x47, "Keypad 7"},   {0x48, "Keypad 8"},   {0x49, "Keypad 9"},
    {0x4e, "Keypad +"},    {0x4b, "Keypad 4"},   {0x4c, "Keypad 5"},   {0x4d, "Keypad 6"},
    {0x4f, "Keypad 1"},    {0x50, "Keypad 2"},   {0x51, "Keypad 3"},   {0x11c, "Keypad Enter"},
    {0x52, "Keypad 0"},    {0x53, "Keypad ."},
};
static_assert(std::size(kFixed) == 98);

constexpr int KEY_CODES = 0x200;

struct NameStore {
  std::recursive_mutex lock;
  std::set<std::string, std::less<>> interned;  // nodes never move: c_str stays valid
  std::vector<std::pair<const char *, const char *>> aliases;  // interned name, target
  bool keynames_built = false;
  bool keynames_layout = false;  // built while video was up, with the layout's names
  const char *keynames[KEY_CODES] = {};  // "" where the layout names nothing
};

// Never destroyed: names handed out stay valid until the process ends.
NameStore &names()
{
  static NameStore *s = new NameStore;
  return *s;
}

const char *intern_locked(NameStore &s, const char *text)
{
  auto it = s.interned.find(std::string_view(text));
  if (it != s.interned.end())
    return it->c_str();
  try {
    return s.interned.emplace(text).first->c_str();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

const char *intern_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
const char *intern_format(const char *format, ...)
{
  char text[1100];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return zapl_intern(text);
}

// The layout's own name of a character key: one printable ASCII character,
// so that a name shows and reads back the same everywhere. NULL otherwise.
const char *layout_key_name(int scan)
{
  const char *us = zapl_set1_key_name(scan);
  if (!us[0] || us[1] || !SDL_WasInit(SDL_INIT_VIDEO))
    return nullptr;
  int sc = zapl_set1_to_scancode(scan);
  if (sc == SDL_SCANCODE_UNKNOWN)
    return nullptr;
  const char *n = SDL_GetKeyName(SDL_GetKeyFromScancode((SDL_Scancode)sc));
  if (!n || n[0] <= 0x20 || n[0] >= 0x7f || n[1])
    return nullptr;
  return n;
}

const char *const *keynames_table()
{
  zapl_keynames_build();
  return names().keynames;
}

std::string hex_name(int scan)
{
  char text[16];
  snprintf(text, sizeof text, "0x%x", (unsigned)scan);
  return text;
}

int loose_blank(int c)
{
  return c == '_' || isspace(c);
}

// "0x" and hex digits, the value 0..511; what follows the digits is ignored.
int parse_hex_scan(const char *name, int *scan)
{
  if (name[0] != '0' || name[1] != 'x' || !isxdigit((unsigned char)name[2]))
    return 0;
  long value = 0;
  for (const char *p = name + 2; isxdigit((unsigned char)*p); p++) {
    int c = (unsigned char)*p;
    value = value * 16 + (isdigit(c) ? c - '0' : tolower(c) - 'a' + 10);
    if (value >= KEY_CODES)
      return 0;
  }
  *scan = (int)value;
  return 1;
}
} // namespace

// ---- Interned strings and aliases -----------------------------------------

const char *zapl_intern(const char *text)
{
  if (!text)
    return nullptr;
  NameStore &s = names();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return intern_locked(s, text);
}

int zapl_alias(const char *name, const char *target)
{
  if (!name || !target)
    return 0;
  NameStore &s = names();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  for (const auto &a : s.aliases)
    if (strcmp(a.first, name) == 0) {
      zapl_log("Second alias for '%s' ('%s') ignored\n", name, target);
      return 0;
    }
  const char *n = intern_locked(s, name), *t = intern_locked(s, target);
  try {
    if (!n || !t)
      throw std::bad_alloc();
    s.aliases.emplace_back(n, t);
  } catch (const std::bad_alloc &) {
    zapl_log("Can't alias %s to %s -- out of memory\n", name, target);
    return 0;
  }
  return 1;
}

const char *zapl_alias_resolve(const char *name)
{
  if (!name)
    return nullptr;
  NameStore &s = names();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  for (const auto &a : s.aliases)
    if (strcmp(a.first, name) == 0)
      return a.second;
  return name;
}

void zapl_names_reset_for_test(void)
{
  NameStore &s = names();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.aliases.clear();
  s.keynames_built = false;
}

// ---- Keyboard and special names -------------------------------------------

void zapl_keynames_choose(const char *const *layout, std::vector<std::string> &out)
{
  out.assign(KEY_CODES, std::string());
  std::set<std::string, std::less<>> taken;
  // The keys that type a name keep it, the first one when two do ...
  for (int scan = 0; scan < KEY_CODES; scan++)
    if (layout[scan] && layout[scan][0])
      out[scan] = taken.insert(layout[scan]).second ? layout[scan] : hex_name(scan);
  // ... and a table name one of them took would read back as that key.
  for (int scan = 0; scan < KEY_CODES; scan++) {
    if (layout[scan] && layout[scan][0])
      continue;
    const char *us = zapl_set1_key_name(scan);
    if (us[0])
      out[scan] = taken.insert(us).second ? us : hex_name(scan);
  }
}

void zapl_keynames_build(void)
{
  NameStore &s = names();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Names built before video started lack the layout: build them again once.
  bool layout = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (s.keynames_built && (s.keynames_layout || !layout))
    return;
  // SDL names a character key in one buffer it reuses: copy each.
  std::vector<std::string> typed(KEY_CODES);
  std::vector<const char *> typed_ptr(KEY_CODES, nullptr);
  for (int scan = 0; scan < KEY_CODES; scan++) {
    const char *n = layout_key_name(scan);
    if (n) {
      typed[scan] = n;
      typed_ptr[scan] = typed[scan].c_str();
    }
  }
  std::vector<std::string> chosen;
  zapl_keynames_choose(typed_ptr.data(), chosen);
  for (int scan = 0; scan < KEY_CODES; scan++) {
    const char *stored = intern_locked(s, chosen[scan].c_str());
    s.keynames[scan] = stored ? stored : "";
  }
  s.keynames_built = true;
  s.keynames_layout = layout;
}

int zapl_name_equal_loose(const char *a, const char *b)
{
  const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
  for (;; p++, q++) {
    int c = loose_blank(*p) ? ' ' : tolower(*p);
    int d = loose_blank(*q) ? ' ' : tolower(*q);
    if (c != d || !c)
      return c - d;
  }
}

int zapl_keyname_to_code(uint32_t *code, const char *name)
{
  // An empty name is an unset binding, not the unnamed scan code 0.
  if (!name || !name[0])
    return 0;
  const char *const *sys = keynames_table();
  for (int loose = 0; loose < 2; loose++) {
    auto same = [&](const char *known) {
      return loose ? zapl_name_equal_loose(known, name) == 0 : strcmp(known, name) == 0;
    };
    for (const CodeName &s : kSpecial)
      if (same(s.name)) {
        *code = s.code;
        return 1;
      }
    for (int scan = 0; scan < KEY_CODES; scan++)
      if (sys[scan][0] && same(sys[scan])) {
        *code = ZAPL_EVENT_KEY + (uint32_t)scan;
        return 1;
      }
    for (const CodeName &f : kFixed)
      if (same(f.name)) {
        *code = ZAPL_EVENT_KEY + f.code;
        return 1;
      }
  }
  int scan;
  if (parse_hex_scan(name, &scan)) {
    *code = ZAPL_EVENT_KEY + (uint32_t)scan;
    return 1;
  }
  return 0;
}

// ---- Both directions with devices -----------------------------------------

int zapl_key_lookup(ZaplDisplay *display, uint32_t *code, const char *name)
{
  name = zapl_alias_resolve(name);
  if (!name)
    return 0;
  if (zapl_keyname_to_code(code, name))
    return 1;
  char dev_name[ZAPL_DEVICE_NAME_MAX + 1];
  int button;
  if (!zapl_parse_device_ref(name, "key", "button", dev_name, &button))
    return 0;
  if (button < 0 || button >= ZAPL_DEVICE_BUTTON_EVENTS)
    return 0;
  ZaplInputDevice *dev = display ? zapl_device_find(display, dev_name) : nullptr;
  if (!dev || button >= dev->button_count)
    return 0;
  dev->keys_enabled = dev->op_enable_keys(dev);
  *code = dev->code + (uint32_t)button;
  return 1;
}

const char *zapl_key_name(ZaplDisplay *display, uint32_t code)
{
  for (const CodeName &s : kSpecial)
    if (s.code == code)
      return s.name;
  if (code < ZAPL_EVENT_KEY || code >= ZAPL_EVENT_KEY + KEY_CODES) {
    // Only the first 256 buttons of a device have codes; nothing else names one.
    uint32_t button = code & 0xffff;
    if (button >= (uint32_t)ZAPL_DEVICE_BUTTON_EVENTS || !(code & 0xffff0000u) || !display)
      return nullptr;
    ZaplInputDevice *dev = zapl_device_find_code(display, code & 0xffff0000u);
    if (!dev)
      return nullptr;
    return intern_format("%.1000s button %d", dev->name, (int)button);
  }
  int scan = (int)(code - ZAPL_EVENT_KEY);
  const char *const *sys = keynames_table();
  if (sys[scan][0])
    return sys[scan];
  for (const CodeName &f : kFixed)
    if ((int)f.code == scan)
      return f.name;
  return intern_format("0x%x", (unsigned)scan);
}
