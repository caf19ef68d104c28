// The editor's top-down view: terrain, the current tool's overlay, then the panel.
#include "editor/editor_draw.h"

#include "core/font.h"
#include "core/model.h"
#include "core/shader.h"
#include "core/shape.h"
#include "core/ui.h"
#include "editor/editor.h"
#include "globals/globals.h"
#include "render/scene.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

namespace {

// Arcs, circles and rings all step by a 64th of a turn, 5.625 degrees.
constexpr int SEGMENTS = 64;
constexpr float TWO_PI = 6.28318530718f;
constexpr int SWITCH_CLEARED = 100000;   // lap entry of a gate cleared as a switch point

// Appends x, z pairs along an arc to out. Angles start at +z and grow towards +x, so sin goes with
// x and cos with z; callers get matching angles from atan2(dx, dz). When from is not below to,
// only the end point is added.
void arc(std::vector<float> &out, float cx, float cz, float radius, float from, float to)
{
  const float step = TWO_PI / SEGMENTS;
  for (float a = from; a < to; a += step) {
    out.push_back(cx + radius * std::sin(a));
    out.push_back(cz + radius * std::cos(a));
  }
  out.push_back(cx + radius * std::sin(to));   // each arc ends exactly at its end angle
  out.push_back(cz + radius * std::cos(to));
}

void line_loop(const std::vector<float> &points)
{
  glBegin(GL_LINE_LOOP);
  // Testing i + 1 against the size handles an empty list without unsigned wrap-around and ignores
  // an unpaired last value.
  for (size_t i = 0; i + 1 < points.size(); i += 2)
    glVertex3f(points[i], 0.0f, points[i + 1]);
  glEnd();
}

void circle(float cx, float cz, float radius)
{
  std::vector<float> p;
  // Stops one step short of the full turn, because GL_LINE_LOOP joins the last point to the first.
  for (int k = 0; k < SEGMENTS; ++k) {
    const float a = k * TWO_PI / SEGMENTS;
    p.insert(p.end(), {cx + radius * std::sin(a), cz + radius * std::cos(a)});
  }
  line_loop(p);
}

// Outline ring in one colour, inner ring in the other.
void handle(float x, float z, const float *outline, const float *inner)
{
  const float h = editor_handle_unit();
  glColor4fv(outline);
  editor_draw_ring(x, z, 0.5f * h, 0.375f * h);
  glColor4fv(inner);
  editor_draw_ring(x, z, 0.5f * h, 0.25f * h);
}

const float WHITE[4] = {1, 1, 1, 1}, BLACK[4] = {0, 0, 0, 1}, GREY[4] = {0.5f, 0.5f, 0.5f, 1};

void draw_gradient(int index)
{
  const EditorState &e = g_editor;
  const Gradient *g = editor_gradient_at(index);
  if (!g)
    return;
  const int selected = index == e.selected_gradient;
  // Full opacity needs both the selection and placement mode; in edit mode even the selected
  // gradient is drawn at a quarter, underneath its profile graph.
  const float o = selected && e.mode == EDITOR_GRADIENT_PLACEMENT ? 1.0f : 0.25f;
  const float h = editor_handle_unit();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, o);
  // GL_LINES takes the vertices in pairs: the line from start to end, then two strokes 4 h long
  // that cross at the start and tell it apart from the end.
  glBegin(GL_LINES);
  glVertex3f(g->start_x, 0, g->start_z);
  glVertex3f(g->end_x, 0, g->end_z);
  glVertex3f(g->start_x - 2 * h, 0, g->start_z);
  glVertex3f(g->start_x + 2 * h, 0, g->start_z);
  glVertex3f(g->start_x, 0, g->start_z - 2 * h);
  glVertex3f(g->start_x, 0, g->start_z + 2 * h);
  glEnd();
  const float outline[4] = {0, 0, 0, o}, inner[4] = {1, 1, 1, o};
  handle(g->start_x, g->start_z, outline, inner);
  handle(g->end_x, g->end_z, outline, inner);
  if (selected) {
    // The circle passes through the end point by default. In edit mode it shows how far the
    // selected point lies from the start instead; without a selected point the full length stays.
    float r = std::hypot(g->end_x - g->start_x, g->end_z - g->start_z);
    const GradientPoint *p = static_cast<const GradientPoint *>(grow_at(&g->points, e.selected_point));
    if (e.mode == EDITOR_GRADIENT_EDIT && p)
      r = p->distance;
    glColor4f(1, 1, 1, 0.25f);
    circle(g->start_x, g->start_z, r);
  }
  glDisable(GL_BLEND);
}

