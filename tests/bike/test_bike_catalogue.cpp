// The catalogue table's integrity, the yz250f(2017) row, lookup and its
// fallback rule, and the menu conversions.
#include <cmath>
#include <set>
#include <vector>

#include "bike_fixture.h"

using bike_test::model_group;
using bike_test::newest_console_line;

namespace {

// Checks the bike catalogue as data and through the functions that read it. The name list and the
// group table below, with the fixture's model_group, are the independent expectation that
// TableIntegrity holds the entries to, while SharedValues covers the fields that do not vary by
// model. The remaining tests look models up by name, follow the fallback for unknown names and
// convert setup settings into menu units. Entry order counts: position i of the list must name
// catalogue entry i, so a model added or moved in one has to change in the other.
const char *const k_order[BIKE_MODEL_COUNT] = {
    "450sxf(2017)", "crf450(2017)", "fc450(2017)", "kx450f(2017)", "rmz450(2017)", "yz450f(2017)",
    "350sxf(2017)", "450sxf(2016)", "crf450(2016)", "kx450f(2016)", "rmz450(2016)", "yz450f(2016)",
    "crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)", "450sxf(2013)", "350sxf(2013)",
    "crf450(2011)", "kx450f(2011)", "rmz450(2011)", "yz450f(2011)", "450sxf(2011)", "350sxf(2011)",
    "250sx(2012)", "cr250(2007)", "kx250(2006)", "rm250(2008)", "yz250(2012)", "crf250(2017)",
    "fc250(2017)", "kx250f(2017)", "rmz250(2017)", "yz250f(2017)", "250sxf(2017)", "crf250(2016)",
    "kx250f(2016)", "rmz250(2016)", "yz250f(2016)", "250sxf(2016)", "crf250(2013)", "kx250f(2013)",
    "rmz250(2013)", "yz250f(2013)", "250sxf(2013)", "crf250(2009)", "kx250f(2009)", "rmz250(2009)",
    "yz250f(2009)", "250sxf(2009)", "crf250(2008)", "kx250f(2008)", "rmz250(2008)", "yz250f(2008)",
    "cr125", "kx125", "rm125", "yz125", "125sx", "crf250(2007)", "kx250f(2007)", "rmz250(2007)",
    "yz250f(2007)", "yz250f_se(2006)", "rs50cr", "rs50kx", "rs50rm", "rs50yz",
};

const char *expected_class(const std::string &name) {
  switch (model_group(name)) {
    // Three 350sxf models fall in group A, yet only the 2017 and 2013 ones are expected in class
    // "250f"; 350sxf(2011) stays "450f" like the rest of the group.
    case 'A': return name == "350sxf(2017)" || name == "350sxf(2013)" ? "250f" : "450f";
    case 'B': return "250";
    case 'C': return "250f";
    case 'D': return "125";
    default: return "50";
  }
}

// Names are compared whole, because the gear count follows neither the group nor the model line:
// 250sxf has six speeds here for 2013 and 2009 but not for 2016 or 2017, and cr125 is the one
// group D model left out.
bool six_speed(const std::string &name) {
  for (const char *n : {"250sxf(2013)", "250sxf(2009)", "kx125", "rm125", "yz125", "125sx",
                        "rs50cr", "rs50kx", "rs50rm", "rs50yz"})
    if (name == n) return true;
  return false;
}

// The rows below are filled by position, so a field moved or inserted here shifts every number
// after it without a compile error wherever the types still fit. Each spring pair holds the ends
// of the range, for setting 0 and setting 1.
struct GroupRow {
  char group;
  float frame_mass, lower_fork_mass, fork_spring[2], swingarm_arm_mass, shock_spring[2];
  float engine_inertia, clutch_stiffness, clutch_damping, shift_down, shift_up, max_rpm, rider_mass;
};
// One row for each letter model_group can return. The test skips rows of other groups, so a group
// without a row would have none of these fields compared. Models that depart from their group,
// such as rm125 in max_rpm, are handled in the test and not by rows of their own.
const GroupRow k_group_rows[] = {
    {'A', 4.735f, 0.703125f, {376.3026f, 913.8778f}, 0.5025f, {2486.285f, 5174.161f},
     0.00885009765625f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f},
    {'B', 4.365625f, 0.75375f, {322.5451f, 860.1203f}, 0.589375f, {2083.104f, 4770.979f},
     0.0068359375f, 7500, 0.75f, 6000, 9000, 10500, 5.46875f},
    {'C', 4.24f, 0.703125f, {335.9845f, 873.5597f}, 0.504375f, {2217.498f, 4905.374f},
     0.0048828125f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f},
    {'D', 3.65375f, 0.7396875f, {322.5451f, 860.1203f}, 0.541875f, {1814.316f, 4502.192f},
     0.0048828125f, 7500, 0.75f, 9400, 12000, 12750, 4.6875f},
    {'E', 3.34125f, 0.7396875f, {309.1057f, 846.6809f}, 0.541875f, {1814.316f, 4502.192f},
     0.0011935764f, 1200, 1.0f, 9400, 12000, 12750, 4.6875f},
};

}  // namespace

