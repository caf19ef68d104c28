// Fonts and on-screen text: bitmap atlases whose cells are marked by
// delimiter pixels, text drawn as batched textured quads with colour
// escapes, tabs and line breaks, and the processor-side rasteriser that
// paints number plates. Main thread; drawing needs the current GL context.
#pragma once

// One text line is 1 unit high; a glyph is width_ratio units wide.
struct Font {
  unsigned gl_id;           // atlas texture (main font only), 0 = none
  unsigned char *pixels;    // RGBA atlas with its mip chain (number fonts), or NULL
  int width, height;        // atlas size in pixels
  float glyphs[256][4];     // per byte: left, top, right, bottom as atlas fractions
  float width_ratio[256];   // per byte: glyph width / height; 2/3 when undefined
};
extern Font g_font_main;               // "@font.png", '!'..'~'
extern Font g_font_numbers;            // "@numbers.png", digits, CPU pixels
extern Font g_font_numbers_condensed;  // "@numbers-condensed.png", digits, CPU pixels

// After the GL context exists: loads the three fonts, uploads the main one
// and hooks the rasteriser into the number-plate textures.
void font_load_all(void);
// At exit: deletes the texture and frees the pixels; the records are empty.
void font_free_all(void);
// Reads one atlas (PNG or R7) and finds its cells for the characters in
// order. 1 on success; 0 after "Can't open font '%.512s'", font left empty.
int font_load(Font *font, const char *file, const char *chars);
// The pure part of font_load: empties the record, then finds the cells in
// the w x h RGBA chain (which it takes over, delimiters cleared and the mip
// chain rebuilt). NULL pixels leave the font empty.
void font_parse_atlas(Font *font, unsigned char *pixels, int w, int h, const char *chars);
// Empties a record without freeing anything: no texture, no pixels, every
// rectangle 0, every width ratio 2/3.
void font_clear(Font *font);

// ---- Text ----------------------------------------------------------------------

constexpr int TEXT_PLAIN = 16;         // the plain pass
constexpr int TEXT_SHADOW = 48;        // the shadow pass
constexpr int TEXT_NO_ESCAPES = 64;    // escapes are skipped, not interpreted
constexpr int TEXT_BATCH_QUADS = 256;  // quads per draw call

// The escape palette: index = colour 0..7, + 8 when bright.
extern const float g_text_palette[16][3];

// Core renderer with the main font; draws nothing for empty or blank text
// or without the font texture. Leaves blending and texturing on.
void text_draw(float r, float g, float b, float a, const char *text, int flags);
// Width of the last line in text units (the main font).
float text_width(const char *text);
void text_draw_colour(float r, float g, float b, float a, const char *text);
void text_draw_white(const char *text);
// Shadow (0, 0, 0, a/2) moved by (1/16, -1/16), then the plain pass.
void text_draw_shadow_colour(float r, float g, float b, float a, const char *text);
// Shadow (0, 0, 0, 0.5), then the plain pass in (0.75, 0.75, 0.75, 1).
void text_draw_shadow(const char *text);
// Placed between x0 and x1 (plain), centred with shadow, right-aligned to x with shadow.
void text_draw_centred(float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_centred_shadow(float r, float g, float b, float a, float x0, float x1,
                              const char *text);
void text_draw_right_shadow(float r, float g, float b, float a, float x, const char *text);
// Draws `quads` quads from the three arrays (3, 2 and 4 floats per vertex).
void text_flush(int quads, const float *pos, const float *uv, const float *col);

// ---- Text record (test seam) ---------------------------------------------------------
// While on, every plain pass is kept with its box in window pixels (y down)
// and its colour; a frame's end hands the passes to the presented frame,
// which a screenshot can write beside its picture. QV_TEXT_DUMP=1 at
// start-up turns it on.
void text_record_read_seam(void);
void text_record_enable(int on);   // off also forgets what was kept
int text_record_enabled(void);
// The frame just drawn (its race tick) becomes the presented one.
void text_record_frame_end(int tick);
// Writes the presented frame: "tick %d", then "x0 y0 x1 y1 r g b a text"
// per pass. 1 when written.
int text_record_save(const char *name);
// The same as a string (tests); `presented` 0 gives the frame being drawn.
struct TextRecordEntry {
  float box[4];       // x0 y0 x1 y1, window pixels, y down
  float colour[4];
  char text[256];     // escapes removed, line breaks as blanks, cut at 255 bytes
};
int text_record_count(int presented);
const TextRecordEntry *text_record_entry(int presented, int index);
int text_record_tick(void);   // of the presented frame

// ---- Pure parts, exposed for tests and the benchmark ------------------------------

// Up to TEXT_BATCH_QUADS quads, vertices top-left, top-right, bottom-left,
// bottom-right.
struct TextBatch {
  int quads;
  float pos[TEXT_BATCH_QUADS * 4 * 3];
  float uv[TEXT_BATCH_QUADS * 4 * 2];
  float col[TEXT_BATCH_QUADS * 4 * 4];
};
typedef void (*TextFlushFn)(const TextBatch *batch, void *context);
// Lays the text out with the font and hands each full batch, then the rest,
// to flush (never an empty batch). Returns the number of quads.
int text_emit(const Font *font, float r, float g, float b, float a, const char *text, int flags,
              TextBatch *batch, TextFlushFn flush, void *context);
// text_width with a given font.
float text_width_font(const Font *font, const char *text);
// Length of the escape sequence at text (text[0] is ESC), the final byte
// included; stops at the end of the text.
int text_escape_length(const char *text);
// The six indices of every quad of a batch (TEXT_BATCH_QUADS x 6).
const unsigned *text_quad_indices(void);

// ---- Software rasteriser ------------------------------------------------------------

// Paints text centred into a w x h RGBA level (rows top to bottom) with the
// number font, or the condensed one when the text is wider than 9/8 of w.
void text_rasterise(unsigned char *rgba, int w, int h, float r, float g, float b, float a,
                    const char *text);
// The same with given fonts (condensed may be NULL).
void text_rasterise_fonts(const Font *font, const Font *condensed, unsigned char *rgba, int w,
                          int h, float r, float g, float b, float a, const char *text);
