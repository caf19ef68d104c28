// The catalogue table's integrity, the yz250f(2017) row, lookup and its
// fallback rule, and the menu conversions.
#include <cmath>
#include <set>

#include "bike_fixture.h"

using bike_test::model_group;
using bike_test::newest_console_line;

namespace {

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
    case 'A': return name == "350sxf(2017)" || name == "350sxf(2013)" ? "250f" : "450f";
    case 'B': return "250";
    case 'C': return "250f";
    case 'D': return "125";
    default: return "50";
  }
}

bool six_speed(const std::string &name) {
  for (const char *n : {"250sxf(2013)", "250sxf(2009)", "kx125", "rm125", "yz125", "125sx",
                        "rs50cr", "rs50kx", "rs50rm", "rs50yz"})
    if (name == n) return true;
  return false;
}

struct GroupRow {
  char group;
  float frame_mass, lower_fork_mass, fork_spring0, swingarm_arm_mass, shock_spring1;
  float clutch_stiffness, shift_down, shift_up, rider_mass;
};
const GroupRow k_group_rows[] = {
    {'A', 4.735f, 0.703125f, 376.3026f, 0.5025f, 5174.161f, 7500, 6000, 10500, 5.46875f},
    {'B', 4.365625f, 0.75375f, 322.5451f, 0.589375f, 4770.979f, 7500, 6000, 9000, 5.46875f},
    {'C', 4.24f, 0.703125f, 335.9845f, 0.504375f, 4905.374f, 7500, 8000, 12500, 4.6875f},
    {'D', 3.65375f, 0.7396875f, 322.5451f, 0.541875f, 4502.192f, 7500, 9400, 12000, 4.6875f},
    {'E', 3.34125f, 0.7396875f, 309.1057f, 0.541875f, 4502.192f, 1200, 9400, 12000, 4.6875f},
};

}  // namespace

TEST(BikeCatalogue, TableIntegrity) {
  std::set<std::string> names;
  for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
    const BikeInfo *b = g_bike_catalogue[i];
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
      EXPECT_EQ(b->fork_spring_range[0], g.fork_spring0) << name;
      EXPECT_EQ(b->swingarm_arm_mass, g.swingarm_arm_mass) << name;
      EXPECT_EQ(b->shock_spring_range[1], g.shock_spring1) << name;
      EXPECT_EQ(b->clutch_stiffness, g.clutch_stiffness) << name;
      EXPECT_EQ(b->shift_down_rpm, g.shift_down) << name;
      EXPECT_EQ(b->shift_up_rpm, g.shift_up) << name;
      EXPECT_EQ(b->rider_mass, g.rider_mass) << name;
      EXPECT_EQ(b->fork_damping[2], group == 'A' ? 32 : 30) << name;
      EXPECT_EQ(b->shock_damping[2], group == 'A' ? 650 : 600) << name;
    }
    // Gearing: five speeds carry -1 as the sixth ratio.
    for (int g = 0; g < 5; g++) EXPECT_GT(b->gear_ratios[g], 0) << name << " gear " << g;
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
    const float start = group == 'E' ? 1.0f : 5.0f;
    for (int s = 0; s < 5; s++) EXPECT_EQ(b->open_torque[s], start) << name << " step " << s;
    int zero = -1, peak = 0;
    for (int s = 0; s < BIKE_TORQUE_STEPS; s++) {
      EXPECT_TRUE(std::isfinite(b->open_torque[s]) && std::isfinite(b->closed_torque[s])) << name;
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
  EXPECT_EQ(names.size(), 68u);
  EXPECT_EQ(g_bike_catalogue[BIKE_MODEL_COUNT], nullptr);
}

TEST(BikeCatalogue, Yz250f2017Row) {
  const BikeInfo *b = bikeinfo_find("yz250f(2017)");
  ASSERT_TRUE(b);
  EXPECT_FLOAT_EQ(b->primary_ratio, 3.352941f);
  EXPECT_EQ(bikeinfo_get_front_sprocket(b), 13);
  EXPECT_EQ(bikeinfo_get_rear_sprocket(b), 50);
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
  const BikeInfo *se = bikeinfo_find("yz250f_se(2006)");
  ASSERT_TRUE(se);
  EXPECT_STREQ(se->frame_model, "@yz250f_frame.rk");
  EXPECT_STREQ(se->bike_texture, "@yz250f_se.png");
  EXPECT_STREQ(bikeinfo_find("rs50kx")->frame_model, "@kx125_frame.rk");
  EXPECT_EQ(bikeinfo_find("350sxf(2013)")->engine_inertia, 0.0068359375f);
  EXPECT_EQ(bikeinfo_find("rm125")->max_rpm, 13750);
  EXPECT_EQ(bikeinfo_find("rs50rm")->max_rpm, 13750);
  EXPECT_EQ(bikeinfo_find("kx125")->max_rpm, 12750);
}

TEST(BikeCatalogue, FindAndFallback) {
  struct Case {
    const char *asked;      // nullptr = a null name
    const char *found;      // bikeinfo_find, nullptr = none
    const char *chosen;
    const char *message;    // console line, nullptr = none
  };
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
    float (*convert)(const BikeInfo *, float);
    float setting, expected;
  };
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
  };
  for (const Case &c : cases) EXPECT_NEAR(c.convert(b, c.setting), c.expected, 1e-3) << c.what;
}