TEST(BikeCatalogue, TableIntegrity) {
  std::set<std::string> names;
  for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
    const BikeInfo *b = g_bike_catalogue[i];
    // Stops the whole test on a null entry, since the next line already reads through the pointer.
    ASSERT_TRUE(b) << "entry " << i;
    const std::string name = b->name;
    EXPECT_EQ(name, k_order[i]) << "entry " << i;
    names.insert(name);
    EXPECT_STREQ(b->engine_class, expected_class(name)) << name;
    const char group = model_group(name);
    for (const GroupRow &g : k_group_rows) {
      if (g.group != group) continue;
      EXPECT_EQ(b->frame_mass, g.frame_mass) << name;
      EXPECT_EQ(b->lower_fork_mass, g.lower_fork_mass) << name;
      EXPECT_EQ(b->fork_spring_range[0], g.fork_spring[0]) << name;
      EXPECT_EQ(b->fork_spring_range[1], g.fork_spring[1]) << name;
      EXPECT_EQ(b->swingarm_arm_mass, g.swingarm_arm_mass) << name;
      EXPECT_EQ(b->shock_spring_range[0], g.shock_spring[0]) << name;
      EXPECT_EQ(b->shock_spring_range[1], g.shock_spring[1]) << name;
      // The 350sxf models take group A's numbers except for engine inertia, where they carry the
      // value of group B, 0.0068359375.
      const bool sxf350 = name.rfind("350sxf", 0) == 0;
      EXPECT_EQ(b->engine_inertia, sxf350 ? 0.0068359375f : g.engine_inertia) << name;
      EXPECT_EQ(b->clutch_stiffness, g.clutch_stiffness) << name;
      EXPECT_EQ(b->clutch_damping, g.clutch_damping) << name;
      EXPECT_EQ(b->shift_down_rpm, g.shift_down) << name;
      EXPECT_EQ(b->shift_up_rpm, g.shift_up) << name;
      // These two rev 1000 higher than their groups: 13750 against the 12750 in rows D and E.
      const bool high_revving = name == "rm125" || name == "rs50rm";
      EXPECT_EQ(b->max_rpm, high_revving ? 13750 : g.max_rpm) << name;
      EXPECT_EQ(b->rider_mass, g.rider_mass) << name;
      // Only index 2 of the two damping arrays depends on the group. The other three are the same
      // for every model and are checked in SharedValues.
      EXPECT_EQ(b->fork_damping[2], group == 'A' ? 32 : 30) << name;
      EXPECT_EQ(b->shock_damping[2], group == 'A' ? 650 : 600) << name;
    }
    // Gearing: five speeds carry -1 as the sixth ratio.
    for (int g = 0; g < 5; g++) EXPECT_GT(b->gear_ratios[g], 0) << name << " gear " << g;
    // Starts at 1 because each ratio is compared with the one before it, and stops before the
    // sixth, which may be the -1 marker. A real sixth ratio is only required to be positive.
    for (int g = 1; g < 5; g++) EXPECT_LT(b->gear_ratios[g], b->gear_ratios[g - 1]) << name;
    if (six_speed(name))
      EXPECT_GT(b->gear_ratios[5], 0) << name;
    else
      EXPECT_EQ(b->gear_ratios[5], -1) << name;
    EXPECT_GE(b->front_sprocket, 12) << name;
    EXPECT_LE(b->front_sprocket, 14) << name;
    EXPECT_GE(b->rear_sprocket, 48) << name;
    EXPECT_LE(b->rear_sprocket, 55) << name;
    EXPECT_GT(b->primary_ratio, 1) << name;
    // Torque tables: 50 finite steps; closed starts 2, 2; open starts flat,
    // peaks mid-table and crosses 0 at step 24..28, negative after.
    EXPECT_EQ(sizeof b->open_torque / sizeof b->open_torque[0], 50u);
    EXPECT_EQ(sizeof b->closed_torque / sizeof b->closed_torque[0], 50u);
    EXPECT_EQ(b->closed_torque[0], 2) << name;
    EXPECT_EQ(b->closed_torque[1], 2) << name;
    // Height of the flat start of the open-throttle table, steps 0 to 4: 1 for the 50 cc group, 5
    // for the others.
    const float start = group == 'E' ? 1.0f : 5.0f;
    for (int s = 0; s < 5; s++) EXPECT_EQ(b->open_torque[s], start) << name << " step " << s;
    // One pass finds both marks of the open table. The strict comparison keeps the earliest of
    // equal maxima, so peak stays at 0 along the flat start. zero is the first step that is
    // exactly 0, and stays -1 if there is none, which then fails the lower bound of 24. For
    // yz250f(2017) step 27 is 7.512542 and step 28 is 0, so zero is 28, the highest step allowed.
    int zero = -1, peak = 0;
    for (int s = 0; s < BIKE_TORQUE_STEPS; s++) {
      EXPECT_TRUE(std::isfinite(b->open_torque[s]) && std::isfinite(b->closed_torque[s])) << name;
      // Step 0 has no predecessor to compare with. Equal neighbours are allowed, as the closed
      // table starts 2, 2.
      if (s > 0) {
        EXPECT_LE(b->closed_torque[s], b->closed_torque[s - 1]) << name << " step " << s;
      }
      if (b->open_torque[s] > b->open_torque[peak]) peak = s;
      if (zero < 0 && b->open_torque[s] == 0) zero = s;
    }
    EXPECT_GE(zero, 24) << name;
    EXPECT_LE(zero, 28) << name;
    EXPECT_GT(peak, 10) << name;
    EXPECT_LT(peak, zero) << name;
    for (int s = zero + 1; s < BIKE_TORQUE_STEPS; s++) EXPECT_LT(b->open_torque[s], 0) << name << " step " << s;
    EXPECT_LT(b->shift_down_rpm, b->shift_up_rpm) << name;
    EXPECT_GT(b->fork_oil_range[0], 0) << name;
    EXPECT_GT(b->fork_oil_range[1], 0) << name;
    EXPECT_GT(b->linkage[3], 0) << name;
    EXPECT_LT(b->linkage[3], 1) << name;
    EXPECT_TRUE(b->skeleton) << name;
    EXPECT_STREQ(b->frame_shape, "@generic_frame.shp") << name;
  }
  // The set drops repeats, so a name used twice would leave fewer than 68.
  EXPECT_EQ(names.size(), 68u);
  // The table ends with a null pointer one place after the last model, so the array needs
  // BIKE_MODEL_COUNT + 1 elements.
  EXPECT_EQ(g_bike_catalogue[BIKE_MODEL_COUNT], nullptr);
}

