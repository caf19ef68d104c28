// The catalogue of the 68 bike models, its lookup with the fallback rule and
// the menu conversions. Every entry is built at compile time from the shared
// values, its group's column and its own row of gearing and torque.
//
// Where the numbers come from: the shared values, the five group columns,
// the names, order and classes, and the whole yz250f(2017) row (gearing,
// open and closed torque) are the game's measured data. The other models'
// gearing and all torque tables except yz250f(2017)'s are our own: per-class
// curves of the same shape (flat start, a peak mid-table, half a step before
// the zero just past the rev range, then falling by 0.5 per step), with
// gearing chosen per maker inside the game's sprocket ranges.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bike/bike.h"
#include "bike/bike_local.h"

namespace {

// ---- Torque tables, 0 to 24500 rpm in steps of 500 ----

// yz250f(2017), measured; every group C model uses it.
constexpr float k_open_250f[BIKE_TORQUE_STEPS] = {
    5, 5, 5, 5, 5, 6.179976f, 7.359953f, 8.53993f, 9.719907f, 10.899883f,
    12.100868f, 13.922874f, 14.810959f, 15.845222f, 16.814264f, 17.892199f, 18.526829f, 19.136229f, 19.345284f, 19.178505f,
    18.608236f, 17.907206f, 17.336748f, 16.898104f, 16.474129f, 15.966424f, 15.025084f, 7.512542f, 0, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};

// Ours: the 450s (group A).
constexpr float k_open_450[BIKE_TORQUE_STEPS] = {
    5, 5, 5, 5, 5, 7.4977f, 11.0687f, 15.054f, 19.1609f, 23.1679f,
    26.8878f, 30.1603f, 32.8507f, 34.8514f, 36.0838f, 36.5f, 36.4074f, 36.1296f, 35.6667f, 35.0185f,
    34.1852f, 33.1667f, 31.963f, 30.5741f, 29, 14.5f, 0, -12.5f, -13, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};

// Ours: the three 350sxf models, between the 450s and the 250fs.
constexpr float k_open_350[BIKE_TORQUE_STEPS] = {
    5, 5, 5, 5, 5, 6.5015f, 8.6621f, 11.1057f, 13.678f, 16.2664f,
    18.7765f, 21.1259f, 23.2422f, 25.0625f, 26.5344f, 27.6162f, 28.2775f, 28.5f, 28.3878f, 28.051f,
    27.4898f, 26.7041f, 25.6939f, 24.4592f, 23, 11.5f, 0, -12.5f, -13, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};

// Ours: the 250 two-strokes (group B), peaky and short-revving.
constexpr float k_open_250[BIKE_TORQUE_STEPS] = {
    5, 5, 5, 5, 5, 5, 6.7841f, 9.3348f, 12.1814f, 15.115f,
    17.9771f, 20.6341f, 22.9716f, 24.8934f, 26.3224f, 27.2027f, 27.5f, 27.2083f, 26.3333f, 24.875f,
    22.8333f, 20.2083f, 17, 8.5f, 0, -11.5f, -12, -12.5f, -13, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};

// Ours: the 125s (group D).
constexpr float k_open_125[BIKE_TORQUE_STEPS] = {
    5, 5, 5, 5, 5, 5, 5, 5.5043f, 6.233f, 7.064f,
    7.9501f, 8.8582f, 9.7611f, 10.6349f, 11.4583f, 12.2122f, 12.8798f, 13.4464f, 13.9f, 14.231f,
    14.4324f, 14.5f, 14.3438f, 13.875f, 13.0938f, 12, 6, 0, -13, -13.5f,
    -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18, -18.5f,
    -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23, -23.5f,
};

// Ours: the 50 cc models (group E), a quarter of a 125.
constexpr float k_open_50[BIKE_TORQUE_STEPS] = {
    1, 1, 1, 1, 1, 1, 1.127f, 1.3107f, 1.5208f, 1.7459f,
    1.9781f, 2.211f, 2.4389f, 2.6569f, 2.8604f, 3.0454f, 3.2082f, 3.3457f, 3.4554f, 3.5352f,
    3.5837f, 3.6f, 3.5625f, 3.45f, 3.2625f, 3, 1.5f, 0, -6.5f, -6.75f,
    -7, -7.25f, -7.5f, -7.75f, -8, -8.25f, -8.5f, -8.75f, -9, -9.25f,
    -9.5f, -9.75f, -10, -10.25f, -10.5f, -10.75f, -11, -11.25f, -11.5f, -11.75f,
};

// Closed throttle, measured for yz250f(2017) and used by groups A to C:
// 2, 2, 1, 0, then down by 0.5 per step to -23.
constexpr float k_closed_std[BIKE_TORQUE_STEPS] = {
    2, 2, 1, 0, -0.5f, -1, -1.5f, -2, -2.5f, -3,
    -3.5f, -4, -4.5f, -5, -5.5f, -6, -6.5f, -7, -7.5f, -8,
    -8.5f, -9, -9.5f, -10, -10.5f, -11, -11.5f, -12, -12.5f, -13,
    -13.5f, -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18,
    -18.5f, -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23,
};

// Ours: the 125s fall more gently over the first steps.
constexpr float k_closed_125[BIKE_TORQUE_STEPS] = {
    2, 2, 1.5f, 1, 0.25f, -0.5f, -1.25f, -2, -2.5f, -3,
    -3.5f, -4, -4.5f, -5, -5.5f, -6, -6.5f, -7, -7.5f, -8,
    -8.5f, -9, -9.5f, -10, -10.5f, -11, -11.5f, -12, -12.5f, -13,
    -13.5f, -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f, -18,
    -18.5f, -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f, -23,
};

// Ours: the 50 cc models, half the 125s' from the fifth step on.
constexpr float k_closed_50[BIKE_TORQUE_STEPS] = {
    2, 2, 1.5f, 1, 0.125f, -0.25f, -0.625f, -1, -1.25f, -1.5f,
    -1.75f, -2, -2.25f, -2.5f, -2.75f, -3, -3.25f, -3.5f, -3.75f, -4,
    -4.25f, -4.5f, -4.75f, -5, -5.25f, -5.5f, -5.75f, -6, -6.25f, -6.5f,
    -6.75f, -7, -7.25f, -7.5f, -7.75f, -8, -8.25f, -8.5f, -8.75f, -9,
    -9.25f, -9.5f, -9.75f, -10, -10.25f, -10.5f, -10.75f, -11, -11.25f, -11.5f,
};

// The rider skeleton's rest joints, shared by every model.
constexpr float k_skeleton[BIKE_SKELETON_POINTS][3] = {
    {-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f},
    {-0.556f, 0.875f, 0.01f}, {0.556f, 0.875f, 0.01f},
    {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},
    {0, -0.88f, 0.01f},
};

// ---- Group columns ----

struct GroupColumn {
  // Rows of k_groups fill these fields by position, and nearly all are plain floats, so swapping
  // two fields or two numbers still compiles and quietly changes the bikes. Each [2] pair holds
  // the two ends of a spring range, with setting 0 first and setting 1 second.
  float frame_mass, lower_fork_mass, fork_spring[2], swingarm_arm_mass, shock_spring[2];
  // Engine inertia here is a default that a model row may replace. The clutch pair has no such
  // override: 7500 and 0.75 for groups A to D, 1200 and 1.0 for E.
  float engine_inertia, clutch_stiffness, clutch_damping;
  // max_rpm can be overridden by a row, but the shift points cannot, so a model with a raised
  // limit still shifts at its group's speeds.
  float shift_down_rpm, shift_up_rpm, max_rpm, rider_mass;
  float fork_hs_rebound, shock_hs_rebound;   // base damping that group A raises
  // Points at a static table of BIKE_TORQUE_STEPS values. The builder reads exactly that many
  // through it, so a shorter table would break the build.
  const float *closed;
};

// A: the 450f models and the 350sxf; B: the 250 two-strokes; C: the other
// 250fs; D: the 125s; E: the 50 cc models.
constexpr GroupColumn k_groups[5] = {
    {4.735f, 0.703125f, {376.3026f, 913.8778f}, 0.5025f, {2486.285f, 5174.161f},
     0.00885009765625f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f, 32, 650, k_closed_std},
    {4.365625f, 0.75375f, {322.5451f, 860.1203f}, 0.589375f, {2083.104f, 4770.979f},
     0.0068359375f, 7500, 0.75f, 6000, 9000, 10500, 5.46875f, 30, 600, k_closed_std},
    {4.24f, 0.703125f, {335.9845f, 873.5597f}, 0.504375f, {2217.498f, 4905.374f},
     0.0048828125f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f, 30, 600, k_closed_std},
    {3.65375f, 0.7396875f, {322.5451f, 860.1203f}, 0.541875f, {1814.316f, 4502.192f},
     0.0048828125f, 7500, 0.75f, 9400, 12000, 12750, 4.6875f, 30, 600, k_closed_125},
    {3.34125f, 0.7396875f, {309.1057f, 846.6809f}, 0.541875f, {1814.316f, 4502.192f},
     0.0011935764f, 1200, 1.0f, 9400, 12000, 12750, 4.6875f, 30, 600, k_closed_50},
};

// ---- Model rows ----

struct ModelRow {
  // name is the key that bikeinfo_find compares exactly, and the fallback in bikeinfo_choose
  // searches it for "125" or "250f", so renaming a model can change both. engine_class is
  // independent of group: 350sxf(2017) is "250f" while taking its values from column A.
  const char *name, *engine_class;
  int group;                        // 0..4 = A..E
  // frame, upper fork, lower fork, swingarm, side plates, front plate, bike texture
  const char *gfx[7];
  // primary is the ratio ahead of the gearbox; front and rear are the sprocket tooth counts. By
  // ordinary chain-drive arithmetic yz250f(2017) has a first gear reduction of 3.352941 x 50/13 x
  // 2.142857, about 27.6.
  float primary, front, rear;
  // Five-speed boxes put -1 in the sixth place. The builder copies it unchanged into gear_ratios,
  // so code reading that array cannot take every slot as a usable ratio.
  float gears[BIKE_GEARS];
  // Open-throttle torque belongs to the row and not to the group, because group A holds both the
  // 450 and the 350 curve. A row that leaves it null fails to compile, since the builder reads
  // through it in a constant expression.
  const float *open;
  float max_rpm;                    // 0 = the group's
  float engine_inertia;             // 0 = the group's
};

// Expands to the braced list for ModelRow::gfx in the order the builder indexes it: 0 to 5 are
// models and 6 is the texture. Neighbouring string literals are joined by the compiler, so set
// must itself be a literal: GFX("cr125") starts with "@cr125_frame.rk" and ends with "@cr125.png".
#define GFX(set) {"@" set "_frame.rk", "@" set "_fork_upper.rk", "@" set "_fork_lower.rk", \
                  "@" set "_swingarm.rk", "@" set "_side_plates.rk", "@" set "_front_plate.rk", \
                  "@" set ".png"}
