// Reading a track folder's ground files into the terrain record, writing the
// editable ones back for the editor, and emptying the record.
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/digest.h"
#include "core/image.h"
#include "core/png.h"
#include "core/scan.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "globals/globals.h"
#include "platform/zapl.h"
#include "terrain/terrain.h"
#include "terrain/terrain_local.h"

namespace {

// An image's header checked against the grid before anything is read or
// allocated: a tiny file claiming a huge grid must cost nothing.
enum { PEEK_UNREADABLE = 0, PEEK_OK = 1, PEEK_BAD_SIZE = -1 };
// Opens the file, reads its header and closes it again, without decoding pixels. On PEEK_BAD_SIZE,
// w and h hold the size the file claims, which the callers print. With with_data set, a file too
// short for its claimed pixels counts as unreadable.
int peek_image(const char *dir, const char *name, int channels, int side, int with_data, int *w,
               int *h) {
  Stream *s = track_open_file(dir, name, "rb", 0);
  if (!s) return PEEK_UNREADABLE;
  uint64_t need = 0;
  int r = image_peek_header(s, channels, w, h, &need) ? PEEK_OK : PEEK_UNREADABLE;
  if (r == PEEK_OK && (*w != side || *h != side))
    r = PEEK_BAD_SIZE;
  else if (r == PEEK_OK && with_data && !image_data_fits(s, need, 1, *w, *h, nullptr))
    r = PEEK_UNREADABLE;
  vfs_close(s);
  return r;
}

// The shading file to read and whether it is halved, after its header was
// found to give side x side (and with_data: the file to hold the data); 0
// with the message otherwise.
int check_shading(const char *dir, int side, int with_data, const char **name, int *halve) {
  *name = "shadingx2.ppm";
  *halve = 0;
  // The first name is tried silently because the second may stand in for it. A missing
  // "shading.ppm" is reported, as then there is no shading at all.
  Stream *s = track_open_file(dir, *name, "rb", 0);
  if (!s) {
    *name = "shading.ppm";
    *halve = 1;
    s = track_open_file(dir, *name, "rb", 1);
    if (!s) return 0;
  }
  vfs_close(s);
  int w = -1, h = -1;
  const int r = peek_image(dir, *name, 3, side, with_data, &w, &h);
  if (r == PEEK_UNREADABLE) console_print("Error reading shading");
  if (r == PEEK_BAD_SIZE) terrain_console_printf("Bad shading dimensions (%dx%d)", w, h);
  return r == PEEK_OK;
}

// 1 when there is no "shadows.pgm" or it gives side x side (and with_data:
// holds the data); *present says which; 0 with the message otherwise.
int check_shadows(const char *dir, int side, int with_data, int *present) {
  Stream *s = track_open_file(dir, "shadows.pgm", "rb", 0);
  *present = s != nullptr;
  // A track without shadows is valid, so a missing file counts as success and load_shadows fills
  // in zeros.
  if (!s) return 1;
  vfs_close(s);
  int w = -1, h = -1;
  const int r = peek_image(dir, "shadows.pgm", 1, side, with_data, &w, &h);
  if (r == PEEK_UNREADABLE) console_print("Error reading shadows");
  if (r == PEEK_BAD_SIZE) zapl_log("Bad shadow dimensions (%dx%d)\n", w, h);
  return r == PEEK_OK;
}

int file_present(const char *dir, const char *name, int report) {
  Stream *s = track_open_file(dir, name, "rb", report);
  if (s) vfs_close(s);
  return s != nullptr;
}

// What the load would find missing or mis-sized only after the height and
// detail passes, checked from the folder and the image headers first: a
// tiny file claiming a huge grid must cost nothing.
int check_required_files(const char *dir, int side) {
  // The && chain stops at the first failure. Both image sizes are compared with the grid first,
  // then the files' presence, and last whether the images hold their data. "tileinfo" is looked
  // for silently, since "texturelist" can replace it.
  const char *name;
  int halve, present;
  return check_shading(dir, side, 0, &name, &halve) && check_shadows(dir, side, 0, &present) &&
         (file_present(dir, "tileinfo", 0) || file_present(dir, "texturelist", 1)) &&
         file_present(dir, "tilemap", 1) && check_shading(dir, side, 1, &name, &halve) &&
         check_shadows(dir, side, 1, &present);
}

int load_shading(Terrain *t, const char *dir) {
  const char *name;
  int halve, w = -1, h = -1;
  if (!check_shading(dir, t->side, 1, &name, &halve)) return 0;
  Stream *s = track_open_file(dir, name, "rb", 0);
  unsigned char *pixels = nullptr;
  int ok = s && image_read_rgb(s, &pixels, &w, &h);
  if (s) vfs_close(s);
  if (!ok) {
    console_print("Error reading shading");
    return 0;
  }
  // The size is compared again on the decoded image, because the copy below reads side * side * 3
  // bytes from it.
  if (w != t->side || h != t->side) {
    mem_free(pixels);
    terrain_console_printf("Bad shading dimensions (%dx%d)", w, h);
    return 0;
  }
  size_t bytes = (size_t)t->side * (size_t)t->side * 3;
  t->shading = (unsigned char *)xmalloc(bytes);
  // The record keeps shading at half intensity, which drawing doubles again. A 200 from
  // "shading.ppm" is stored as 100, while "shadingx2.ppm" already holds halved values and is
  // copied as it is.
  for (size_t k = 0; k < bytes; k++) t->shading[k] = halve ? (unsigned char)(pixels[k] >> 1) : pixels[k];
  mem_free(pixels);
  return 1;
}

// shadows from "shadows.pgm" (light amount in the file), or none.
int load_shadows(Terrain *t, const char *dir) {
  size_t count = (size_t)t->side * (size_t)t->side;
  int present, w = -1, h = -1;
  if (!check_shadows(dir, t->side, 1, &present)) return 0;
  if (!present) {
    t->shadows = (unsigned char *)xmalloc(count);
    // Zero means no shadow, the same as a file value of 255 gives below.
    std::memset(t->shadows, 0, count);
    return 1;
  }
  Stream *s = track_open_file(dir, "shadows.pgm", "rb", 0);
  unsigned char *pixels = nullptr;
  int ok = s && image_read_pgm(s, &pixels, &w, &h);
  if (s) vfs_close(s);
  if (!ok) {
    console_print("Error reading shadows");
    return 0;
  }
  if (w != t->side || h != t->side) {
    mem_free(pixels);
    zapl_log("Bad shadow dimensions (%dx%d)\n", w, h);
    return 0;
  }
  t->shadows = (unsigned char *)xmalloc(count);
  // The file stores light and the record stores darkness, so 255 becomes 0 and 55 becomes 200.
  for (size_t k = 0; k < count; k++) t->shadows[k] = (unsigned char)(255 - pixels[k]);
  mem_free(pixels);
  return 1;
}

// Heights from the raw section after ':' or else from "terrain.png"; every
// sample's two bytes, low first, go into the digest in grid order.
void load_heights(Terrain *t, const char *dir, Stream *hf) {
  // Needs side, the height range and the heights buffer set beforehand, and the stream standing
  // just after the four header numbers.
  int side = t->side;
  float lo = t->min_height, hi = t->max_height;
  Rmd160Context digest;
  rmd160_init(&digest);
  // Skips the white space between the header and a possible ':'. After the ':' nothing may be
  // skipped, since the next byte is already sample data.
  while (stream_peekc(hf) == ' ' || stream_peekc(hf) == '\t' || stream_peekc(hf) == '\r' ||
         stream_peekc(hf) == '\n' || stream_peekc(hf) == '\f' || stream_peekc(hf) == '\v')
    stream_getc(hf);
  if (stream_peekc(hf) == ':') {
    stream_getc(hf);
    unsigned char *row = (unsigned char *)xmalloc((size_t)side * 2);
    for (int z = 0; z < side; z++) {
      int got = stream_read(hf, row, side * 2);
      if (got < 0) got = 0;
      // A cut-short section reads as the stream's end-of-file byte 0xFF.
      std::memset(row + got, 0xFF, (size_t)(side * 2 - got));
      // The padded row is hashed, so a cut-short section still gives a digest over the full grid.
      rmd160_update(&digest, row, (size_t)side * 2);
      for (int x = 0; x < side; x++) {
        // Low byte first: bytes 0x34 0x12 give the sample 0x1234.
        unsigned sample = row[2 * x] | (unsigned)row[2 * x + 1] << 8;
        t->heights[x + z * side] = terrain_sample_height(sample, lo, hi);
      }
    }
    mem_free(row);
  } else {
    std::string png = std::string(dir) + "/terrain.png";
    uint16_t *samples = nullptr;
    int w = 0, h = 0;
    // A missing or broken image does not fail the load. The ground then lies flat at the lowest
    // height, and zeros go into the digest.
    if (!png_io_read_gray16(png.c_str(), &samples, &w, &h) || w < 1 || h < 1) {
      if (samples) mem_free(samples);
      samples = nullptr;
    }
    for (int z = 0; z < side; z++) {
      for (int x = 0; x < side; x++) {
        // A smaller image repeats its last row and column; a larger one is cut.
        unsigned sample = samples ? samples[(x < w ? x : w - 1) + (size_t)(z < h ? z : h - 1) * w] : 0;
        // The bytes go in the same order as in the raw section, so equal samples give an equal
        // digest from either source.
        unsigned char bytes[2] = {(unsigned char)(sample & 255), (unsigned char)(sample >> 8)};
        rmd160_update(&digest, bytes, 2);
        t->heights[x + z * side] = samples ? terrain_sample_height(sample, lo, hi) : lo;
      }
    }
    if (samples) mem_free(samples);
  }
  rmd160_final(&digest);
  if (g_debug_level >= 2) {
    // Twenty digest bytes make 40 hex digits, plus the terminator. The digest is logged and not
    // kept.
    char hex[41];
    for (int k = 0; k < 20; k++) std::snprintf(hex + 2 * k, 3, "%02x", digest.digest[k]);
    zapl_log("%s\n", hex);
  }
}

// The name with its extension (from the last '.') replaced, or empty.
std::string companion_name(const char *name, const char *suffix) {
  // Cuts at the last dot: "grass.v2.png" with "_tnorm.png" becomes "grass.v2_tnorm.png". A name
  // without a dot gives an empty string, which load_companion takes as no companion.
  const char *dot = std::strrchr(name, '.');
  if (!dot) return std::string();
  return std::string(name, (size_t)(dot - name)) + suffix;
}

TexId load_companion(const char *name, const char *png, const char *ppm) {
  std::string first = companion_name(name, png);
  if (first.empty()) return 0;
  // The PNG is preferred, with the PPM tried when it does not load. If both fail the result is 0,
  // and terrain_hw_draw_decals skips the decal for that kind of page.
  TexId tex = g_terrain_tex_load(first.c_str());
  if (!tex) tex = g_terrain_tex_load(companion_name(name, ppm).c_str());
  return tex;
}

void create_decal_lists(Terrain *t) {
  grow_init(&t->decals, sizeof(Decal));
  grow_init(&t->decal_query_a, sizeof(int));
  grow_init(&t->decal_query_b, sizeof(int));
  for (int r = 0; r < DECAL_GRID_SIZE; r++)
    for (int c = 0; c < DECAL_GRID_SIZE; c++) grow_init(&t->decal_grid[r][c], sizeof(int));
}

// Needs texture_method and normal_mapping already chosen, as they decide what is loaded for each
// decal. Reading ends at the first record that does not give all six fields.
void load_decals(Terrain *t, Stream *s) {
  create_decal_lists(t);
  float x, z, angle, size, aspect;
  char name[1024];
  while (stream_scanf(s, " [ %f %f ] %f %f %f %1023s", &x, &z, &angle, &size, &aspect, name) == 6) {
    terrain_caption_progress("Loading decals");
    // A decal from a damaged file must not poison the grid with NaN.
    if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(angle) || !std::isfinite(size) ||
        !std::isfinite(aspect) || !tileinfo_name_is_safe(name))
      continue;
    // Zeroed, so that handles not loaded below read as 0 or null.
    Decal d = {};
    // Method 1 keeps the image's pixels in memory, while the other methods load it as a texture.
    if (t->texture_method == 1) {
      d.pixels = g_terrain_tex_load_image(name, &d.width, &d.height);
    } else {
      d.texture = g_terrain_tex_load(name);
    }
    if (t->normal_mapping) {
      d.normal_texture = load_companion(name, "_tnorm.png", "_tnorm.ppm");
      d.specular_texture = load_companion(name, "_tspec.png", "_tspec.ppm");
    }
    d.x = x;
    d.z = z;
    d.angle = angle;
    d.size = size;
    d.aspect = aspect;
    // Kept with the decal so that drawing a page needs no trigonometry. A change of angle has to
    // renew both.
    d.sin_angle = std::sin(angle);
    d.cos_angle = std::cos(angle);
    // A decal whose main image did not load is dropped, even if a companion was found.
    if (d.pixels || d.texture) grow_append(&t->decals, &d);
  }
  terrain_caption_done("Loading decals");
  // The grid refers to decals by index, so it is filled once the list is complete. Indices stay
  // valid when the array grows, and pointers into it might not.
  for (int k = 0; k < t->decals.count; k++) terrain_decal_grid_add(t, k);
}