// The values every model shares, checked on every entry.
TEST(BikeCatalogue, SharedValues) {
  // Value and expectation are vectors, so a single comparison covers length and every element, and
  // a failure prints both lists under the field label. The match is exact, with no tolerance: a
  // catalogue number written with other digits fails if it rounds to a different float.
  struct Case {
    const char *field;
    std::vector<float> value, expected;
  };
  for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
    const BikeInfo &b = *g_bike_catalogue[i];
    std::vector<float> skeleton;
    // Flattens the points into x, y, z triples in point order. The expected list holds 27 numbers,
    // that is nine points, so a change of BIKE_SKELETON_POINTS fails on length alone.
    for (int k = 0; k < BIKE_SKELETON_POINTS; k++) skeleton.insert(skeleton.end(), b.skeleton[k], b.skeleton[k] + 3);
    // Elements that vary are left out on purpose: index 2 of the fork and shock damping and both
    // spring ranges belong to the group table. Of the mirrored body points only one side is
    // listed.
    const Case cases[] = {
        {"front wheel",
         {b.front_wheel_pos[0], b.front_wheel_pos[1], b.front_wheel_pos[2], b.front_ring_radius,
          b.front_tube_radius, b.front_tyre_mass, b.front_hub_radius, b.front_hub_mass},
         {0, 1.09f, 1.11f, 0.833333f, 0.333333f, 0.40625f, 0.5f, 0.15625f}},
        {"rear wheel",
         {b.rear_wheel_pos[0], b.rear_wheel_pos[1], b.rear_wheel_pos[2], b.rear_ring_radius,
          b.rear_tube_radius, b.rear_tyre_mass, b.rear_hub_radius, b.rear_hub_mass},
         {0, 1.04f, 6.0f, 0.75f, 0.333333f, 0.46875f, 0.5f, 0.3125f}},
        {"frame",
         {b.frame_pos[0], b.frame_pos[1], b.frame_pos[2], b.frame_size[0], b.frame_size[1], b.frame_size[2]},
         {0, 1.98f, 3.6f, 0.833333f, 1.666667f, 1.666667f}},
        {"steering, swingarm, lower fork",
         {b.steering_pos[1], b.steering_pos[2], b.swingarm_pos[1], b.swingarm_pos[2],
          b.swingarm_pivot[1], b.swingarm_pivot[2], b.lower_fork_pos[1], b.lower_fork_pos[2]},
         {2.9f, 2.16f, 1.34f, 4.99f, 1.6f, 4.08f, 1.77f, 1.59f}},
        {"fork",
         {b.fork_leg_spacing, b.fork_leg_length, b.fork_preload_range[0], b.fork_preload_range[1],
          b.fork_oil_range[0], b.fork_oil_range[1], b.fork_damping[0], b.fork_damping[1],
          b.fork_damping[3], b.fork_travel},
         {0.833333f, 3.0f, 0, 0.083333f, 0.416667f, 0.25f, 60, 60, 30, 1.0f}},
        {"shock",
         {b.shock_preload_range[0], b.shock_preload_range[1], b.shock_damping[0], b.shock_damping[1],
          b.shock_damping[3]},
         {0, 0.333333f, 800, 200, 150}},
        {"linkage", std::vector<float>(b.linkage, b.linkage + 7),
         {0.283652f, 0.413386f, 0.530304f, 0.75f, 0.315039f, 0.460479f, 0.607049f}},
        {"rider",
         {b.rider_slide_dir[0], b.rider_slide_dir[1], b.rider_slide_dir[2], b.rider_pos[0],
          b.rider_pos[1], b.rider_pos[2], b.rider_slide_range[0], b.rider_slide_range[1]},
         {0, 0.083333f, 0.083333f, 0, 4.5f, 4.12f, -0.666667f, 0.5f}},
        {"head, left shoulder, right hip",
         {b.head_point[1], b.head_point[2], b.shoulder_points[0][0], b.shoulder_points[0][1],
          b.shoulder_points[0][2], b.hip_points[1][0], b.hip_points[1][1], b.hip_points[1][2]},
         {0.808383f, -0.943369f, -0.556f, 0.580375f, -0.654514f, 0.269f, -0.570887f, 0.670607f}},
        {"right grip, left peg, limbs",
         {b.grip_points[1][0], b.grip_points[1][1], b.grip_points[1][2], b.peg_points[0][0],
          b.peg_points[0][1], b.peg_points[0][2], b.limb_lengths[0], b.limb_lengths[1],
          b.limb_lengths[2], b.limb_lengths[3]},
         {1.097f, 1.145f, 0.753f, -0.6f, -0.557f, 0.584f, 0.9f, 1.15f, 1.328f, 1.701f}},
        {"skeleton", skeleton,
         {-1.456f, 0.875f, 0.01f, 1.456f, 0.875f, 0.01f, -0.556f, 0.875f, 0.01f,
          0.556f, 0.875f, 0.01f, -0.269f, -2.208f, 0.01f, 0.269f, -2.208f, 0.01f,
          -0.269f, -0.88f, 0.01f, 0.269f, -0.88f, 0.01f, 0, -0.88f, 0.01f}},
    };
    for (const Case &c : cases) EXPECT_EQ(c.value, c.expected) << b.name << ": " << c.field;
    // Pairs of catalogue value and expected file name, compared by content and not by pointer. A
    // null field fails the comparison and does not crash it.
    const char *const names[][2] = {
        {b.upper_fork_shape, "@generic_fork_upper.shp"}, {b.lower_fork_shape, "@generic_fork_lower.shp"},
        {b.swingarm_shape, "@generic_swingarm.shp"},     {b.rider_shape, "@generic_rider.shp"},
        {b.front_wheel_model, "@front_wheel.rk"},        {b.front_wheel_shape, "@front_wheel.shp"},
        {b.rear_wheel_model, "@rear_wheel.rk"},          {b.rear_wheel_shape, "@rear_wheel.shp"},
        {b.wheels_texture, "@wheels.png"},               {b.rider_head_model, "@rider_head.rk"},
        {b.helmet_texture, "@rider_head.png"},           {b.rider_body_model, "@rider_body.rk"},
        {b.rider_body_fp_model, "@rider_body_fp.rk"},    {b.rider_body_texture, "@rider_body.png"},
        {b.rider_plate_model, "@rider_plate.rk"},
    };
    for (const auto &n : names) EXPECT_STREQ(n[0], n[1]) << b.name;
  }
}

