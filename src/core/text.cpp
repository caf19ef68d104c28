// Text layout and drawing: one pen walk shared by measuring and drawing,
// colour escapes, and glyph quads batched into vertex arrays.
#include "core/font.h"
#include "core/stream.h"
#include "core/vfs.h"

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Lays out text in units of one line height, with y falling by 1 for each newline. text_emit walks
// the string, applies colour escapes and fills a caller's batch, which it passes to a flush
// callback; text_draw uses it with g_font_main and text_flush. The shadow, centred and
// right-aligned variants only move the GL matrix and go through text_draw, so the matrix must be
// set before drawing. With recording on, text_draw also stores plain passes in g_record, where
// text_record_frame_end turns the list being drawn into the presented one.
const float g_text_palette[16][3] = {
    {0, 0, 0},       {0.75f, 0, 0}, {0, 0.75f, 0}, {0.75f, 0.75f, 0},
    {0, 0, 0.75f},   {0.75f, 0, 0.75f}, {0, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f},
    {0, 0, 0},       {1, 0, 0},     {0, 1, 0},     {1, 1, 0},
    {0, 0, 1},       {1, 0, 1},     {0, 1, 1},     {1, 1, 1},
};

namespace {

constexpr std::array<unsigned, TEXT_BATCH_QUADS * 6> make_indices()
{
  std::array<unsigned, TEXT_BATCH_QUADS * 6> out{};
  for (unsigned k = 0; k < TEXT_BATCH_QUADS; k++) {
    const unsigned v = 4 * k;
    // Matches the vertex order text_emit writes: top left, top right, bottom left, bottom right.
    // Both triangles wind the same way. Quad 1 gets 6, 5, 4 and 6, 7, 5.
    const unsigned tri[6] = {v + 2, v + 1, v, v + 2, v + 3, v + 1};
    for (int i = 0; i < 6; i++)
      out[6 * k + i] = tri[i];
  }
  return out;
}
constexpr std::array<unsigned, TEXT_BATCH_QUADS * 6> kIndices = make_indices();

// Colour state of one pass: palette index or -1 for the given colour.
struct TextColour {
  int index;
  bool bright;
  // Set while a shadow pass has met neither a background colour nor a reset; until then,
  // foreground codes are ignored.
  bool shadow;
};

// The range includes '[', so text_escape_length must step over an opening bracket before testing
// for the end.
bool is_final_byte(unsigned char c) { return c >= '@' && c <= '~'; }

// Interprets "ESC [ p1 ; p2 ... m"; other sequences change nothing.
void apply_escape(TextColour *st, const char *seq, int length)
{
  // The shortest accepted form is ESC, '[', 'm'. A sequence cut off by the end of the text cannot
  // end in 'm' and is ignored here.
  if (length < 3 || seq[1] != '[' || seq[length - 1] != 'm')
    return;
  int params[64], count = 0;
  const char *p = seq + 2, *end = seq + length - 1;
  // Reads numbers until one is missing: "1;31" gives 1 and 31, while "1;;31" gives only 1.
  while (p < end && count < 64) {
    if (*p < '0' || *p > '9')
      break;
    int v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      // Digits past this size are consumed but not added, so v stays at or below 999999 and cannot
      // overflow.
      if (v < 100000)
        v = v * 10 + (*p - '0');
      p++;
    }
    params[count++] = v;
    if (p < end && *p == ';')
      p++;
    else
      break;
  }
  // A sequence without numbers, such as ESC [ m, counts as a reset.
  if (count == 0) {
    params[0] = 0;
    count = 1;
  }
  for (int i = 0; i < count; i++) {
    const int v = params[i];
    if (v == 0) {
      // The shadow bit goes too: text colours after a reset colour the
      // shadow pass as well, as they do after a shadow colour.
      st->index = -1;
      st->bright = false;
      st->shadow = false;
    } else if (v == 1) {
      st->bright = true;
    } else if (v == 22) {
      st->bright = false;
    } else if (v >= 30 && v <= 37) {
      if (!st->shadow)
        st->index = v - 30;
    } else if (v >= 40 && v <= 47) {
      // Background codes colour the shadow and do nothing in a plain pass. For "31;44" the plain
      // pass takes index 1 and the shadow pass index 4. Clearing the flag means later background
      // codes are ignored in this pass, while foreground codes now apply.
      if (st->shadow) {
        st->index = v - 40;
        st->shadow = false;
      }
    }
  }
}