// 300 gives 512, 512 stays 512, and anything below 2 gives 1.
int least_power_of_two(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Settles the method, page size and normal mapping together. Only a framebuffer that was created
// and then failed its test turns method 3 into 2; with none created, method 3 ends in the last
// branch as method 1.
void choose_texture_method(Terrain *t, int method) {
  int size = g_ground_texture_size;
  unsigned framebuffer = 0;
  if (method == 3 && g_fbo_available && !g_terrain_no_gl) framebuffer = terrain_gl_create_framebuffer();
  // A framebuffer object that cannot take a page would leave every page a
  // placeholder: the copy method takes over, and where the window is too
  // small to copy from, the software one.
  if (framebuffer) {
    unsigned error = terrain_gl_framebuffer_error(framebuffer, size);
    if (error) {
      terrain_console_printf("Framebuffer error %x", error);
      terrain_gl_delete_framebuffer(framebuffer);
      framebuffer = 0;
      method = 2;
    }
  }
  // The copy method reads its page from the window, so the window must hold the capped page size.
  // The framebuffer branch alone keeps the full configured size.
  if (method == 2 && !terrain_drawable_holds(size < 256 ? size : 256)) method = 1;
  if (framebuffer) {
    t->framebuffer = framebuffer;
    t->texture_method = 3;
    t->page_size = size;
    console_print("Terrain texture rendering with framebuffer objects");
  } else if (method == 2) {
    t->texture_method = 2;
    t->page_size = size < 256 ? size : 256;
    console_print("Terrain texture rendering with CopyTexSubImage");
  } else {
    t->texture_method = 1;
    t->page_size = size < 256 ? size : 256;
    console_print("Terrain texture rendering with TexSubImage");
  }
  // Comes last because it depends on the method finally chosen: method 1 has no normal mapping,
  // whatever the settings say.
  t->normal_mapping = g_terrain_normal_maps && g_dynamic_lighting && t->texture_method >= 2;
}

// Shared exit for a load that stops halfway. The stream may be null, and terrain_load clears its
// pointer after each close so that no stream is closed twice here. The 0 lets callers return the
// result directly.
int fail(Terrain *t, Stream *s) {
  if (s) vfs_close(s);
  terrain_free(t);
  return 0;
}

// Writes one file of the track folder; 0 (with the message) when it cannot
// be opened or not everything reached the disk.
int write_file(const char *name, const void *header, int header_bytes, const unsigned char *bytes,
               size_t count) {
  Stream *s = track_save_begin(name);
  if (!s) return 0;
  int ok = stream_write(s, header, header_bytes) == header_bytes;
  for (size_t done = 0; ok && done < count;) {
    // Pieces of at most 1 MiB keep each length within an int: 2.5 MiB goes out as 1, 1 and 0.5.
    int piece = count - done > 1 << 20 ? 1 << 20 : (int)(count - done);
    ok = stream_write(s, bytes + done, piece) == piece;
    done += (size_t)piece;
  }
  // Called after a failed write too, with ok telling the outcome, so the stream is always
  // finished.
  return track_save_end(s, name, ok);
}

// "terrain.png" into a temporary file renamed over the old one, so a failed
// write leaves the old image (and "terrain.hf" describing it) intact.
int save_height_image(Terrain *t) {
  int side = t->side;
  size_t count = (size_t)side * (size_t)side;
  uint16_t *samples = (uint16_t *)xmalloc(count * sizeof(uint16_t));
  float lo = t->min_height, range = t->max_height - t->min_height;
  for (size_t k = 0; k < count; k++) {
    // Maps the range to 0..65535, rounding to nearest: height 50 in a range of 0 to 100 gives
    // 32768. A flat ground has range 0 and is written as zeros, which avoids the division.
    float f = range > 0.0f ? (t->heights[k] - lo) / range * 65535.0f + 0.5f : 0.0f;
    // Written as a negated test so that NaN also becomes 0, because converting NaN to an integer
    // is undefined.
    if (!(f > 0.0f)) f = 0.0f;
    if (f > 65535.0f) f = 65535.0f;
    samples[k] = (uint16_t)(int)f;
  }
  const std::string name = std::string("@") + g_track_dir + "/terrain.png", temp = name + ".tmp";
  Stream *s = vfs_replace_begin(name.c_str(), temp.c_str());
  // The image is written while the arguments are evaluated, so its result reaches vfs_replace_end,
  // which finishes the replacement. If the temporary file could not be opened, neither call runs.
  int ok = s && vfs_replace_end(s, name.c_str(), temp.c_str(),
                                png_io_write_gray16_to(s, temp.c_str(), samples, side, side));
  mem_free(samples);
  if (!ok) console_print("Error writing 'terrain.png'");
  return ok;
}

int save_decals(Terrain *t) {
  Stream *s = track_save_begin("decals");
  if (!s) return 0;
  for (int k = 0; k < t->decals.count; k++) {
    const Decal *d = (const Decal *)grow_at(&t->decals, k);
    const char *name = g_terrain_tex_name(d->texture, d->pixels);
    // A decal whose image has no known name could not be loaded again, so it is left out.
    if (!name) continue;
    // The field order must match the scan in load_decals. Sine, cosine and the companion textures
    // are not written, as loading derives them again.
    stream_printf(s, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size, d->aspect, name);
  }
  return track_save_end(s, "decals");
}

}  // namespace