// Heights run from 0 to 100 and are drawn towards -z. The upright lines count from d0, not from
// multiples of step: with d0 = 3 and step 10 they stand at 3, 13, 23. The step must be positive or
// the loops would not end.
void grid_lines(float d0, float d1, float step)
{
  glBegin(GL_LINES);
  for (float h = 0.0f; h <= 100.0f; h += step) {
    glVertex3f(d0, 0, -h);
    glVertex3f(d1, 0, -h);
  }
  for (float d = d0; d <= d1; d += step) {
    glVertex3f(d, 0, 0);
    glVertex3f(d, 0, -100.0f);
  }
  glEnd();
}

// Distance along +x, height upwards on the screen (-z), from the start point.
void draw_profile_graph(void)
{
  const EditorState &e = g_editor;
  const Gradient *g = editor_gradient_at(e.selected_gradient);
  if (!g || g->points.count == 0)
    return;
  const GradientPoint *p = static_cast<const GradientPoint *>(grow_at(&g->points, 0));
  const int n = g->points.count;
  // The first and last points are taken as the ends of the graph, which relies on the points being
  // ordered by distance.
  const float d0 = p[0].distance, d1 = p[n - 1].distance;
  // From here to the matching pop, coordinates are offsets from the gradient's start, so distances
  // and heights can be used directly as x and -z.
  glPushMatrix();
  glTranslatef(g->start_x, 0, g->start_z);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 0.25f);
  glBegin(GL_QUADS);
  glVertex3f(d0, 0, 0);
  glVertex3f(d1, 0, 0);
  glVertex3f(d1, 0, -100.0f);
  glVertex3f(d0, 0, -100.0f);
  glEnd();
  glColor4f(0, 0, 0, 0.25f);
  // Every fourth line of the 2.5 grid below falls on a line of this one, so the tens come out
  // darkest.
  grid_lines(d0, d1, 10.0f);
  glColor4f(0, 0, 0, 0.0625f);
  grid_lines(d0, d1, 2.5f);
  glDisable(GL_BLEND);
  const std::vector<float> loop = editor_gradient_profile_points();
  glColor4fv(BLACK);
  glBegin(GL_LINE_LOOP);
  for (size_t i = 0; i + 1 < loop.size(); i += 2)
    glVertex3f(loop[i], 0, -loop[i + 1]);
  glEnd();
  for (int i = 0; i < n; ++i) {
    const int sel = i == e.selected_point;
    handle(p[i].distance, -p[i].height, sel ? BLACK : GREY, sel ? WHITE : BLACK);
  }
  glPopMatrix();
}

// Colour a paints the circle and the inner ring, b the ring's outline. The circle spans the
// billboard's width: aspect 2 and height 10 give a radius of 10. An index without an entry draws
// nothing.
void draw_billboard_badge(int index, const float *a, const float *b)
{
  const Billboard *bb = static_cast<const Billboard *>(grow_at(&g_billboards, index));
  if (!bb)
    return;
  glColor4fv(a);
  circle(bb->x, bb->z, bb->aspect * bb->height * 0.5f);
  handle(bb->x, bb->z, b, a);
}

