// Saving the edited track folder and exporting it as a ray-tracer scene.
#include "editor/editor.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/model.h"
#include "core/stream.h"
#include "core/texture.h"
#include "core/vfs.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

// Clearing it turns a modified value of 3 into 1.
constexpr int kEditedSinceSave = 2;  // bit of Terrain::modified; bit 0 stays

const TrackObject *object_at(int i) { return (const TrackObject *)grow_at(&g_objects, i); }

// Null for an object without a loaded model; the export leaves such objects out.
const char *object_model_name(const TrackObject *o) {
  return o->model ? model_get_name(o->model) : nullptr;
}

const char *texture_name(TexId id) { return id ? tex_get_name(id) : nullptr; }

// Returns a pointer into the same string, one character on when it starts with '@'.
const char *without_at(const char *name) { return name[0] == '@' ? name + 1 : name; }

int ends_with_ppm(const char *t) {
  size_t n = std::strlen(t);
  // The length test keeps the pointer from starting before the string, and a bare ".ppm" doesn't
  // count. Case matters.
  return n > 4 && !std::strcmp(t + n - 4, ".ppm");
}

// Declares each model name once, at the first object using it: for models A, B, A it writes at
// objects 0 and 1 and skips 2.
void write_model_declarations(Stream *s) {
  for (int i = 0; i < g_objects.count; i++) {
    const char *name = object_model_name(object_at(i));
    if (!name) continue;
    int seen = 0;
    for (int j = 0; j < i && !seen; j++) {
      const char *earlier = object_model_name(object_at(j));
      seen = earlier && !std::strcmp(earlier, name);
    }
    if (seen) continue;
    stream_printf(s, "#declare ");
    editor_pov_identifier(s, name);
    stream_printf(s, " = ");
    model_export_pov(object_at(i)->model, s);
  }
}

// Refers to models by the identifiers write_model_declarations() wrote, so it must run after it.
void write_statues(Stream *s) {
  stream_printf(s, "#declare statues = union {\n");
  for (int i = 0; i < g_objects.count; i++) {
    const TrackObject *o = object_at(i);
    const char *name = object_model_name(o);
    if (!name) continue;
    stream_printf(s, "\tobject {\n\t\t");
    editor_pov_identifier(s, name);
    stream_printf(s, "\n");
    if (const char *t = texture_name(o->texture))
      stream_printf(s, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                    ends_with_ppm(t) ? "ppm" : "png", without_at(t));
    // The 3x3 orientation is written transposed, e[0], e[3], e[6] first. Its translation row is
    // zero because the position follows as a separate translate.
    const float *e = o->orientation;
    stream_printf(s, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", e[0], e[3], e[6], e[1], e[4],
                  e[7], e[2], e[5], e[8]);
    stream_printf(s, "\t\ttranslate <%f,%f,%f>\n", o->x, o->y, o->z);
    stream_printf(s, "\t}\n");
  }
  stream_printf(s, "}\n");
}

void write_billboards(Stream *s) {
  stream_printf(s, "#declare billboards = union {\n");
  for (int i = 0; i < g_billboards.count; i++) {
    const Billboard *b = (const Billboard *)grow_at(&g_billboards, i);
    const char *t = texture_name(b->texture);
    // Billboards whose texture has no name are left out.
    if (!t) continue;
    stream_printf(s, "object {\n\t");
    editor_pov_identifier(s, t);
    stream_printf(s, "()\n\ttranslate <%f,%f,%f>\n}\n", b->x, b->y, b->z);
  }
  stream_printf(s, "}\n");
}

// The unit height field is mirrored in z and moved back into 0 to 1, so 0.25 becomes 0.75, and
// only then scaled. With heights from 10 to 50 it is stretched by 40 and raised by 10.
void write_ground(Stream *s, const Terrain *t) {
  stream_printf(s, "#declare ground = height_field {\n\tpng \"terrain.png\"\n");
  stream_printf(s, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->extent,
                t->max_height - t->min_height, t->extent);
  stream_printf(s, "\ttranslate <0,%f,0>\n}\n", t->min_height);
}

}  // namespace

int editor_save(void) {
  // Every saver runs even after one fails, so each file that can be written is.
  int ok = track_save_billboards();
  // The call stands before ok on purpose: with ok first, && would skip this saver after a failure.
  ok = track_save_timing_gates() && ok;
  // Having no terrain counts as a failed save.
  ok = (g_editor.terrain && terrain_save(g_editor.terrain)) && ok;
  ok = track_save_statues() && ok;
  ok = editor_write_edinfo() && ok;
  // A failed save keeps the unsaved-changes flag, so quitting still warns.
  if (ok && g_editor.terrain) g_editor.terrain->modified &= ~kEditedSinceSave;
  g_editor.status_text = ok ? "Saved!" : "Save failed!";
  return ok;
}

// Keeps the last path part without its extension and turns other characters into '_'. The slash
// itself is kept as the start, so "@models/bale2.ma" gives "_bale2".
void editor_pov_identifier(Stream *s, const char *name) {
  const char *start = without_at(name);
  if (const char *slash = std::strrchr(start, '/')) start = slash;
  const char *dot = std::strrchr(start, '.');
  const char *end = dot ? dot : start + std::strlen(start);
  // An identifier can't begin with a digit: "2x.png" becomes "_2x".
  if (start < end && std::isdigit((unsigned char)*start)) stream_putc(s, '_');
  for (const char *c = start; c < end; c++)
    stream_putc(s, std::isalnum((unsigned char)*c) ? *c : '_');
}

void editor_export_pov(void) {
  if (!g_track_dir || !g_editor.terrain) return;
  const std::string path = std::string("@") + g_track_dir + "/track.pov";
  Stream *s = vfs_open(path.c_str(), "wb");
  if (!s) return;
  // Without objects the scene gets no statues union at all, while the billboards union is written
  // even when empty.
  if (g_objects.count > 0) {
    write_model_declarations(s);
    write_statues(s);
  }
  write_billboards(s);
  write_ground(s, g_editor.terrain);
  vfs_close(s);
}