void terrain_console_printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  console_vprintf(format, args);
  va_end(args);
}

// Returns null when the file cannot be opened, with a message only if report is set, so optional
// files can be tried quietly. The caller closes the stream. The message cuts the path at 950
// characters.
Stream *track_open_file(const char *dir, const char *name, const char *mode, int report) {
  std::string path = std::string(dir) + "/" + name;
  Stream *s = vfs_open(path.c_str(), mode);
  if (!s && report) terrain_console_printf("Can't open '%.950s'", path.c_str());
  return s;
}

// The record must be zeroed or hold an earlier load, since it is emptied first. Failures before
// the first allocation return 0 directly, and later ones go through fail, which empties the record
// again. Each step relies on the ones before it: the header gives the sizes, and the texture
// method decides how images are kept.
int terrain_load(Terrain *t, const char *dir, int method) {
  terrain_free(t);
  terrain_caption_show("Loading terrain");

  Stream *s = track_open_file(dir, "terrain.hf", "rb", 1);
  // This stream stays open past the header, because raw heights may follow in the same file.
  if (!s) return 0;
  int n = 0;
  float cell = 0.0f, lo = 0.0f, hi = 0.0f;
  int got = stream_scanf(s, "%d %f %f %f", &n, &cell, &lo, &hi);
  // Levels outside the range overrun the page tables or exhaust memory. A
  // range or extent that overflows makes every height or distance NaN.
  if (got != 4 || n < TERRAIN_MIN_LEVELS || n > TERRAIN_MAX_LEVELS || !std::isfinite(cell) ||
      !(cell > 0.0f) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(hi - lo) ||
      !std::isfinite((float)(2 << n) * cell)) {
    console_print("Bad height field parameters");
    console_print("Error reading heights");
    vfs_close(s);
    return 0;
  }
  // p is the number of tiles per side. Each tile spans two cells, so the grid has 2 * p + 1
  // points: 8 levels give 256 tiles and 513 points.
  int p = 1 << n;
  if (!check_required_files(dir, 2 * p + 1)) {
    vfs_close(s);
    return 0;
  }
  t->levels = n;
  t->side = 2 * p + 1;
  t->cell_size = cell;
  t->cell_size2 = 2.0f * cell;
  t->extent = (float)(2 * p) * cell;
  t->max_height = hi;
  t->min_height = lo;
  t->lod_detail = terrain_clamp_lod_detail(g_ground_lod_detail);
  t->change_counter = 1;
  t->lod_pass_level = n;
  t->lod_pass_stamp = t->lod_pass_budget = t->lod_pass_column = t->lod_pass_row = 0;
  t->lod_pass_phase = t->lod_pass_line = 0;
  t->lod_pass_max_error = 0.0f;
  // Size of a full quadtree down to p x p: for p = 4 that is 1 + 4 + 16 = 21, just what 64 / 3
  // gives rounded down. The product is taken in 64 bits because it can outgrow an int before the
  // division.
  int nodes = (int)(4LL * p * p / 3);
  // One bit per node, rounded up to whole bytes: 21 nodes take 3.
  size_t node_bytes = (size_t)((4LL * p * p / 3 + 7) / 8);
  t->node_bits = (unsigned char *)xmalloc(node_bytes);
  std::memset(t->node_bits, 0, node_bytes);
  size_t points = (size_t)t->side * (size_t)t->side;
  t->heights = (float *)xmalloc(points * sizeof(float));

  terrain_caption_progress("Loading heights");
  load_heights(t, dir, s);

  t->lod_values = (float *)xmalloc((size_t)nodes * sizeof(float));
  t->lod_values_next = (float *)xmalloc((size_t)nodes * sizeof(float));
  // Both node arrays start at zero, and the heights are in place, before the update below runs.
  std::memset(t->lod_values, 0, (size_t)nodes * sizeof(float));
  std::memset(t->lod_values_next, 0, (size_t)nodes * sizeof(float));
  terrain_caption_progress("Loading heights");
  terrain_lod_update(t, INT_MAX);
  terrain_caption_done("Loading heights");
  vfs_close(s);
  // Later failures pass s to fail, which must not close this stream again.
  s = nullptr;
  terrain_caption_done("Loading terrain");

  // Has to come before the decals are loaded, since load_decals reads both the method and
  // normal_mapping.
  choose_texture_method(t, method);

  terrain_caption_show("Loading shading");
  if (!load_shading(t, dir)) return fail(t, s);
  terrain_caption_done("Loading shading");

  terrain_caption_show("Loading shadows");
  if (!load_shadows(t, dir)) return fail(t, s);
  terrain_caption_done("Loading shadows");
  if (g_debug_level >= 1)
    zapl_log("%lu bytes texture memory used before ground tiles loaded\n", (unsigned long)g_tex_memory);

  terrain_caption_show("Loading tileinfo");
  t->tile_count = 0;
  // "tileinfo" is preferred, and "texturelist" is the fallback, so only the absence of the second
  // is reported.
  s = track_open_file(dir, "tileinfo", "rb", 0);
  if (s) {
    if (!tileinfo_load(t, s)) {
      console_print("Error reading tileinfo");
      return fail(t, s);
    }
  } else {
    s = track_open_file(dir, "texturelist", "rb", 1);
    if (!s || !tileinfo_load_texturelist(t, s)) return fail(t, s);
  }
  vfs_close(s);
  s = nullptr;
  // Without a tile type the map would point at an unfilled type 255.
  if (t->tile_count < 1) {
    console_print("Error reading tileinfo");
    return fail(t, s);
  }
  terrain_caption_done("Loading tileinfo");
  if (g_debug_level >= 1)
    zapl_log("%lu bytes texture memory used after ground tiles loaded\n", (unsigned long)g_tex_memory);

  terrain_caption_show("Loading tilemap");
  s = track_open_file(dir, "tilemap", "rb", 1);
  if (!s) return fail(t, s);
  // One byte per tile, p rows of p, the layout terrain_hw_render_page indexes.
  size_t tiles = (size_t)p * (size_t)p;
  t->tilemap = (unsigned char *)xmalloc(tiles);
  // A short map leaves the rest at type 0.
  std::memset(t->tilemap, 0, tiles);
  for (size_t done = 0; done < tiles;) {
    int piece = tiles - done > 1 << 20 ? 1 << 20 : (int)(tiles - done);
    int read = stream_read(s, t->tilemap + done, piece);
    // A short read is not the end, so reading goes on until the map is full or a read gives
    // nothing.
    if (read <= 0) break;
    done += (size_t)read;
  }
  // Page drawing uses these bytes as indices without a check. With 5 tile types, a 9 in the file
  // becomes 4.
  for (size_t k = 0; k < tiles; k++)
    if (t->tilemap[k] > t->tile_count - 1) t->tilemap[k] = (unsigned char)(t->tile_count - 1);
  vfs_close(s);
  s = nullptr;
  terrain_caption_done("Loading tilemap");

  size_t bit_bytes = (size_t)terrain_bit_bytes((int)points);
  // One bit per grid point, all clear, because the shading has just been read.
  t->shading_dirty = (unsigned char *)xmalloc(bit_bytes);
  std::memset(t->shading_dirty, 0, bit_bytes);
  if (t->normal_mapping) {
    t->normal_map = (unsigned char *)xmalloc(points * 3);
    t->normal_dirty = (unsigned char *)xmalloc(bit_bytes);
    std::memset(t->normal_dirty, 0, bit_bytes);
    for (int z = 0; z < t->side; z++) {
      terrain_caption_progress("Creating terrain normals");
      // Three bytes per point in row order, worked out from the heights that are already loaded.
      for (int x = 0; x < t->side; x++) terrain_normal_texel(t, x, z, t->normal_map + 3 * (x + z * t->side));
    }
    terrain_caption_done("Creating terrain normals");
  }

  // Textures per side, each covering 384 points: 8 levels have 512 cells, 512 / 128 = 4, and (4 +
  // 2) / 3 = 2 textures.
  int l = ((2 * p / 128) + 2) / 3;
  t->lowdetail_count = l;
  if (t->texture_method != 1) {
    if (g_debug_level >= 1)
      zapl_log("%dx%d low detail textures needed for %dx%d field\n", l, l, t->side, t->side);
    // Side of the last texture in a row or column. With 512 cells and l = 2 it is 512 - 768 + 512
    // = 256; with 1024 cells and l = 3 it is 384, rounded up to 512. Its inverse is the scale
    // terrain_hw_set_page_matrix uses for that last column and row.
    int last = least_power_of_two(2 * p - 384 * l + 512);
    t->lowdetail_tex_scale = 1.0f / (float)(last < 512 ? last : 512);
    size_t bytes = (size_t)terrain_bit_bytes(l * l);
    t->lowdetail_dirty = (unsigned char *)xmalloc(bytes);
    terrain_make_lowdetail_textures(t);
    // Cleared once the textures are built, as none of them is waiting for an update then.
    std::memset(t->lowdetail_dirty, 0, bytes);
    t->lowdetail_cursor = 0;
    terrain_caption_done("Creating low detail textures");
    if (g_debug_level >= 1)
      zapl_log("%lu bytes texture memory used after low detail ground textures\n", (unsigned long)g_tex_memory);
  }

  terrain_make_lod_textures(t);

  // Decals are optional: without the file the load still succeeds, and the empty list makes
  // terrain_hw_draw_decals return at once.
  s = track_open_file(dir, "decals", "rb", 0);
  if (s) {
    load_decals(t, s);
    vfs_close(s);
  }
  return 1;
}

