// Model files and the model cache: the ".rk" reader (and the header-less
// text), tangents, the level-serial purge, "_lod" chains and POV-Ray export.
#include "core/model.h"
#include "core/shader.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/scan.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "globals/globals.h"

// Reads text models into linked parts and keeps them in a table searched by name. A miss in
// model_load goes to model_read_file, where each part is gathered in a PartData, packed into one
// block by new_part and completed by finish_part. Two lists run through the result: next joins the
// parts of one model, next_lod joins the first parts of its detail levels. The table holds and
// owns only the first part of each full model, so freeing walks both lists. Loads stamp the model
// with g_model_serial, and model_purge later compares that stamp.
GrowArray g_models = {};
int g_model_serial = 0;

namespace {

constexpr float k_degenerate_area2 = 8.271806e-25f;  // 2^-80: squared cross length
constexpr float k_tiny = 1.0f / 1048576.0f;          // 2^-20
constexpr float k_density_min_edge = 0.0625f;

// The format must hold exactly one %s. Callers limit it to 900 characters so that the text around
// it also fits the buffer.
void model_printf(const char *format, const char *text)
{
  char line[1024];
  snprintf(line, sizeof line, format, text);
  console_print(line);
}

// The table stores pointers, so grow_at yields the address of a slot and not the model. The index
// must be within the table, as the NULL for any other would be dereferenced.
ModelPart *table_at(int index) { return *static_cast<ModelPart **>(grow_at(&g_models, index)); }

// ---- Vector helpers ---------------------------------------------------------------

void sub3(float out[3], const float a[3], const float b[3])
{
  for (int i = 0; i < 3; i++)
    out[i] = a[i] - b[i];
}

void cross3(float out[3], const float a[3], const float b[3])
{
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Checks the three vertex indices but not t itself, which the caller must keep below the triangle
// count.
bool triangle_in_range(const ModelPart *part, int t)
{
  const int *tri = part->triangles[t];
  for (int k = 0; k < 3; k++)
    if (tri[k] < 0 || tri[k] >= part->vertex_count)
      return false;
  return true;
}

// ---- Part block ---------------------------------------------------------------------

// What one part reads before its block is made; grows with the data actually
// present, so a huge count in a short file costs nothing.
struct PartData {
  // Element 0 is the shininess and 2 to 4 the first three specular values. Element 1 becomes the
  // fourth specular value only when the shininess is negative; otherwise that value is 1.
  float material[5];
  int bone_count;
  std::vector<float> vertices;   // 8 per vertex: position, normal, u, v (flipped)
  std::vector<float> weights;    // 4 per vertex
  std::vector<int> bones;        // 4 per vertex
  std::vector<int> triangles;    // 3 per triangle
};

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
size_t align8(size_t n) { return (n + 7) & ~(size_t)7; }

// Puts the part, its arrays and its name into a single allocation, so one mem_free releases them
// all and none of the arrays may be freed or resized alone. For a skinned part the weights and
// bones must already hold four entries per vertex.
ModelPart *new_part(const PartData &d, const char *name)
{
  const size_t v = d.vertices.size() / 8, t = d.triangles.size() / 3;
  const bool skinned = d.bone_count > 0;
  // A skinned part has two copies of its positions, normals and tangents: entry v + i starts out
  // equal to entry i.
  const size_t pose = skinned ? 2 * v : v;
  const size_t name_length = strlen(name);
  // The order here must match the order in which arrays[] is handed out below. With 3 vertices, 1
  // triangle and no bones the sizes 36, 36, 36, 24, 0, 0 and 12 round up to 160 bytes between the
  // struct and the name.
  const size_t sizes[] = {
      pose * sizeof(float[3]), pose * sizeof(float[3]), pose * sizeof(float[3]),
      v * sizeof(float[2]),    skinned ? v * sizeof(float[4]) : 0,
      skinned ? v * sizeof(int[4]) : 0, t * sizeof(int[3]),
  };
  size_t total = align8(sizeof(ModelPart));
  for (size_t s : sizes)
    total += align8(s);
  total += name_length + 1;
  char *block = static_cast<char *>(mem_alloc(total));
  if (!block)
    return nullptr;
  // Later code relies on these zeros: next and next_lod end their lists, and a display_list of 0
  // means there is none to delete.
  memset(block, 0, total);
  ModelPart *p = reinterpret_cast<ModelPart *>(block);
  char *at = block + align8(sizeof(ModelPart));
  void *arrays[7];
  for (int i = 0; i < 7; i++) {
    arrays[i] = sizes[i] ? at : nullptr;
    at += align8(sizes[i]);
  }
  p->positions = static_cast<float(*)[3]>(arrays[0]);
  p->normals = static_cast<float(*)[3]>(arrays[1]);
  p->tangents = static_cast<float(*)[3]>(arrays[2]);
  p->uvs = static_cast<float(*)[2]>(arrays[3]);
  p->bone_weights = static_cast<float(*)[4]>(arrays[4]);
  p->bone_indices = static_cast<int(*)[4]>(arrays[5]);
  p->triangles = static_cast<int(*)[3]>(arrays[6]);
  // After the loop this is the first byte behind the last array, where the total left room for the
  // name and its NUL.
  p->name = at;
  memcpy(p->name, name, name_length + 1);

  const float *m = d.material;
  p->vertex_count = (int)v;
  p->triangle_count = (int)t;
  p->bone_count = d.bone_count;
  p->shininess = m[0];
  p->second_pass = m[0] == MODEL_ENVMAP;
  p->specular[0] = m[2];
  p->specular[1] = m[3];
  p->specular[2] = m[4];
  p->specular[3] = m[0] >= 0 ? 1.0f : m[1];
  for (size_t i = 0; i < v; i++) {
    const float *src = &d.vertices[i * 8];
    memcpy(p->positions[i], src, sizeof(float[3]));
    memcpy(p->normals[i], src + 3, sizeof(float[3]));
    memcpy(p->uvs[i], src + 6, sizeof(float[2]));
    if (skinned) {
      memcpy(p->positions[v + i], src, sizeof(float[3]));
      memcpy(p->normals[v + i], src + 3, sizeof(float[3]));
      memcpy(p->bone_weights[i], &d.weights[i * 4], sizeof(float[4]));
      memcpy(p->bone_indices[i], &d.bones[i * 4], sizeof(int[4]));
    }
  }
  if (t)
    memcpy(p->triangles, d.triangles.data(), t * sizeof(int[3]));
  return p;
}

// Four strongest influences of one vertex: each positive weight takes the
// slot holding the smallest weight. Returns 1 when it displaced a non-zero one.
int add_influence(float w[4], int b[4], float weight, int bone)
{
  // Equal weights keep the lowest slot, so empty slots fill in order: with 0.5 in slot 0 and zeros
  // after it, 0.3 goes to slot 1 and nothing counts as displaced.
  int slot = 0;
  for (int k = 1; k < 4; k++)
    if (w[k] < w[slot])
      slot = k;
  const int displaced = w[slot] != 0.0f;
  w[slot] = weight;
  b[slot] = bone;
  return displaced;
}

// Room to reserve for `count` records of at least `min_bytes` text bytes
// each: no more than the stream has left could hold.
size_t reserve_for(const Stream *s, int count, int min_bytes)
{
  // This is only a first reservation, and the vectors still grow past it. A count of 5000 with 160
  // bytes left and 16 bytes per record reserves 160 / 16 + 1 = 11 records.
  size_t n = count < 65536 ? (size_t)count : 65536;
  const int64_t left = stream_bytes_left(s);
  if (left >= 0 && (uint64_t)left / (uint64_t)min_bytes + 1 < n)
    n = (size_t)(left / min_bytes) + 1;
  return n;
}

int read_vertices(Stream *s, PartData &d, int count, const char *name)
{
  d.vertices.reserve(reserve_for(s, count, 16) * 8);   // eight numbers, a digit and a space each
  bool warned = false;
  for (int i = 0; i < count; i++) {
    float v[8];
    if (stream_scanf(s, "%f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                     &v[6], &v[7]) != 8)
      return 0;
    v[7] = 1.0f - v[7];
    d.vertices.insert(d.vertices.end(), v, v + 8);
    if (d.bone_count <= 0)
      continue;
    float w[4] = {0, 0, 0, 0};
    int b[4] = {0, 0, 0, 0};
    for (int bone = 0; bone < d.bone_count; bone++) {
      float weight;
      if (stream_scanf(s, "%f", &weight) != 1)
        return 0;
      // add_influence must stand before the test of warned, because it also stores the weight; the
      // other way round, the first warning would stop later weights from being kept. Weights that
      // are not positive are still read, which keeps the stream in step with the next vertex.
      if (weight > 0 && add_influence(w, b, weight, bone) && !warned) {
        model_printf("Warning: vertex with more than 4 bone influences in '%.900s'", name);
        warned = true;
      }
    }
    // Scales the kept weights to a sum of 1, so 0.5 and 0.3 become 0.625 and 0.375. A vertex
    // without a positive weight gets four quarters on bone 0, which amounts to full weight there
    // and avoids dividing by zero.
    const float sum = w[0] + w[1] + w[2] + w[3];
    for (int k = 0; k < 4; k++)
      w[k] = sum > 0 && std::isfinite(sum) ? w[k] / sum : 0.25f;
    d.weights.insert(d.weights.end(), w, w + 4);
    d.bones.insert(d.bones.end(), b, b + 4);
  }
  return 1;
}

// Indices are stored as read; finish_part deals with those outside the part once the block exists.
int read_triangles(Stream *s, PartData &d, int count)
{
  d.triangles.reserve(reserve_for(s, count, 6) * 3);
  for (int i = 0; i < count; i++) {
    int t[3];
    if (stream_scanf(s, "%d %d %d", &t[0], &t[1], &t[2]) != 3)
      return 0;
    d.triangles.insert(d.triangles.end(), t, t + 3);
  }
  return 1;
}

// Refusing negative counts matters to reserve_for, where the cast to size_t would turn one into a
// huge number.
bool count_ok(int n) { return n >= 0 && n <= MODEL_MAX_COUNT; }

// Drops triangles with an index outside the part or no area, keeping order.
int remove_invalid_triangles(ModelPart *p)
{
  // Compacts in place; kept never passes t, so no unread triangle is overwritten. The count
  // changes only after the loop because model_triangle_degenerate checks t against it.
  int kept = 0;
  for (int t = 0; t < p->triangle_count; t++) {
    if (!triangle_in_range(p, t) || model_triangle_degenerate(p, t))
      continue;
    if (kept != t)
      memcpy(p->triangles[kept], p->triangles[t], sizeof(int[3]));
    kept++;
  }
  const int removed = p->triangle_count - kept;
  p->triangle_count = kept;
  return removed;
}

void compile_display_list(ModelPart *p)
{
  const GLuint list = glGenLists(1);
  if (!list)
    return;  // no context
  glNewList(list, GL_COMPILE);
  model_draw_arrays(p);
  glEndList();
  p->display_list = list;
}

// Triangles have to be removed before the list is compiled, or the list would be built from
// invalid indices. Tangents come first, so triangles without area still contribute to them.
void finish_part(ModelPart *p, int *deleted, bool want_list)
{
  model_compute_tangents(p);
  const int removed = remove_invalid_triangles(p);
  if (deleted)
    *deleted += removed;
  if (want_list)
    compile_display_list(p);
}

// The header-less format: one part, white specular, shininess 32.
ModelPart *read_plain(Stream *s, const char *name, int *deleted)
{
  int v, t;
  if (stream_scanf(s, "%d %d", &v, &t) != 2 || !count_ok(v) || !count_ok(t))
    return nullptr;
  PartData d = {{32, 1, 1, 1, 1}, 0, {}, {}, {}, {}};
  if (!read_vertices(s, d, v, name) || !read_triangles(s, d, t))
    return nullptr;
  ModelPart *p = new_part(d, name);
  if (p)
    finish_part(p, deleted, true);
  return p;
}

// Finds the largest change of u and of v per unit of edge length over all parts and stores it in
// the first one: an edge of length 2 with u going from 0 to 0.5 gives 0.25. It indexes vertices
// unchecked, so it needs parts whose invalid triangles are already gone.
void compute_uv_density(ModelPart *model)
{
  float du = 0, dv = 0;
  for (const ModelPart *p = model; p; p = p->next) {
    for (int t = 0; t < p->triangle_count; t++) {
      const int *tri = p->triangles[t];
      for (int e = 0; e < 3; e++) {
        const int a = tri[e], b = tri[(e + 1) % 3];
        float d[3];
        sub3(d, p->positions[b], p->positions[a]);
        const float length = std::sqrt(dot3(d, d));
        // Written as a negated comparison so that a NaN length is skipped along with the short
        // edges.
        if (!(length >= k_density_min_edge))
          continue;
        const float u = std::fabs(p->uvs[b][0] - p->uvs[a][0]) / length;
        const float v = std::fabs(p->uvs[b][1] - p->uvs[a][1]) / length;
        if (u > du)
          du = u;
        if (v > dv)
          dv = v;
      }
    }
  }
  model->uv_density[0] = du;
  model->uv_density[1] = dv;
}

// Inserts a level by distance; a new level goes before equal distances.
void chain_insert(ModelPart *model, ModelPart *level)
{
  // The walk starts behind the model itself, so level 0 stays the head. Adding distance 4 to
  // levels at 2 and 8 puts it between them.
  ModelPart **at = &model->next_lod;
  while (*at && (*at)->lod_distance < level->lod_distance)
    at = &(*at)->next_lod;
  level->next_lod = *at;
  *at = level;
}

// Looks through the file list for the model's name without its extension, followed by "_lod" and a
// number. Only names starting with '@' have such a chain.
void load_lod_chain(ModelPart *model, const char *name)
{
  if (name[0] != '@')
    return;
  const char *base = name + 1;
  const char *dot = strrchr(base, '.');
  if (!dot)
    return;
  const size_t base_length = (size_t)(dot - base);
  const char *const *names = vfs_list_names();
  for (int i = 0; names && names[i]; i++) {
    const char *entry = names[i];
    // A match over base_length characters shows that the entry is at least that long, so reading
    // on behind it stays inside the string. Case is ignored in the base name but not in "_lod".
    if (strncasecmp(entry, base, base_length) != 0 ||
        strncmp(entry + base_length, "_lod", 4) != 0)
      continue;
    const char *number = entry + base_length + 4;
    char *end = nullptr;
    const double x = strtod(number, &end);
    if (end == number)
      continue;
    // The number is an exponent: "_lod3" switches at distance 8.
    const double distance = std::pow(2.0, x);
    if (!std::isfinite(distance))
      continue;  // "_lodinf" and the like: no usable switch distance
    std::vector<char> file(strlen(entry) + 2);
    snprintf(file.data(), file.size(), "@%s", entry);
    const size_t length = strlen(file.data());
    if (length > 3 && strcmp(file.data() + length - 3, ".gz") == 0)
      file[length - 3] = 0;
    // Reads the file directly, not through model_load, so a level gets no table entry and no
    // search for a chain of its own. A level that can't be read is left out.
    ModelPart *level = model_read_file(file.data());
    if (!level)
      continue;
    level->lod_distance = (float)distance;
    chain_insert(model, level);
  }
}

void delete_display_list(ModelPart *p)
{
  if (p->display_list)
    glDeleteLists(p->display_list, 1);
  p->display_list = 0;
}

void pov_vectors(Stream *out, const char *title, const float (*v)[3], int count)
{
  stream_printf(out, "\t%s {\n\t\t%d\n", title, count);
  for (int i = 0; i < count; i++)
    stream_printf(out, "\t\t<%f,%f,%f>%s\n", v[i][0], v[i][1], v[i][2],
                  i + 1 < count ? "," : "");
  stream_printf(out, "\t}\n");
}

void pov_mesh(const ModelPart *p, Stream *out)
{
  // Only the first vertex_count entries are written, which leaves out the second copy in a skinned
  // part.
  const int v = p->vertex_count, t = p->triangle_count;
  stream_printf(out, "mesh2 {\n");
  pov_vectors(out, "vertex_vectors", p->positions, v);
  pov_vectors(out, "normal_vectors", p->normals, v);
  stream_printf(out, "\tuv_vectors {\n\t\t%d\n", v);
  for (int i = 0; i < v; i++)
    stream_printf(out, "\t\t<%f,%f>%s\n", p->uvs[i][0], p->uvs[i][1], i + 1 < v ? "," : "");
  stream_printf(out, "\t}\n\tface_indices {\n\t\t%d\n", t);
  for (int i = 0; i < t; i++)
    stream_printf(out, "\t\t<%d,%d,%d>%s\n", p->triangles[i][0], p->triangles[i][1],
                  p->triangles[i][2], i + 1 < t ? "," : "");
  stream_printf(out, "\t}\n}\n");
}

}  // namespace

// ---- Reading ----------------------------------------------------------------------------

ModelPart *model_read_part(Stream *s, const char *name, int bone_count, int *deleted)
{
  PartData d;
  int v, t;
  if (stream_scanf(s, "%f %f %f %f %f %d %d", &d.material[0], &d.material[1], &d.material[2],
                   &d.material[3], &d.material[4], &v, &t) != 7)
    return nullptr;
  if (!count_ok(v) || !count_ok(t) || bone_count < 0)
    return nullptr;
  // Has to be set before the vertices are read, since it decides whether each is followed by one
  // weight per bone.
  d.bone_count = bone_count;
  if (!read_vertices(s, d, v, name) || !read_triangles(s, d, t))
    return nullptr;
  ModelPart *p = new_part(d, name);
  // With shaders on, a part within SHADER_MAX_BONES gets a display list. Otherwise only a part
  // without bones and with a shininess of at least 0 does.
  if (p)
    finish_part(p, deleted,
                (g_shaders_on && bone_count <= SHADER_MAX_BONES) ||
                    (bone_count == 0 && d.material[0] >= 0));
  return p;
}

ModelPart *model_read_file(const char *name)
{
  if (!name)
    return nullptr;
  Stream *s = vfs_open(name, "rb");
  if (!s)
    return nullptr;
  int deleted = 0;
  ModelPart *model = nullptr;
  int version = 0;
  const int header = stream_scanf(s, "RK%d", &version);
  // A negative result selects the header-less format, while 0 or an unsupported version yields no
  // model.
  if (header < 0) {
    model = read_plain(s, name, &deleted);
  } else if (header == 1 && (version == 1 || version == 2)) {
    int bones = 0;
    char skeleton[1024];
    // Version 1 has no skeleton entry and keeps 0 bones. In version 2 the skeleton name is read
    // only to move past it.
    if (version == 1 || stream_scanf(s, "%d %1023s", &bones, skeleton) == 2) {
      ModelPart **tail = &model;
      if (bones >= 0) {
        // Reading stops at the first part that fails, whether from the end of the file, bad data
        // or lack of memory, and the parts before it are kept in file order.
        while (ModelPart *part = model_read_part(s, name, bones, &deleted)) {
          *tail = part;
          tail = &part->next;
        }
      }
    }
  }
  vfs_close(s);
  if (!model)
    return nullptr;
  // Gathers the flag in the first part, so testing that one answers for the whole model.
  for (const ModelPart *p = model->next; p; p = p->next)
    model->second_pass |= p->second_pass;
  compute_uv_density(model);
  if (deleted > 0) {
    char line[160];
    snprintf(line, sizeof line, "%d degenerate triangles deleted in %.100s", deleted, name);
    console_print(line);
  }
  return model;
}

// Adds a tangent from each valid triangle to its three corners, then normalises the sums.
void model_compute_tangents(ModelPart *p)
{
  const int v = p->vertex_count;
  for (int i = 0; i < v; i++)
    p->tangents[i][0] = p->tangents[i][1] = p->tangents[i][2] = 0;
  for (int t = 0; t < p->triangle_count; t++) {
    // Indices are checked here: invalid triangles are only removed afterwards.
    if (!triangle_in_range(p, t))
      continue;
    const int *tri = p->triangles[t];
    float e1[3], e2[3], tangent[3];
    sub3(e1, p->positions[tri[1]], p->positions[tri[0]]);
    sub3(e2, p->positions[tri[2]], p->positions[tri[0]]);
    const float du1 = p->uvs[tri[1]][0] - p->uvs[tri[0]][0];
    const float dv1 = p->uvs[tri[1]][1] - p->uvs[tri[0]][1];
    const float du2 = p->uvs[tri[2]][0] - p->uvs[tri[0]][0];
    const float dv2 = p->uvs[tri[2]][1] - p->uvs[tri[0]][1];
    const float det = du1 * dv2 - du2 * dv1;
    if (std::fabs(det) >= k_tiny) {
      const float r = 1.0f / det;
      float bitangent[3], tb[3], n[3];
      for (int k = 0; k < 3; k++) {
        tangent[k] = r * (dv2 * e1[k] - dv1 * e2[k]);
        bitangent[k] = r * (du1 * e2[k] - du2 * e1[k]);
      }
      // Gives the tangent a sign that agrees with the triangle's winding. Edges (1,0,0) and
      // (0,1,0) with matching u and v keep (1,0,0); if u is mirrored, the computed (-1,0,0) is
      // turned back to (1,0,0).
      cross3(tb, tangent, bitangent);
      cross3(n, e2, e1);
      if (!(dot3(tb, n) < 0))
        for (float &c : tangent)
          c = -c;
    } else {
      // No usable texture mapping: a tiny tangent along the longer edge.
      const float l1 = std::sqrt(dot3(e1, e1)), l2 = std::sqrt(dot3(e2, e2));
      // The tiny length barely affects a corner that also gets a mapped tangent, yet normalises to
      // full length when it stands alone. The tests also ensure that neither division is by zero.
      if (l1 > l2) {
        for (int k = 0; k < 3; k++)
          tangent[k] = k_tiny * e1[k] / l1;
      } else if (l2 > 0) {
        for (int k = 0; k < 3; k++)
          tangent[k] = k_tiny * e2[k] / l2;
      } else {
        tangent[0] = k_tiny;
        tangent[1] = tangent[2] = 0;
      }
    }
    for (int c = 0; c < 3; c++)
      for (int k = 0; k < 3; k++)
        p->tangents[tri[c]][k] += tangent[k];
  }
  for (int i = 0; i < v; i++) {
    float *tg = p->tangents[i];
    const float length = std::sqrt(dot3(tg, tg));
    // A sum of zero, as for a vertex no triangle uses, falls back to the x axis.
    if (length > 0) {
      for (int k = 0; k < 3; k++)
        tg[k] /= length;
    } else {
      tg[0] = 1;
      tg[1] = tg[2] = 0;
    }
  }
  if (p->bone_count > 0 && v > 0)
    memcpy(p->tangents[v], p->tangents[0], (size_t)v * sizeof(float[3]));
}

// The cross product is twice the area long, so the squared limit of 2^-80 means an area of 2^-41.
// An index out of range also counts as degenerate.
bool model_triangle_degenerate(const ModelPart *p, int t)
{
  if (t < 0 || t >= p->triangle_count || !triangle_in_range(p, t))
    return true;
  const int *tri = p->triangles[t];
  float e1[3], e2[3], n[3];
  sub3(e1, p->positions[tri[1]], p->positions[tri[0]]);
  sub3(e2, p->positions[tri[2]], p->positions[tri[0]]);
  cross3(n, e1, e2);
  return dot3(n, n) < k_degenerate_area2;
}

float model_lod_range(float distance, float density)
{
  // Comparing before dividing caps the range at 8192 and avoids a division by zero for a positive
  // distance with density 0. Distance 16 and density 0.25 give 64.
  return distance / 8192.0f > density ? 8192.0f : distance / density;
}

// ---- Cache ------------------------------------------------------------------------------

ModelPart *model_load(const char *name)
{
  // The returned model belongs to the table, so callers must not free it. A name differing only in
  // case shares the loaded model, with a warning.
  if (!name)
    return nullptr;
  for (int i = 0; i < g_models.count; i++) {
    ModelPart *m = table_at(i);
    if (strcmp(m->name, name) != 0) {
      if (strcasecmp(m->name, name) != 0)
        continue;
      model_printf("Warning: case mismatch on '%.900s'", name);
    }
    m->use_serial = g_model_serial;
    return m;
  }
  ModelPart *model = model_read_file(name);
  if (!model)
    return nullptr;
  model->lod_distance = 0;
  model->next_lod = nullptr;
  model->use_serial = g_model_serial;
  if (!g_models.items)
    grow_init(&g_models, sizeof(ModelPart *));
  if (!grow_append(&g_models, &model)) {
    model_free_parts(model);
    return nullptr;
  }
  // Runs once the model is in the table, so the failure path above has only the model's own parts
  // to free.
  load_lod_chain(model, name);
  return model;
}

const char *model_get_name(const ModelPart *model) { return model ? model->name : nullptr; }

void model_free_parts(ModelPart *part)
{
  while (part) {
    // The link lies inside the block about to be freed, so it is read first.
    ModelPart *next = part->next;
    delete_display_list(part);
    mem_free(part);
    part = next;
  }
}

void model_free_lod_chain(ModelPart *model)
{
  while (model) {
    ModelPart *lower = model->next_lod;
    model_free_parts(model);
    model = lower;
  }
}

void model_purge(int all)
{
  // Runs backwards because grow_remove moves later entries down, which leaves the indices still to
  // be visited unchanged.
  for (int i = g_models.count - 1; i >= 0; i--) {
    ModelPart *m = table_at(i);
    // A partial purge keeps models stamped with the current serial or with 0.
    if (!all && (m->use_serial == 0 || m->use_serial == g_model_serial))
      continue;
    if (g_debug_level)
      model_printf("deleting model %.900s", m->name);
    model_free_lod_chain(m);
    grow_remove(&g_models, i);
  }
  if (all)
    grow_free(&g_models);
}

void model_export_pov(const ModelPart *model, Stream *out)
{
  if (!model || !out)
    return;
  // A single part is written as a bare mesh; several are wrapped in one union. Lower detail levels
  // are not exported.
  if (!model->next) {
    pov_mesh(model, out);
    return;
  }
  stream_printf(out, "union {\n");
  for (const ModelPart *p = model; p; p = p->next)
    pov_mesh(p, out);
  stream_printf(out, "}\n");
}
