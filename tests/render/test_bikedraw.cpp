// Bike and rider drawing without GL: which models each draw mode draws in
// which pass and program (through the recording seam), the two-bone reach,
// the rider's bones and head, the drawn-only tilt, and that drawing never
// changes the race.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/shader.h"
#include "race/race_fixture.h"
#include "render/scene.h"

namespace {

float dist(const float a[3], const float b[3])
{
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Each case solves one limb from the root at the origin and checks three things: the upper length
// a is kept, the lower length b is kept to the target (or to the clamped target), and the joint
// bends toward the hint.
TEST(BikedrawIk, ReachesWithinNinetyFivePercentOnTheHintSide)
{
  struct Case {
    const char *name;
    float target[3];
    float hint[3];
    // A negative value marks a target past the 95 % limit; there the joint is measured against the
    // clamped point instead of the target itself.
    float reach;   // expected |joint - target|, the lower length unless clamped
  };
  // These lengths put the limit at 0.95 * 2.2 = 2.09 and the shortest closed triangle at |1 - 1.2|
  // = 0.2. Targets at 1.5 and 1.8 are therefore reachable, and the one at 5 is clamped.
  const float a = 1.0f, b = 1.2f;
  const Case cases[] = {
      {"in reach, hint +y", {1.5f, 0, 0}, {0.5f, 1, 0}, 1.2f},
      {"in reach, hint -y", {1.5f, 0, 0}, {0.5f, -1, 0}, 1.2f},
      {"in reach, hint +x", {0, 0, -1.8f}, {1, 0, -0.9f}, 1.2f},
      {"beyond reach", {5, 0, 0}, {0, 1, 0}, -1},
  };
  const float root[3] = {0, 0, 0};
  for (const Case &c : cases) {
    float j[3];
    bikedraw_ik_two_bone(j, root, a, c.target, b, c.hint);
    EXPECT_NEAR(dist(j, root), a, 1e-5) << c.name;
    if (c.reach > 0) {
      EXPECT_NEAR(dist(j, c.target), c.reach, 1e-5) << c.name;
    } else {
      // The joint of a 95 % reach toward the target.
      const float p95[3] = {0.95f * (a + b), 0, 0};
      EXPECT_NEAR(dist(j, p95), b, 1e-4) << c.name;
    }
    // The joint lies on the hint's side of the root-target line.
    const float l = dist(c.target, root);
    float dir[3], across = 0, hd = 0;
    for (int k = 0; k < 3; k++) {
      dir[k] = c.target[k] / l;
      hd += c.hint[k] * dir[k];
    }
    // Only the part of the hint perpendicular to the root-target line counts. For hint (0.5, 1, 0)
    // and a target along x, hd is 0.5 and the rest is (0, 1, 0), so across is simply the joint's
    // y: about 0.80 for the target at 1.5 and 0.34 for the clamped one.
    for (int k = 0; k < 3; k++)
      across += j[k] * (c.hint[k] - hd * dir[k]);
    EXPECT_GT(across, 0.1f) << c.name;
  }
  // Degenerate: target on the root, hint on the line, everything at one point.
  const float zero[3] = {0, 0, 0}, line[3] = {3, 0, 0};
  float j[3];
  bikedraw_ik_two_bone(j, root, a, zero, b, line);
  for (float v : j)
    EXPECT_TRUE(std::isfinite(v)) << "target on the root";
  // The hint gives no bend direction here, and the target at 3 is also beyond the 2.09 limit. The
  // side of the bend is left open, but the upper length must still hold.
  bikedraw_ik_two_bone(j, root, a, line, b, line);
  for (float v : j)
    EXPECT_TRUE(std::isfinite(v)) << "hint on the line";
  EXPECT_NEAR(dist(j, root), a, 1e-5);
  bikedraw_ik_two_bone(j, root, a, zero, b, zero);
  for (float v : j)
    EXPECT_TRUE(std::isfinite(v)) << "all one point";
  // 0.05 is below |a - b| = 0.2, so no triangle with these two lengths exists. Only finite output
  // is required, not exact lengths.
  const float close[3] = {0.05f, 0, 0};
  bikedraw_ik_two_bone(j, root, a, close, b, line);
  for (float v : j)
    EXPECT_TRUE(std::isfinite(v)) << "closer than |a - b|";
}

// One recorded draw call. The model pointer is turned into a part name later by name_of, and bones
// is 0 for a rigid part.
struct Drawn {
  const void *model;
  int pass, program, bones;
};
// Kept at namespace scope because the recording lambda captures nothing and so cannot reach a
// fixture member.
std::vector<Drawn> g_drawn;

// A race with one bike in slot 0 and the recording hook installed. Tests draw through
// bikedraw_bike, then read g_drawn by pass. The hook only appends, so a test that draws more than
// once has to clear the list between draws.
struct Bikedraw : race_test::RaceTrack {
  Bike *bike = nullptr;
  void SetUp() override
  {
    RaceTrack::SetUp();
    restart({1});
    bike = g_riders[0];
    ASSERT_TRUE(bike);
    ASSERT_TRUE(bike->rider_body_model && bike->rider_plate_model && bike->rider_head_model);
    // The list outlives each fixture, so draws from the previous test would otherwise still be in
    // it.
    g_drawn.clear();
    g_bikedraw_record = [](const void *m, int pass, int program, int bones) {
      g_drawn.push_back({m, pass, program, bones});
    };
  }
  // The rider body turned about the frame's x axis at rest, leaning back
  // and thrown forward, posed and boned for fn(name, pose, bones); the
  // body's turn is put back afterwards.
  template <class Fn> void in_three_poses(Fn fn)
  {
    // Angles are in radians: 0.6 is about 34 degrees, -1.2 about 69 degrees the other way.
    const struct {
      const char *name;
      float angle;
    } cases[] = {{"at rest", 0}, {"leaning back", 0.6f}, {"thrown forward", -1.2f}};
    dBodyID rider = bike->bodies[RIDER_BODY];
    dMatrix3 saved;
    // dBodyGetRotation returns a pointer to the body's live matrix, so the twelve values (three
    // rows of four) must be copied before the first turn overwrites them.
    std::copy(dBodyGetRotation(rider), dBodyGetRotation(rider) + 12, saved);
    for (const auto &c : cases) {
      dMatrix3 r;
      // The matrix replaces the body's rotation instead of adding to it, so the poses do not build
      // on each other: the third is -1.2 from the unturned body, not -0.6.
      dRFromAxisAndAngle(r, 1, 0, 0, c.angle);
      dBodySetRotation(rider, r);
      BodyPose pose;
      bikedraw_rider_pose(bike, &pose);
      RiderBones bones;
      bikedraw_pose_bones(bike, &pose, &bones);
      // A fatal assertion inside fn returns from fn only, so the remaining poses still run and the
      // rotation below is still restored.
      fn(c.name, pose, bones);
    }
    dBodySetRotation(rider, saved);
  }
  void TearDown() override
  {
    // Both globals are reset here since they would carry over into later tests; the program test
    // is the one that turns shaders on.
    g_bikedraw_record = nullptr;
    g_shaders_on = 0;
    RaceTrack::TearDown();
  }
  std::string name_of(const void *m) const
  {
    // The table is built from the bike's current pointers on each call. A test that swaps a model
    // must therefore read its recorded names before changing the pointer again, or the part comes
    // back as "?". If two fields share a model, the earlier entry wins.
    const struct {
      const void *model;
      const char *name;
    } names[] = {{bike->frame_model, "frame"},         {bike->upper_fork_model, "steer"},
                 {bike->lower_fork_model, "fork"},     {bike->swingarm_model, "swingarm"},
                 {bike->front_wheel_model, "front"},   {bike->rear_wheel_model, "rear"},
                 {bike->rider_body_model, "rider"},    {bike->rider_body_fp_model, "fp"},
                 {bike->rider_head_model, "helmet"},   {bike->front_plate_model, "plate"},
                 {bike->side_plates_model, "sides"},   {bike->rider_plate_model, "number"}};
    for (const auto &n : names)
      if (n.model == m)
        return n.name;
    return "?";
  }
  // Names are joined in recording order, so the expected strings fix the drawing order as well as
  // the set of parts.
  std::string drawn(int pass) const
  {
    std::string out;
    for (const Drawn &d : g_drawn)
      if (d.pass == pass)
        out += (out.empty() ? "" : " ") + name_of(d.model);
    return out;
  }
  // Every part reflects, so the second pass shows what it leaves out.
  void all_reflect(int on)
  {
    for (ModelPart *m : {bike->frame_model, bike->upper_fork_model, bike->lower_fork_model,
                         bike->swingarm_model, bike->front_wheel_model, bike->rear_wheel_model,
                         bike->rider_body_model, bike->rider_body_fp_model, bike->rider_head_model,
                         bike->front_plate_model, bike->side_plates_model, bike->rider_plate_model})
      if (m)
        m->second_pass = on;
  }
};

TEST_F(Bikedraw, ModeAndCrashTimerDecideWhatIsDrawn)
{
  struct Case {
    int mode, crash;
    const char *lit, *env;
  };
  // Mode 0 draws the whole bike and rider in both passes. Modes 1 and 2 leave out the rider,
  // helmet and number, and with no crash running also the swingarm and rear wheel; their second
  // pass then drops the fork and front wheel too. A running crash timer brings those parts back.
  // Mode 2 differs from mode 1 only by the fp model.
  const Case cases[] = {
      {0, 0, "frame steer fork swingarm front rear rider helmet plate sides number",
       "frame steer fork swingarm front rear rider helmet plate sides number"},
      {1, 0, "frame steer fork front plate sides", "frame steer plate sides"},
      {1, 100, "frame steer fork swingarm front rear plate sides",
       "frame steer fork swingarm front rear plate sides"},
      {2, 0, "frame steer fork front fp plate sides", "frame steer fp plate sides"},
      {2, 100, "frame steer fork swingarm front rear fp plate sides",
       "frame steer fork swingarm front rear fp plate sides"},
  };
  ASSERT_TRUE(bike->rider_body_fp_model);
  all_reflect(1);
  const int crash = bike->crash_timer;
  for (const Case &c : cases) {
    g_drawn.clear();
    bike->crash_timer = c.crash;
    bikedraw_bike(bike, c.mode, g_camera_eye);
    EXPECT_EQ(drawn(0), c.lit) << "mode " << c.mode << " crash " << c.crash;
    EXPECT_EQ(drawn(1), c.env) << "mode " << c.mode << " crash " << c.crash;
  }
  // The checks in the loop are non-fatal, so the timer is put back even when a case fails.
  bike->crash_timer = crash;
  // Without reflective parts the second pass draws nothing.
  all_reflect(0);
  g_drawn.clear();
  bikedraw_bike(bike, 0, g_camera_eye);
  EXPECT_EQ(drawn(1), "");
  // The rider model and back number are skinned; the rest rigid.
  for (const Drawn &d : g_drawn)
    EXPECT_EQ(d.bones, name_of(d.model) == "rider" || name_of(d.model) == "number" ? 9 : 0)
        << name_of(d.model);
}

TEST_F(Bikedraw, NoBackNumberWithoutARiderAndNoFirstPersonModelFallsBack)
{
  ModelPart *rider = bike->rider_body_model, *fp = bike->rider_body_fp_model;
  bike->rider_body_fp_model = nullptr;
  bikedraw_bike(bike, 2, g_camera_eye);
  EXPECT_EQ(drawn(0), "frame steer fork front rider plate sides") << "mode 2 uses the rider model";
  g_drawn.clear();
  // Without the body model the helmet is still drawn, but the number goes too, because it is
  // skinned with the same bones as the body.
  bike->rider_body_model = nullptr;
  bikedraw_bike(bike, 0, g_camera_eye);
  EXPECT_EQ(drawn(0), "frame steer fork swingarm front rear helmet plate sides")
      << "no bones posed: no back number";
  bike->rider_body_model = rider;
  bike->rider_body_fp_model = fp;
}

TEST_F(Bikedraw, ProgramsFollowTheMapsOfEachGroup)
{
  g_shaders_on = 1;
  all_reflect(1);
  // The three groups cover three combinations: both maps for the bike, a normal map alone for the
  // wheels, a specular map alone for the body. Zero means no map.
  bike->bike_normal_map = 501;
  bike->bike_specular_map = 502;
  bike->wheels_normal_map = 503;
  bike->wheels_specular_map = 0;
  bike->body_normal_map = 0;
  bike->body_specular_map = 504;   // a specular map alone does not count
  bikedraw_bike(bike, 0, g_camera_eye);
  struct Expect {
    const char *name;
    int pass, program;
  };
  // In the lit pass the frame gets normal and specular, the wheel normal only, and the rider falls
  // back to plain. The reflection pass looks at the normal map only, so frame and wheel share one
  // program there. The plate stays plain although the bike's maps are set.
  const Expect expect[] = {
      {"frame", 0, SHADER_NORM_SPEC_LIT}, {"front", 0, SHADER_NORM_LIT}, {"rider", 0, SHADER_LIT},
      {"plate", 0, SHADER_LIT},           {"frame", 1, SHADER_NORM_ENV}, {"front", 1, SHADER_NORM_ENV},
      {"rider", 1, SHADER_ENV},           {"number", 1, SHADER_ENV},
  };
  for (const Expect &e : expect) {
    // Without this flag a part that was never drawn would pass, since no program comparison would
    // run for it.
    bool found = false;
    for (const Drawn &d : g_drawn)
      if (d.pass == e.pass && name_of(d.model) == e.name) {
        EXPECT_EQ(d.program, e.program) << e.name << " pass " << e.pass;
        found = true;
      }
    EXPECT_TRUE(found) << e.name << " pass " << e.pass;
  }
}

// Takes nine floats with each column stored consecutively: column i is c[3i] to c[3i + 2]. A
// row-major matrix has to be transposed first, as the head test does. why is written only on
// failure.
bool orthonormal(const float *c, std::string *why)
{
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      const float d = c[i * 3] * c[j * 3] + c[i * 3 + 1] * c[j * 3 + 1] + c[i * 3 + 2] * c[j * 3 + 2];
      // Written as a negated less-than so that NaN, which fails every comparison, is rejected too.
      if (!(std::fabs(d - (i == j ? 1 : 0)) < 1e-4f)) {
        *why = "columns " + std::to_string(i) + "," + std::to_string(j) + " dot " + std::to_string(d);
        return false;
      }
    }
  // Right-handed: x cross y = z.
  const float z[3] = {c[1] * c[5] - c[2] * c[4], c[2] * c[3] - c[0] * c[5], c[0] * c[4] - c[1] * c[3]};
  for (int k = 0; k < 3; k++)
    if (!(std::fabs(z[k] - c[6 + k]) < 1e-4f)) {
      *why = "left-handed";
      return false;
    }
  return true;
}

TEST_F(Bikedraw, BonesAreOrthonormalAndJointsKeepTheirLengths)
{
  in_three_poses([&](const char *name, const BodyPose &, const RiderBones &bones) {
    for (int i = 0; i < RIDER_BONE_COUNT; i++) {
      std::string why;
      EXPECT_TRUE(orthonormal(bones.rotation[i], &why)) << name << " bone " << i << ": " << why;
      for (float v : bones.translation[i])
        EXPECT_TRUE(std::isfinite(v)) << name << " bone " << i;
    }
    // Upper arm and thigh bones start at the shoulder and hip; their joints
    // (forearm and shin translations) lie one limb length away.
    const float *len = bike->info.limb_lengths;
    // Translations 0 and 1 are the elbows, 2 and 3 the shoulders, 4 and 5 the knees, 6 and 7 the
    // hips, left before right. Entry 0 of the limb lengths is thus the upper arm and entry 2 the
    // thigh.
    EXPECT_NEAR(dist(bones.translation[0], bones.translation[2]), len[0], 1e-3) << name << " left arm";
    EXPECT_NEAR(dist(bones.translation[1], bones.translation[3]), len[0], 1e-3) << name << " right arm";
    EXPECT_NEAR(dist(bones.translation[4], bones.translation[6]), len[2], 1e-3) << name << " left leg";
    EXPECT_NEAR(dist(bones.translation[5], bones.translation[7]), len[2], 1e-3) << name << " right leg";
  });
}

// Every limb of the skinned sample rider lies between its two joints: the
// bone's image of the rest pose's direction from the first joint to the
// second (arms out along -x and +x, legs down, the spine up) points from the
// posed first joint to the second, and the bone's vertices gather on that
// segment.
TEST_F(Bikedraw, EveryLimbLiesBetweenItsJoints)
{
  ModelPart *model = bike->rider_body_model;
  ASSERT_TRUE(model->bone_weights && model->bone_count == RIDER_BONE_COUNT);
  const BikeInfo &info = bike->info;
  enum Joint { SL, SR, EL, ER, GL, GR, HL, HR, KL, KR, FL, FR, HIPS, SHOULDERS, JOINTS };
  struct Limb {
    const char *name;
    int bone;
    Joint from, to;
    float rest[3];   // the rest pose's direction from `from` to `to`
  };
  // Bone numbers put the lower segment first: forearms 0 and 1 come before upper arms 2 and 3, and
  // shins before thighs. The bone column must match the weights stored in the model.
  const Limb limbs[] = {
      {"left forearm", 0, EL, GL, {-1, 0, 0}},   {"right forearm", 1, ER, GR, {1, 0, 0}},
      {"left upper arm", 2, SL, EL, {-1, 0, 0}}, {"right upper arm", 3, SR, ER, {1, 0, 0}},
      {"left shin", 4, KL, FL, {0, -1, 0}},      {"right shin", 5, KR, FR, {0, -1, 0}},
      {"left thigh", 6, HL, KL, {0, -1, 0}},     {"right thigh", 7, HR, KR, {0, -1, 0}},
      {"torso", 8, HIPS, SHOULDERS, {0, 1, 0}},
  };
  in_three_poses([&](const char *name, const BodyPose &pose, const RiderBones &bones) {
    // The centroid loop below reads the model's positions, so skinning must come first in each
    // pose; vertices left from the previous pose would not lie on the moved limbs.
    model_skin_cpu(model, &info.skeleton[0][0], &bones.translation[0][0], &bones.rotation[0][0],
                   RIDER_BONE_COUNT);

    // The joints: body points of the drawn rider and the bars, the elbows
    // and knees where the forearms and shins hang, the feet's targets.
    float j[JOINTS][3];
    // pose.rot is stored by rows, while the bone rotations used further down are stored by
    // columns. Mixing the two layouts would apply the inverse turn.
    auto on_rider = [&](float *out, float x, float y, float z) {
      for (int k = 0; k < 3; k++)
        out[k] = pose.pos[k] + pose.rot[k * 3] * x + pose.rot[k * 3 + 1] * y + pose.rot[k * 3 + 2] * z;
    };
    on_rider(j[SL], info.shoulder_points[0][0], info.shoulder_points[0][1], info.shoulder_points[0][2]);
    on_rider(j[SR], info.shoulder_points[1][0], info.shoulder_points[1][1], info.shoulder_points[1][2]);
    on_rider(j[HL], info.hip_points[0][0], info.hip_points[0][1], info.hip_points[0][2]);
    on_rider(j[HR], info.hip_points[1][0], info.hip_points[1][1], info.hip_points[1][2]);
    // The centre joints take height and depth from the left point and set x to 0, which relies on
    // the left and right points mirroring each other across the body's midline.
    on_rider(j[HIPS], 0, info.hip_points[0][1], info.hip_points[0][2]);
    on_rider(j[SHOULDERS], 0, info.shoulder_points[0][1], info.shoulder_points[0][2]);
    for (int side = 0; side < 2; side++) {
      dVector3 g;
      const float *grip = info.grip_points[side];
      // Grips come from the simulated steering body, whereas shoulders and hips come from the
      // drawn pose, which may be tilted away from the simulated rider.
      dBodyGetRelPointPos(bike->bodies[STEERING_BODY], grip[0], grip[1], grip[2], g);
      for (int k = 0; k < 3; k++) {
        j[side ? GR : GL][k] = (float)g[k];
        j[side ? ER : EL][k] = bones.translation[side][k];
        j[side ? KR : KL][k] = bones.translation[4 + side][k];
      }
    }
    float wl, wr;
    bike_rider_points(bike, j[FL], &wl, j[FR], &wr);

    for (const Limb &l : limbs) {
      const float *a = j[l.from], *b = j[l.to], *R = bones.rotation[l.bone];
      float ab[3], dir[3];
      for (int k = 0; k < 3; k++)
        ab[k] = b[k] - a[k];
      const float len = std::sqrt(ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2]);
      // The length divides the values below, so a collapsed limb has to stop this pose here.
      ASSERT_GT(len, 0.1f) << name << " " << l.name;
      for (int k = 0; k < 3; k++)
        dir[k] = R[k] * l.rest[0] + R[3 + k] * l.rest[1] + R[6 + k] * l.rest[2];
      // dir is a rotated unit axis, so dividing by the limb's length alone gives the cosine. 0.999
      // allows about 2.6 degrees of error.
      const float cosine = (dir[0] * ab[0] + dir[1] * ab[1] + dir[2] * ab[2]) / len;
      EXPECT_GT(cosine, 0.999f) << name << " " << l.name << ": bone along its limb";

      float centroid[3] = {0, 0, 0};
      int n = 0;
      for (int v = 0; v < model->vertex_count; v++) {
        // Each vertex counts for one bone only, the one with the largest of its four weights; on a
        // tie the earlier entry is kept.
        int heaviest = 0;
        for (int k = 1; k < 4; k++)
          if (model->bone_weights[v][k] > model->bone_weights[v][heaviest])
            heaviest = k;
        if (model->bone_indices[v][heaviest] != l.bone)
          continue;
        for (int k = 0; k < 3; k++)
          centroid[k] += model->positions[v][k];
        n++;
      }
      ASSERT_GT(n, 0) << l.name;
      float ac[3];
      for (int k = 0; k < 3; k++)
        ac[k] = centroid[k] / (float)n - a[k];
      // t is the centroid's place along the limb, 0 at the first joint and 1 at the second, and
      // off is the squared distance from that line. On a limb 1 ft long, a centroid halfway along
      // and 0.1 ft aside gives t = 0.5 and off = 0.01, and its root 0.1 passes.
      const float t = (ac[0] * ab[0] + ac[1] * ab[1] + ac[2] * ab[2]) / (len * len);
      float off = 0;
      for (int k = 0; k < 3; k++)
        off += (ac[k] - t * ab[k]) * (ac[k] - t * ab[k]);
      EXPECT_GT(t, 0.05f) << name << " " << l.name << ": vertices past the first joint";
      EXPECT_LT(t, 0.95f) << name << " " << l.name << ": vertices short of the second joint";
      EXPECT_LT(std::sqrt(off), 0.25f) << name << " " << l.name << ": vertices on the segment";
    }
  });
}