void draw_gates(void)
{
  const EditorState &e = g_editor;
  if (!g_gates)
    return;
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  for (int i = 0; i < g_gate_count; ++i) {
    const TimingGate &g = g_gates[i];
    const int sel = i == e.selected_gate;
    float post_x, post_z;
    // Besides the outline this returns the post, the middle of the arc, which gets the gate's
    // second handle.
    const std::vector<float> p = editor_gate_outline_points(g, &post_x, &post_z);
    glColor4fv(sel ? WHITE : BLACK);
    line_loop(p);
    handle(g.x, g.z, sel ? BLACK : GREY, sel ? WHITE : BLACK);
    handle(post_x, post_z, sel ? BLACK : GREY, sel ? WHITE : BLACK);
  }
  // A second pass, so that no outline or handle of a later gate covers a number already drawn.
  for (int i = 0; i < g_gate_count; ++i) {
    char number[16];
    snprintf(number, sizeof number, "%d", i);
    glPushMatrix();
    glTranslatef(g_gates[i].x, 0, g_gates[i].z);
    // Lays the text flat on the ground: its +y turns to -z, which is up the screen in this view.
    glRotatef(-90.0f, 1, 0, 0);
    // A fixed size in world units, so the numbers grow and shrink with the zoom, whereas the
    // handles follow editor_handle_unit.
    glScalef(25, 25, 25);
    text_draw_white(number);
    glPopMatrix();
  }
}

// Each sphere of every object's shape as a black circle at its centre's
// height. The object's copy may hold world centres from the last contact,
// so the centres come from the cached shape it was copied from.
void draw_collision_spheres(void)
{
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glColor4fv(BLACK);
  for (int i = 0; i < g_objects.count; ++i) {
    const TrackObject *o = static_cast<const TrackObject *>(grow_at(&g_objects, i));
    if (!o->shape)
      continue;
    const CollisionShape *local = o->shape->source ? o->shape->source : o->shape;
    float c[3], radius;
    // The shape's spheres are counted by asking: the loop ends at the first index shape_get_sphere
    // refuses.
    for (int k = 0; shape_get_sphere(local, k, c, &radius); ++k) {
      float w[3];
      editor_object_point(o, c, w);
      glPushMatrix();
      // circle draws at height 0, so the matrix lifts it to the sphere's centre. That height
      // matters here, since this runs while the depth test is still GL_LEQUAL.
      glTranslatef(0.0f, w[1], 0.0f);
      circle(w[0], w[2], radius);
      glPopMatrix();
    }
  }
}

}  // namespace

// Rotates local by the orientation, stored as three rows, and adds the object's position. The
// result is written while local is still being read, so the two arrays must not overlap.
void editor_object_point(const TrackObject *o, const float local[3], float world[3])
{
  const float *r = o->orientation;
  const float pos[3] = {o->x, o->y, o->z};
  for (int k = 0; k < 3; ++k)
    world[k] = r[3 * k] * local[0] + r[3 * k + 1] * local[1] + r[3 * k + 2] * local[2] + pos[k];
}

void editor_draw_statue_outlines(void)
{
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glColor4fv(BLACK);
  for (int i = 0; i < g_objects.count; ++i) {
    const TrackObject *o = static_cast<const TrackObject *>(grow_at(&g_objects, i));
    if (!o->model)
      continue;
    const float *r = o->orientation;   // rows; the columns are the object's axes
    // OpenGL reads a matrix column by column, so each group of four here is one column gathered
    // from the three rows. The transform is the same as in editor_object_point.
    const float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0,
                         r[2], r[5], r[8], 0, o->x, o->y, o->z, 1};
    glPushMatrix();
    glMultMatrixf(m);
    model_draw_wireframe(o->model);
    glPopMatrix();
  }
}

std::vector<EditorDecalBadge> editor_decal_badges(float world_x, float world_z)
{
  std::vector<EditorDecalBadge> out;
  const EditorState &e = g_editor;
  Terrain *t = e.terrain;
  if (!t || !t->decals.items)
    return out;
  constexpr float reach = 100.0f;
  // The grid is asked for a square around the point, and the distance test below trims it to a
  // circle: a decal 80 away along both axes is in the square, but 113 away, and is dropped.
  const GrowArray *near = terrain_decal_grid_query(t, world_x - reach, world_z - reach,
                                                   world_x + reach, world_z + reach);
  const int *group = static_cast<const int *>(e.decal_group.items);
  for (int k = 0; k < near->count; ++k) {
    const int i = static_cast<const int *>(near->items)[k];
    const Decal *d = static_cast<const Decal *>(grow_at(&t->decals, i));
    if (!d || (d->x - world_x) * (d->x - world_x) + (d->z - world_z) * (d->z - world_z) > reach * reach)
      continue;
    if (!editor_decal_passes_filter(i))   // "Hide different"
      continue;
    // Selection wins over membership: the group is searched only while the style is still OTHER,
    // so a selected decal that is also in the group shows as selected.
    int style = EDITOR_BADGE_OTHER;
    if (i == e.selected_decal)
      style = EDITOR_BADGE_SELECTED;
    for (int g = 0; style == EDITOR_BADGE_OTHER && g < e.decal_group.count; ++g)
      if (group[g] == i)
        style = EDITOR_BADGE_GROUP;
    out.push_back({i, style});
  }
  return out;
}