// Spot checks on one row, with the torque steps picked around the places where the curve changes:
// last positive value, the zero, first negative value and the end. Rounded decimals use the float
// tolerance, while values a float holds exactly, such as -13.5, are compared exactly.
TEST(BikeCatalogue, Yz250f2017Row) {
  const BikeInfo *b = bikeinfo_find("yz250f(2017)");
  ASSERT_TRUE(b);
  EXPECT_FLOAT_EQ(b->primary_ratio, 3.352941f);
  EXPECT_EQ(bikeinfo_get_front_sprocket(b), 13);
  EXPECT_EQ(bikeinfo_get_rear_sprocket(b), 50);
  // The sixth entry is the -1 that marks a five-speed gearbox.
  const float gears[6] = {2.142857f, 1.75f, 1.444444f, 1.222222f, 1.041667f, -1};
  for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(b->gear_ratios[i], gears[i]) << i;
  EXPECT_FLOAT_EQ(b->open_torque[18], 19.345284f);
  EXPECT_FLOAT_EQ(b->open_torque[27], 7.512542f);
  EXPECT_EQ(b->open_torque[28], 0);
  EXPECT_EQ(b->open_torque[29], -13.5f);
  EXPECT_EQ(b->open_torque[49], -23.5f);
  EXPECT_EQ(b->closed_torque[2], 1);
  EXPECT_EQ(b->closed_torque[3], 0);
  EXPECT_EQ(b->closed_torque[49], -23);
  EXPECT_STREQ(b->frame_model, "@yz250fv2014_frame.rk");
  EXPECT_STREQ(b->side_plates_model, "@yz250fv2014_side_plates.rk");
  EXPECT_STREQ(b->bike_texture, "@yz250fv2014.png");
  EXPECT_EQ(b->engine_inertia, 0.0048828125f);
  EXPECT_EQ(b->max_rpm, 13250);
  // This variant has a texture of its own but names the frame model without a year or suffix.
  const BikeInfo *se = bikeinfo_find("yz250f_se(2006)");
  ASSERT_TRUE(se);
  EXPECT_STREQ(se->frame_model, "@yz250f_frame.rk");
  EXPECT_STREQ(se->bike_texture, "@yz250f_se.png");
  EXPECT_STREQ(bikeinfo_find("rs50kx")->frame_model, "@kx125_frame.rk");
  // The exceptions to the group rows again, this time reached by name. kx125 is the
  // counter-example: same group as rm125, but with the group's ordinary limit.
  EXPECT_EQ(bikeinfo_find("350sxf(2013)")->engine_inertia, 0.0068359375f);
  EXPECT_EQ(bikeinfo_find("rm125")->max_rpm, 13750);
  EXPECT_EQ(bikeinfo_find("rs50rm")->max_rpm, 13750);
  EXPECT_EQ(bikeinfo_find("kx125")->max_rpm, 12750);
}

