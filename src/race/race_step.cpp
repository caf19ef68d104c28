// One race tick: replayed riders set from their history, contacts, dirt,
// the world step, erosion, every rider's controller and bike step, the
// start-gate bars, the clock, the demo, the time-trial cycle and the
// suspension graph, in that fixed order.
#include <cmath>
#include <ctime>
#include <initializer_list>

#include <ode/ode.h>

#include "bike/bike.h"
#include "core/mem.h"
#include "core/pool.h"
#include "race/race.h"
#include "race/robot_local.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Sums the time since the last mark into a phase while timing is on.
struct PhaseClock {
  double mark = g_race_timing ? now_seconds() : 0.0;
  void done(int phase) {
    if (!g_race_timing) return;
    const double now = now_seconds();
    g_race_phase_seconds[phase] += now - mark;
    mark = now;
  }
};

bool online() { return g_net_socket != -1; }
bool spectating() { return online() && g_net_start_gate == MAX_RIDERS; }

// The start-gate object of position i, or null when its index is not one of
// g_objects.
TrackObject *start_object(int i) {
  const int k = g_start_objects[i];
  if (k < 0 || k >= g_objects.count) return nullptr;
  return (TrackObject *)grow_at(&g_objects, k);
}

// A replayed rider against every start-gate bar during the first 10 s.
void start_gate_test(Bike *bike) {
  if (!((double)g_tick * g_tick_seconds <= (double)g_race_start_tick * g_tick_seconds + 10.0)) return;
  static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < g_start_count && i < MAX_START_POSITIONS; i++) {
    TrackObject *o = start_object(i);
    if (!o || !o->shape) continue;
    // A spinning object turns to the camera: its shape stays unturned.
    const float *rot = o->angle >= 3.25f ? identity : o->orientation;
    const float pos[3] = {o->x, o->y, o->z};
    if (bike_rider_hit_check(bike, o->shape, nullptr, pos, rot)) o->hit_tick = g_tick;
  }
}

// Fastest first. The bodies stand still while the contacts are made, so
// each speed can be taken once for the whole sort.
void sort_by_speed(Bike **list, int n) {
  if (!g_race_sort_taken) {
    heap_sort(list, n, (int)sizeof(Bike *), race_cmp_rider_speed);
    return;
  }
  RiderSpeed taken[MAX_RIDERS];
  if (n > MAX_RIDERS) n = MAX_RIDERS;
  for (int i = 0; i < n; i++) taken[i] = race_rider_speed(list[i]);
  heap_sort(taken, n, (int)sizeof(RiderSpeed), race_cmp_rider_speed_taken);
  for (int i = 0; i < n; i++) list[i] = taken[i].bike;
}

bool collides_itself(int slot) {
  return g_riders[slot] && (g_rider_kind[slot] == RIDER_LOCAL || g_rider_kind[slot] == RIDER_ROBOT);
}

// The ground and track-object contacts of every bike at once, each into its
// slot's buffer, and with them the bike's place for the pair loop; the joins
// below make the contacts in slot order, between the same start-gate tests
// as on one thread, and test the objects there for a bike whose job could
// not. The pair order is taken first: the bodies stand still while the
// contacts are made, so it is the order the one-thread step sorts them into
// after the ground.
BikeContactBuffer s_ground[MAX_RIDERS];
struct GroundJobs {
  Bike *order[MAX_RIDERS];   // fastest first
  int slot[MAX_RIDERS];      // of order[k]
  bool place;                // the pair loop's places too
  bool objects;              // the track objects too
};
void ground_job(void *ctx, int k) {
  GroundJobs &jobs = *static_cast<GroundJobs *>(ctx);
  BikeContactBuffer *buffer = &s_ground[jobs.slot[k]];
  bike_collide_ground_deferred(jobs.order[k], buffer);
  if (jobs.objects) bike_collide_track_objects_deferred(jobs.order[k], buffer);
  if (jobs.place) bike_pairs_place(jobs.order, k);
}

int slot_of(const Bike *b) {
  if (b->slot >= 0 && b->slot < MAX_RIDERS && g_riders[b->slot] == b) return b->slot;
  for (int s = 0; s < MAX_RIDERS; s++)
    if (g_riders[s] == b) return s;
  return 0;
}