// The same list with the texture named separately, so that a model can reuse another set's meshes
// under its own paint. yz250f_se(2006) takes the yz250f meshes with "@yz250f_se.png".
#define GFX_TEX(set, tex) {"@" set "_frame.rk", "@" set "_fork_upper.rk", "@" set "_fork_lower.rk", \
                           "@" set "_swingarm.rk", "@" set "_side_plates.rk", "@" set "_front_plate.rk", \
                           "@" tex ".png"}

// These values index k_groups, so their order must stay the same as the order of its columns.
enum { A, B, C, D, E };

// Gearboxes per maker (ours, except Yamaha's 250f which is measured).
#define KTM450 2.612245f
// The braces are part of the macro, so that it stands as the whole gears initialiser in a row.
#define KTM450_G {1.857143f, 1.5625f, 1.333333f, 1.157895f, 1.045455f, -1}
#define HON450 2.380952f
#define HON450_G {2.0f, 1.625f, 1.333333f, 1.130435f, 1.0f, -1}
#define KAW450 2.272727f
#define KAW450_G {1.866667f, 1.5625f, 1.333333f, 1.166667f, 1.0f, -1}
#define SUZ450 2.454545f
#define SUZ450_G {1.928571f, 1.578947f, 1.315789f, 1.136364f, 1.0f, -1}
#define YAM450 2.652174f
#define YAM450_G {1.857143f, 1.5625f, 1.263158f, 1.090909f, 0.952381f, -1}
// Shared by cr250, kx250 and yz250. The other two group B models, 250sx and rm250, write their
// ratios out in their own rows.
#define TWO_G {1.785714f, 1.4375f, 1.2f, 1.0f, 0.863636f, -1}
#define KTM250F 3.5f
#define KTM250F_G {1.928571f, 1.578947f, 1.333333f, 1.157895f, 1.0f, -1}
// The six-speed variant, used by 250sxf(2013) and 250sxf(2009) together with 14/52 sprockets. The
// later 250sxf rows use the five-speed list above with 13/48.
#define KTM250F6_G {2.0f, 1.625f, 1.368421f, 1.190476f, 1.045455f, 0.913043f}
#define HON250F 3.3125f
#define HON250F_G {2.357143f, 1.8f, 1.473684f, 1.25f, 1.090909f, -1}
#define KAW250F 3.2f
#define KAW250F_G {2.142857f, 1.705882f, 1.421053f, 1.2f, 1.045455f, -1}
#define SUZ250F 3.3125f
#define SUZ250F_G {2.0f, 1.625f, 1.368421f, 1.190476f, 1.043478f, -1}
#define YAM250F 3.352941f
#define YAM250F_G {2.142857f, 1.75f, 1.444444f, 1.222222f, 1.041667f, -1}
#define RS50 4.0f
#define RS50_G {2.666667f, 2.0f, 1.611111f, 1.35f, 1.190476f, 1.086957f}

