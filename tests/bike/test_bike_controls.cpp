// Control inputs, the edge-triggered gearbox and the accessors.
#include <cmath>

#include "bike_fixture.h"

using bike_test::BikeTest;

// Each setter is tried while riding and while crashed. Throttle, clutch, brakes, dab and back-up
// are held to 0 to 1, steer and lean to -1 to 1. During a crash throttle, dab, back-up and lean
// are forced to 0, while clutch, brakes and steer still follow the input.
TEST_F(BikeTest, InputSetters) {
  struct Case {
    const char *what;
    void (*set)(Bike *, float);
    // A pointer to member lets one loop check whichever field a setter writes.
    float Bike::*field;
    float in, riding, crashed;
  };
  const Case cases[] = {
      {"throttle above", bike_set_throttle, &Bike::throttle, 1.5f, 1, 0},
      {"throttle half", bike_set_throttle, &Bike::throttle, 0.5f, 0.5f, 0},
      {"throttle below", bike_set_throttle, &Bike::throttle, -1, 0, 0},
      {"clutch", bike_set_clutch, &Bike::clutch, 2, 1, 1},
      {"clutch half", bike_set_clutch, &Bike::clutch, 0.25f, 0.25f, 0.25f},
      {"front brake", bike_set_front_brake, &Bike::front_brake, 0.7f, 0.7f, 0.7f},
      {"rear brake", bike_set_rear_brake, &Bike::rear_brake, -3, 0, 0},
      {"steer left", bike_set_steer, &Bike::steer, -4, -1, -1},
      {"steer", bike_set_steer, &Bike::steer, 0.3f, 0.3f, 0.3f},
      {"dab", bike_set_dab, &Bike::dab, 1, 1, 0},
      {"back up", bike_set_back_up, &Bike::back_up, 0.6f, 0.6f, 0},
      {"lean forward", bike_set_lean, &Bike::lean, -2, -1, 0},
      {"lean back", bike_set_lean, &Bike::lean, 0.5f, 0.5f, 0},
      {"throttle not a number", bike_set_throttle, &Bike::throttle, NAN, 0, 0},
  };
  Bike *b = make();
  for (const Case &c : cases) {
    b->crash_timer = 0;
    // 0.123 is not an expected result in any row, so a setter that returns without writing is
    // caught even where the answer is 0.
    b->*c.field = 0.123f;
    c.set(b, c.in);
    EXPECT_FLOAT_EQ(b->*c.field, c.riding) << c.what << " riding";
    b->crash_timer = 300;
    b->*c.field = 0.123f;
    c.set(b, c.in);
    EXPECT_FLOAT_EQ(b->*c.field, c.crashed) << c.what << " crashed";
  }
  b->crash_timer = 0;
  bike_set_throttle(b, 0.4f);
  bike_set_clutch(b, 0.8f);
  EXPECT_FLOAT_EQ(bike_get_throttle(b), 0.4f);
  EXPECT_FLOAT_EQ(bike_get_clutch(b), 0.8f);
}

// A shift happens when the control changes to 1 or -1, not while it is held. Going straight from 1
// to -1 counts as a change: from gear 2, the inputs 1, -1, -1, 0, -1 give 3, 2, 2, 2, 1. Input
// during a crash is ignored and not remembered as held, so a control held through recovery still
// shifts once.
TEST_F(BikeTest, Shifting) {
  struct Case {
    const char *what;
    const char *model;
    int start_gear;
    std::vector<int> inputs;   // one per tick; a value of 9 crashes, 8 recovers
    int gear;
  };
  const Case cases[] = {
      {"five-speed top stays", "yz250f(2017)", 4, {1}, 4},
      {"first gear down stays", "yz250f(2017)", 0, {-1}, 0},
      {"held control shifts once", "yz250f(2017)", 0, {1, 1, 1}, 1},
      {"release re-arms", "yz250f(2017)", 0, {1, 0, 1}, 2},
      {"up then down", "yz250f(2017)", 2, {1, -1}, 2},
      {"straight from up to down", "yz250f(2017)", 2, {1, -1, -1, 0, -1}, 1},
      {"six-speed reaches sixth", "kx125", 0, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 5},
      {"five-speed never sixth", "yz250f(2017)", 0, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 4},
      {"out of range ignored", "yz250f(2017)", 1, {2, -5}, 1},
      {"crashed shift ignored", "yz250f(2017)", 1, {9, 1, 1}, 1},
      {"held through recovery shifts once", "yz250f(2017)", 1, {9, 1, 8, 1, 1}, 2},
  };
  for (const Case &c : cases) {
    // A fresh bike for each case keeps the held-control state of one case out of the next.
    Bike *b = make(c.model);
    b->gear = c.start_gear;
    for (int s : c.inputs) {
      // The codes 9 and 8 only change the crash timer; they take the place of a shift call for
      // that tick.
      if (s == 9)
        b->crash_timer = 100;
      else if (s == 8)
        b->crash_timer = 0;
      else
        bike_shift(b, s);
    }
    EXPECT_EQ(bike_get_gear(b), c.gear) << c.what;
  }
}