TEST_F(Bikedraw, HeadLooksWhereTheBikeGoes)
{
  BodyPose pose;
  bikedraw_rider_pose(bike, &pose);
  struct Case {
    const char *name;
    float speed;   // along the body's x axis (sideways)
  };
  const Case cases[] = {{"standing", 0}, {"40 ft/s sideways", 40}};
  float look_x[2];
  int n = 0;
  for (const Case &c : cases) {
    // The body's x axis is the first column of the row-major rotation, hence the stride of three.
    const float X[3] = {pose.rot[0], pose.rot[3], pose.rot[6]};
    const float v[3] = {X[0] * c.speed, X[1] * c.speed, X[2] * c.speed};
    float pos[3], rot[9];
    bikedraw_head_pose(bike, &pose, v, pos, rot);
    float cols[9];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        cols[j * 3 + i] = rot[i * 3 + j];
    std::string why;
    EXPECT_TRUE(orthonormal(cols, &why)) << c.name << ": " << why;
    // The look direction (-back) along the body's x axis.
    look_x[n++] = -(cols[6] * X[0] + cols[7] * X[1] + cols[8] * X[2]);
  }
  EXPECT_NEAR(look_x[0], 0, 0.05f) << "standing: straight ahead";
  EXPECT_GT(look_x[1], 0.3f) << "moving sideways: the head turns with the travel";
  // One NaN and one infinite component: neither may leak into the head's rotation.
  const float nan3[3] = {NAN, 0, INFINITY};
  float pos[3], rot[9];
  bikedraw_head_pose(bike, &pose, nan3, pos, rot);
  for (float v : rot)
    EXPECT_TRUE(std::isfinite(v)) << "broken velocity";
}