// Row order becomes catalogue order, and it also settles the fallback: bikeinfo_choose takes the
// first name containing its pattern, so moving rows can change the substitute. Different rows may
// share graphics, as yz250f(2017) and yz250f(2016) do, and the rs50 rows borrow the 125 sets. A
// new row needs a larger BIKE_MODEL_COUNT and another pointer in g_bike_catalogue; with the count
// raised but no row added, the blank row's null torque pointer stops the build.
constexpr ModelRow k_rows[BIKE_MODEL_COUNT] = {
    {"450sxf(2017)", "450f", A, GFX("450sxfv2017"), KTM450, 13, 48, KTM450_G, k_open_450, 0, 0},
    {"crf450(2017)", "450f", A, GFX("crf450v2017"), HON450, 13, 52, HON450_G, k_open_450, 0, 0},
    {"fc450(2017)", "450f", A, GFX("fc450v2017"), KTM450, 13, 48, KTM450_G, k_open_450, 0, 0},
    {"kx450f(2017)", "450f", A, GFX("kx450fv2017"), KAW450, 13, 50, KAW450_G, k_open_450, 0, 0},
    {"rmz450(2017)", "450f", A, GFX("rmz450v2017"), SUZ450, 13, 49, SUZ450_G, k_open_450, 0, 0},
    {"yz450f(2017)", "450f", A, GFX("yz450fv2017"), YAM450, 13, 49, YAM450_G, k_open_450, 0, 0},
    {"350sxf(2017)", "250f", A, GFX("350sxfv2017"), KTM450, 13, 50, KTM450_G, k_open_350, 0, 0.0068359375f},
    {"450sxf(2016)", "450f", A, GFX("450sxfv2016"), KTM450, 13, 48, KTM450_G, k_open_450, 0, 0},
    {"crf450(2016)", "450f", A, GFX("crf450v2016"), HON450, 13, 51, HON450_G, k_open_450, 0, 0},
    {"kx450f(2016)", "450f", A, GFX("kx450fv2016"), KAW450, 13, 50, KAW450_G, k_open_450, 0, 0},
    {"rmz450(2016)", "450f", A, GFX("rmz450v2016"), SUZ450, 13, 49, SUZ450_G, k_open_450, 0, 0},
    {"yz450f(2016)", "450f", A, GFX("yz450fv2016"), YAM450, 13, 49, YAM450_G, k_open_450, 0, 0},
    {"crf450(2013)", "450f", A, GFX("crf450v2013"), HON450, 13, 51, HON450_G, k_open_450, 0, 0},
    {"kx450f(2013)", "450f", A, GFX("kx450fv2013"), KAW450, 13, 50, KAW450_G, k_open_450, 0, 0},
    {"rmz450(2013)", "450f", A, GFX("rmz450v2013"), SUZ450, 13, 48, SUZ450_G, k_open_450, 0, 0},
    {"yz450f(2013)", "450f", A, GFX("yz450fv2013"), YAM450, 13, 48, YAM450_G, k_open_450, 0, 0},
    {"450sxf(2013)", "450f", A, GFX("450sxfv2013"), KTM450, 13, 48, KTM450_G, k_open_450, 0, 0},
    {"350sxf(2013)", "250f", A, GFX("350sxfv2013"), KTM450, 13, 50, KTM450_G, k_open_350, 0, 0.0068359375f},
    {"crf450(2011)", "450f", A, GFX("crf450v2011"), HON450, 13, 50, HON450_G, k_open_450, 0, 0},
    {"kx450f(2011)", "450f", A, GFX("kx450fv2011"), KAW450, 13, 50, KAW450_G, k_open_450, 0, 0},
    {"rmz450(2011)", "450f", A, GFX("rmz450v2011"), SUZ450, 13, 48, SUZ450_G, k_open_450, 0, 0},
    {"yz450f(2011)", "450f", A, GFX("yz450fv2011"), YAM450, 13, 48, YAM450_G, k_open_450, 0, 0},
    {"450sxf(2011)", "450f", A, GFX("450sxfv2011"), KTM450, 13, 48, KTM450_G, k_open_450, 0, 0},
    {"350sxf(2011)", "450f", A, GFX("350sxfv2011"), KTM450, 13, 50, KTM450_G, k_open_350, 0, 0.0068359375f},
    {"250sx(2012)", "250", B, GFX("250sxv2012"), 3.0f, 14, 50, {1.8f, 1.466667f, 1.217391f, 1.0f, 0.866667f, -1}, k_open_250, 0, 0},
    {"cr250(2007)", "250", B, GFX("cr250v2007"), 3.157895f, 13, 48, TWO_G, k_open_250, 0, 0},
    {"kx250(2006)", "250", B, GFX("kx250v2006"), 3.0f, 14, 50, TWO_G, k_open_250, 0, 0},
    {"rm250(2008)", "250", B, GFX("rm250v2008"), 3.0f, 13, 49, {1.866667f, 1.529412f, 1.25f, 1.045455f, 0.884615f, -1}, k_open_250, 0, 0},
    {"yz250(2012)", "250", B, GFX("yz250v2012"), 3.117647f, 14, 48, TWO_G, k_open_250, 0, 0},
    {"crf250(2017)", "250f", C, GFX("crf250v2017"), HON250F, 13, 48, HON250F_G, k_open_250f, 0, 0},
    {"fc250(2017)", "250f", C, GFX("fc250v2017"), KTM250F, 13, 48, KTM250F_G, k_open_250f, 0, 0},
    {"kx250f(2017)", "250f", C, GFX("kx250fv2017"), KAW250F, 14, 51, KAW250F_G, k_open_250f, 0, 0},
    {"rmz250(2017)", "250f", C, GFX("rmz250v2017"), SUZ250F, 13, 49, SUZ250F_G, k_open_250f, 0, 0},
    {"yz250f(2017)", "250f", C, GFX("yz250fv2014"), YAM250F, 13, 50, YAM250F_G, k_open_250f, 0, 0},
    {"250sxf(2017)", "250f", C, GFX("250sxfv2017"), KTM250F, 13, 48, KTM250F_G, k_open_250f, 0, 0},
    {"crf250(2016)", "250f", C, GFX("crf250v2016"), HON250F, 13, 48, HON250F_G, k_open_250f, 0, 0},
    {"kx250f(2016)", "250f", C, GFX("kx250fv2016"), KAW250F, 14, 51, KAW250F_G, k_open_250f, 0, 0},
    {"rmz250(2016)", "250f", C, GFX("rmz250v2016"), SUZ250F, 13, 49, SUZ250F_G, k_open_250f, 0, 0},
    {"yz250f(2016)", "250f", C, GFX("yz250fv2014"), YAM250F, 13, 50, YAM250F_G, k_open_250f, 0, 0},
    {"250sxf(2016)", "250f", C, GFX("250sxfv2016"), KTM250F, 13, 48, KTM250F_G, k_open_250f, 0, 0},
    {"crf250(2013)", "250f", C, GFX("crf250v2013"), HON250F, 13, 49, HON250F_G, k_open_250f, 0, 0},
    {"kx250f(2013)", "250f", C, GFX("kx250fv2013"), KAW250F, 14, 50, KAW250F_G, k_open_250f, 0, 0},
    {"rmz250(2013)", "250f", C, GFX("rmz250v2013"), SUZ250F, 13, 50, SUZ250F_G, k_open_250f, 0, 0},
    {"yz250f(2013)", "250f", C, GFX("yz250fv2013"), YAM250F, 13, 49, YAM250F_G, k_open_250f, 0, 0},
    {"250sxf(2013)", "250f", C, GFX("250sxfv2013"), KTM250F, 14, 52, KTM250F6_G, k_open_250f, 0, 0},
    {"crf250(2009)", "250f", C, GFX("crf250v2009"), HON250F, 13, 49, HON250F_G, k_open_250f, 0, 0},
    {"kx250f(2009)", "250f", C, GFX("kx250fv2009"), KAW250F, 13, 49, KAW250F_G, k_open_250f, 0, 0},
    {"rmz250(2009)", "250f", C, GFX("rmz250v2009"), SUZ250F, 13, 50, SUZ250F_G, k_open_250f, 0, 0},
    {"yz250f(2009)", "250f", C, GFX("yz250fv2009"), YAM250F, 13, 49, YAM250F_G, k_open_250f, 0, 0},
    {"250sxf(2009)", "250f", C, GFX("250sxfv2009"), KTM250F, 14, 52, KTM250F6_G, k_open_250f, 0, 0},
    {"crf250(2008)", "250f", C, GFX("crf250v2008"), HON250F, 13, 50, HON250F_G, k_open_250f, 0, 0},
    {"kx250f(2008)", "250f", C, GFX("kx250fv2008"), KAW250F, 13, 49, KAW250F_G, k_open_250f, 0, 0},
    {"rmz250(2008)", "250f", C, GFX("rmz250v2008"), SUZ250F, 13, 50, SUZ250F_G, k_open_250f, 0, 0},
    {"yz250f(2008)", "250f", C, GFX("yz250fv2008"), YAM250F, 13, 48, YAM250F_G, k_open_250f, 0, 0},
    {"cr125", "125", D, GFX("cr125"), 3.4f, 13, 50, {2.0f, 1.588235f, 1.315789f, 1.125f, 1.0f, -1}, k_open_125, 0, 0},
    {"kx125", "125", D, GFX("kx125"), 3.5f, 13, 51, {2.153846f, 1.75f, 1.473684f, 1.25f, 1.090909f, 0.954545f}, k_open_125, 0, 0},
    {"rm125", "125", D, GFX("rm125"), 3.35f, 13, 50, {2.153846f, 1.764706f, 1.5f, 1.285714f, 1.130435f, 1.0f}, k_open_125, 13750, 0},
    {"yz125", "125", D, GFX("yz125"), 3.473684f, 13, 50, {2.0f, 1.6875f, 1.444444f, 1.25f, 1.090909f, 0.956522f}, k_open_125, 0, 0},
    {"125sx", "125", D, GFX("125sx"), 3.363636f, 13, 52, {1.928571f, 1.6f, 1.357143f, 1.173913f, 1.045455f, 0.925926f}, k_open_125, 0, 0},
    {"crf250(2007)", "250f", C, GFX("crf250v2007"), HON250F, 13, 50, HON250F_G, k_open_250f, 0, 0},
    {"kx250f(2007)", "250f", C, GFX("kx250fv2007"), KAW250F, 13, 49, KAW250F_G, k_open_250f, 0, 0},
    {"rmz250(2007)", "250f", C, GFX("rmz250v2007"), SUZ250F, 13, 50, SUZ250F_G, k_open_250f, 0, 0},
    {"yz250f(2007)", "250f", C, GFX("yz250fv2007"), YAM250F, 13, 48, YAM250F_G, k_open_250f, 0, 0},
    {"yz250f_se(2006)", "250f", C, GFX_TEX("yz250f", "yz250f_se"), YAM250F, 13, 49, YAM250F_G, k_open_250f, 0, 0},
    {"rs50cr", "50", E, GFX("cr125"), RS50, 12, 52, RS50_G, k_open_50, 0, 0},
    {"rs50kx", "50", E, GFX("kx125"), RS50, 12, 53, RS50_G, k_open_50, 0, 0},
    {"rs50rm", "50", E, GFX("rm125"), RS50, 12, 51, RS50_G, k_open_50, 13750, 0},
    {"rs50yz", "50", E, GFX("yz125"), RS50, 12, 52, RS50_G, k_open_50, 0, 0},
};