// Stops at the first file that fails, so those already written stay new. Shadows are not written.
int terrain_save(Terrain *t) {
  if (!g_track_dir || !t->heights) {
    console_print("Can't open 'terrain.hf'");
    return 0;
  }
  size_t points = (size_t)t->side * (size_t)t->side;
  // The range is taken from the heights themselves, since editing may have moved them outside the
  // old limits.
  float lo = t->heights[0], hi = t->heights[0];
  for (size_t k = 1; k < points; k++) {
    if (t->heights[k] < lo) lo = t->heights[k];
    if (t->heights[k] > hi) hi = t->heights[k];
  }
  // The range as "terrain.hf" will give it back, so the samples fit it.
  char range[96];
  // The buffer just holds the longest case: two values of 47 characters, a space and the
  // terminator.
  std::snprintf(range, sizeof range, "%f %f", lo, hi);
  char *end = nullptr;
  float read_lo = std::strtof(range, &end), read_hi = std::strtof(end, nullptr);
  // The printed values are taken only if they still enclose all heights. A lowest height of
  // -1.2345679 prints as -1.234568, which is lower and therefore accepted.
  if (read_lo <= lo && read_hi >= hi) {
    lo = read_lo;
    hi = read_hi;
  }
  // Stored before the image is written, because save_height_image scales by the range in the
  // record.
  t->min_height = lo;
  t->max_height = hi;
  // The image first: "terrain.hf" must never describe a range the image on
  // disk does not have.
  if (!save_height_image(t)) return 0;
  char header[160];
  int header_bytes = std::snprintf(header, sizeof header, "%d %f %f %f\n", t->levels, t->cell_size, lo, hi);
  // Header alone, without a ':' section, so that the next load takes its heights from
  // "terrain.png".
  if (!write_file("terrain.hf", header, header_bytes, nullptr, 0)) return 0;

  // Brings the shading up to date before either shading file is written from it.
  terrain_update_shading(t);
  header_bytes = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", t->side, t->side);
  unsigned char *doubled = (unsigned char *)xmalloc(points * 3);
  // Turns the stored half intensity back into full: 100 becomes 200, and from 128 up the result
  // stays at 255. That loses the brightest values, so the exact bytes also go into
  // "shadingx2.ppm", which loading prefers.
  for (size_t k = 0; k < points * 3; k++) doubled[k] = t->shading[k] > 127 ? 255 : (unsigned char)(t->shading[k] * 2);
  int ok = write_file("shading.ppm", header, header_bytes, doubled, points * 3);
  mem_free(doubled);
  if (!ok || !write_file("shadingx2.ppm", header, header_bytes, t->shading, points * 3)) return 0;
  // The square of the tiles per side: 8 levels give 2^16 = 65536 bytes.
  size_t tiles = (size_t)1 << (2 * t->levels);
  if (!write_file("tilemap", nullptr, 0, t->tilemap, tiles)) return 0;
  if (t->decals.items && !save_decals(t)) return 0;
  return 1;
}