// Resolves the state to one RGBA colour. Escapes never change alpha, so a faded text keeps its
// fade.
void quad_colour(const TextColour &st, float r, float g, float b, float a, float out[4])
{
  if (st.index >= 0) {
    // The upper half of the palette holds the bright colours: index 1 is 0.75 red, and bright
    // moves it to entry 9, full red.
    const float *p = g_text_palette[st.index + (st.bright ? 8 : 0)];
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  } else if (st.bright) {
    out[0] = fminf(r + 0.25f, 1.0f);
    out[1] = fminf(g + 0.25f, 1.0f);
    out[2] = fminf(b + 0.25f, 1.0f);
  } else {
    out[0] = r;
    out[1] = g;
    out[2] = b;
  }
  out[3] = a;
}

// Moves to the next multiple of eight spaces, strictly to the right. With sp = 0.5 the stops are 4
// apart: x = 0 goes to 4 and x = 4 goes to 8.
float tab_stop(float x, float sp)
{
  const float stop = 8.0f * sp;
  // Written as a negation so that a NaN width is caught along with zero, which would otherwise be
  // divided by.
  if (!(stop > 0.0f))
    return x;
  return (floorf(x / stop) + 1.0f) * stop;
}

// An empty string counts as blank. An escape byte does not, so text made only of escapes still
// goes on to be drawn.
bool blank_text(const char *text)
{
  for (const char *p = text; *p; p++)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\v' && *p != '\f')
      return false;
  return true;
}

void gl_flush_batch(const TextBatch *batch, void *)
{
  text_flush(batch->quads, batch->pos, batch->uv, batch->col);
}

}  // namespace

const unsigned *text_quad_indices(void) { return kIndices.data(); }

// Expects text[0] to be the ESC byte. The length includes the final byte, so ESC [ 3 1 m gives 5.
// If the text ends first, the length reaches just to the terminator and callers stop there.
int text_escape_length(const char *text)
{
  int n = 1;
  if (text[n] == '[')
    n++;
  while (text[n]) {
    if (is_final_byte((unsigned char)text[n]))
      return n + 1;
    n++;
  }
  return n;
}

// Returns the pen position at the end, which is the width of the last line and not of the widest.
// The pen steps must stay the same as in text_emit, or centred and right-aligned text would be
// misplaced.
float text_width_font(const Font *font, const char *text)
{
  if (!text)
    return 0.0f;
  const float sp = font->width_ratio[(unsigned char)' '];
  float x = 0.0f;
  for (const char *p = text; *p;) {
    const unsigned char c = (unsigned char)*p;
    if (c == 27) {
      p += text_escape_length(p);
      continue;
    }
    if (c == '\r' || c == '\n')
      x = 0.0f;
    else if (c == '\t')
      x = tab_stop(x, sp);
    else
      x += font->width_ratio[c];
    p++;
  }
  return x;
}