#undef GFX
#undef GFX_TEX

// C arrays cannot be assigned, so this fills them element by element. It is constexpr because
// bikeinfo_build runs at compile time, and out must have room for three floats.
constexpr void copy3(float out[3], float x, float y, float z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

// Merges three sources into one entry: literals common to all models, the column chosen by
// row.group, and the row itself. Numbers are copied in, while names, file names and the skeleton
// stay as pointers to static data, so the finished entry can be copied without owning anything.
constexpr BikeInfo bikeinfo_build(const ModelRow &row) {
  // Evaluated at compile time, so a group outside 0 to 4 is a build error and not a bad read in
  // the running game.
  const GroupColumn &g = k_groups[row.group];
  // The braces zero every field first. Fields not set below therefore have a defined value, which
  // a constexpr object needs as well.
  BikeInfo b{};
  b.name = row.name;
  b.engine_class = row.engine_class;
  copy3(b.front_wheel_pos, 0, 1.09f, 1.11f);
  b.front_ring_radius = 0.833333f;
  b.front_tube_radius = 0.333333f;
  b.front_tyre_mass = 0.40625f;
  b.front_hub_radius = 0.5f;
  b.front_hub_mass = 0.15625f;
  // The rear wheel is 4.89 further along z than the front one at 1.11, so z grows towards the back
  // of the bike. x is the sideways axis: parts on the centre line have 0 and left and right pairs
  // differ in its sign.
  copy3(b.rear_wheel_pos, 0, 1.04f, 6.0f);
  b.rear_ring_radius = 0.75f;
  b.rear_tube_radius = 0.333333f;
  b.rear_tyre_mass = 0.46875f;
  b.rear_hub_radius = 0.5f;
  b.rear_hub_mass = 0.3125f;
  copy3(b.frame_pos, 0, 1.98f, 3.6f);
  b.frame_mass = g.frame_mass;
  copy3(b.frame_size, 0.833333f, 1.666667f, 1.666667f);
  copy3(b.steering_pos, 0, 2.9f, 2.16f);
  copy3(b.swingarm_pos, 0, 1.34f, 4.99f);
  copy3(b.swingarm_pivot, 0, 1.6f, 4.08f);
  copy3(b.lower_fork_pos, 0, 1.77f, 1.59f);
  b.fork_leg_spacing = 0.833333f;
  b.fork_leg_length = 3.0f;
  b.lower_fork_mass = g.lower_fork_mass;
  // Index 0 is the rate at setting 0 and index 1 the rate at setting 1. The
  // bikeinfo_fork_spring_kgmm reader blends between them, so the order decides which way the
  // adjuster works.
  b.fork_spring_range[0] = g.fork_spring[0];
  b.fork_spring_range[1] = g.fork_spring[1];
  b.fork_preload_range[0] = 0;
  // Lengths are in feet, as the 304.8 in the millimetre readers shows: 0.083333 is 25.4 mm, or one
  // inch.
  b.fork_preload_range[1] = 0.083333f;
  // This range runs downwards on purpose for the blend: setting 0 gives 0.416667, which is 127 mm,
  // and setting 1 gives 0.25, which is 76.2 mm. Sorting the pair would reverse the setting.
  b.fork_oil_range[0] = 0.416667f;
  b.fork_oil_range[1] = 0.25f;
  b.fork_damping[0] = 60;
  b.fork_damping[1] = 60;
  // Slot 2 is the one fork damping value that varies by group, 32 for A and 30 for the rest. The
  // shock's slot 2 does the same with 650 and 600.
  b.fork_damping[2] = g.fork_hs_rebound;
  b.fork_damping[3] = 30;
  b.fork_travel = 1.0f;
  b.swingarm_arm_mass = g.swingarm_arm_mass;
  b.shock_spring_range[0] = g.shock_spring[0];
  b.shock_spring_range[1] = g.shock_spring[1];
  b.shock_preload_range[0] = 0;
  b.shock_preload_range[1] = 0.333333f;
  b.shock_damping[0] = 800;
  b.shock_damping[1] = 200;
  b.shock_damping[2] = g.shock_hs_rebound;
  b.shock_damping[3] = 150;
  const float linkage[7] = {0.283652f, 0.413386f, 0.530304f, 0.75f, 0.315039f, 0.460479f, 0.607049f};
  // The bound 7 is written by hand and has to match both the local array and the linkage field.
  for (int i = 0; i < 7; i++) b.linkage[i] = linkage[i];
  b.primary_ratio = row.primary;
  b.front_sprocket = row.front;
  b.rear_sprocket = row.rear;
  // Copies all BIKE_GEARS slots, including the -1 that fills the sixth place of a five-speed box.
  for (int i = 0; i < BIKE_GEARS; i++) b.gear_ratios[i] = row.gears[i];
  // A row value above zero wins, and zero falls back to the group. 350sxf(2017) gets its own
  // 0.0068359375 in place of group A's 0.00885009765625, while 450sxf(2017) has 0 and keeps the
  // group's.
  b.engine_inertia = row.engine_inertia > 0 ? row.engine_inertia : g.engine_inertia;
  b.clutch_stiffness = g.clutch_stiffness;
  b.clutch_damping = g.clutch_damping;
  // Both curves share one index, where i stands for i x 500 rpm. For yz250f(2017) open_torque[18]
  // is the 9000 rpm value and the curve's peak, 19.345284, and open_torque[28] is the zero at
  // 14000 rpm, past the group's 13250 limit.
  for (int i = 0; i < BIKE_TORQUE_STEPS; i++) {
    b.closed_torque[i] = g.closed[i];
    b.open_torque[i] = row.open[i];
  }
  b.shift_down_rpm = g.shift_down_rpm;
  b.shift_up_rpm = g.shift_up_rpm;
  // The same rule as for engine inertia. rm125 and rs50rm give 13750 and so exceed their groups'
  // 12750, yet both still have the group's shift_up_rpm of 12000.
  b.max_rpm = row.max_rpm > 0 ? row.max_rpm : g.max_rpm;
  copy3(b.rider_slide_dir, 0, 0.083333f, 0.083333f);
  copy3(b.rider_pos, 0, 4.5f, 4.12f);
  // The slide range is not symmetric about the rest position: it reaches 0.666667 one way and 0.5
  // the other.
  b.rider_slide_range[0] = -0.666667f;
  b.rider_slide_range[1] = 0.5f;
  b.rider_mass = g.rider_mass;
  // The gfx indexes here and below depend on the order inside the GFX macros. All seven are plain
  // strings, so a mix-up would compile and show the wrong part.
  b.frame_model = row.gfx[0];
  // Collision shapes, wheels and rider files are the same for every model; what a row changes is
  // the bike's own meshes, plates and texture.
  b.frame_shape = "@generic_frame.shp";
  b.bike_texture = row.gfx[6];
  b.upper_fork_model = row.gfx[1];
  b.upper_fork_shape = "@generic_fork_upper.shp";
  b.lower_fork_model = row.gfx[2];
  b.lower_fork_shape = "@generic_fork_lower.shp";
  b.swingarm_model = row.gfx[3];
  b.swingarm_shape = "@generic_swingarm.shp";
  b.front_wheel_model = "@front_wheel.rk";
  b.front_wheel_shape = "@front_wheel.shp";
  b.rear_wheel_model = "@rear_wheel.rk";
  b.rear_wheel_shape = "@rear_wheel.shp";
  b.wheels_texture = "@wheels.png";
  b.rider_head_model = "@rider_head.rk";
  b.helmet_texture = "@rider_head.png";
  b.rider_body_model = "@rider_body.rk";
  b.rider_body_fp_model = "@rider_body_fp.rk";
  b.rider_shape = "@generic_rider.shp";
  b.rider_body_texture = "@rider_body.png";
  b.side_plates_model = row.gfx[4];
  b.front_plate_model = row.gfx[5];
  b.rider_plate_model = "@rider_plate.rk";
  copy3(b.head_point, 0, 0.808383f, -0.943369f);
  // The shoulders and hips are k_skeleton's joints in a leaning pose. Their x values, 0.556 and
  // 0.269, are the same as there, and the shoulder to hip distance in y and z, from 1.151262 and
  // 1.325121, is about 1.755, matching the skeleton's 0.875 + 0.88. Move one set and the other has
  // to follow.
  copy3(b.shoulder_points[0], -0.556f, 0.580375f, -0.654514f);
  copy3(b.shoulder_points[1], 0.556f, 0.580375f, -0.654514f);
  copy3(b.hip_points[0], -0.269f, -0.570887f, 0.670607f);
  copy3(b.hip_points[1], 0.269f, -0.570887f, 0.670607f);
  copy3(b.grip_points[0], -1.097f, 1.145f, 0.753f);
  copy3(b.grip_points[1], 1.097f, 1.145f, 0.753f);
  copy3(b.peg_points[0], -0.6f, -0.557f, 0.584f);
  copy3(b.peg_points[1], 0.6f, -0.557f, 0.584f);
  // Two of these lengths can be checked against k_skeleton: 0.9 is 1.456 - 0.556 along the arm,
  // and 1.328 is 2.208 - 0.88 along the leg. A change to those joints needs the same change here.
  b.limb_lengths[0] = 0.9f;
  b.limb_lengths[1] = 1.15f;
  b.limb_lengths[2] = 1.328f;
  b.limb_lengths[3] = 1.701f;
  // All entries point at the one shared table, unlike the torque curves, which are copied into
  // each entry.
  b.skeleton = k_skeleton;
  return b;
}

// Expands to one bikeinfo_build call per index, in row order, so that the whole array is
// initialised in a single constant expression. A function cannot return a C array, hence the local
// struct around it; in the double braces the outer pair is the struct and the inner pair its
// array.
template <size_t... I>
constexpr auto bikeinfo_build_all(std::index_sequence<I...>) {
  struct Table { BikeInfo entries[sizeof...(I)]; };
  return Table{{bikeinfo_build(k_rows[I])...}};
}

// constexpr at namespace scope forces the build to happen in the compiler and gives the entries
// static storage. Their addresses are therefore constants that the pointer table below can use,
// which is why this must come first.
constexpr auto k_entries = bikeinfo_build_all(std::make_index_sequence<BIKE_MODEL_COUNT>());

// Repeats the index trick to collect the address of each entry, with one extra slot for the null
// pointer that ends the list.
template <size_t... I>
constexpr auto bikeinfo_pointers(std::index_sequence<I...>) {
  struct Table { const BikeInfo *p[sizeof...(I) + 1]; };
  return Table{{&k_entries.entries[I]..., nullptr}};
}

constexpr auto k_pointers = bikeinfo_pointers(std::make_index_sequence<BIKE_MODEL_COUNT>());

// A setting that is not a number reads as 0, as the setters treat it.
float lerp(const float range[2], float setting) {
  // Works for ranges that run downwards too, since the difference is then negative: the oil range
  // at 0.5 gives 0.416667 - 0.083333, about 0.333333. The clamp keeps the result between the two
  // ends however far out the setting is.
  return range[0] + bike_clampf(setting, 0, 1) * (range[1] - range[0]);
}

}  // namespace

