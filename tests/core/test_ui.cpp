// The projection, the 2D spaces and the widget kit's pure parts: extents
// and frustum, the 4:3 area's pen and scale, frames, rectangles and hit
// tests, and the key handlers over choice, number and text settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ui.h"
#include "globals/globals.h"

namespace {

// ---- Projection ------------------------------------------------------------------

TEST(Projection, HalfExtentsKeepTheFourThreeHeight)
{
  struct Case {
    int w, h;
    // fov is in degrees. hw and hh are half the view's size at distance 1: for 110 degrees tan(55)
    // = 1.428148, and three quarters of that is 1.071111.
    float fov, hw, hh;
  } cases[] = {
      {800, 600, 90, 1.0f, 0.75f},
      {1920, 1080, 90, 1.3333334f, 0.75f},
      {1280, 1024, 90, 1.0f, 0.8f},          // 5:4: full width, taller view
      {640, 480, 110, 1.4281480f, 1.0711110f},
      {1000, 1000, 90, 1.0f, 1.0f},
      {2560, 1080, 90, 1.7777778f, 0.75f},   // 21:9
      {800, 0, 90, 600.0f, 0.75f},           // a zero height counts as one pixel: wide
  };
  for (const Case &c : cases) {
    float hw, hh;
    // From 4:3 upwards the height is fixed and the width follows: 1920 / 1080 * 0.75 = 1.3333.
    // Narrower windows keep the width and grow taller: 1024 / 1280 = 0.8. A height of 0 is taken
    // as 1, giving 800 * 0.75 = 600.
    scene_projection_extents(c.w, c.h, c.fov, &hw, &hh);
    EXPECT_NEAR(hw, c.hw, 1e-5) << c.w << "x" << c.h;
    EXPECT_NEAR(hh, c.hh, 1e-5) << c.w << "x" << c.h;
  }
}

TEST(Projection, FrustumMatrixMatchesTheExtentsAndPlanes)
{
  float m[16];
  scene_projection_matrix(1.25f, 0.75f, 0.25f, 5000.0f, m);
  // Column by column, as GL stores it. The depth terms are -(far + near) / (far - near) and -2 *
  // far * near / (far - near), with far - near = 4999.75.
  const float want[16] = {1 / 1.25f, 0, 0, 0, 0, 1 / 0.75f, 0, 0, 0, 0, -5000.25f / 4999.75f, -1,
                          0, 0, -2 * 5000 * 0.25f / 4999.75f, 0};
  for (int i = 0; i < 16; i++)
    EXPECT_FLOAT_EQ(m[i], want[i]) << i;
  // A point on the near plane at the view's corner lands on the clip corner.
  const float x = 1.25f * 0.25f, y = 0.75f * 0.25f, z = -0.25f;
  // w is -z = 0.25 here, and x is 0.3125 / 1.25 = 0.25, so the quotient is exactly 1. Depth comes
  // out as -1, which is GL's near plane.
  const float cx = m[0] * x, cy = m[5] * y, cw = m[11] * z;
  EXPECT_FLOAT_EQ(cx / cw, 1.0f);
  EXPECT_FLOAT_EQ(cy / cw, 1.0f);
  EXPECT_FLOAT_EQ((m[10] * z + m[14]) / cw, -1.0f);
  // No depth range: the far plane moves out to twice the near one.
  scene_projection_matrix(1, 1, 0.25f, 0.25f, m);
  // With far moved to 0.5, the term is -(0.5 + 0.25) / (0.5 - 0.25) = -3. Equal planes would
  // otherwise divide by zero.
  EXPECT_FLOAT_EQ(m[10], -0.75f / 0.25f);
}

// ---- 2D spaces ----------------------------------------------------------------------

TEST(Space2d, FourThreeAreaPenAndScale)
{
  struct Case {
    const char *name;
    float lines, x, y;
    int w, h;
    // pen is in text lines, scale in pixels a line, and origin and unit in view space. For 16:9 a
    // line is 1080 / 30 = 36 pixels, so the 240 pixel margin is 240 / 36 = 6.6667 lines.
    float pen_x, pen_y, scale, origin_x, origin_y, unit;
  } cases[] = {
      // 1920 x 1080 at fov 90: the area starts 240 pixels from the left.
      {"16:9", 30, 0, 0, 1920, 1080, 6.6666667f, 0, 36, -1, 0.75f, 0.05f},
      {"16:9 moved", 30, 2, -3, 1920, 1080, 8.6666667f, -3, 36, -1, 0.75f, 0.05f},
      {"4:3", 30, 0, 0, 800, 600, 0, 0, 20, -1, 0.75f, 0.05f},
      // 5:4: the area sits lower by (0.8 - 0.75) of the view's half height.
      {"5:4", 30, 0, -1, 1280, 1024, 0, -1 - 0.05f * 30 * (4.0f / 3.0f) / 2, 32, -1, 0.75f, 0.05f},
  };
  for (const Case &c : cases) {
    float hw, hh;
    scene_projection_extents(c.w, c.h, 90, &hw, &hh);
    // A unit is the 1.5 high area divided by the number of lines: 1.5 / 30 = 0.05. For 5:4 the
    // extra 0.05 above the area is exactly one line, so the pen's y goes from -1 to -2.
    const Ui2dSpace s = ui_aspect_space(c.lines, c.x, c.y, hw, hh, c.w, c.h);
    EXPECT_NEAR(s.pen[0], c.pen_x, 1e-4) << c.name;
    EXPECT_NEAR(s.pen[1], c.pen_y, 1e-4) << c.name;
    EXPECT_NEAR(s.scale[0], c.scale, 1e-4) << c.name;
    // The vertical scale is negative because the pen counts upwards while mouse and window pixels
    // count downwards.
    EXPECT_NEAR(s.scale[1], -c.scale, 1e-4) << c.name;
    EXPECT_NEAR(s.origin[0], c.origin_x, 1e-5) << c.name;
    EXPECT_NEAR(s.origin[1], c.origin_y, 1e-5) << c.name;
    EXPECT_FLOAT_EQ(s.origin[2], -1.0f) << c.name;
    EXPECT_NEAR(s.unit, c.unit, 1e-6) << c.name;
    // The pen and the geometry agree: the area's left edge in pixels is the
    // view's left edge plus the offset of the origin.
    const float left_px = (s.origin[0] + hw) / (2 * hw) * c.w + c.x * s.unit / (2 * hw) * c.w;
    // Hit tests use the pen and drawing uses the origin, so they must meet at the same pixel. For
    // the moved 16:9 case both give 240 + 2 * 36 = 312.
    EXPECT_NEAR(s.pen[0] * s.scale[0], left_px, 0.01) << c.name;
  }
}

TEST(Space2d, FramedBoxBandsThenTheWholeArea)
{
  float r[5][4];
  // The corners are left, top, right and bottom with y upwards. The border is 0.125 wide and lies
  // outside the box.
  ui_frame_rects(0, 1, 4, 0, r);
  // The order is top, bottom, left and right bands, then the whole area with its border. The side
  // bands stop at the box's top and bottom, so the corners belong to the other two bands and no
  // two bands overlap.
  const float want[5][4] = {
      {-0.125f, 1.125f, 4.125f, 1},     {-0.125f, 0, 4.125f, -0.125f}, {-0.125f, 1, 0, 0},
      {4, 1, 4.125f, 0},                {-0.125f, 1.125f, 4.125f, -0.125f},
  };
  for (int i = 0; i < 5; i++)
    for (int k = 0; k < 4; k++)
      EXPECT_FLOAT_EQ(r[i][k], want[i][k]) << "rect " << i << " value " << k;
}

// ---- Rectangles and hit tests ----------------------------------------------------------

struct Mouse {
  // The position to put back, not the one being tested.
  int x, y;
  // Moves the global mouse for as long as the object lives. It needs a name: an unnamed temporary
  // would put the old position back at the end of its own statement.
  Mouse(int mx, int my) : x(g_mouse_x), y(g_mouse_y)
  {
    g_mouse_x = mx;
    g_mouse_y = my;
  }
  // Locals are destroyed in reverse order, so of two in one scope the later one restores the
  // earlier one's position first, and the original comes back last.
  ~Mouse()
  {
    g_mouse_x = x;
    g_mouse_y = y;
  }
};

TEST(UiRect, WidgetRectFromPenAndScale)
{
  const float pen[2] = {6.5f, -2}, scale[2] = {36, -36};
  int rect[4];
  ui_widget_rect(pen, scale, 10, rect);
  // x runs from 6.5 * 36 = 234 to 234 + 10 * 36 = 594. The pen's y gives the bottom, -2 * -36 =
  // 72, and the top is one line higher at 36.
  EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{234, 36, 594, 72}));
}