void contacts_threaded(PhaseClock &clock) {
  GroundJobs jobs;
  int n = 0;
  for (int s = 0; s < MAX_RIDERS; s++)
    if (collides_itself(s)) jobs.order[n++] = g_riders[s];
  sort_by_speed(jobs.order, n);
  for (int k = 0; k < n; k++) jobs.slot[k] = slot_of(jobs.order[k]);
  jobs.place = bike_pairs_on_pool();
  jobs.objects = bike_track_objects_prepare();
  pool_for(n, ground_job, &jobs);
  for (int s = 0; s < MAX_RIDERS; s++) {
    Bike *b = g_riders[s];
    if (!b) continue;
    if (collides_itself(s)) {
      bike_contacts_commit(b, &s_ground[s]);
      if (!s_ground[s].objects_done) bike_collide_track_objects(b);
    } else {
      start_gate_test(b);
    }
  }
  clock.done(RACE_PHASE_GROUND);
  if (jobs.place) bike_pairs_finish(jobs.order, n);
  else bike_collide_pairs(jobs.order, n);
  clock.done(RACE_PHASE_PAIRS);
}

void contacts_offline(PhaseClock &clock) {
  if (pool_size() > 1) {
    contacts_threaded(clock);
    return;
  }
  Bike *list[MAX_RIDERS];
  int n = 0;
  for (int s = 0; s < MAX_RIDERS; s++) {
    Bike *b = g_riders[s];
    if (!b) continue;
    if (collides_itself(s)) {
      list[n++] = b;
      collide_bike_objects(b);
    } else {
      start_gate_test(b);
    }
  }
  clock.done(RACE_PHASE_GROUND);
  sort_by_speed(list, n);
  bike_collide_pairs(list, n);
  clock.done(RACE_PHASE_PAIRS);
}

void contacts_online(PhaseClock &clock) {
  const int local = g_net_local_slot;
  Bike *local_bike = local >= 0 && local < MAX_RIDERS ? g_riders[local] : nullptr;
  const bool ranked = g_standings_count > 1 &&
                      (double)(g_tick - g_race_start_tick) * g_tick_seconds >= (double)g_off_course_bias;
  const bool local_out = local_bike && ranked && race_rider_out_of_race(local_bike);
  Bike *list[MAX_RIDERS];
  int n = 0;
  for (int s = 0; s < MAX_RIDERS; s++) {
    Bike *b = g_riders[s];
    if (!b || g_rider_kind[s] != RIDER_REPLAYED) continue;
    if (local_bike && s != local) {
      const double age = ((double)g_tick - (double)g_slot_last_state_tick[s]) * g_tick_seconds;
      if (age >= 1.0) continue;
      if (ranked && !local_out && race_rider_out_of_race(b)) continue;
    }
    list[n++] = b;
    if (spectating()) start_gate_test(b);
  }
  if (local_bike) {
    collide_bike_objects(local_bike);
    clock.done(RACE_PHASE_GROUND);
    if (!spectating()) {
      sort_by_speed(list, n);
      for (int i = 0; i < n; i++) {
        if (list[i] == local_bike) continue;
        if (bike_collide_pair(local_bike, list[i], 1)) bike_wake_on_contact(list[i]);
        if (bike_is_live(list[i])) collide_bike_objects(list[i]);
      }
    }
  }
  clock.done(RACE_PHASE_PAIRS);
}

void emit_dirt() {
  int slots[MAX_RIDERS], n = 0;
  for (int s = 0; s < MAX_RIDERS; s++)
    if (g_riders[s]) slots[n++] = s;
  for (int i = 0; i < n; i++) {
    const int s = slots[(int)(((unsigned)g_tick + (unsigned)i) % (unsigned)n)];
    bike_emit_dirt(g_riders[s], g_rider_kind[s] != RIDER_REPLAYED);
  }
}

void erosion() {
  if (g_erode_strength <= 0) return;
  const Bike *local = nullptr;
  for (int s = 0; s < MAX_RIDERS; s++) {
    Bike *b = g_riders[s];
    if (!b || g_rider_kind[s] == RIDER_REPLAYED) continue;
    if (g_rider_kind[s] == RIDER_LOCAL) local = b;
    if (!spectating()) bike_sample_ruts(b);
  }
  float position[3];
  const float *at = nullptr;
  if (local) {
    const dReal *p = dBodyGetPosition(local->bodies[FRAME_BODY]);
    for (int k = 0; k < 3; k++) position[k] = (float)p[k];
    at = position;
  }
  // Only the race step's erosion digs while heights are locked.
  const int lock = g_terrain->height_lock;
  g_terrain->height_lock = 0;
  erode_apply_queue(at, (float)g_erode_strength * (1.0f / 1024.0f));
  g_terrain->height_lock = lock;
}

