// The top-down view's shapes, shared by its drawing and its tests.
#pragma once

#include <vector>

struct TimingGate;
struct TrackObject;

// World size of a handle: 1 % of the visible height, never below 1.
float editor_handle_unit(void);
// The lap-list line of Timing Gate mode for one gate, over count entries.
const char *editor_switch_point_text(int gate, const int *lap_gates, int count);
// The coarse Snap cell under (x, z): cell_size doubled until at least 2^strength.
void editor_snap_cell(float cell_size, double strength, float x, float z, float *x0, float *z0,
                      float *size);
// Outline of the brush at w, as (x, z) pairs: a circle between strokes
// (px < 0), else a capsule from the previous application p to w.
std::vector<float> editor_brush_outline_points(float wx, float wz, float px, float pz,
                                               float radius);
// A flat ring as 65 (inner, outer) vertex pairs of x, z.
std::vector<float> editor_ring_points(float x, float z, float radius, float width);
// The half disc of a gate (radius its length, about the direction to its
// second post, closed through the first post) and that second post.
std::vector<float> editor_gate_outline_points(const TimingGate &gate, float *post_x, float *post_z);
// The selected gradient's profile loop as (distance, height) pairs: from the
// baseline at the first distance, through the profile, back to the baseline.
std::vector<float> editor_gradient_profile_points(void);
// A point of an object's own frame in the world: orientation times it, plus
// the object's position.
void editor_object_point(const TrackObject *object, const float local[3], float world[3]);
// Every track object with a model as a black wireframe.
void editor_draw_statue_outlines(void);
// A badge of the Decals overlay: which decal and its colours.
enum { EDITOR_BADGE_OTHER = 0, EDITOR_BADGE_GROUP, EDITOR_BADGE_SELECTED };
struct EditorDecalBadge {
  int decal;
  int style;
};
// The decals within 100 ft of the world point that get a badge ("Hide
// different" applied), in grid order; none without a decal table.
std::vector<EditorDecalBadge> editor_decal_badges(float world_x, float world_z);
// Badges of the decals near the pointer.
void editor_draw_decal_badges(void);

void editor_draw_ring(float x, float z, float radius, float width);
// Rings at (0, 0) and (0, -length), a bar and an arrow in local units.
void editor_draw_badge(float radius, float length, float width);
void editor_draw_brush_outline(float world_x, float world_z);
void editor_draw(void);