// A request outside the gearbox goes to the nearest gear that exists: 5 or 9 on a five-speed gives
// index 4, and -3 gives 0. Gears count from 0, so 5 is valid on the six-speed.
TEST_F(BikeTest, SetGearSkipsAbsentGears) {
  struct Case {
    const char *model;
    int asked, gear;
  };
  const Case cases[] = {{"yz250f(2017)", 5, 4}, {"yz250f(2017)", 9, 4}, {"yz250f(2017)", -3, 0},
                        {"kx125", 5, 5},        {"yz250f(2017)", 2, 2}};
  for (const Case &c : cases) {
    Bike *b = make(c.model);
    bike_set_gear(b, c.asked);
    EXPECT_EQ(b->gear, c.gear) << c.model << " asked " << c.asked;
  }
}

TEST_F(BikeTest, Accessors) {
  Bike *b = make("cr125", "31");
  EXPECT_STREQ(bike_get_model_name(b), "cr125");
  EXPECT_STREQ(bike_get_class(b), "125");
  EXPECT_STREQ(bike_get_number(b), "31");
  EXPECT_EQ(bike_get_max_rpm(b), 12750);
  EXPECT_EQ(bike_get_frame_body(b), b->bodies[FRAME_BODY]);
  EXPECT_EQ(bike_get_rider_body(b), b->bodies[RIDER_BODY]);
  EXPECT_EQ(bike_get_gear_texture_name(b), nullptr);
  EXPECT_EQ(bike_get_bike_texture_name(b), nullptr);
  EXPECT_EQ(bike_get_leveling(b), 20);
  EXPECT_EQ(bike_get_steering_strength(b), 75);
  EXPECT_EQ(bike_get_roll_limit_angle(b), b->roll_limit_angle);

  // Forward is the frame's -z axis; 22 ft/s is 15 mph.
  dBodySetLinearVel(b->bodies[FRAME_BODY], 0, 0, -22);
  // 22 ft/s * 3600 / 5280 = 15 mph.
  EXPECT_NEAR(bike_get_speed_mph(b), 15, 1e-5);
  bike_rotate(b, 0, 1, 0, (float)(M_PI / 2));   // now facing -x
  dBodySetLinearVel(b->bodies[FRAME_BODY], -44, 3, 0);
  // Only the part of the velocity along the bike's forward axis counts: 44 ft/s gives 30 mph and
  // the 3 ft/s upwards is ignored.
  EXPECT_NEAR(bike_get_speed_mph(b), 30, 1e-4);
  dBodySetLinearVel(b->bodies[FRAME_BODY], 0, 0, -22);
  // After the quarter turn the same -z velocity is sideways to the bike, so it reads 0.
  EXPECT_NEAR(bike_get_speed_mph(b), 0, 1e-4);

  struct Hint {
    int gate_hint, finished, result;
  };
  // The result is 0 or 1 whatever the stored hint, so 2 reads as 1, and a finished bike always
  // reads 0.
  const Hint hints[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {1, 1, 0}, {0, 1, 0}};
  for (const Hint &h : hints) {
    b->gate_hint = h.gate_hint;
    b->finished = h.finished;
    EXPECT_EQ(bike_get_gate_hint(b), h.result) << h.gate_hint << " finished " << h.finished;
  }
}
