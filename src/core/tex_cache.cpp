// The texture cache: GL textures and CPU images by name, alias files, the
// level-serial purge and the texture lists of the graphics choosers.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "core/glext.h"
#include "core/image.h"
#include "core/png.h"
#include "core/scan.h"
#include "core/stream.h"
#include "core/tex_local.h"
#include "core/vfs.h"
#include "globals/globals.h"

// Keeps GL textures and CPU-side RGBA images in tables by name, so a repeated load returns the
// entry already there. tex_load resolves an alias, searches the table, then picks a decoder by the
// file's first token and falls back to PNG; tex_load_image does much the same without aliases or
// animations. Using an entry with a nonzero serial stamps it with g_tex_serial, and tex_purge
// drops those whose stamp is out of date, then the animations left without a texture. The tables
// hold pointers to separately allocated records, so a record stays put while its table grows.
int g_tex_serial = 0;
GrowArray g_textures = {};
GrowArray g_tex_images = {};
GrowArray g_tex_anims = {};
GrowArray g_tex_aliases = {};

namespace {

constexpr const char *k_white = "@colors/white.png";
// Alias files that lead into each other nest one load per link; a chain this
// deep is broken data, not a texture.
constexpr int k_max_link_depth = 16;
int g_link_depth = 0;

// format must take exactly one string. Callers cap it at 900 or 950 characters, so the message
// around a long name still fits in line.
void tex_printf(const char *format, const char *text)
{
  char line[1024];
  snprintf(line, sizeof line, format, text);
  console_print(line);
}

void create_tables(void)
{
  tex_table_ensure(&g_textures);
  tex_table_ensure(&g_tex_images);
  tex_table_ensure(&g_tex_anims);
  if (!g_tex_aliases.items)
    grow_init(&g_tex_aliases, sizeof(TextureAlias));
}

// The first entry named so, exactly or else ignoring case (with the warning),
// in table order.
template <class T> T *lookup(const GrowArray *table, const char *name)
{
  for (int i = 0; i < table->count; i++) {
    T *e = tex_table_at<T>(table, i);
    if (strcmp(e->name, name) == 0)
      return e;
    // Returning the entry lets spellings that differ only in case share one texture instead of
    // loading it again.
    if (strcasecmp(e->name, name) == 0) {
      tex_printf("Warning: case mismatch on '%.900s'", name);
      return e;
    }
  }
  return nullptr;
}

// A record with its name in the same block.
template <class T> T *new_record(const char *name)
{
  // One mem_free of the record releases the name too, so the name must not be freed by itself or
  // used after the record is gone. The other fields start at zero.
  const size_t length = strlen(name);
  T *e = (T *)xmalloc(sizeof(T) + length + 1);
  memset(e, 0, sizeof(T));
  e->name = (char *)(e + 1);
  memcpy(e->name, name, length + 1);
  return e;
}

int name_flags(const char *name)
{
  // The trailing dot ties each mark to the end of a name part: "wall-hrepeat.png" repeats in S
  // only, as "-repeat." does not occur in it.
  int flags = 0;
  if (strstr(name, "-hrepeat."))
    flags |= TEX_REPEAT_S;
  if (strstr(name, "-vrepeat."))
    flags |= TEX_REPEAT_T;
  if (strstr(name, "-repeat."))
    flags |= TEX_REPEAT_S | TEX_REPEAT_T;
  return flags;
}

// v & (v - 1) clears the lowest set bit: 64 & 63 is 0, while 96 & 95 leaves 64. Zero and negative
// values are refused first.
bool is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

Stream *open_texture(const char *name)
{
  Stream *s = vfs_open(name, "rb");
  if (!s && g_debug_level)
    tex_printf("Can't open texture \"%.900s\"", name);
  return s;
}

// R7 (4 channels), R6 (3), P3 or P6 (3) after the token; 1 and the chain.
int decode_image(const char *token, Stream *s, unsigned char **pixels, int *w, int *h,
                 int *channels)
{
  // The caller has already read the token from s, so the readers get it as an argument and go on
  // from the bytes behind it. An unknown token returns 0 with the outputs untouched.
  if (strcmp(token, "R7") == 0 || strcmp(token, "R6") == 0) {
    *channels = token[1] == '7' ? 4 : 3;
    return image_read_residual(token, s, pixels, w, h, *channels);
  }
  if (strcmp(token, "P3") == 0 || strcmp(token, "P6") == 0) {
    *channels = 3;
    return image_read_ppm(token, s, pixels, w, h);
  }
  return 0;
}

const TextureAlias *find_alias(const char *name)
{
  for (int i = 0; i < g_tex_aliases.count; i++) {
    const TextureAlias *a = (const TextureAlias *)grow_at(&g_tex_aliases, i);
    if (strcmp(a->name, name) == 0)
      return a;
  }
  return nullptr;
}

Texture *find_texture(unsigned id)
{
  for (int i = 0; i < g_textures.count; i++) {
    Texture *t = tex_table_at<Texture>(&g_textures, i);
    if (t->gl_id == id)
      return t;
  }
  return nullptr;
}

// An alias file: the name stands for the target from now on. White stands in
// while the target loads, so a chain that leads back here ends in white.
unsigned load_alias(const char *own_name, const char *target)
{
  // If the load below fails, this entry stays, and later loads of own_name get white. Both strings
  // are pooled because the alias can outlive the caller's buffers and the texture records.
  const TextureAlias alias = {strpool_intern(own_name), strpool_intern(k_white)};
  // Without the stand-in a self-link would load itself forever.
  if (!grow_append(&g_tex_aliases, &alias) || g_link_depth >= k_max_link_depth ||
      !tex_data_name_ok(target, 1))
    return 0;
  // Nested loads may append aliases and move the array, so the entry is remembered by index and
  // looked up again after the load.
  const int index = g_tex_aliases.count - 1;
  g_link_depth++;
  const unsigned id = tex_load(target);
  g_link_depth--;
  // Stores the name of the texture finally reached, not the next link. If A links to B and B to C,
  // both entries end up naming C, so the single look-up in tex_load is enough.
  if (const Texture *t = id ? find_texture(id) : nullptr)
    ((TextureAlias *)grow_at(&g_tex_aliases, index))->target = strpool_intern(t->name);
  return id;
}

unsigned read_alias_file(Stream *s, const char *own_name)
{
  char target[1024];
  const int got = stream_read(s, target, (int)sizeof target - 1);
  target[got > 0 ? got : 0] = 0;
  // Closed before the target loads, so a chain of links does not hold a file open per link.
  vfs_close(s);
  return load_alias(own_name, tex_trim(target));
}

void delete_texture(Texture *t)
{
  if (g_debug_level) {
    char line[1024];
    snprintf(line, sizeof line, "deleting tid %d (%.900s)", (int)t->gl_id, t->name);
    console_print(line);
  }
  tex_gl_delete(t->gl_id);
  mem_free(t->info);
  mem_free(t);
}

// A use_serial of 0 marks an entry that only a purge of everything removes.
bool stale(int use_serial, int all) { return all || (use_serial != 0 && use_serial != g_tex_serial); }

bool ends_with(const std::string &text, const char *suffix)
{
  // The size test must come first: without it the subtraction would wrap for a short text and
  // compare would throw.
  const size_t n = strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Keeps the storage and only drops the count. The strings are not freed here, since the lists are
// filled with strpool strings.
void list_reset(GrowArray *list)
{
  // Storage sized for other elements would be overrun by pointers.
  if (list->items && list->elem_size != (int)sizeof(const char *))
    grow_free(list);
  if (!list->items)
    grow_init(list, sizeof(const char *));
  list->elem_size = sizeof(const char *);
  list->count = 0;
}

void list_append(GrowArray *list, const char *text)
{
  if (!grow_append(list, &text))
    mem_out_of_memory();
}

}  // namespace

// ---- Shared helpers -------------------------------------------------------------

void tex_table_ensure(GrowArray *table)
{
  if (!table->items)
    grow_init(table, sizeof(void *));
  table->elem_size = sizeof(void *);
}

int tex_data_name_ok(const char *name, int allow_full_detail)
{
  // The leading '!' asks tex_load for no reduction. Alias targets may carry it; the images named
  // in an animation file may not.
  if (allow_full_detail && name[0] == '!')
    name++;
  char normalised[1024];
  return name[0] == '@' && vfs_game_name(name + 1, normalised, (int)sizeof normalised) > 0;
}

// Works in place and returns a pointer into text, perhaps past its start, so the result must not
// be freed. "  @a.png\n" gives "@a.png"; a text of blanks gives an empty string.
char *tex_trim(char *text)
{
  while (*text && isspace((unsigned char)*text))
    text++;
  size_t n = strlen(text);
  while (n > 0 && isspace((unsigned char)text[n - 1]))
    text[--n] = 0;
  return text;
}

void tex_gl_delete(unsigned id)
{
  // With the test hooks set no GL call is made, so this path needs no GL context.
  if (g_tex_gl_for_test) {
    g_tex_gl_for_test->destroy(id);
    return;
  }
  GLuint gl = id;
  glDeleteTextures(1, &gl);
}

// ---- Loading ------------------------------------------------------------------------

unsigned tex_load(const char *name)
{
  if (!name)
    return 0;
  create_tables();
  // The growth of g_tex_memory from here to the new record becomes the texture's byte count, and a
  // failed append restores this value.
  const unsigned memory_before = g_tex_memory;
  int reduction = g_texture_reduction;
  // The mark is removed before any look-up, so both spellings share one entry and the first load
  // decides its reduction.
  if (name[0] == '!') {
    reduction = 0;
    name++;
  }
  if (const TextureAlias *alias = find_alias(name))
    name = alias->target;
  if (Texture *t = lookup<Texture>(&g_textures, name)) {
    // First use under the current serial: the texture is stamped and its bytes are added to
    // g_tex_memory again. Further uses under the same serial add nothing, and an entry with serial
    // 0 keeps its 0.
    if (t->use_serial != 0 && t->use_serial != g_tex_serial) {
      t->use_serial = g_tex_serial;
      g_tex_memory += (unsigned)t->bytes;
    }
    return t->gl_id;
  }

  Stream *s = open_texture(name);
  if (!s)
    return 0;
  char token[16];
  if (stream_scanf(s, "%15s", token) != 1) {
    vfs_close(s);
    return 0;
  }
  int flags = name_flags(name);
  unsigned id = 0;
  // An animation leaves these at 1, which passes the power-of-2 check below without a warning.
  int source_w = 1, source_h = 1;
  unsigned char *pixels = nullptr;
  int w = 0, h = 0, channels = 0;
  if (decode_image(token, s, &pixels, &w, &h, &channels)) {
    id = tex_from_image(pixels, w, h, channels, reduction, flags, name);
    mem_free(pixels);
    source_w = w;
    source_h = h;
  } else if (strcmp(token, "ANIM1") == 0) {
    id = tex_anim_load(s, flags);
  } else if (strcmp(token, "LINK") == 0) {
    // Returns without a record of its own: the nested load made or found the target's, and
    // read_alias_file has closed s.
    return read_alias_file(s, name);
  }
  vfs_close(s);

  char *info = nullptr;
  // PNG files arrive here because their first token, a byte 0x89 followed by "PNG", matches none
  // of the names above. So does a file whose own decoder failed.
  if (!id) {
    if (!png_io_read_texture(name, &pixels, &w, &h, &channels, &info))
      return 0;
    if (info && strstr(info, "[compress]"))
      flags |= TEX_COMPRESS;
    // The setting overrides the file: 0 turns compression off, 2 turns it on, and other values
    // leave the choice to the "[compress]" mark.
    if (g_texture_compress == 0)
      flags &= ~TEX_COMPRESS;
    else if (g_texture_compress == 2)
      flags |= TEX_COMPRESS;
    id = tex_from_image(pixels, w, h, channels, reduction, flags, name);
    mem_free(pixels);
    if (!id) {
      mem_free(info);
      return 0;
    }
    source_w = w;
    source_h = h;
  }
  if (!is_pow2(source_w) || !is_pow2(source_h))
    tex_printf("Warning: Non power of 2 texture '%.950s'", name);

  Texture *t = new_record<Texture>(name);
  t->gl_id = id;
  t->use_serial = g_tex_serial;
  t->bytes = (int)(g_tex_memory - memory_before);
  t->info = info;
  if (!grow_append(&g_textures, &t)) {
    // Out of the table nothing would ever purge it: give the texture back.
    tex_anim_forget(id);
    tex_gl_delete(id);
    g_tex_memory = memory_before;
    mem_free(t->info);
    mem_free(t);
    return 0;
  }
  return id;
}

// Hands out RGBA pixels that the cache owns: the caller must not free them, and they are valid
// until tex_purge drops the entry. On failure it returns 0 and leaves the outputs alone.
int tex_load_image(const char *name, unsigned char **pixels_out, int *w_out, int *h_out)
{
  if (!name)
    return 0;
  create_tables();
  int reduction = g_texture_reduction;
  if (name[0] == '!') {
    reduction = 0;
    name++;
  }
  if (CachedImage *c = lookup<CachedImage>(&g_tex_images, name)) {
    if (c->use_serial != 0 && c->use_serial != g_tex_serial)
      c->use_serial = g_tex_serial;
    *pixels_out = c->pixels;
    *w_out = c->width;
    *h_out = c->height;
    return 1;
  }

  Stream *s = open_texture(name);
  if (!s)
    return 0;
  char token[16];
  const int have_token = stream_scanf(s, "%15s", token) == 1;
  unsigned char *pixels = nullptr;
  int w = 0, h = 0, channels = 0;
  const int decoded = have_token && decode_image(token, s, &pixels, &w, &h, &channels);
  // Closed before the results are examined, so none of the returns below has to do it.
  vfs_close(s);
  if (!have_token)
    return 0;
  if (!decoded) {
    char *info = nullptr;
    if (!png_io_read_texture(name, &pixels, &w, &h, &channels, &info))
      return 0;
    mem_free(info);
  }
  // Pixels and size go in by address; the code below must use the values this call leaves, not
  // those of the file.
  tex_prepare_image(&pixels, &w, &h, channels, 0, reduction);
  if (channels == 3) {
    // Widened over the whole chain: the ground composition reads every level.
    const size_t count = image_chain_bytes(w, h, 3) / 3;
    unsigned char *rgba = (unsigned char *)xmalloc(count * 4);
    for (size_t i = 0; i < count; i++) {
      rgba[4 * i] = pixels[3 * i];
      rgba[4 * i + 1] = pixels[3 * i + 1];
      rgba[4 * i + 2] = pixels[3 * i + 2];
      rgba[4 * i + 3] = 255;
    }
    mem_free(pixels);
    pixels = rgba;
  }
  CachedImage *c = new_record<CachedImage>(name);
  c->width = w;
  c->height = h;
  c->channels = 4;
  c->pixels = pixels;
  c->use_serial = g_tex_serial;
  c->bytes = w * h * 4;
  if (!grow_append(&g_tex_images, &c)) {
    // Not in the table, so nothing would ever free it: hand out no pointer.
    mem_free(c->pixels);
    mem_free(c);
    return 0;
  }
  *pixels_out = pixels;
  *w_out = w;
  *h_out = h;
  return 1;
}

// ---- Look-ups -------------------------------------------------------------------------

const char *tex_get_name(unsigned id)
{
  // Id 0 stands for no texture and gives NULL. The returned name lies inside the record, so it
  // dies with the texture in a purge.
  const Texture *t = id ? find_texture(id) : nullptr;
  return t ? t->name : nullptr;
}

const char *tex_get_info(unsigned id)
{
  const Texture *t = id ? find_texture(id) : nullptr;
  return t ? t->info : nullptr;
}

const char *tex_image_get_name(const unsigned char *pixels)
{
  if (!pixels)
    return nullptr;
  for (int i = 0; i < g_tex_images.count; i++) {
    const CachedImage *c = tex_table_at<CachedImage>(&g_tex_images, i);
    // Matches the address, not the contents: only the exact pointer tex_load_image gave out finds
    // its name.
    if (c->pixels == pixels)
      return c->name;
  }
  return nullptr;
}

// ---- Purge ---------------------------------------------------------------------------------

void tex_purge(int all)
{
  // Runs from the end so that removing entry i does not shift one that is still to be visited.
  for (int i = g_textures.count - 1; i >= 0; i--) {
    Texture *t = tex_table_at<Texture>(&g_textures, i);
    if (!stale(t->use_serial, all))
      continue;
    delete_texture(t);
    grow_remove(&g_textures, i);
  }
  for (int i = g_tex_images.count - 1; i >= 0; i--) {
    CachedImage *c = tex_table_at<CachedImage>(&g_tex_images, i);
    if (!stale(c->use_serial, all))
      continue;
    if (g_debug_level)
      tex_printf("deleting image %.900s", c->name);
    mem_free(c->pixels);
    mem_free(c);
    grow_remove(&g_tex_images, i);
  }
  // Must follow the texture loop, which decides which ids are gone. GL may give a deleted id to a
  // new texture, and an animation left behind would then draw into it.
  for (int i = g_tex_anims.count - 1; i >= 0; i--) {
    AnimTexture *a = tex_table_at<AnimTexture>(&g_tex_anims, i);
    if (find_texture(a->gl_id))
      continue;
    if (g_debug_level) {
      char line[96];
      snprintf(line, sizeof line, "deleting anim %d for tid %d", i, (int)a->gl_id);
      console_print(line);
    }
    tex_anim_free(a);
    grow_remove(&g_tex_anims, i);
  }
  // Aliases go only here. After a partial purge an alias may name a dropped texture, and the next
  // load through it reads the file again.
  if (all) {
    grow_free(&g_textures);
    grow_free(&g_tex_images);
    grow_free(&g_tex_anims);
    grow_free(&g_tex_aliases);
  }
}

// ---- Lists and names ------------------------------------------------------------------------

void tex_list_by_prefix(GrowArray *names, GrowArray *short_names, const char *prefix)
{
  list_reset(names);
  list_reset(short_names);
  // The two lists run in parallel: entry i of short_names labels entry i of names. Entry 0, a null
  // name labelled "default", is there even when the index or prefix is missing.
  list_append(names, nullptr);
  list_append(short_names, strpool_intern("default"));
  const char *const *index = vfs_list_names();
  if (!index || !prefix)
    return;
  const size_t prefix_length = strlen(prefix);
  for (; *index; index++) {
    std::string name = *index;
    const bool scrambled = ends_with(name, ".png.scram");
    if (!scrambled && !ends_with(name, ".png"))
      continue;
    if (ends_with(name, "_norm.png") || ends_with(name, "_spec.png") ||
        ends_with(name, "_norm.png.scram") || ends_with(name, "_spec.png.scram"))
      continue;
    const size_t slash = name.rfind('/');
    // A copy, so shortening name below leaves last with its full extension, which base then cuts
    // off.
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.compare(0, prefix_length, prefix) != 0)
      continue;
    if (scrambled)
      name.resize(name.size() - strlen(".scram"));
    // The prefix may run into the extension ("a.p" before "a.png").
    const std::string base = last.substr(0, last.size() - strlen(scrambled ? ".png.scram" : ".png"));
    // With prefix "tire-", "textures/tire-red.png" is listed as "@textures/tire-red.png" with the
    // label "red". For prefix "a.p" and "a.png", base is just "a", shorter than the prefix, so the
    // label is empty.
    const std::string short_name = base.size() > prefix_length ? base.substr(prefix_length) : "";
    list_append(names, strpool_intern(("@" + name).c_str()));
    list_append(short_names, strpool_intern(short_name.c_str()));
  }
}

// Returns a new block the caller must free, or NULL when text does not end in suffix. "road.png"
// with ".png" and "_norm.png" allocates 8 - 4 + 9 + 1 = 14 bytes for "road_norm.png" and its zero.
char *str_replace_suffix(const char *text, const char *suffix, const char *replacement)
{
  if (!text || !suffix || !replacement)
    return nullptr;
  const size_t n = strlen(text), s = strlen(suffix), r = strlen(replacement);
  if (s > n || strcmp(text + n - s, suffix) != 0)
    return nullptr;
  char *out = (char *)xmalloc(n - s + r + 1);
  memcpy(out, text, n - s);
  memcpy(out + n - s, replacement, r + 1);
  return out;
}
