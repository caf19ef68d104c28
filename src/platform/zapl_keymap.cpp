// The one table from SDL scancodes to set-1 scan codes (extended keys with
// 0x100), so key events keep the codes that key bindings are stored with,
// and the US-layout name of every key it lists.
#include "platform/zapl_local.h"

#include <array>

namespace {
// One row ties a physical key to its stored code and its label. The three lookup tables below are
// all derived from these rows, so a key is added or changed here and nowhere else.
struct KeyPair {
  SDL_Scancode sdl;
  // Must stay below 0x200. The 0x100 bit separates keys that share a low byte: Enter is 0x1c and
  // Keypad Enter 0x11c.
  uint16_t set1;
  const char *name;  // as a US keyboard labels it
};

// Row order matters where two rows share a set-1 code, since the reverse and name tables take the
// first. Backslash and the non-US hash key are both 0x2b, and backslash is listed first. Changing
// a code here would detach bindings already stored with the old one.
constexpr KeyPair kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, "Esc"},
    {SDL_SCANCODE_1, 0x02, "1"},
    {SDL_SCANCODE_2, 0x03, "2"},
    {SDL_SCANCODE_3, 0x04, "3"},
    {SDL_SCANCODE_4, 0x05, "4"},
    {SDL_SCANCODE_5, 0x06, "5"},
    {SDL_SCANCODE_6, 0x07, "6"},
    {SDL_SCANCODE_7, 0x08, "7"},
    {SDL_SCANCODE_8, 0x09, "8"},
    {SDL_SCANCODE_9, 0x0a, "9"},
    {SDL_SCANCODE_0, 0x0b, "0"},
    {SDL_SCANCODE_MINUS, 0x0c, "-"},
    {SDL_SCANCODE_EQUALS, 0x0d, "="},
    {SDL_SCANCODE_BACKSPACE, 0x0e, "Backspace"},
    {SDL_SCANCODE_TAB, 0x0f, "Tab"},
    {SDL_SCANCODE_Q, 0x10, "Q"},
    {SDL_SCANCODE_W, 0x11, "W"},
    {SDL_SCANCODE_E, 0x12, "E"},
    {SDL_SCANCODE_R, 0x13, "R"},
    {SDL_SCANCODE_T, 0x14, "T"},
    {SDL_SCANCODE_Y, 0x15, "Y"},
    {SDL_SCANCODE_U, 0x16, "U"},
    {SDL_SCANCODE_I, 0x17, "I"},
    {SDL_SCANCODE_O, 0x18, "O"},
    {SDL_SCANCODE_P, 0x19, "P"},
    {SDL_SCANCODE_LEFTBRACKET, 0x1a, "["},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1b, "]"},
    {SDL_SCANCODE_RETURN, 0x1c, "Enter"},
    {SDL_SCANCODE_LCTRL, 0x1d, "Left Ctrl"},
    {SDL_SCANCODE_A, 0x1e, "A"},
    {SDL_SCANCODE_S, 0x1f, "S"},
    {SDL_SCANCODE_D, 0x20, "D"},
    {SDL_SCANCODE_F, 0x21, "F"},
    {SDL_SCANCODE_G, 0x22, "G"},
    {SDL_SCANCODE_H, 0x23, "H"},
    {SDL_SCANCODE_J, 0x24, "J"},
    {SDL_SCANCODE_K, 0x25, "K"},
    {SDL_SCANCODE_L, 0x26, "L"},
    {SDL_SCANCODE_SEMICOLON, 0x27, ";"},
    {SDL_SCANCODE_APOSTROPHE, 0x28, "'"},
    {SDL_SCANCODE_GRAVE, 0x29, "`"},
    {SDL_SCANCODE_LSHIFT, 0x2a, "Left Shift"},
    {SDL_SCANCODE_BACKSLASH, 0x2b, "\\"},
    {SDL_SCANCODE_NONUSHASH, 0x2b, "\\"},
    {SDL_SCANCODE_Z, 0x2c, "Z"},
    {SDL_SCANCODE_X, 0x2d, "X"},
    {SDL_SCANCODE_C, 0x2e, "C"},
    {SDL_SCANCODE_V, 0x2f, "V"},
    {SDL_SCANCODE_B, 0x30, "B"},
    {SDL_SCANCODE_N, 0x31, "N"},
    {SDL_SCANCODE_M, 0x32, "M"},
    {SDL_SCANCODE_COMMA, 0x33, ","},
    {SDL_SCANCODE_PERIOD, 0x34, "."},
    {SDL_SCANCODE_SLASH, 0x35, "/"},
    {SDL_SCANCODE_RSHIFT, 0x36, "Right Shift"},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, "Keypad *"},
    {SDL_SCANCODE_LALT, 0x38, "Left Alt"},
    {SDL_SCANCODE_SPACE, 0x39, "Space"},
    {SDL_SCANCODE_CAPSLOCK, 0x3a, "Caps Lock"},
    {SDL_SCANCODE_F1, 0x3b, "F1"},
    {SDL_SCANCODE_F2, 0x3c, "F2"},
    {SDL_SCANCODE_F3, 0x3d, "F3"},
    {SDL_SCANCODE_F4, 0x3e, "F4"},
    {SDL_SCANCODE_F5, 0x3f, "F5"},
    {SDL_SCANCODE_F6, 0x40, "F6"},
    {SDL_SCANCODE_F7, 0x41, "F7"},
    {SDL_SCANCODE_F8, 0x42, "F8"},
    {SDL_SCANCODE_F9, 0x43, "F9"},
    {SDL_SCANCODE_F10, 0x44, "F10"},
    {SDL_SCANCODE_PAUSE, 0x45, "Pause"},
    {SDL_SCANCODE_SCROLLLOCK, 0x46, "Scroll Lock"},
    {SDL_SCANCODE_KP_7, 0x47, "Keypad 7"},
    {SDL_SCANCODE_KP_8, 0x48, "Keypad 8"},
    {SDL_SCANCODE_KP_9, 0x49, "Keypad 9"},
    {SDL_SCANCODE_KP_MINUS, 0x4a, "Keypad -"},
    {SDL_SCANCODE_KP_4, 0x4b, "Keypad 4"},
    {SDL_SCANCODE_KP_5, 0x4c, "Keypad 5"},
    {SDL_SCANCODE_KP_6, 0x4d, "Keypad 6"},
    {SDL_SCANCODE_KP_PLUS, 0x4e, "Keypad +"},
    {SDL_SCANCODE_KP_1, 0x4f, "Keypad 1"},
    {SDL_SCANCODE_KP_2, 0x50, "Keypad 2"},
    {SDL_SCANCODE_KP_3, 0x51, "Keypad 3"},
    {SDL_SCANCODE_KP_0, 0x52, "Keypad 0"},
    {SDL_SCANCODE_KP_PERIOD, 0x53, "Keypad ."},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, "Non-US \\"},
    {SDL_SCANCODE_F11, 0x57, "F11"},
    {SDL_SCANCODE_F12, 0x58, "F12"},
    {SDL_SCANCODE_KP_EQUALS, 0x59, "Keypad ="},
    {SDL_SCANCODE_F13, 0x64, "F13"},
    {SDL_SCANCODE_F14, 0x65, "F14"},
    {SDL_SCANCODE_F15, 0x66, "F15"},
    {SDL_SCANCODE_F16, 0x67, "F16"},
    {SDL_SCANCODE_F17, 0x68, "F17"},
    {SDL_SCANCODE_F18, 0x69, "F18"},
    {SDL_SCANCODE_F19, 0x6a, "F19"},
    {SDL_SCANCODE_F20, 0x6b, "F20"},
    {SDL_SCANCODE_F21, 0x6c, "F21"},
    {SDL_SCANCODE_F22, 0x6d, "F22"},
    {SDL_SCANCODE_F23, 0x6e, "F23"},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70, "Kana"},
    {SDL_SCANCODE_LANG2, 0x71, "Hanja"},
    {SDL_SCANCODE_LANG1, 0x72, "Hangul"},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73, "Ro"},
    {SDL_SCANCODE_F24, 0x76, "F24"},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79, "Henkan"},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7b, "Muhenkan"},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7d, "Yen"},
    {SDL_SCANCODE_KP_COMMA, 0x7e, "Keypad ,"},
    // Extended keys.
    {SDL_SCANCODE_AUDIOPREV, 0x110, "Previous Track"},
    {SDL_SCANCODE_AUDIONEXT, 0x119, "Next Track"},
    {SDL_SCANCODE_KP_ENTER, 0x11c, "Keypad Enter"},
    {SDL_SCANCODE_RCTRL, 0x11d, "Right Ctrl"},
    {SDL_SCANCODE_MUTE, 0x120, "Mute"},
    {SDL_SCANCODE_CALCULATOR, 0x121, "Calculator"},
    {SDL_SCANCODE_AUDIOPLAY, 0x122, "Play/Pause"},
    {SDL_SCANCODE_AUDIOSTOP, 0x124, "Stop"},
    {SDL_SCANCODE_VOLUMEDOWN, 0x12e, "Volume Down"},
    {SDL_SCANCODE_VOLUMEUP, 0x130, "Volume Up"},
    {SDL_SCANCODE_AC_HOME, 0x132, "Browser Home"},
    {SDL_SCANCODE_KP_DIVIDE, 0x135, "Keypad /"},
    {SDL_SCANCODE_PRINTSCREEN, 0x137, "Print Screen"},
    {SDL_SCANCODE_RALT, 0x138, "Right Alt"},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145, "Num Lock"},
    {SDL_SCANCODE_HOME, 0x147, "Home"},
    {SDL_SCANCODE_UP, 0x148, "Up"},
    {SDL_SCANCODE_PAGEUP, 0x149, "Page Up"},
    {SDL_SCANCODE_LEFT, 0x14b, "Left"},
    {SDL_SCANCODE_RIGHT, 0x14d, "Right"},
    {SDL_SCANCODE_END, 0x14f, "End"},
    {SDL_SCANCODE_DOWN, 0x150, "Down"},
    {SDL_SCANCODE_PAGEDOWN, 0x151, "Page Down"},
    {SDL_SCANCODE_INSERT, 0x152, "Insert"},
    {SDL_SCANCODE_DELETE, 0x153, "Delete"},
    {SDL_SCANCODE_LGUI, 0x15b, "Left Super"},
    {SDL_SCANCODE_RGUI, 0x15c, "Right Super"},
    {SDL_SCANCODE_APPLICATION, 0x15d, "Menu"},
    {SDL_SCANCODE_POWER, 0x15e, "Power"},
    {SDL_SCANCODE_SLEEP, 0x15f, "Sleep"},
    {SDL_SCANCODE_AC_SEARCH, 0x165, "Browser Search"},
    {SDL_SCANCODE_AC_BOOKMARKS, 0x166, "Browser Favorites"},
    {SDL_SCANCODE_AC_REFRESH, 0x167, "Browser Refresh"},
    {SDL_SCANCODE_AC_STOP, 0x168, "Browser Stop"},
    {SDL_SCANCODE_AC_FORWARD, 0x169, "Browser Forward"},
    {SDL_SCANCODE_AC_BACK, 0x16a, "Browser Back"},
    {SDL_SCANCODE_COMPUTER, 0x16b, "My Computer"},
    {SDL_SCANCODE_MAIL, 0x16c, "Mail"},
    {SDL_SCANCODE_MEDIASELECT, 0x16d, "Media Select"},
};