TEST(BikeCatalogue, FindAndFallback) {
  struct Case {
    const char *asked;      // nullptr = a null name
    const char *found;      // bikeinfo_find, nullptr = none
    // Name of the entry bikeinfo_choose must return. Every row has one, even for an empty or null
    // name.
    const char *chosen;
    const char *message;    // console line, nullptr = none
  };
  // A lookup needs the full name: "yz250f" finds nothing although several models begin with it. An
  // unknown name containing 125 falls back to cr125, any other to kx250f(2017). The long name
  // shows that only the message is cut, to 20 characters: its "125" lies beyond the cut and still
  // selects cr125.
  const Case cases[] = {
      {"cr125", "cr125", "cr125", nullptr},
      {"yz250f(2017)", "yz250f(2017)", "yz250f(2017)", nullptr},
      {"xr125", nullptr, "cr125", "bike info for 'xr125' not found using 'cr125' instead"},
      {"abc", nullptr, "kx250f(2017)", "bike info for 'abc' not found using 'kx250f(2017)' instead"},
      {"yz250f", nullptr, "kx250f(2017)", "bike info for 'yz250f' not found using 'kx250f(2017)' instead"},
      {"", nullptr, "kx250f(2017)", "bike info for '' not found using 'kx250f(2017)' instead"},
      {nullptr, nullptr, "kx250f(2017)", "bike info for '' not found using 'kx250f(2017)' instead"},
      {"a-very-long-model-name-125", nullptr, "cr125",
       "bike info for 'a-very-long-model-na' not found using 'cr125' instead"},
  };
  for (const Case &c : cases) {
    const char *label = c.asked ? c.asked : "(null)";
    const BikeInfo *found = bikeinfo_find(c.asked);
    if (c.found) {
      ASSERT_TRUE(found) << label;
      EXPECT_STREQ(found->name, c.found) << label;
    } else {
      EXPECT_EQ(found, nullptr) << label;
    }
    // Taken after bikeinfo_find and right before bikeinfo_choose, so that a move of the index can
    // only come from the choice. A known name must leave it where it was, which means no message
    // was printed.
    const int before = g_console_next;
    const BikeInfo *chosen = bikeinfo_choose(c.asked);
    ASSERT_TRUE(chosen) << label;
    EXPECT_STREQ(chosen->name, c.chosen) << label;
    if (c.message) {
      EXPECT_NE(g_console_next, before) << label;
      EXPECT_EQ(newest_console_line(), c.message) << label;
    } else {
      EXPECT_EQ(g_console_next, before) << label;
    }
  }
}