void editor_draw_decal_badges(void)
{
  const Terrain *t = g_editor.terrain;
  if (!t || !t->decals.items)
    return;
  float wx, wz;
  editor_screen_to_world(g_mouse_x, g_mouse_y, &wx, &wz);
  const float h = editor_handle_unit();
  // Both tables are indexed by the badge style, so their order has to follow the values of the
  // EDITOR_BADGE constants.
  const float *const outline[] = {GREY, BLACK, BLACK}, *const inner[] = {BLACK, GREY, WHITE};
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  for (const EditorDecalBadge &b : editor_decal_badges(wx, wz)) {
    const Decal *d = static_cast<const Decal *>(grow_at(&t->decals, b.decal));
    glPushMatrix();
    // The last transform applies first: the badge is scaled, turned, then moved. Its far ring at
    // local z -4 thus lands 4 handle units behind the centre, exactly where heading_handle in
    // editor_decal.cpp looks for the turn handle. Change the badge length and that factor
    // together.
    glTranslatef(d->x, 0, d->z);
    glRotatef(d->angle * 57.2957795f, 0, 1, 0);   // local +z along (sin angle, cos angle)
    glScalef(h, h, h);
    glColor4fv(outline[b.style]);
    editor_draw_badge(0.5f, 4, 0.375f);
    glColor4fv(inner[b.style]);
    editor_draw_badge(0.5f, 4, 0.25f);
    glPopMatrix();
  }
}

// Returns distance, height pairs that go up from the baseline at the first point, along the
// profile and back down at the last, so a line loop closes it along the baseline. One lone point
// yields three pairs, a single upright stroke.
std::vector<float> editor_gradient_profile_points(void)
{
  std::vector<float> out;
  const Gradient *g = editor_gradient_at(g_editor.selected_gradient);
  if (!g || g->points.count == 0)
    return out;
  const int n = g->points.count;
  const GradientPoint *p = static_cast<const GradientPoint *>(grow_at(&g->points, 0));
  out.insert(out.end(), {p[0].distance, 0.0f});
  for (int i = 0; i + 1 < n; ++i) {
    const unsigned char *type = static_cast<const unsigned char *>(grow_at(&g->segment_types, i));
    // Segment i joins points i and i + 1 and adds its start but not its end, which the next
    // segment or the closing insert supplies. A curve with run 1 is sampled at fractions 0, 0.25,
    // 0.5 and 0.75.
    const float run = p[i + 1].distance - p[i].distance;
    // Segments without a type count as straight. The negated test also sends a zero or NaN run
    // this way, so the division by run below is never reached with one.
    if (!type || *type != GRADIENT_CURVE || !(run > 0.0f)) {
      out.insert(out.end(), {p[i].distance, p[i].height});
      continue;
    }
    // Counted steps: a float accumulator would drift off the segment's end.
    for (int k = 0; k * 0.25f < run; ++k)
      out.insert(out.end(), {p[i].distance + k * 0.25f, editor_gradient_curve(i, k * 0.25f / run)});
  }
  out.insert(out.end(), {p[n - 1].distance, p[n - 1].height, p[n - 1].distance, 0.0f});
  return out;
}