// Lists the pointers by hand, eight blocks of eight and then four, which makes 68 plus the null
// that ends every scan. If BIKE_MODEL_COUNT grows, the new pointers must be added before that
// nullptr, or loops stop there and never reach the new models. The initialisers are constants, so
// the table is ready before any start-up code in other units runs.
const BikeInfo *const g_bike_catalogue[BIKE_MODEL_COUNT + 1] = {
#define E8(i) k_pointers.p[i], k_pointers.p[i + 1], k_pointers.p[i + 2], k_pointers.p[i + 3], \
              k_pointers.p[i + 4], k_pointers.p[i + 5], k_pointers.p[i + 6], k_pointers.p[i + 7]
    E8(0), E8(8), E8(16), E8(24), E8(32), E8(40), E8(48), E8(56),
    k_pointers.p[64], k_pointers.p[65], k_pointers.p[66], k_pointers.p[67], nullptr,
#undef E8
};

// A linear search for an exact, case-sensitive match that returns the shared static entry, which
// the caller must not free. An unknown, empty or null name gives nullptr; use bikeinfo_choose
// where an entry is always needed.
const BikeInfo *bikeinfo_find(const char *name) {
  // strcmp must not be given a null pointer, and the empty string matches none of the rows.
  if (!name) name = "";
  for (int i = 0; g_bike_catalogue[i]; i++)
    if (strcmp(g_bike_catalogue[i]->name, name) == 0) return g_bike_catalogue[i];
  return nullptr;
}