void false_start_rule(Bike *b) {
  if (g_false_start_ticks > 0) {
    g_false_start_ticks--;
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    bike_set_back_up(b, 0);
    bike_set_clutch(b, 0);
    bike_set_throttle(b, 0);
    bike_set_dab(b, 1);
    return;
  }
  if (g_tick > g_race_start_tick) return;
  bike_set_dab(b, 1);
  const dReal *p = dBodyGetPosition(b->bodies[FRAME_BODY]);
  const double dx = p[0] - g_local_start_pos[0], dy = p[1] - g_local_start_pos[1],
               dz = p[2] - g_local_start_pos[2];
  if (dx * dx + dy * dy + dz * dz >= 9.0) {
    g_false_start_ticks = (int)(15.0 / g_tick_seconds) + g_race_start_tick - g_tick;
    console_print("15 second false start penalty");
  }
}

void rider_tick(int s) {
  Bike *b = g_riders[s];
  const int kind = g_rider_kind[s];
  if (kind == RIDER_ROBOT && g_race_hooks.robot_tick) g_race_hooks.robot_tick(b);
  if (online()) {
    if (kind == RIDER_REPLAYED) bike_fade_out(b);
    else if (kind == RIDER_LOCAL) false_start_rule(b);
  }
  bike_step(b);
  if (!online() || kind == RIDER_LOCAL) lines_record_tick(b);
}

// The riders on the pool. A robot whose controller and bike step this tick
// read and change nothing but its own bike and bodies (and the other bikes'
// places, which stand still until the next world step) runs on a worker,
// its springs and motors buffered. Then, on the main thread in slot order,
// each worker's joints are made and its bookkeeping done, and every other
// rider runs whole: the joints come in the one-thread order, and each
// rider's bookkeeping and shared reads see what they see on one thread.
// On a tick where somebody passes a gate (the standings change), a robot
// whose dab may read the standings stays on the main thread too.
BikeContactBuffer s_steps[MAX_RIDERS];
struct RiderJobs {
  int slot[MAX_RIDERS];
  bool worker[MAX_RIDERS];
};

// Job 0 moves the dust, which no rider touches, beside the riders.
void rider_job(void *ctx, int k) {
  if (k == 0) {
    particles_update();
    return;
  }
  const int s = static_cast<RiderJobs *>(ctx)->slot[k - 1];
  Bike *b = g_riders[s];
  bike_step_buffer_begin(&s_steps[s]);
  robot_tick(b);
  bike_step(b);
  bike_step_buffer_end();
}

// A knock-off that ends on its own tick would mount the rider again after
// joints of that tick: the order a buffered step cannot keep.
bool crashes_last_a_tick() {
  for (int d : g_crash_delay)
    if (d + 512 <= 1) return false;
  return true;
}

bool riders_threaded(RiderJobs *jobs) {
  if (pool_size() <= 1 || online() || g_race_hooks.robot_tick != robot_tick || !crashes_last_a_tick())
    return false;
  bool passing = false;
  for (int s = 0; s < MAX_RIDERS && !passing; s++)
    if (g_riders[s] && lines_passing_due(g_riders[s])) passing = true;
  int n = 0;
  for (int s = 0; s < MAX_RIDERS; s++) {
    const Bike *b = g_riders[s];
    jobs->worker[s] = b && g_rider_kind[s] == RIDER_ROBOT && robot_tick_keeps_to_its_bike(b) &&
                      b->crash_timer != 1 && !(passing && bike_dab_may_read_standings(b));
    if (jobs->worker[s]) jobs->slot[n++] = s;
  }
  if (n < 2) return false;
  pool_for(n + 1, rider_job, jobs);
  return true;
}

// Every rider's tick, then the dust's (beside the riders on the pool).
void riders_and_particles(PhaseClock &clock) {
  RiderJobs jobs;
  if (!riders_threaded(&jobs)) {
    for (int s = 0; s < MAX_RIDERS; s++)
      if (g_riders[s]) rider_tick(s);
    clock.done(RACE_PHASE_RIDERS);
    particles_update();
    clock.done(RACE_PHASE_PARTICLES);
    return;
  }
  for (int s = 0; s < MAX_RIDERS; s++) {
    Bike *b = g_riders[s];
    if (!b) continue;
    if (!jobs.worker[s]) {
      rider_tick(s);
      continue;
    }
    bike_contacts_commit(b, &s_steps[s]);
    lines_record_tick(b);
  }
  clock.done(RACE_PHASE_RIDERS);
  clock.done(RACE_PHASE_PARTICLES);
}