std::vector<float> editor_gate_outline_points(const TimingGate &gate, float *post_x, float *post_z)
{
  float dx = gate.dir_x, dz = gate.dir_z;
  const float n = std::hypot(dx, dz);
  if (n > 0.0f) {
    dx /= n;
    dz /= n;
  } else {   // no direction yet: point along +z rather than at NaN
    dx = 0.0f;
    dz = 1.0f;
  }
  *post_x = gate.x + dx * gate.radius;
  *post_z = gate.z + dz * gate.radius;
  std::vector<float> out;
  // A quarter turn to either side of the direction makes a half circle. For a gate facing +z, phi
  // is 0 and the arc goes from x - radius through z + radius to x + radius.
  const float phi = std::atan2(dx, dz), half = 0.25f * TWO_PI;
  arc(out, gate.x, gate.z, gate.radius, phi - half, phi + half);
  out.insert(out.end(), {gate.x, gate.z});   // closed through the centre
  return out;
}

// Draws around the local origin, pointing along -z; callers set position, angle and scale in the
// matrix. With radius 0.5 and length 4 the shaft runs from -0.5 to -3.5, between the centre lines
// of the two rings. The length must not be zero, as the chevron divides by its stroke length.
void editor_draw_badge(float radius, float length, float width)
{
  editor_draw_ring(0, 0, radius, width);
  editor_draw_ring(0, -length, radius, width);
  const float w = 0.5f * width;
  const float z0 = -radius, z1 = radius - length;
  glBegin(GL_QUADS);
  glVertex3f(-w, 0, z0);
  glVertex3f(w, 0, z0);
  glVertex3f(w, 0, z1);
  glVertex3f(-w, 0, z1);
  glEnd();
  // Chevron strokes from the tip back to (+-length/4, radius - 0.75 length).
  const float tip_z = radius - length, back_z = radius - 0.75f * length;
  for (int side = -1; side <= 1; side += 2) {
    const float bx = side * 0.25f * length;
    const float dx = bx, dz = back_z - tip_z, n = std::hypot(dx, dz);
    // The stroke's direction turned by a right angle and scaled to half the width; adding and
    // subtracting it gives the four corners of the stroke.
    const float nx = -dz / n * w, nz = dx / n * w;
    glBegin(GL_QUADS);
    glVertex3f(nx, 0, tip_z + nz);
    glVertex3f(bx + nx, 0, back_z + nz);
    glVertex3f(bx - nx, 0, back_z - nz);
    glVertex3f(-nx, 0, tip_z - nz);
    glEnd();
  }
}

// One hundredth of the world height the window shows, but at least 1. With extent 1600, zoom 0
// gives 16, and zoom 5 gives 0.5, raised to 1. Above that floor handles keep their size on screen.
// The decal turn handle is placed with this unit too, so changing it moves what can be picked.
float editor_handle_unit(void)
{
  const Terrain *t = g_editor.terrain;
  if (!t)
    return 1.0f;
  return std::fmax(1.0f, 0.01f * t->extent / (float)std::exp2(editor_zoom.value));
}

const char *editor_switch_point_text(int gate, const int *lap_gates, int count)
{
  int plain = 0, cleared = 0;
  for (int i = 0; lap_gates && i < count; ++i) {
    // Each comparison adds 0 or 1. For gate 3, an entry 3 counts as plain and 100003 as cleared,
    // which stays unambiguous only while gate indices are below 100000. A null list counts as
    // empty.
    plain += lap_gates[i] == gate;
    cleared += lap_gates[i] == gate + SWITCH_CLEARED;
  }
  if (plain && cleared)
    return "Switch Point: Mixed";
  if (plain)
    return "Switch Point: Yes";
  if (cleared)
    return "Switch Point: No";
  return "Gate not referenced";
}

void editor_snap_cell(float cell_size, double strength, float x, float z, float *x0, float *z0,
                      float *size)
{
  float k = cell_size > 0.0f ? cell_size : 1.0f;   // a zero cell would never grow
  // The cell doubles until it reaches 2^strength, so it stays a power-of-two multiple of the
  // terrain cell. Cell size 3 and strength 3 want 8 and go 3, 6, 12. Rounding with floor keeps
  // negative positions in their own cell: x = -5 gives -12, not 0.
  const float want = (float)std::exp2(strength);
  while (k < want)
    k *= 2.0f;
  *x0 = std::floor(x / k) * k;
  *z0 = std::floor(z / k) * k;
  *size = k;
}

