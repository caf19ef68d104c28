// Scene rendering's face: the world view (sky, terrain, riders, objects,
// sorted billboards, lens flares and the track's race animations), the
// three views that build its camera, and the bike and rider drawing.
// Rotations are row-major 3 x 3 (columns right, up, back); lengths in feet.
// Main thread only, inside the GL frame.
#pragma once
#include "globals/globals.h"

struct Bike;
struct Billboard;
struct Flare;
struct dxBody;

// ---- Bike and rider drawing (bikedraw.cpp) -----------------------------------------

enum {
  BIKEDRAW_OUTSIDE = 0,              // a rider seen from outside
  BIKEDRAW_FIRST_PERSON_HIDDEN = 1,  // the on-bike camera's rider, "Hide 1st Person Rider"
  BIKEDRAW_FIRST_PERSON_SHOWN = 2,   // the same, rider shown
};
constexpr int RIDER_BONE_COUNT = 9;

// Nine bones: translation and rotation by columns (the world images of the
// rest x, y and z axes, one column after another).
struct RiderBones {
  float translation[RIDER_BONE_COUNT][3];
  float rotation[RIDER_BONE_COUNT][9];
};

// A body's pose in single precision (rotation row-major).
struct BodyPose {
  float pos[3];
  float rot[9];
};

void bikedraw_bike(Bike *bike, int mode, const float eye[3]);
// Pushes the model-view and multiplies it by the body's transform.
void bikedraw_push_body_transform(dxBody *body, float out_pos[3], float out_rot[9]);
// Two-bone solve: the joint between root and target on the hint's side.
// Degenerate inputs (target on the root, hint on the line) stay finite.
void bikedraw_ik_two_bone(float joint[3], const float root[3], float upper, const float target[3],
                          float lower, const float hint[3]);

// Pieces of the drawing, exposed for tests.
// The drawn rider body: tilted back when the shoulders come within 1.25 ft
// of the bars. 1 when tilted. The bike's bodies are only read.
int bikedraw_rider_pose(const Bike *bike, BodyPose *rider);
// The nine bones for a rider body pose.
void bikedraw_pose_bones(const Bike *bike, const BodyPose *rider, RiderBones *bones);
// Head position and rotation (row-major) for a rider pose and its velocity.
void bikedraw_head_pose(const Bike *bike, const BodyPose *rider, const float velocity[3],
                        float pos[3], float rot[9]);

// Test seam: when set, every model the bike drawing would draw is reported
// here instead (pass 0 lit, 1 reflection; program the shader slot chosen).
extern void (*g_bikedraw_record)(const void *model, int pass, int program, int bones);

// ---- World view (scene.cpp, scene_billboards.cpp, scene_flares.cpp) ----------------

// Whether a rider is hidden (drawn, heard, collided with); null: nobody.
extern int (*g_scene_rider_hidden)(int slot);
// "--fugly": no sky, the colour cleared every frame.
extern int g_scene_fugly;

// Light 0 at the sun with the track's ambient colours, as objects are lit.
void scene_lights(void);
void scene_draw_world(const float eye[3], const float rot[9], float fov, int viewed_slot);
void scene_draw_flares(const float eye[3], const float rot[9]);
float scene_depth_to_linear(float d);

// The race animations of the world view's second step (GL-free).
void scene_track_animations(void);
// The starter's walk fraction and board (0..4) at race time t for ready time r.
float scene_starter_walk(double t, double r, double walk);
int scene_starter_board(double t, double r, double walk);
// The lap board (0 normal, 1 halfway, 2 last lap, 3 finish) for the leader's gates.
int scene_lap_board(int leader_gates, int have_leader);
// The gate a rider heads for after passing `gates` gates, or -1.
int scene_next_gate(int gates);
// A replayed rider's fade at distance d for the fade distance D.
float scene_ghost_fade(float d, float D);

// Billboards, GL-free: keys, sort and batching into g_billboard_sort; the
// number sorted (the list ends with -1). v: the camera's back axis.
int scene_billboards_order(const float eye[3], const float v[3], int lookahead);
// Draws what scene_billboards_order left, binding through the hook.
void scene_billboards_draw(const float v[3], int count);
void scene_billboards(const float eye[3], const float rot[9]);
// Test seam: texture binds and quads of the billboard drawing.
extern void (*g_billboard_bind_hook)(unsigned texture);

// Flares: visibility and screen position of one flare (GL-free but for the
// read-back); pixel read seam: rgb and depth at (x, y), 0 when it failed.
void scene_flare_visibility(Flare *flare, const float eye[3], const float rot[9]);
extern int (*g_flare_read_pixel)(int x, int y, unsigned char rgb[3], float *depth);

// ---- Views (views.cpp) -------------------------------------------------------------

void scene_view_lookat(const float eye[3], const float target[3]);
void scene_view_tv(void);
void scene_view_onbike(Bike *bike, int slot);
// The chase view until the chase camera lands: behind the frame body.
void scene_view_chase_default(void);
void scene_matrix_from_angles(float out[9], float pitch, float yaw);
void scene_matrix_from_quat(float out[9], float w, float x, float y, float z);
// The keyframed camera at tick: position, rotation, fov. 0 without keys.
int scene_keycam_at(int tick, float pos[3], float rot[9], float *fov);
// Laps completed for `gates` passed (0 with no normal lap).
int scene_laps_done(int gates);
// Where "--print-orientation" goes (stdout; stderr while recording video).
extern int g_scene_orientation_to_stderr;
