// The player's controls on a real bike: reversed steering, sticky dab with
// an analog input near 0.5, the gradual clutch and edge-triggered shifts.
#include <gtest/gtest.h>

#include <vector>

#include "bike/bike.h"
#include "race/race.h"

namespace {

struct Controls : ::testing::Test {
  Bike *bike = nullptr;
  void SetUp() override {
    ASSERT_TRUE(bike_world_create());
    bike = bike_create("yz250f(2017)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // race_apply_controls remembers earlier inputs between calls, so that memory is cleared here
    // and again after each test.
    race_controls_reset();
  }
  void TearDown() override {
    bike_destroy(bike);
    bike_world_destroy();
    sticky_dab.selected = 0;
    reverse_steering.selected = 1;
    race_controls_reset();
  }
  void apply(const RiderControls &c) { race_apply_controls(bike, &c); }
};

TEST_F(Controls, SteeringBrakesThrottleAndLeanReachTheBike) {
  for (int reversed : {0, 1}) {
    reverse_steering.selected = reversed;
    RiderControls c{};
    c.steer = 0.5f;
    c.throttle = 0.75f;
    c.front_brake = 0.25f;
    c.rear_brake = 0.125f;
    c.back_up = 1;
    c.lean = -0.5f;
    apply(c);
    // The setting flips the steering alone; lean, which is signed too, goes through as given.
    EXPECT_EQ(bike->steer, reversed ? -0.5f : 0.5f) << "reversed " << reversed;
    EXPECT_EQ(bike->throttle, 0.75f);
    EXPECT_EQ(bike->front_brake, 0.25f);
    EXPECT_EQ(bike->rear_brake, 0.125f);
    EXPECT_EQ(bike->back_up, 1.0f);
    EXPECT_EQ(bike->lean, -0.5f);
  }
}

TEST_F(Controls, StickyDabTogglesOnEachUpwardCrossing) {
  struct Case {
    const char *name;
    int sticky;
    std::vector<float> input, dab;
  };
  // Sticky dab flips when the input goes from below 0.5 to 0.5 or more. In the last case 0.5 turns
  // it on, the dip to 0.49 changes nothing, 0.6 turns it off, and 0.4 to 0.5 turns it on again.
  const Case cases[] = {
      {"held", 0, {0.0f, 0.7f, 0.7f, 0.2f}, {0.0f, 0.7f, 0.7f, 0.2f}},
      {"sticky, held button", 1, {0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 1, 0}},
      {"sticky, analog near 0.5", 1,
       {0.49f, 0.5f, 0.51f, 0.49f, 0.6f, 0.6f, 0.4f, 0.5f},
       {0, 1, 1, 1, 0, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    race_controls_reset();
    sticky_dab.selected = c.sticky;
    for (size_t i = 0; i < c.input.size(); i++) {
      RiderControls in{};
      in.dab = c.input[i];
      apply(in);
      EXPECT_EQ(bike->dab, c.dab[i]) << c.name << ", input " << i;
    }
  }
}

TEST_F(Controls, ClutchEngagesAQuarterSecondAndPullsAtOnce) {
  RiderControls c{};
  c.clutch = 1;
  apply(c);
  EXPECT_EQ(bike_get_clutch(bike), 0.0f) << "pulled in the same tick";
  c.clutch = 0;
  // Lever 1 is pulled in, while clutch 1 is fully engaged. Letting go adds 4/128 a tick: 0.25
  // after 8 ticks, 1 after 32.
  for (int t = 1; t <= 32; t++) {
    apply(c);
    EXPECT_NEAR(bike_get_clutch(bike), t * 4.0f / 128, 1e-6) << "tick " << t;
  }
  apply(c);
  EXPECT_EQ(bike_get_clutch(bike), 1.0f);
  struct Lever { float lever, engaged; };
  // The clutch is fully out from 7/8 of the lever's travel; lever 0.5 leaves 1 - 0.5 * 8 / 7,
  // about 0.43. Starting engaged each time shows that one tick is enough.
  for (const Lever &l : {Lever{0.875f, 0.0f}, Lever{0.95f, 0.0f}, Lever{0.5f, 1 - 0.5f * 8 / 7}}) {
    bike_set_clutch(bike, 1);
    c.clutch = l.lever;
    apply(c);
    EXPECT_NEAR(bike_get_clutch(bike), l.engaged, 1e-6) << "lever " << l.lever;
  }
  c.clutch = NAN;
  apply(c);
  EXPECT_EQ(bike_get_clutch(bike), 0.0f) << "a broken axis pulls the lever";
}

TEST_F(Controls, AHeldShiftKeyShiftsOnce) {
  bike_set_gear(bike, 1);
  struct Step { float shift; int gear; };
  // An input of 0.5 is too weak to shift and 0.9 is enough. After a shift the key must be let go
  // before it counts again: 1, 0, 0.9 climbs from gear 1 to 3.
  const Step steps[] = {{0.5f, 1}, {-0.5f, 1}, {1, 2}, {1, 2}, {1, 2}, {0, 2}, {0.9f, 3}, {0, 3}, {-1, 2}, {-1, 2}};
  int i = 0;
  for (const Step &s : steps) {
    RiderControls c{};
    c.shift = s.shift;
    apply(c);
    EXPECT_EQ(bike_get_gear(bike), s.gear) << "step " << i++ << ", shift " << s.shift;
  }
}

}  // namespace