// Never returns null: it tries the exact name, then a substitute chosen by a fragment of the name,
// and prints a message when it had to substitute.
const BikeInfo *bikeinfo_choose(const char *name) {
  if (!name) name = "";
  const BikeInfo *info = bikeinfo_find(name);
  if (info) return info;
  // Just two fallbacks exist. A name containing "125" gets the first 125, which is cr125. Anything
  // else, even "yz450f(2020)" or an empty name, gets the first name containing "250f". That is
  // kx250f(2017), because crf250(2017) and fc250(2017) come earlier but lack the f after 250.
  const char *pattern = strstr(name, "125") ? "125" : "250f";
  // Keeps info valid if no name contains the pattern. With the present rows both patterns are
  // found, so this matters once rows are removed or renamed.
  info = g_bike_catalogue[0];
  for (int i = 0; g_bike_catalogue[i]; i++) {
    if (strstr(g_bike_catalogue[i]->name, pattern)) {
      info = g_bike_catalogue[i];
      // Stopping at the first hit makes catalogue order decide; without it the last match would
      // win.
      break;
    }
  }
  char text[96];
  // Each name is cut to 20 characters, so the text is at most 83 characters plus the terminator
  // and fits the buffer however long the requested name is. The full name is still what was
  // searched for.
  snprintf(text, sizeof text, "bike info for '%.20s' not found using '%.20s' instead", name, info->name);
  console_print(text);
  return info;
}