// Fills the batch with one quad per visible glyph and returns how many were made in total. The
// flush callback may run several times and must use the data before it returns, as the arrays are
// then refilled.
int text_emit(const Font *font, float r, float g, float b, float a, const char *text, int flags,
              TextBatch *batch, TextFlushFn flush, void *context)
{
  if (!text)
    return 0;
  const bool escapes = !(flags & TEXT_NO_ESCAPES);
  // All bits of TEXT_SHADOW must be set; a partial match stays a plain pass.
  const bool shadow_pass = (flags & TEXT_SHADOW) == TEXT_SHADOW;
  TextColour st = {-1, false, shadow_pass};
  const float sp = font->width_ratio[(unsigned char)' '];
  float x = 0.0f, y = 0.0f;
  int total = 0;
  batch->quads = 0;
  for (const char *p = text; *p;) {
    const unsigned char c = (unsigned char)*p;
    if (c == 27) {
      // Escapes are skipped even with TEXT_NO_ESCAPES; the flag only stops them from changing the
      // colour.
      const int n = text_escape_length(p);
      if (escapes)
        apply_escape(&st, p, n);
      p += n;
      continue;
    }
    p++;
    if (c == '\r') {
      x = 0.0f;
    } else if (c == '\n') {
      x = 0.0f;
      y -= 1.0f;
    } else if (c == '\t') {
      x = tab_stop(x, sp);
    } else if (c == ' ') {
      x += sp;
    } else {
      const float w = font->width_ratio[c];
      const float *t = font->glyphs[c];
      const int q = batch->quads++;
      // Each quad has 4 vertices with 3 position, 2 texture and 4 colour floats, hence the strides
      // of 12, 8 and 16.
      float *pos = batch->pos + q * 12, *uv = batch->uv + q * 8, *col = batch->col + q * 16;
      const float vx[4] = {x, x + w, x, x + w}, vy[4] = {y + 1, y + 1, y, y};
      const float vu[4] = {t[0], t[2], t[0], t[2]}, vv[4] = {t[1], t[1], t[3], t[3]};
      float rgba[4];
      quad_colour(st, r, g, b, a, rgba);
      for (int v = 0; v < 4; v++) {
        pos[3 * v] = vx[v];
        pos[3 * v + 1] = vy[v];
        pos[3 * v + 2] = 0.0f;
        uv[2 * v] = vu[v];
        uv[2 * v + 1] = vv[v];
        memcpy(col + 4 * v, rgba, sizeof rgba);
      }
      x += w;
      total++;
      // Flushing as soon as the batch is full guarantees room for the next glyph. A text that
      // fills batches exactly leaves nothing for the final flush.
      if (batch->quads == TEXT_BATCH_QUADS) {
        flush(batch, context);
        batch->quads = 0;
      }
    }
  }
  if (batch->quads > 0)
    flush(batch, context);
  return total;
}

float text_width(const char *text) { return text_width_font(&g_font_main, text); }

// Takes at most TEXT_BATCH_QUADS quads, as the index table covers no more. Texture and blending
// must already be set. The arrays are read from client memory during the draw call, and are
// disabled afterwards so later drawing does not read them.
void text_flush(int quads, const float *pos, const float *uv, const float *col)
{
  if (quads <= 0)
    return;
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, pos);
  glTexCoordPointer(2, GL_FLOAT, 0, uv);
  glColorPointer(4, GL_FLOAT, 0, col);
  glDrawElements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_INT, kIndices.data());
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
}

// ---- Text record ------------------------------------------------------------------