std::vector<float> editor_brush_outline_points(float wx, float wz, float px, float pz,
                                               float radius)
{
  std::vector<float> out;
  // A negative px means there is no previous point to sweep from, so the outline is a plain
  // circle.
  if (px < 0.0f) {
    for (int k = 0; k < SEGMENTS; ++k) {
      const float a = k * TWO_PI / SEGMENTS;
      out.push_back(wx + radius * std::sin(a));
      out.push_back(wz + radius * std::cos(a));
    }
    return out;
  }
  const float half = 0.25f * TWO_PI;
  // Theta points from the brush to the previous point. The first arc covers the side facing away
  // from it and ends at theta + 270 degrees, the same direction in which the second begins at
  // theta - 90, so the loop's joining lines run straight along both sides. If the points coincide,
  // the two halves make one full circle.
  const float theta = std::atan2(px - wx, pz - wz);
  arc(out, wx, wz, radius, theta + half, theta + 3.0f * half);
  arc(out, px, pz, radius, theta - half, theta + half);
  return out;
}

std::vector<float> editor_ring_points(float x, float z, float radius, float width)
{
  std::vector<float> out;
  const float inner = radius - 0.5f * width, outer = radius + 0.5f * width;
  // Inner and outer points alternate as a quad strip needs. The count includes SEGMENTS itself,
  // since a strip does not close by itself: 65 pairs, the last on top of the first.
  for (int k = 0; k <= SEGMENTS; ++k) {
    const float a = k * TWO_PI / SEGMENTS;
    const float s = std::sin(a), c = std::cos(a);
    out.insert(out.end(), {x + inner * s, z + inner * c, x + outer * s, z + outer * c});
  }
  return out;
}

void editor_draw_ring(float x, float z, float radius, float width)
{
  const std::vector<float> p = editor_ring_points(x, z, radius, width);
  glBegin(GL_QUAD_STRIP);
  for (size_t i = 0; i + 1 < p.size(); i += 2)
    glVertex3f(p[i], 0.0f, p[i + 1]);
  glEnd();
}

void editor_draw_brush_outline(float world_x, float world_z)
{
  const EditorState &e = g_editor;
  const float pixel = editor_pixel_size();
  // The radius setting is in pixels; multiplied by the world size of a pixel it keeps the brush
  // the same size on screen at any zoom.
  const float radius = (float)editor_radius.value * pixel;
  glDisable(GL_TEXTURE_2D);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  if (editor_focus.value > 0.0)
    line_loop(editor_brush_outline_points(world_x, world_z, e.last_apply_x, e.last_apply_z,
                                          radius * (float)editor_focus.value));
  line_loop(editor_brush_outline_points(world_x, world_z, e.last_apply_x, e.last_apply_z, radius));
}

