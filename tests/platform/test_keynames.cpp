/*
 * Checks the translation between key names and numeric codes in both directions, along with the
 * name comparison, interning and aliases it relies on. Most tests walk a table of cases and put
 * the failing case in the message. A keyboard key is 0x1000 plus its scan code, up to 0x11ff, and
 * the mouse buttons start at 0x2000. The alias table outlives a single test, so the alias tests
 * reset it before and after use.
 */
#include "platform/platform_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

TEST(KeyNames, LooseComparisonTable)
{
  struct Case {
    const char *a, *b;
    bool equal;
  };
  // Case is ignored, and space, tab and underscore stand for one another, but strictly one for
  // one. "Left  Ctrl" therefore differs from "Left Ctrl": its second space meets the 'C'.
  const Case cases[] = {
      {"Left Ctrl", "Left Ctrl", true},   {"Left Ctrl", "left_ctrl", true},
      {"Left Ctrl", "LEFT\tCTRL", true},  {"Space", "sPaCe", true},
      {" ", "_", true},                   {"Left Ctrl", "Left  Ctrl", false},
      {"Left Ctrl", "Left Ctrl ", false}, {"Left Ctrl", "LeftCtrl", false},
      {"", "", true},                     {"A", "", false},
      {"Keypad 1", "keypad_1", true},     {"Keypad 1", "Keypad 2", false},
  };
  // Zero means equal, as with strcmp, hence the == 0 before comparing with the flag.
  for (const Case &c : cases)
    EXPECT_EQ(zapl_name_equal_loose(c.a, c.b) == 0, c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
}

TEST(KeyNames, NameToCodeTable)
{
  struct Case {
    const char *name;
    int found;
    uint32_t code;
  };
  // A hex name is a scan code: "0x1ff" gives 0x1000 + 0x1ff = 0x11ff. Leading zeros are accepted,
  // while 0x200 is one past the last scan code, "0x" has no digits, and the very long number must
  // be refused rather than wrap into range.
  const Case cases[] = {
      {"Space", 1, 0x1039},         {"SPACE", 1, 0x1039},        {"sPaCe", 1, 0x1039},
      {" ", 1, 0x1039},             {"_", 1, 0x1039},            {"Left Ctrl", 1, 0x101d},
      {"left_ctrl", 1, 0x101d},     {"Esc", 1, 0x1001},          {"A", 1, 0x101e},
      {"0", 1, 0x100b},             {"\\", 1, 0x102b},           {"Close", 1, 0xDEAD},
      {"mouse_left", 1, 0x2000},    {"Mouse Right", 1, 0x2002},  {"Keypad Enter", 1, 0x111c},
      {"Right Alt", 1, 0x1138},     {"Pause", 1, 0x1045},        {"Num Lock", 1, 0x1145},
      {"Up", 1, 0x1148},            {"F12", 1, 0x1058},          {"Scroll Lock", 1, 0x1046},
      {"0x1ff", 1, 0x11ff},         {"0x0", 1, 0x1000},          {"0x00000001ff", 1, 0x11ff},
      {"0x200", 0, 0},              {"0x", 0, 0},                {"0xfffffffffffffffff", 0, 0},
      {"", 0, 0},                   {"Nonsense", 0, 0},          {"Left  Ctrl", 0, 0},
  };
  for (const Case &c : cases) {
    uint32_t code = 0;
    EXPECT_EQ(zapl_keyname_to_code(&code, c.name), c.found) << '"' << c.name << '"';
    // Failed lookups are judged by the return value alone; the zero codes in those rows are not
    // compared.
    if (c.found) {
      EXPECT_EQ(code, c.code) << '"' << c.name << '"';
    }
  }
  uint32_t code = 7;
  EXPECT_EQ(zapl_keyname_to_code(&code, nullptr), 0);
}

TEST(KeyNames, CodeToNameTable)
{
  struct Case {
    uint32_t code;
    const char *name;  // NULL: no name
  };
  // 0x0fff and 0x1200 lie just outside the keyboard range and 0x2003 just past the last mouse
  // button. Scan codes without a proper name come back in hex, without padding.
  const Case cases[] = {
      {0x1039, "Space"},       {0x11ff, "0x1ff"},       {0x1000, "0x0"},
      {0xDEAD, "Close"},       {0x2000, "Mouse Left"},  {0x2001, "Mouse Middle"},
      {0x2002, "Mouse Right"}, {0x101d, "Left Ctrl"},   {0x1138, "Right Alt"},
      {0x1045, "Pause"},       {0x111c, "Keypad Enter"}, {0x1001, "Esc"},
      {'a', nullptr},          {0x2003, nullptr},       {0x1200, nullptr},
      {0x0fff, nullptr},
  };
  for (const Case &c : cases) {
    const char *got = zapl_key_name(nullptr, c.code);
    if (!c.name)
      EXPECT_EQ(got, nullptr) << std::hex << c.code;
    else
      EXPECT_STREQ(got, c.name) << std::hex << c.code;
  }
}

TEST(KeyNames, EveryKeyCodeNameReadsBackToItsCode)
{
  // Reading back also proves the names unique: if two codes shared a name, one of them would read
  // back as the other.
  for (uint32_t code = 0x1000; code < 0x1200; code++) {
    const char *name = zapl_key_name(nullptr, code);
    ASSERT_NE(name, nullptr) << std::hex << code;
    uint32_t back = 0;
    EXPECT_EQ(zapl_keyname_to_code(&back, name), 1) << name;
    EXPECT_EQ(back, code) << '"' << name << "\" of 0x" << std::hex << code;
  }
  // A key that SDL delivers always has a real name, never the hex form.
  for (int sc = 0; sc < SDL_NUM_SCANCODES; sc++) {
    // Zero means the SDL key has no code in this set, so there is no name to check.
    int set1 = zapl_scancode_to_set1(sc);
    if (!set1)
      continue;
    std::string name = zapl_key_name(nullptr, 0x1000 + (uint32_t)set1);
    EXPECT_NE(name.substr(0, 2), "0x") << SDL_GetScancodeName((SDL_Scancode)sc);
  }
}

TEST(KeyNames, LayoutNamesNeverGiveTwoKeysOneName)
{
  struct Case {
    const char *what;
    std::vector<std::pair<int, const char *>> layout;  // scan code, typed name
    std::vector<std::pair<int, std::string>> want;
  };
  // In the first case 0x35 types '-', so 0x0c loses its table name "-" and falls back to "0xc".
  // When two keys type '#', 0x2b keeps it and 0x56 gets its hex name. Swapped letters need no
  // fallback, because each key's typed name is free.
  const Case cases[] = {
      // The key right of 0 types a letter outside ASCII, so it keeps the
      // table's "-"; the key where US has '/' types '-'.
      {"typed name over a table name",
       {{0x35, "-"}, {0x10, "Q"}},
       {{0x35, "-"}, {0x0c, "0xc"}, {0x10, "Q"}}},
      {"letters swapped by the layout",
       {{0x15, "Z"}, {0x2c, "Y"}},
       {{0x15, "Z"}, {0x2c, "Y"}, {0x1e, "A"}}},
      {"two keys typing one character",
       {{0x2b, "#"}, {0x56, "#"}},
       {{0x2b, "#"}, {0x56, "0x56"}}},
      {"no layout", {}, {{0x0c, "-"}, {0x35, "/"}, {0x39, "Space"}, {0x1ff, ""}}},
  };
  for (const Case &c : cases) {
    // A null entry means the layout gives no name for that scan code.
    std::vector<const char *> layout(0x200, nullptr);
    for (auto [scan, name] : c.layout)
      layout[(size_t)scan] = name;
    std::vector<std::string> names;
    zapl_keynames_choose(layout.data(), names);
    // Must stop the test here, since the checks below index up to 0x1ff.
    ASSERT_EQ(names.size(), 0x200u) << c.what;
    for (const auto &[scan, name] : c.want)
      EXPECT_EQ(names[(size_t)scan], name) << c.what << ", scan 0x" << std::hex << scan;
    std::set<std::string> seen;
    for (const std::string &n : names) {
      // Nameless scan codes all hold the empty string, so only real names must be unique.
      if (!n.empty()) {
        EXPECT_TRUE(seen.insert(n).second) << c.what << ": \"" << n << "\" named twice";
      }
    }
  }
}

TEST(KeyNames, InternedTextsAreOneStoredCopy)
{
  std::string a = "some name", b = "some name";
  const char *p = zapl_intern(a.c_str());
  ASSERT_NE(p, nullptr);
  // Equal text from different buffers gives the same pointer, and the next check shows that it is
  // not the caller's own buffer.
  EXPECT_EQ(zapl_intern(b.c_str()), p);
  EXPECT_NE(p, a.c_str());
  EXPECT_NE(zapl_intern("some namf"), p);
  EXPECT_EQ(zapl_intern(nullptr), nullptr);
  // Compares addresses, so a generated hex name must also keep one stored copy across calls.
  EXPECT_EQ(zapl_key_name(nullptr, 0x11ff), zapl_key_name(nullptr, 0x11ff));
}

TEST(Aliases, SecondAliasIsRefusedAndTheFirstStays)
{
  LogCapture log("alias");
  zapl_names_reset_for_test();
  EXPECT_EQ(zapl_alias("mouse-x", "Mouse.axis[0]"), 1);
  EXPECT_EQ(zapl_alias("mouse-x", "Other.axis[3]"), 0);
  EXPECT_STREQ(zapl_alias_resolve("mouse-x"), "Mouse.axis[0]");
  EXPECT_NE(log.text().find("Second alias for 'mouse-x' ('Other.axis[3]') ignored\n"),
            std::string::npos)
      << log.text();
  // One level only, and an unknown name is itself.
  EXPECT_EQ(zapl_alias("first", "second"), 1);
  EXPECT_EQ(zapl_alias("second", "third"), 1);
  EXPECT_STREQ(zapl_alias_resolve("first"), "second");
  const char *plain = "not aliased";
  // Pointer equality: an unknown name is handed back as is, not as a copy.
  EXPECT_EQ(zapl_alias_resolve(plain), plain);
  EXPECT_EQ(zapl_alias(nullptr, "x"), 0);
  zapl_names_reset_for_test();
}

TEST(Aliases, KeyLookupResolvesThroughAnAlias)
{
  zapl_names_reset_for_test();
  zapl_alias("cursor-right", "Mouse Right");
  // The alias target goes through the same loose matching as a typed name, so "left_ctrl" finds
  // Left Ctrl.
  zapl_alias("brake", "left_ctrl");
  uint32_t code = 0;
  EXPECT_EQ(zapl_key_lookup(nullptr, &code, "cursor-right"), 1);
  EXPECT_EQ(code, 0x2002u);
  EXPECT_EQ(zapl_key_lookup(nullptr, &code, "brake"), 1);
  EXPECT_EQ(code, 0x101du);
  EXPECT_EQ(zapl_key_lookup(nullptr, &code, "Joystick1.key[0]"), 0) << "no display, no devices";
  zapl_names_reset_for_test();
}

} // namespace