// Forward: indexed by SDL scancode, so translating a key event is a single array read.
constexpr std::array<uint16_t, SDL_NUM_SCANCODES> make_forward()
{
  // Scancodes without a row stay 0, so 0 means "no set-1 code" and can't be used for a real key.
  std::array<uint16_t, SDL_NUM_SCANCODES> t{};
  // A plain assignment lets the last row win, unlike the two tables below, so each SDL scancode
  // should be listed only once.
  for (const KeyPair &k : kKeys)
    t[k.sdl] = k.set1;
  return t;
}

// Reverse: the first SDL scancode listed for each set-1 code.
constexpr std::array<uint16_t, 0x200> make_reverse()
{
  // Zero marks a free slot, which works because SDL_SCANCODE_UNKNOWN is 0 and has no row of its
  // own. Codes without a row therefore read back as unknown.
  std::array<uint16_t, 0x200> t{};
  // For 0x2b the backslash row fills the slot and the non-US hash row then finds it taken. So the
  // hash key translates to 0x2b, but 0x2b translates back to backslash: the round trip isn't exact
  // for that key.
  for (const KeyPair &k : kKeys)
    if (!t[k.set1])
      t[k.set1] = (uint16_t)k.sdl;
  return t;
}

// Name: the first row listed for each set-1 code.
constexpr std::array<const char *, 0x200> make_names()
{
  // Codes without a row keep a null pointer here, which zapl_set1_key_name turns into an empty
  // string.
  std::array<const char *, 0x200> t{};
  for (const KeyPair &k : kKeys)
    if (!t[k.set1])
      t[k.set1] = k.name;
  return t;
}

