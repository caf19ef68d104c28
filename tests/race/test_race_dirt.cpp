// The race step's dirt: the bikes draw from the particle pool in slot order
// starting one place further every tick, so a short pool does not always
// fall on the same riders.
#include "bike/race_fixture.h"

#include <vector>

#include "race/race.h"

namespace {

struct RaceDirt : race_test::RaceTest {};

// The bike nearest to each particle thrown this tick, oldest first.
std::vector<int> thrower_order(const std::vector<float> &bike_x) {
  std::vector<const Particle *> spawned;
  for (const Particle *p = g_particle_active; p; p = p->next) spawned.insert(spawned.begin(), p);
  std::vector<int> order;
  for (const Particle *p : spawned) {
    int best = 0;
    for (size_t i = 1; i < bike_x.size(); i++)
      if (std::fabs(p->x - bike_x[i]) < std::fabs(p->x - bike_x[best])) best = (int)i;
    if (order.empty() || order.back() != best) order.push_back(best);
  }
  return order;
}

TEST_F(RaceDirt, EachTickTheFirstThrowerMovesOnOneSlot) {
  make_driver();
  RoostType &e = drv->terrain->tile_roost[0][0];
  e = ROOST_DEFAULT;
  e.kind = 1;
  e.count = 1;
  e.slip_threshold = 0;   // every touching wheel throws
  e.randomize = 0;
  g_particle_amount = 100;
  std::vector<float> x = {100, 130, 160};
  // Replayed riders held a little into the ground: their wheels find their
  // contact from the ground itself and throw every tick; moving up (frozen
  // bodies keep the velocity) so no particle lands in its first tick.
  for (int i = 0; i < 3; i++) {
    Bike *b = add(x[i], 200);
    bike_disable(b);
    bike_translate(b, 0, -0.35f, 0);
    g_rider_kind[i] = RIDER_REPLAYED;
    race_test::set_velocity(b, 0, 20, 0);
  }
  for (int t = 0; t < 4; t++) {
    particles_reset();
    const int tick = g_tick;
    race_step();
    std::vector<int> want;
    for (int i = 0; i < 3; i++) want.push_back((tick + i) % 3);
    EXPECT_EQ(thrower_order(x), want) << "tick " << tick;
  }
}

}  // namespace