// Also handles a half-loaded record, as it tests each block before freeing it. Textures go first,
// because their counts and names are read from fields and arrays that are released or reset
// further down.
void terrain_free(Terrain *t) {
  int gl = !g_terrain_no_gl;
  if (t->framebuffer && gl) terrain_gl_delete_framebuffer(t->framebuffer);
  grow_free(&t->decals);
  grow_free(&t->decal_query_a);
  grow_free(&t->decal_query_b);
  for (int r = 0; r < DECAL_GRID_SIZE; r++)
    for (int c = 0; c < DECAL_GRID_SIZE; c++) grow_free(&t->decal_grid[r][c]);
  int near = NEAR_PAGE_LEVELS * NEAR_PAGE_BLOCK * NEAR_PAGE_BLOCK;
  // Far pages per side, from the levels of the load being freed: 8 levels give 4, so 16 pages.
  // terrain_load therefore calls this before it stores the new level count.
  int far = t->levels > 6 ? (1 << (t->levels - 6)) : 0;
  if (gl) {
    terrain_gl_delete_textures(near, &t->near_page_texture[0][0][0]);
    if (t->normal_mapping) {
      terrain_gl_delete_textures(near, &t->near_page_normal[0][0][0]);
      terrain_gl_delete_textures(near, &t->near_page_specular[0][0][0]);
    }
    // With normal mapping the one array holds three sets of names, so a single call deletes them
    // all.
    if (t->far_page_texture)
      terrain_gl_delete_textures(far * far * (t->far_page_normal ? 3 : 1), t->far_page_texture);
    if (t->lowdetail_textures)
      terrain_gl_delete_textures(t->lowdetail_count * t->lowdetail_count, t->lowdetail_textures);
  }
  std::memset(t->near_page_texture, 0, sizeof t->near_page_texture);
  std::memset(t->near_page_normal, 0, sizeof t->near_page_normal);
  std::memset(t->near_page_specular, 0, sizeof t->near_page_specular);
  // The normal and specular far-page pointers are missing here on purpose: they have no block of
  // their own and are merely cleared below.
  void *owned[] = {t->far_page_texture, t->shadows,   t->lowdetail_dirty, t->far_page_state,
                   t->lowdetail_textures, t->tilemap, t->shading,       t->normal_map,
                   t->shading_dirty,    t->normal_dirty, t->heights,    t->node_bits,
                   t->lod_values,       t->lod_values_next};
  for (void *block : owned)
    if (block) mem_free(block);
  t->far_page_texture = t->far_page_normal = t->far_page_specular = nullptr;
  t->lowdetail_textures = nullptr;
  t->heights = t->lod_values = t->lod_values_next = nullptr;
  t->shading = t->normal_map = t->shadows = t->tilemap = t->node_bits = nullptr;
  t->lowdetail_dirty = t->shading_dirty = t->normal_dirty = nullptr;
  t->far_page_state = nullptr;
  // Only the references are dropped here; the tile images themselves are not released by this
  // function.
  for (int k = 0; k < MAX_TILE_TYPES; k++) {
    t->tile_texture[k] = 0;
    t->tile_pixels[k] = nullptr;
  }
  t->eye_cell_x = t->eye_cell_z = TERRAIN_EYE_CELL_UNSET;
  t->draw_serial = 0;
  t->modified = 0;
  t->height_lock = 0;
  // Method 0 is none of the three real ones. choose_texture_method sets the method and page size
  // again on the next load.
  t->texture_method = 0;
  t->framebuffer = 0;
  t->page_size = 128;
  t->normal_mapping = 0;
}