// Draws in layers that depend on their order: ground, then objects tested against depth, then the
// overlay of the current mode, then the panel. Without a terrain or window height nothing is
// drawn, not even the panel.
void editor_draw(void)
{
  EditorState &e = g_editor;
  Terrain *t = e.terrain;
  if (!t || g_window_height <= 0)
    return;
  float wx, wz;
  editor_screen_to_world(g_mouse_x, g_mouse_y, &wx, &wz);
  // The eye steers the level of detail and the page updates: keep them around the mouse.
  t->eye[0] = wx;
  t->eye[1] = 0.0f;
  t->eye[2] = wz;
  t->view_dir[0] = t->view_dir[1] = t->view_dir[2] = 0.0f;
  for (int i = 0; i < 8; ++i)
    terrain_update_pages(t);

  glViewport(0, 0, g_window_width, g_window_height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-g_view_half_width, g_view_half_width, -g_view_half_height, g_view_half_height,
          -1000.0, 1000.0);
  glEnable(GL_DEPTH_TEST);
  // Everything passes, but with the test enabled depth can still be written, which disabling the
  // test would prevent. The objects drawn later with GL_LEQUAL compare against it.
  glDepthFunc(GL_ALWAYS);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  // Window height spans extent / 2^Zoom world units, as editor_screen_to_world.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Looks straight down: +y comes towards the viewer and +z points down the screen, which is why
  // the overlays draw upwards along -z.
  glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
  glTranslatef(0.0f, -1.0f, 0.0f);
  // With extent 1000, zoom 1 and a half height of 1 the scale is 0.004, so 500 world units fill
  // the view height of 2.
  const float scale = 2.0f * (float)std::exp2(editor_zoom.value) / t->extent * g_view_half_height;
  glScalef(scale, scale, scale);
  glTranslatef(-e.view_x, 0.0f, -e.view_z);
  if (g_shaders_on) {
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_envmat(identity);
  }
  // Only Decals mode needs the fine ground pages; elsewhere the far pages are
  // enough from above and keep page rendering out of the editor's frames.
  const int near_level = g_near_page_min_level;
  if (g_editor.mode != EDITOR_DECALS)
    g_near_page_min_level = 6;
  terrain_draw(t);
  // The level is a global, so the raised value must not outlast this one call.
  g_near_page_min_level = near_level;

  scene_lights();
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_ALPHA_TEST);
  // Fragments with alpha below 0.75 are dropped entirely and so leave no depth behind that could
  // hide what is drawn after them.
  glAlphaFunc(GL_GEQUAL, 0.75f);
  editor_draw_statue_outlines();
  const float eye[3] = {0.0f, 1000.0f, 0.0f};
  object_draw_all(eye);
  if (e.mode == EDITOR_STATUES && editor_show_collidable.selected == 1)
    draw_collision_spheres();
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);

  glDepthFunc(GL_ALWAYS);   // overlays are always on top
  glDisable(GL_TEXTURE_2D);
  switch (e.mode) {
  case EDITOR_RAISE:
  case EDITOR_LOWER:
  case EDITOR_SMOOTH:
  case EDITOR_SMUDGE:
  case EDITOR_TILEMAP_EDIT:
    editor_draw_brush_outline(wx, wz);
    break;
  case EDITOR_SNAP: {
    float x0, z0, k;
    editor_snap_cell(t->cell_size, editor_strength.value, wx, wz, &x0, &z0, &k);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    line_loop({x0, z0, x0 + k, z0, x0 + k, z0 + k, x0, z0 + k});
    break;
  }
  case EDITOR_GRADIENT_LINEAR_PAINT:
  case EDITOR_GRADIENT_LINEAR_ADD:
  case EDITOR_GRADIENT_RADIAL_PAINT:
  case EDITOR_GRADIENT_RADIAL_ADD:
  case EDITOR_GRADIENT_PLACEMENT:
  case EDITOR_GRADIENT_EDIT:
    for (int i = 0; i < e.gradients.count; ++i)
      draw_gradient(i);
    // Relies on the order of the mode constants: the four paint and add modes have to come before
    // placement and edit.
    if (e.mode < EDITOR_GRADIENT_PLACEMENT)
      editor_draw_brush_outline(wx, wz);
    if (e.mode == EDITOR_GRADIENT_EDIT)
      draw_profile_graph();
    break;
  case EDITOR_TIMING_GATE:
    draw_gates();
    break;
  case EDITOR_BILLBOARDS:
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    for (int i = g_first_file_billboard; i < g_billboards.count; ++i)
      draw_billboard_badge(i, BLACK, GREY);
    // Drawn after the loop so its white badge lies on top of the black one it may already have
    // received there.
    draw_billboard_badge(e.source_billboard, WHITE, BLACK);
    break;
  case EDITOR_STATUES:
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    for (int i = 0; i < g_objects.count; ++i) {
      const TrackObject *o = static_cast<const TrackObject *>(grow_at(&g_objects, i));
      const int sel = i == e.selected_object;
      const float h = editor_handle_unit();
      glPushMatrix();
      glTranslatef(o->x, 0, o->z);
      glRotatef(o->angle * 57.2957795f, 0, 1, 0);   // local +z along (sin angle, cos angle)
      glScalef(h, h, h);
      glColor4fv(sel ? BLACK : GREY);
      editor_draw_badge(0.5f, 4, 0.375f);
      glColor4fv(sel ? WHITE : BLACK);
      editor_draw_badge(0.5f, 4, 0.25f);
      glPopMatrix();
    }
    break;
  case EDITOR_DECALS:
    editor_draw_decal_badges();
    break;
  default:
    break;
  }
  editor_panel_draw();
}