TEST(BikeCatalogue, MenuConversions) {
  const BikeInfo *b = bikeinfo_find("yz250f(2017)");
  struct Case {
    const char *what;
    // The converters share this signature, so one table can drive them all.
    float (*convert)(const BikeInfo *, float);
    float setting, expected;
  };
  // Expected values interpolate between the two ends of a range and then change the unit. Preload
  // at 0.5 is halfway from 0 to 0.083333 ft, 0.0416665 * 304.8 or about 12.7 mm. The oil range
  // runs downwards, from about 127 mm at 0 to 76.2 mm at 1. Settings outside 0..1 count as the
  // nearer end, so 3 gives the same as 1. The shock spring factor is twice the fork's.
  const Case cases[] = {
      {"fork spring at 0", bikeinfo_fork_spring_kgmm, 0, 335.9845f * 0.0007440819724087572f},
      {"fork spring at 1", bikeinfo_fork_spring_kgmm, 1, 873.5597f * 0.0007440819724087572f},
      {"fork spring above 1", bikeinfo_fork_spring_kgmm, 3, 873.5597f * 0.0007440819724087572f},
      {"fork preload half", bikeinfo_fork_preload_mm, 0.5f, 0.0416665f * 304.8f},
      {"fork oil at 0", bikeinfo_fork_oil_level_mm, 0, 0.416667f * 304.8f},
      {"fork oil below 0", bikeinfo_fork_oil_level_mm, -1, 0.416667f * 304.8f},
      {"fork oil at 1", bikeinfo_fork_oil_level_mm, 1, 0.25f * 304.8f},
      {"shock spring at 1", bikeinfo_shock_spring_kgmm, 1, 4905.374f * 0.0014881639448175144f},
      {"shock preload at 1", bikeinfo_shock_preload_mm, 1, 0.333333f * 304.8f},
      // A setting that is not a number (a spoilt setup file) reads as 0.
      {"fork spring not a number", bikeinfo_fork_spring_kgmm, NAN, 335.9845f * 0.0007440819724087572f},
      {"fork oil not a number", bikeinfo_fork_oil_level_mm, NAN, 0.416667f * 304.8f},
      {"shock spring not a number", bikeinfo_shock_spring_kgmm, NAN, 2217.498f * 0.0014881639448175144f},
  };
  // The tolerance is absolute and in menu units: tiny for the lengths in millimetres, but about
  // 0.4 percent of the softest fork spring, which comes to 0.25.
  for (const Case &c : cases) EXPECT_NEAR(c.convert(b, c.setting), c.expected, 1e-3) << c.what;
}
