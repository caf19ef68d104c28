// Textures: turning decoded mip chains into GL textures (power-of-two sides,
// the player's detail drops and the automatic drop of levels that carry no
// detail), and the cache that hands out textures, CPU images and animated
// textures by name, stamped with the level serial of their last use.
// Main thread; everything but tex_list_by_prefix, str_replace_suffix and the
// CPU images needs the current GL context.
#pragma once
#include <cstddef>

struct GrowArray;

// ---- Texture creation -----------------------------------------------------------
// Pixels are mip chains in the layout of image.h: level 0, then every 2:1
// level down to 1 x 1, channels 3 (RGB) or 4 (RGBA), rows top to bottom.

constexpr int TEX_REPEAT_S = 1;   // repeat horizontally, else clamp
constexpr int TEX_REPEAT_T = 2;   // repeat vertically, else clamp
constexpr int TEX_COMPRESS = 4;   // compressed storage wanted (GL 2 or later)
constexpr int TEX_LEVEL0 = 8;     // upload level 0 only, no mip filtering

constexpr int TEX_USER_MIN_SIDE = 128;      // the detail setting stops at this side
constexpr int TEX_AUTO_MIN_SIDE = 16;       // levels this small are never examined
constexpr int TEX_AUTO_TOLERANCE = 4;       // per channel, against the prediction
constexpr int TEX_PREPARE_MIN_PIXELS = 16384;  // CPU images keep at least this level

// A GL texture of the chain; adds each uploaded level's bytes to
// g_tex_memory. 0 when no texture could be made (no context).
unsigned tex_create_gl(const unsigned char *pixels, int w, int h, int channels, int flags);
unsigned tex_create(const unsigned char *pixels, int w, int h, int channels);        // flags 0
unsigned tex_create_nomip(const unsigned char *pixels, int w, int h, int channels);  // level 0
// Resamples to power-of-two sides when needed, drops up to `reduction` top
// levels (never below TEX_USER_MIN_SIDE), drops redundant levels (with the
// notice "%.64s reduced to %dx%d (originally %dx%d)" when name is given),
// then makes the texture. The caller keeps and frees its pixels.
unsigned tex_from_image(const unsigned char *pixels, int w, int h, int channels, int reduction,
                        int flags, const char *name);
// CPU images and animation frames: power-of-two sides not above the old
// ones, then top levels dropped while forced drops remain or the level has
// more than pixel_limit pixels (0: no limit), never a level of
// TEX_PREPARE_MIN_PIXELS or fewer. Replaces *pixels (mem_free'd) when it
// changes anything.
void tex_prepare_image(unsigned char **pixels, int *w, int *h, int channels, int pixel_limit,
                       int forced_drops);
// A number-plate texture: the text in the first colour's plate, the font's
// dark pixels in the second colour, a transparent one-pixel frame on every
// level. 0 when the size is refused.
unsigned tex_create_text(const char *text, int w, int h, const unsigned char first[3],
                         const unsigned char second[3]);
// The software text rasteriser, once it exists: paints text into a w x h RGBA
// level in the colour (r, g, b, a). NULL paints nothing.
extern void (*g_tex_text_rasterise)(unsigned char *rgba, int w, int h, float r, float g, float b,
                                    float a, const char *text);

// Pure parts, exposed for tests.
// Largest power of two strictly below side (1 for sides 1 and 2).
int tex_pow2_below(int side);
// Largest power of two not above side (side >= 1).
int tex_pow2_not_above(int side);
// A new nw x nh chain (mem_alloc; NULL when refused) by nearest-neighbour
// sampling of level 0: target (x, y) takes source (x*w/nw, y*h/nh).
unsigned char *tex_resample(const unsigned char *pixels, int w, int h, int channels, int nw,
                            int nh);