TEST(UiRect, StrictBoundsAndResetRectanglesNeverHit)
{
  int a[4] = {100, 50, 200, 80}, b[4] = {150, 60, 300, 90}, gone[4] = {1, 1, 1, 1};
  // A reset rectangle has neither width nor height. With strict bounds even a mouse at (-1, -1),
  // exactly on its corner, is outside.
  ui_rect_reset(gone);
  EXPECT_EQ(std::vector<int>(gone, gone + 4), std::vector<int>(4, -1));
  struct Case {
    // hit counts a as 0 and b as 1, with -1 for neither. At (160, 70) both contain the mouse and
    // the earlier one wins. At (200, 70) the mouse is on a's right edge, so only b is hit.
    int x, y, in_a, hit;
  } cases[] = {
      {100, 60, 0, -1},  // exactly on the left edge: outside
      {101, 60, 1, 0},   {199, 79, 1, 0}, {200, 70, 0, 1}, {160, 70, 1, 0},
      {160, 85, 0, 1},   {160, 50, 0, -1}, {-1, -1, 0, -1}, {0, 0, 0, -1},
  };
  // The null pointer ends the list. The reset rectangle in front still takes up index 0, which is
  // why the check below adds 1 to a hit.
  const int *list[] = {gone, a, b, nullptr};
  for (const Case &c : cases) {
    Mouse m(c.x, c.y);
    EXPECT_EQ(ui_mouse_in_rect(a), c.in_a) << c.x << "," << c.y;
    EXPECT_EQ(ui_hit_index(list), c.hit < 0 ? -1 : c.hit + 1) << c.x << "," << c.y;
    EXPECT_EQ(ui_mouse_in_rect(gone), 0) << c.x << "," << c.y;
  }
  EXPECT_EQ(ui_hit_index(nullptr), -1);
}