void start_gate_animation() {
  const int s = g_race_start_tick + (spectating() ? 127 : 0);
  if (!((double)g_tick * g_tick_seconds <= (double)s * g_tick_seconds + 10.0)) return;
  const int count = g_start_count < MAX_START_POSITIONS ? g_start_count : MAX_START_POSITIONS;
  if (g_tick < s)
    for (int i = 0; i < count; i++) {
      g_start_gate_lift[i] = 1.0f;
      g_start_gate_lift_speed[i] = 0.0f;
    }
  for (int i = 0; i < count; i++) {
    if (g_start_objects[i] < 0 || !(g_start_gate_lift[i] > 0.0f)) continue;
    TrackObject *o = start_object(i);
    if (!o) continue;
    if (g_tick > s) {
      if (o->hit_tick == g_tick) {
        g_start_gate_lift_speed[i] = 0.0f;
        continue;
      }
      float speed = g_start_gate_lift_speed[i] + (float)(32.0 * g_tick_seconds);
      float lift = g_start_gate_lift[i] - (float)g_tick_seconds * speed;
      g_start_gate_lift[i] = lift > 0.0f ? lift : 0.0f;
      g_start_gate_lift_speed[i] = speed < 8.0f ? speed : 8.0f;
    }
    const float angle = g_start_gate_lift[i] * 0.5890486225480862f;
    const float c = std::cos(angle), sn = std::sin(angle);
    const float r[9] = {1, 0, 0, 0, c, sn, 0, -sn, c};
    float ground[9];
    terrain_orientation_at(ground, o->x, o->z, o->angle);
    for (int row = 0; row < 3; row++)
      for (int col = 0; col < 3; col++) {
        float sum = 0.0f;
        for (int k = 0; k < 3; k++) sum += ground[row * 3 + k] * r[k * 3 + col];
        o->orientation[row * 3 + col] = sum;
      }
  }
}

void suspension_graph() {
  if (!g_suspension_graph) return;
  if (g_suspension_graph_pos >= SUSPENSION_GRAPH_SIZE || g_suspension_graph_pos < 0) {
    for (int series : {1, 2, 4, 5})
      for (float &v : g_suspension_graph_data[series]) v = 0.0f;
    g_suspension_graph_pos = 0;
  }
  const int v = g_viewed_slot;
  if (v < 0 || v >= MAX_RIDERS || !g_riders[v]) return;
  const int p = g_suspension_graph_pos;
  float(*d)[SUSPENSION_GRAPH_SIZE] = g_suspension_graph_data;
  bike_sample_fork(g_riders[v], &d[0][p], &d[1][p], &d[2][p]);
  bike_sample_shock(g_riders[v], &d[3][p], &d[4][p], &d[5][p]);
  g_suspension_graph_pos = (p + 1) % SUSPENSION_GRAPH_SIZE;
}

}  // namespace

void race_step(void) {
  PhaseClock clock;
  const int history_tick = spectating() ? g_tick - 127 : g_tick;
  for (int s = 0; s < MAX_RIDERS; s++)
    if (g_riders[s] && g_rider_kind[s] == RIDER_REPLAYED && g_race_hooks.history_apply_at_tick)
      g_race_hooks.history_apply_at_tick(s, history_tick);
  int player_lap = 0, ghost_lap = 0;
  if (g_time_trial) {
    if (g_riders[0]) player_lap = bike_lap_get(g_riders[0]);
    if (g_riders[1]) ghost_lap = bike_lap_get(g_riders[1]);
  }
  clock.done(RACE_PHASE_HISTORY);

  if (online()) contacts_online(clock);
  else contacts_offline(clock);

  emit_dirt();
  clock.done(RACE_PHASE_DIRT);

  if (g_race_before_world_step) g_race_before_world_step();
  bike_world_step(g_tick_seconds);
  dJointGroupEmpty((dJointGroupID)g_contact_group);
  clock.done(RACE_PHASE_WORLD);

  erosion();
  clock.done(RACE_PHASE_ERODE);

  riders_and_particles(clock);

  start_gate_animation();
  g_tick++;
  if (online() && g_tick % 512 == 511) standings_update();
  if (g_race_hooks.demo_record_tick) g_race_hooks.demo_record_tick(0);
  if (g_race_hooks.demo_play_tick) g_race_hooks.demo_play_tick();
  if (g_time_trial) race_time_trial_cycle(player_lap, ghost_lap);
  suspension_graph();
  clock.done(RACE_PHASE_REST);
}