TEST_F(Bikedraw, ShouldersNearTheBarsTiltTheDrawnRiderOnly)
{
  const BikeInfo &info = bike->info;
  dBodyID rider = bike->bodies[RIDER_BODY], steering = bike->bodies[STEERING_BODY];
  const float sc[3] = {0, info.shoulder_points[0][1], info.shoulder_points[0][2]};
  const float gc[3] = {0, info.grip_points[0][1], info.grip_points[0][2]};
  struct Case {
    float gap;
    double tilt;   // expected turn of the drawn body, radians
  };
  // The expected tangents fit 0.375 * (1.25 - gap): 0.375 at 0.25 ft (about 20.6 degrees), 0.1875
  // at 0.75 ft (about 10.6 degrees) and 0 at 1.25 ft. At 2 ft the formula would turn negative, but
  // the expected tilt stays 0.
  const Case cases[] = {{0.25f, std::atan(0.375)}, {0.75f, std::atan(0.375 * 0.5)}, {1.25f, 0}, {2, 0}};
  for (const Case &c : cases) {
    // Put the bar centre `gap` ft straight ahead of the shoulder centre.
    dVector3 s, g;
    dBodyGetRelPointPos(rider, sc[0], sc[1], sc[2], s);
    dBodyGetRelPointPos(steering, gc[0], gc[1], gc[2], g);
    const dReal *p = dBodyGetPosition(steering);
    // Shifting by s - g brings the bar centre onto the shoulder centre, and the extra -gap moves
    // it ahead along world -z. Since g is measured anew in each case, earlier shifts do not add
    // up.
    dBodySetPosition(steering, p[0] + s[0] - g[0], p[1] + s[1] - g[1], p[2] + s[2] - g[2] - c.gap);
    const dReal *before_pos = dBodyGetPosition(rider);
    // Copied by value, because the pointers ODE returns follow the body and would compare equal to
    // themselves afterwards.
    const std::vector<dReal> pos0(before_pos, before_pos + 3), rot0(dBodyGetRotation(rider), dBodyGetRotation(rider) + 12);

    BodyPose pose;
    const int tilted = bikedraw_rider_pose(bike, &pose);
    EXPECT_EQ(tilted, c.tilt > 0) << "gap " << c.gap;
    const dReal *R = dBodyGetRotation(rider);
    // The dot product of the drawn and simulated y axes. ODE rows are four values wide, so its y
    // column is 1, 5, 9, against 1, 4, 7 in the packed pose.
    const float y_dot = pose.rot[1] * (float)R[1] + pose.rot[4] * (float)R[5] + pose.rot[7] * (float)R[9];
    // Rounding can push the dot product just above 1, where acos would return NaN. Near 1 acos
    // also magnifies small errors (1e-6 becomes about 1.4e-3 radians), hence the loose tolerance.
    EXPECT_NEAR(std::acos(std::fmin(1.0f, y_dot)), c.tilt, 2e-3) << "gap " << c.gap;
    // The left hip keeps its place.
    const float *hip = info.hip_points[0];
    dVector3 h;
    dBodyGetRelPointPos(rider, hip[0], hip[1], hip[2], h);
    float drawn[3];
    for (int k = 0; k < 3; k++)
      drawn[k] = pose.pos[k] + pose.rot[k * 3] * hip[0] + pose.rot[k * 3 + 1] * hip[1] + pose.rot[k * 3 + 2] * hip[2];
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(drawn[k], h[k], 1e-4) << "gap " << c.gap;
    // Drawing leaves the simulated body exactly as it was.
    bikedraw_bike(bike, 0, g_camera_eye);
    // Compared without tolerance: even a tiny change to the body would alter the race.
    EXPECT_EQ(std::vector<dReal>(dBodyGetPosition(rider), dBodyGetPosition(rider) + 3), pos0);
    EXPECT_EQ(std::vector<dReal>(dBodyGetRotation(rider), dBodyGetRotation(rider) + 12), rot0);
  }
}

TEST_F(Bikedraw, DrawingNeverChangesTheRace)
{
  // A first race evens out what earlier restarts left (the roster shuffle).
  std::string digests[4];
  // Run 0 is the warm-up and its digest is not compared. Run 1, also without drawing, is the
  // reference for runs 2 and 3, which draw every bike once and three times after each step.
  const int draws[4] = {0, 0, 1, 3};
  for (int k = 0; k < 4; k++) {
    restart({1, 2, 2});
    for (int t = 0; t < 900; t++) {
      race_step();
      for (int d = 0; d < draws[k]; d++)
        for (Bike *b : g_riders)
          if (b)
            bikedraw_bike(b, 0, g_camera_eye);
    }
    char out[41];
    race_state_digest(out);
    digests[k] = out;
  }
  EXPECT_EQ(digests[2], digests[1]) << "one draw a tick";
  EXPECT_EQ(digests[3], digests[1]) << "three draws a tick";
}

}  // namespace