// Like the other readers below, this uses info without a check, so it must be a real entry, for
// example one from bikeinfo_choose.
float bikeinfo_get_front_sprocket(const BikeInfo *info) { return info->front_sprocket; }
float bikeinfo_get_rear_sprocket(const BikeInfo *info) { return info->rear_sprocket; }

// Spring rates are lbf per foot in the catalogue.
float bikeinfo_fork_spring_kgmm(const BikeInfo *info, float setting) {
  // The factor is half of the one used for the shock, so the reading is half the catalogue's rate,
  // which fits a figure per leg of a two-legged fork. Group A runs from 376.3026, shown as 0.28
  // kg/mm, to 913.8778, shown as 0.68.
  return lerp(info->fork_spring_range, setting) * 0.0007440819724087572f;
}
float bikeinfo_fork_preload_mm(const BikeInfo *info, float setting) {
  // 304.8 is the number of millimetres in a foot, so the reading goes from 0 to 25.4 mm.
  return lerp(info->fork_preload_range, setting) * 304.8f;
}
float bikeinfo_fork_oil_level_mm(const BikeInfo *info, float setting) {
  // The reading falls as the setting rises: 127 mm at 0, 101.6 at 0.5 and 76.2 at 1.
  return lerp(info->fork_oil_range, setting) * 304.8f;
}
float bikeinfo_shock_spring_kgmm(const BikeInfo *info, float setting) {
  // This is the full conversion from lbf per foot to kgf per millimetre, 0.45359237 / 304.8, with
  // no halving as for the fork. Group A's 2486.285 reads as 3.7 and its 5174.161 as 7.7.
  return lerp(info->shock_spring_range, setting) * 0.0014881639448175144f;
}
float bikeinfo_shock_preload_mm(const BikeInfo *info, float setting) {
  // The shock's range is four times the fork's, so setting 1 reads 101.6 mm.
  return lerp(info->shock_preload_range, setting) * 304.8f;
}