// 1 when every channel of every pixel of the w x h level lies within the
// tolerance of its bilinear prediction from the next level, which follows it.
int tex_level_redundant(const unsigned char *level, int w, int h, int channels);
// The border colour of a level 0: the most frequent of 512 colour bins over
// the outer rows and columns (RGB), transparent black for RGBA.
void tex_border_colour(const unsigned char *level, int w, int h, int channels, float out[4]);
// Bytes of one w x h level.
size_t tex_level_bytes(int w, int h, int channels);

// Test seam: when set, the GL work of creation, animation uploads and
// deletion goes through these instead (no context needed).
struct TexGlForTest {
  unsigned (*create)(const unsigned char *pixels, int w, int h, int channels, int flags);
  void (*replace)(unsigned id, const unsigned char *pixels, int w, int h, int channels);
  void (*destroy)(unsigned id);
};
extern const TexGlForTest *g_tex_gl_for_test;

// ---- The cache -------------------------------------------------------------------

// Level serial of the current level; race control adds 1 at each level
// change. Entries stamped 0 (made before the first change) are never purged.
extern int g_tex_serial;

struct Texture {
  unsigned gl_id;
  int use_serial;   // serial of the last use, 0 = lives for the run
  int bytes;        // what its upload added to g_tex_memory
  char *info;       // PNG text and ".info" side text, or NULL; owned
  char *name;       // after '!' removal and alias resolution; same block
};
struct CachedImage {
  int width, height;
  int channels;              // always 4
  unsigned char *pixels;     // level 0 and its chain; owned
  int use_serial;
  int bytes;                 // width x height x 4
  char *name;                // same block
};
struct AnimFrame {
  int width, height;
  int channels;              // 3 or 4
  unsigned char *pixels;     // level 0 and its chain; owned
};
struct AnimTexture {
  unsigned gl_id;            // also a Texture entry under the ".seq" name
  int seq_length;            // steps (> 0)
  int image_count;           // images (> 0)
  int current;               // image the GL texture holds now
  int ticks_per_frame;       // time units per step (> 0)
  int loop;                  // non-zero repeats, else holds the last step
  int start;                 // time of the last (re)start
  int stopped;
  AnimFrame *images;         // same block as the record
  int *sequence;             // image index of each step, same block
};
// Tables of pointers to the records, in load order.
extern GrowArray g_textures;
extern GrowArray g_tex_images;
extern GrowArray g_tex_anims;
extern GrowArray g_tex_aliases;  // TextureAlias
struct TextureAlias {
  const char *name;    // the alias file's own name (pooled)
  const char *target;  // the name loaded instead (pooled)
};

// The GL texture for a name ('!' first loads at full detail), 0 on failure.
unsigned tex_load(const char *name);
// A CPU RGBA image with its chain, owned by the cache: 1, or 0 on failure.
int tex_load_image(const char *name, unsigned char **pixels, int *w, int *h);
const char *tex_get_name(unsigned id);   // first entry with the id, or NULL
const char *tex_get_info(unsigned id);   // its info text, or NULL
const char *tex_image_get_name(const unsigned char *pixels);
// Shows each running animation's image for the time (race ticks); nothing for
// a negative time.
void tex_anim_tick(int time);
void tex_anim_restart(unsigned id, int time);
void tex_anim_stop(unsigned id);
// The sequence step an animation shows at the time.
int tex_anim_step(const AnimTexture *anim, int time);
// all = 0 after a level change: deletes what the level did not use; all = 1
// at exit: deletes everything and releases the tables (aliases too).
void tex_purge(int all);
// Fills two string lists (GrowArrays of const char *) for the graphics
// choosers: the pair (NULL, "default"), then every indexed ".png" texture
// whose file name begins with prefix, as "@" name and short name.
void tex_list_by_prefix(GrowArray *names, GrowArray *short_names, const char *prefix);
// text without suffix, then replacement (xmalloc), or NULL when text does
// not end in suffix.
char *str_replace_suffix(const char *text, const char *suffix, const char *replacement);