namespace {

struct TextRecord {
  int on = 0;
  // Entries gather in drawing during a frame; presented holds the last finished frame, which is
  // the one that gets saved.
  std::vector<TextRecordEntry> drawing, presented;
  int presented_tick = 0;
};
TextRecord g_record;

// Widest line and line count, in text units.
void text_extent(const char *text, float *width, int *lines)
{
  *width = 0.0f;
  *lines = 1;
  // Each line is measured alone because text_width reports only the last one. A trailing newline
  // counts as a further, empty line.
  std::string line;
  for (const char *p = text;; p++) {
    if (*p == '\n' || *p == 0) {
      const float w = text_width(line.c_str());
      if (w > *width)
        *width = w;
      line.clear();
      if (*p == 0)
        break;
      ++*lines;
    } else {
      line += *p;
    }
  }
}

// Object point (x, y, 0) to window pixels, y down.
void project(const float mv[16], const float pr[16], const int vp[4], float x, float y,
             float out[2])
{
  float eye[4], clip[4];
  // The matrices are column-major as GL returns them. The point has z = 0, so the third column
  // plays no part in this step.
  for (int i = 0; i < 4; i++)
    eye[i] = mv[i] * x + mv[4 + i] * y + mv[12 + i];
  for (int i = 0; i < 4; i++)
    clip[i] = pr[i] * eye[0] + pr[4 + i] * eye[1] + pr[8 + i] * eye[2] + pr[12 + i] * eye[3];
  // A zero w is replaced to avoid dividing by it.
  const float w = clip[3] != 0.0f ? clip[3] : 1.0f;
  // Maps -1..1 onto the viewport: with x origin 10 and width 640, a centred point lands at 330.
  // The y term is subtracted, so the top edge at +1 becomes 0.
  out[0] = vp[0] + (clip[0] / w * 0.5f + 0.5f) * vp[2];
  out[1] = vp[3] - (clip[1] / w * 0.5f + 0.5f) * vp[3];
}

// Reads the current GL matrices and viewport, so it must run while the text's own transform is
// still loaded.
void record_pass(float r, float g, float b, float a, const char *text)
{
  TextRecordEntry e = {};
  float width;
  int lines;
  text_extent(text, &width, &lines);
  float mv[16], pr[16];
  int vp[4];
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  glGetFloatv(GL_PROJECTION_MATRIX, pr);
  glGetIntegerv(GL_VIEWPORT, vp);
  float top_left[2], bottom_right[2];
  project(mv, pr, vp, 0.0f, 1.0f, top_left);
  // The first line's top is at y = 1 and each line takes one unit, so two lines reach down to y =
  // -1.
  project(mv, pr, vp, width, 1.0f - (float)lines, bottom_right);
  // Sorting the corners keeps the box in min, max order even if the transform mirrors an axis.
  e.box[0] = fminf(top_left[0], bottom_right[0]);
  e.box[1] = fminf(top_left[1], bottom_right[1]);
  e.box[2] = fmaxf(top_left[0], bottom_right[0]);
  e.box[3] = fmaxf(top_left[1], bottom_right[1]);
  const float rgba[4] = {r, g, b, a};
  memcpy(e.colour, rgba, sizeof rgba);
  size_t n = 0;
  // Escapes are dropped and line breaks and tabs become spaces. Long text is cut to leave room for
  // the terminator, which the zeroed entry already holds.
  for (const char *p = text; *p && n < sizeof e.text - 1;) {
    if (*p == 27) {
      p += text_escape_length(p);
      continue;
    }
    e.text[n++] = *p == '\n' || *p == '\r' || *p == '\t' ? ' ' : *p;
    p++;
  }
  g_record.drawing.push_back(e);
}

}  // namespace

void text_record_read_seam(void)
{
  const char *v = getenv("QV_TEXT_DUMP");
  // Only the exact value 1 turns recording on; an unset variable or other text turns it off.
  text_record_enable(v && strcmp(v, "1") == 0);
}

// Either way, all earlier entries and the tick are discarded, and pointers from text_record_entry
// become invalid.
void text_record_enable(int on)
{
  g_record = TextRecord{};
  g_record.on = on != 0;
}

int text_record_enabled(void) { return g_record.on; }

void text_record_frame_end(int tick)
{
  if (!g_record.on)
    return;
  // Swapping keeps both allocations for reuse, but entry pointers taken earlier must not be used
  // after this.
  g_record.presented.swap(g_record.drawing);
  g_record.drawing.clear();
  g_record.presented_tick = tick;
}

int text_record_count(int presented)
{
  return (int)(presented ? g_record.presented : g_record.drawing).size();
}

// An index out of range gives null. Pointers into the list being drawn last only until the next
// recorded text, which may move the entries.
const TextRecordEntry *text_record_entry(int presented, int index)
{
  const std::vector<TextRecordEntry> &v = presented ? g_record.presented : g_record.drawing;
  return index >= 0 && index < (int)v.size() ? &v[(size_t)index] : nullptr;
}