TEST(UiRect, ActivateKeys)
{
  // The rectangle matters only for the mouse button; the keys in the table activate the button by
  // their code.
  MenuButton w = {"Go", {10, 10, 50, 30}};
  Mouse inside(20, 20);
  struct Case {
    int key, want;
  } cases[] = {
      {g_key_codes[KC_ENTER], 1}, {g_key_codes[KC_KEYPAD_ENTER], 1}, {' ', 1},
      {g_key_codes[KC_CURSOR_LEFT], 1}, {g_key_codes[KC_CURSOR_RIGHT], 0}, {'a', 0},
      {g_key_codes[KC_RIGHT], 0}, {UI_KEY_DRAG, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ui_is_activate(&w, c.key), c.want) << std::hex << c.key;
  // The same click code as above now fails, since x = 60 lies beyond the right edge at 50.
  Mouse outside(60, 20);
  EXPECT_EQ(ui_is_activate(&w, g_key_codes[KC_CURSOR_LEFT]), 0);
}

TEST(UiKeys, DefaultKeyCodesAreWhatTheNamesLookUp)
{
  // The order has to follow the KC_ constants, because the loop compares by index. Adding a code
  // in the middle shifts the values after it.
  const int want[KC_CODE_COUNT] = {0x1148, 0x1150, 0x114b, 0x114d, 0x101c, 0x111c, 0x1001,
                                   0x1045, 0x2000, 0x2002, 0x1149, 0x1151, 0xDEAD};
  for (int i = 0; i < KC_CODE_COUNT; i++)
    EXPECT_EQ(g_key_codes[i], want[i]) << i;
}

// ---- Choice lists --------------------------------------------------------------------

const char *const kGreek[] = {"alpha", "beta", "gamma"};

struct ListFixture : ::testing::Test {
  // Label, options, their count, the selected index and the rectangle for clicks.
  ChoiceSetting list = {"Letter", kGreek, 3, 0, {0, 0, 100, 20}};
  void SetUp() override
  {
    // The search belongs to globals and not to the list, so text typed in one test would otherwise
    // carry over into the next.
    g_ui_search_list = nullptr;
    g_ui_search_text[0] = 0;
  }
  void TearDown() override { g_ui_search_list = nullptr; }
  // Sends the keys and gives the selection and the search text.
  std::string keys(std::vector<int> ks)
  {
    for (int k : ks)
      ui_list_key(&list, k);
    // For example "2:m" means that option 2 is selected and the search text is "m".
    return std::to_string(list.selected) + ":" + g_ui_search_text;
  }
};

TEST_F(ListFixture, KeysStepSearchAndWrap)
{
  // Short names for the table. M is the left mouse button, which counts only while the mouse is
  // inside the list's rectangle.
  const int L = g_key_codes[KC_LEFT], R = g_key_codes[KC_RIGHT], E = g_key_codes[KC_ENTER];
  const int KE = g_key_codes[KC_KEYPAD_ENTER], M = g_key_codes[KC_CURSOR_LEFT];
  // The search looks for the text anywhere in an option and starts with the current one. From
  // gamma, typing a stays on gamma, which contains it, and tab then moves on past the end to
  // alpha. From beta, typing a stays on beta.
  struct Case {
    const char *name;
    int start;
    std::vector<int> keys;
    const char *want;
  } cases[] = {
      {"type m selects gamma", 0, {'m'}, "2:m"},
      {"a miss drops the character", 0, {'m', 'x'}, "2:m"},
      {"tab to the next match", 2, {'a', 9}, "0:a"},
      {"tab with no search steps", 0, {9}, "1:"},
      {"tab with no other match stays on the one", 2, {'m', 9}, "2:m"},
      {"search from the current option on", 1, {'a'}, "1:a"},
      {"search ignores case", 0, {'G', 'A'}, "2:GA"},
      {"backspace empties the search", 0, {'m', 8}, "2:"},
      {"right wraps to the first", 2, {R}, "0:"},
      {"left wraps to the last", 0, {L}, "2:"},
      {"enter and keypad enter step", 0, {E, KE}, "2:"},
      {"stepping empties the search", 0, {'m', R}, "0:"},
      {"a click inside steps", 0, {M}, "1:"},
      {"the drag code does nothing", 0, {UI_KEY_DRAG}, "0:"},
      {"other keys do nothing", 1, {g_key_codes[KC_UP], 0x1234, 200}, "1:"},
      {"space steps", 0, {' '}, "1:"},
      {"space steps and empties the search", 0, {'m', ' '}, "0:"},
  };
  for (const Case &c : cases) {
    // gtest runs SetUp once for the whole test, so it is called again here to give each case an
    // empty search.
    SetUp();
    list.selected = c.start;
    // The middle of the rectangle, so the click case hits and the drag case shows that the drag
    // code is ignored even inside.
    g_mouse_x = 50;
    g_mouse_y = 10;
    EXPECT_EQ(keys(c.keys), c.want) << c.name;
  }
  g_mouse_x = g_mouse_y = 0;
}

TEST_F(ListFixture, AClickOutsideDoesNothingAndAnotherListStartsAFreshSearch)
{
  // x = 150 is beyond the rectangle's right edge at 100.
  Mouse m(150, 10);
  EXPECT_EQ(keys({g_key_codes[KC_CURSOR_LEFT]}), "0:");
  EXPECT_EQ(keys({'b'}), "1:b");
  ChoiceSetting other = {"Other", kGreek, 3, 0, {}};
  // The typed g replaces the b from the first list and does not extend it to "bg".
  // g_ui_search_list holds the list that owns the search.
  ui_list_key(&other, 'g');
  EXPECT_EQ(g_ui_search_list, &other);
  EXPECT_STREQ(g_ui_search_text, "g");
  EXPECT_EQ(other.selected, 2);
}

TEST_F(ListFixture, TheSearchTextHoldsAtMost255Characters)
{
  // The option is longer than the number of keys sent, so each longer search still matches.
  // Otherwise a miss would drop the character and hide the limit being tested.
  static const std::string long_a(300, 'a');
  const char *const opts[] = {long_a.c_str()};
  ChoiceSetting l = {"Long", opts, 1, 0, {}};
  for (int i = 0; i < 260; i++)
    ui_list_key(&l, 'a');
  EXPECT_EQ(strlen(g_ui_search_text), 255u);
}

TEST_F(ListFixture, ShownTextMarksTheLastMatchInRed)
{
  const char *const opts[] = {"Hardware/Direct", "abcabc"};
  ChoiceSetting l = {"Method", opts, 2, 0, {}};
  char out[2048];
  ui_list_shown_text(&l, out, sizeof out);
  EXPECT_STREQ(out, "Hardware/Direct");
  ui_list_key(&l, 'r');
  // "rE" matches both in Hardware and in Direct, ignoring case. Only the last match is marked, and
  // the output keeps the option's own small letters.
  ui_list_key(&l, 'E');
  ui_list_shown_text(&l, out, sizeof out);
  EXPECT_STREQ(out, "Hardware/Di\033[31mre\033[0mct") << "the last occurrence, in its own case";
  // The search is emptied by hand, and the step right then selects the second option. The b typed
  // next is found last at index 4 of abcabc.
  g_ui_search_text[0] = 0;
  ui_list_key(&l, g_key_codes[KC_RIGHT]);
  ui_list_key(&l, 'b');
  ui_list_shown_text(&l, out, sizeof out);
  EXPECT_STREQ(out, "abca\033[31mb\033[0mc");
  // Another list's search does not mark this one.
  ChoiceSetting other = {"Other", opts, 2, 1, {}};
  ui_list_shown_text(&other, out, sizeof out);
  EXPECT_STREQ(out, "abcabc");
}

TEST_F(ListFixture, AListWithoutOptionsShowsAndChangesNothing)
{
  ChoiceSetting empty = {"Empty", nullptr, 0, 0, {}};
  // The buffer starts with text, so an empty result proves that the function wrote to it.
  char out[16] = "x";
  ui_list_shown_text(&empty, out, sizeof out);
  EXPECT_STREQ(out, "");
  // With no options there is nothing to step through and no text to search, so stepping, tab and
  // typing must all leave the index at 0.
  for (int k : {g_key_codes[KC_RIGHT], g_key_codes[KC_LEFT], 9, (int)'a'})
    ui_list_key(&empty, k);
  EXPECT_EQ(empty.selected, 0);
}

TEST(UiSettings, SelectByNameParseAndSet)
{
  ChoiceSetting l = {"Letter", kGreek, 3, 0, {}};
  EXPECT_EQ(ui_list_select_by_name(&l, "gamma"), 1);
  EXPECT_EQ(l.selected, 2);
  // Unlike the typed search, selecting by name respects case. A failed lookup returns 0 and keeps
  // the selection.
  EXPECT_EQ(ui_list_select_by_name(&l, "Gamma"), 0);
  EXPECT_EQ(l.selected, 2);

  // Label, value, step, lowest and highest value, rectangle, then the two ends of the track in
  // pixels.
  NumberSetting n = {"Field Of View", 110, 1, 10, 170, {}, 0, 0};
  struct Case {
    const char *text;
    int ok;
    double value;
  } cases[] = {
      {"90", 1, 90},       {"200", 1, 170},     {"-5", 1, 10},   {"12.3", 1, (double)12.3f},
      {"abc", 0, 110},     {"", 0, 110},        {"nan", 0, 110}, {"inf", 0, 110},
      {"42 junk", 1, 42},
  };
  for (const Case &c : cases) {
    // Refused text must leave the value alone, so 110 is put back before each case and expected
    // again when ok is 0. Numbers out of range are accepted and clamped: 200 becomes 170 and -5
    // becomes 10.
    n.value = 110;
    EXPECT_EQ(ui_slider_parse(&n, c.text), c.ok) << c.text;
    EXPECT_EQ(n.value, c.value) << c.text;
  }

  // Three characters and the terminator. The field's limit of 3 leaves out the terminator, so a
  // longer text is cut to "123" and still counts as set.
  char buf[4] = "xyz";
  TextSetting t = {"Number", 3, buf, 0, 0, {}};
  EXPECT_EQ(ui_text_set(&t, "12345"), 1);
  EXPECT_STREQ(buf, "123");
  EXPECT_EQ(ui_text_set(&t, ""), 1);
  EXPECT_STREQ(buf, "");
}

// ---- Sliders ------------------------------------------------------------------------

TEST(UiSlider, KeysAndMouse)
{
  const int L = g_key_codes[KC_LEFT], R = g_key_codes[KC_RIGHT], M = g_key_codes[KC_CURSOR_LEFT];
  // The track is 200 pixels long for a range of 10, so a pixel is worth 0.05. x = 201 gives 5.05,
  // which snaps to 5.0 with a step of 0.5, and x = 250 gives 7.5.
  struct Case {
    const char *name;
    double start;
    int key, mouse_x;
    double want;
  } cases[] = {
      {"click in the middle", 3, M, 201, 5.0},
      {"click near the end", 3, M, 290, 9.5},
      {"left of the track within 15", 3, M, 90, 0},
      {"left of the track at 15", 3, M, 85, 0},
      {"too far left", 3, M, 80, 3},
      {"drag code", 3, UI_KEY_DRAG, 250, 7.5},
      {"other mouse button", 3, g_key_codes[KC_CURSOR_RIGHT], 201, 3},
      {"right steps", 3, R, 0, 3.5},
      {"left steps", 3, L, 0, 2.5},
      {"left clamps", 0.25, L, 0, 0},
      {"right clamps", 9.75, R, 0, 10},
      {"other key", 3, 'x', 201, 3},
  };
  for (const Case &c : cases) {
    // The rectangle starts at 20, well left of the track at 100. A click up to 15 pixels before
    // the track sets the lowest value, so 85 still works, while 80 is inside the rectangle but
    // ignored.
    NumberSetting s = {"Level", c.start, 0.5, 0, 10, {20, 0, 300, 30}, 100, 300};
    Mouse m(c.mouse_x, 15);
    ui_slider_key(&s, c.key);
    EXPECT_DOUBLE_EQ(s.value, c.want) << c.name;
  }
  // Outside the rectangle vertically: nothing.
  NumberSetting s = {"Level", 3, 0.5, 0, 10, {20, 0, 300, 30}, 100, 300};
  // x would give 5.0, but y = 40 is below the rectangle's bottom edge at 30.
  Mouse m(201, 40);
  ui_slider_key(&s, M);
  EXPECT_EQ(s.value, 3);
}

TEST(UiSlider, ValuesAreStoredInSinglePrecision)
{
  NumberSetting s = {"Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5, {}, 0, 0};
  ui_slider_key(&s, g_key_codes[KC_RIGHT]);
  // The sum is rounded to a float before it is stored as a double, so comparing with plain 0.33 +
  // 0.01 would fail.
  EXPECT_EQ(s.value, (double)(float)(0.33 + 0.01));
  // A zero step follows the mouse instead of dividing by zero.
  NumberSetting z = {"Zero", 0, 0, 0, 10, {0, 0, 400, 30}, 100, 300};
  Mouse m(150, 10);
  ui_slider_key(&z, g_key_codes[KC_CURSOR_LEFT]);
  // 50 pixels along a track of 200 are a quarter of the range: 10 / 4 = 2.5, without snapping.
  EXPECT_DOUBLE_EQ(z.value, 2.5);
}

// ---- Text fields ----------------------------------------------------------------------

struct Field {
  char buf[128];
  // t points into buf of the same object, so a copied Field would still edit the first one's text.
  // Build it in place, as the tests do.
  TextSetting t;
  Field(const char *text, int max_length, int caret, int insert) : buf()
  {
    snprintf(buf, sizeof buf, "%s", text);
    // The caret is passed on unchecked, so a case can start with one past the end of the text.
    t = {"Field", max_length, buf, caret, insert, {}};
  }
};

TEST(UiTextField, Keys)
{
  const int L = g_key_codes[KC_LEFT], R = g_key_codes[KC_RIGHT];
  struct Case {
    const char *name, *text;
    // max_length counts characters without the terminator. insert chooses between shifting the
    // rest of the text and overwriting the character at the caret.
    int max_length, caret, insert;
    std::vector<int> keys;
    const char *want;
    int want_caret;
  } cases[] = {
      {"overwrite appends at the end", "12", 3, 2, 0, {'3'}, "123", 3},
      {"full field ignores more", "12", 3, 2, 0, {'3', '4'}, "123", 3},
      {"overwrite replaces", "123", 3, 0, 0, {'9'}, "923", 1},
      {"insert shifts the rest", "ac", 10, 1, 1, {'b'}, "abc", 2},
      {"insert into a full field drops the last", "abc", 3, 0, 1, {'x'}, "xab", 1},
      {"insert at the last place of a full field", "abc", 3, 2, 1, {'x'}, "abx", 3},
      {"caret moves and clamps", "ab", 10, 1, 1, {L, L, L, R, R, R, R}, "ab", 2},
      {"backspace deletes before the caret", "abc", 10, 2, 1, {8}, "ac", 1},
      {"backspace at the start does nothing", "abc", 10, 0, 1, {8}, "abc", 0},
      {"delete deletes at the caret", "abc", 10, 1, 1, {127}, "ac", 1},
      {"delete at the end does nothing", "abc", 10, 3, 1, {127}, "abc", 3},
      {"codes of 256 and above are ignored", "a", 10, 1, 1, {0x1234, g_key_codes[KC_ENTER]}, "a", 1},
      {"control characters are ignored", "a", 10, 1, 1, {13, 27, 1}, "a", 1},
      {"bytes above 127 are not printable", "a", 10, 1, 1, {200}, "a", 1},
      {"space and punctuation are printable", "", 10, 0, 1, {' ', '.', '~'}, " .~", 3},
      {"typing then editing", "", 63, 0, 1, {'h', 'x', 'i', L, 8, R}, "hi", 2},
      {"a caret past the text is pulled back", "ab", 10, 9, 1, {'c'}, "abc", 3},
      {"no room at all", "", 0, 0, 1, {'a'}, "", 0},
  };
  for (const Case &c : cases) {
    // A new field for each case, so text and caret do not carry over. In "typing then editing" the
    // text becomes hxi, left puts the caret at 2, 8 removes the x, and right ends at 2 in hi.
    Field f(c.text, c.max_length, c.caret, c.insert);
    for (int k : c.keys)
      ui_text_key(&f.t, k);
    EXPECT_STREQ(f.buf, c.want) << c.name;
    // The caret is checked apart from the text because a stale one would go unnoticed until the
    // next key. A start of 9 in "ab" is first pulled back to 2, so the c lands at the end and the
    // caret is 3.
    EXPECT_EQ(f.t.caret, c.want_caret) << c.name;
  }
}

TEST(UiTextField, InsertIntoAFullNameFieldPushesTheLastCharacterOut)
{
  std::string full;
  // Neighbouring characters differ, so a shift by the wrong amount cannot pass unnoticed.
  for (int i = 0; i < 63; i++)
    full += (char)('A' + i % 26);
  Field f(full.c_str(), 63, 10, 1);
  ui_text_key(&f.t, '*');
  EXPECT_EQ(strlen(f.buf), 63u);
  EXPECT_EQ(f.buf[10], '*');
  // The 52 characters from index 10 to 61 move up one place and fill the field to 11 + 52 = 63.
  // The one at index 62 is lost.
  EXPECT_EQ(std::string(f.buf + 11), full.substr(10, 52));
  EXPECT_EQ(f.t.caret, 11);
}

}  // namespace