// Guards against a row written with two values: the missing name would become null without a
// compile error, and the key would look unlisted to zapl_set1_key_name.
constexpr bool every_row_named()
{
  for (const KeyPair &k : kKeys)
    if (!k.name || !k.name[0])
      return false;
  return true;
}

// All three tables are computed at compile time, so there is no start-up order to respect and no
// lock needed to read them. It also checks the rows: a set-1 code of 0x200 or more would index
// past the reverse table, which the compiler rejects in a constant expression.
constexpr auto kToSet1 = make_forward();
constexpr auto kFromSet1 = make_reverse();
constexpr auto kNames = make_names();
static_assert(every_row_named());
// Spot checks for one plain and one extended key; a slip in either row, or an extended code cut to
// eight bits, stops the build.
static_assert(kToSet1[SDL_SCANCODE_A] == 0x1e && kToSet1[SDL_SCANCODE_UP] == 0x148);
} // namespace

// Returns 0 both for a scancode out of range and for one without a row, so callers need only one
// test for "no code".
int zapl_scancode_to_set1(int sdl_scancode)
{
  if (sdl_scancode < 0 || sdl_scancode >= SDL_NUM_SCANCODES)
    return 0;
  return kToSet1[(size_t)sdl_scancode];
}

// Gives the SDL scancode of the first row with this code. layout_key_name uses it to ask SDL what
// the current layout types on that key.
int zapl_set1_to_scancode(int set1)
{
  // The bound equals the size of the reverse table: 0x00 to 0xff for plain keys and 0x100 to 0x1ff
  // for extended ones.
  if (set1 < 0 || set1 >= 0x200)
    return SDL_SCANCODE_UNKNOWN;
  return kFromSet1[(size_t)set1];
}

// The result is never null, and callers rely on that: layout_key_name and zapl_keynames_choose
// read its first character without a null test. The strings are literals, so they stay valid for
// the whole run and mustn't be freed.
const char *zapl_set1_key_name(int set1)
{
  // The range tests come first so that the table is read only with a valid index.
  if (set1 < 0 || set1 >= 0x200 || !kNames[(size_t)set1])
    return "";
  return kNames[(size_t)set1];
}