int text_record_tick(void) { return g_record.presented_tick; }

int text_record_save(const char *name)
{
  if (!g_record.on)
    return 0;
  Stream *s = vfs_open(name, "wb");
  if (!s)
    return 0;
  int ok = stream_printf(s, "tick %d\n", g_record.presented_tick) > 0;
  // After a failed write the rest are skipped, but the loop runs on to the close.
  for (const TextRecordEntry &e : g_record.presented)
    ok = ok && stream_printf(s, "%.1f %.1f %.1f %.1f %.3f %.3f %.3f %.3f %s\n", e.box[0], e.box[1],
                             e.box[2], e.box[3], e.colour[0], e.colour[1], e.colour[2],
                             e.colour[3], e.text) > 0;
  // The close comes first in the test so that the stream is closed even when a write failed, and a
  // failed close also makes the save fail.
  return vfs_close(s) && ok;
}

// Does nothing for null or blank text, or before the main font has a texture. The blend and
// texture state set here stays on afterwards.
void text_draw(float r, float g, float b, float a, const char *text, int flags)
{
  if (!text || blank_text(text) || !g_font_main.gl_id)
    return;
  // Shadow passes are left out, so text with a shadow is recorded once.
  if (g_record.on && (flags & TEXT_SHADOW) == TEXT_PLAIN)
    record_pass(r, g, b, a, text);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, g_font_main.gl_id);
  static TextBatch batch;  // main thread only; too big for the stack of every caller
  text_emit(&g_font_main, r, g, b, a, text, flags, &batch, gl_flush_batch, nullptr);
}

void text_draw_colour(float r, float g, float b, float a, const char *text)
{
  text_draw(r, g, b, a, text, TEXT_PLAIN);
}

void text_draw_white(const char *text) { text_draw(1, 1, 1, 1, text, TEXT_PLAIN); }

namespace {

// The shadow goes first so the plain text covers it, a sixteenth of a line right and down. Each
// pass has its own push and pop, so the second offset starts from the caller's matrix and not from
// the shadow's.
void shadow_then_plain(float r, float g, float b, float a, float sa, float dx, const char *text)
{
  glPushMatrix();
  glTranslatef(dx + 1.0f / 16.0f, -1.0f / 16.0f, 0.0f);
  text_draw(0, 0, 0, sa, text, TEXT_SHADOW);
  glPopMatrix();
  glPushMatrix();
  glTranslatef(dx, 0.0f, 0.0f);
  text_draw(r, g, b, a, text, TEXT_PLAIN);
  glPopMatrix();
}

}  // namespace

void text_draw_shadow_colour(float r, float g, float b, float a, const char *text)
{
  shadow_then_plain(r, g, b, a, a * 0.5f, 0.0f, text);
}

void text_draw_shadow(const char *text) { shadow_then_plain(0.75f, 0.75f, 0.75f, 1, 0.5f, 0, text); }

void text_draw_centred(float r, float g, float b, float a, float x0, float x1, const char *text)
{
  glPushMatrix();
  // Half the free space goes on the left: a width of 4 between 0 and 10 starts at 3. Text wider
  // than the span starts left of x0.
  glTranslatef(x0 + (x1 - x0 - text_width(text)) / 2.0f, 0.0f, 0.0f);
  text_draw(r, g, b, a, text, TEXT_PLAIN);
  glPopMatrix();
}

void text_draw_centred_shadow(float r, float g, float b, float a, float x0, float x1,
                              const char *text)
{
  shadow_then_plain(r, g, b, a, a * 0.5f, x0 + (x1 - x0 - text_width(text)) / 2.0f, text);
}

void text_draw_right_shadow(float r, float g, float b, float a, float x, const char *text)
{
  // The pen starts one text width before x, so the last line ends there: with x = 10 and width 4
  // it starts at 6.
  shadow_then_plain(r, g, b, a, a * 0.5f, x - text_width(text), text);
}
