// PNG reading and writing through libpng on streams. libpng reports errors
// by longjmp, so every function that calls into it after setjmp keeps its
// state in a record owned by its caller and holds no objects with
// destructors.
#include "core/png.h"

#include <png.h>

#include "core/image.h"
#include "core/mem.h"
#include "core/scan.h"
#include "core/stream.h"
#include "core/vfs.h"

#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr bool HOST_LITTLE_ENDIAN = std::endian::native == std::endian::little;
// libpng's own blocks (rows, inflate state, chunk buffers) stay far below
// this. A chunk's length is only a claim, and libpng's own check of it is a
// mere warning, so a text chunk claiming gigabytes would be allocated and
// zeroed before its bytes are found missing; here the block is refused and
// libpng skips the chunk, which ends the read at the missing bytes.
constexpr png_alloc_size_t PNG_BLOCK_LIMIT = 8 << 20;
constexpr int PNG_DEFLATE_MAX_RATIO = 1032;

// Errors unwind to the setjmp of the reader or writer; nothing is printed.
void png_io_error_cb(png_structp png, png_const_charp)
{
  png_longjmp(png, 1);
}

void png_io_warning_cb(png_structp, png_const_charp)
{
}

// A read's blocks are held to its limit too (what the rest of its file could
// inflate to, set once the header is read).
png_voidp png_io_malloc_cb(png_structp png, png_alloc_size_t size)
{
  const png_alloc_size_t *limit = static_cast<const png_alloc_size_t *>(png_get_mem_ptr(png));
  if (size > PNG_BLOCK_LIMIT || (limit && *limit && size > *limit))
    return nullptr;
  return malloc(size);
}

void png_io_free_cb(png_structp, png_voidp block)
{
  free(block);
}

// A short read stops the decoder rather than letting it run on stale bytes.
void png_io_read_cb(png_structp png, png_bytep buffer, size_t n)
{
  Stream *s = static_cast<Stream *>(png_get_io_ptr(png));
  if (n > (size_t)INT_MAX || stream_read(s, buffer, (int)n) != (int)n)
    png_error(png, "short read");
}

void png_io_write_cb(png_structp png, png_bytep bytes, size_t n)
{
  Stream *s = static_cast<Stream *>(png_get_io_ptr(png));
  if (n > (size_t)INT_MAX || stream_write(s, bytes, (int)n) != (int)n)
    png_error(png, "short write");
}

void png_io_flush_cb(png_structp png)
{
  Stream *s = static_cast<Stream *>(png_get_io_ptr(png));
  if (stream_flush(s) != 0)
    png_error(png, "flush failed");
}

void png_io_message(const char *format, const char *name)
{
  char text[1024];
  snprintf(text, sizeof text, format, name);
  console_print(text);
}

// ---- Reading ---------------------------------------------------------------

struct PngRead {
  const char *name;
  Stream *s;
  png_structp png;
  png_infop info;
  png_infop end;
  png_bytep *rows;
  unsigned char *pixels;  // texture chain, or the height samples
  char *text;
  size_t text_length;
  png_uint_32 w, h;
  int bit_depth, color_type;
  int channels;
  png_alloc_size_t block_limit;   // 0 until the header is read: PNG_BLOCK_LIMIT only
};

int png_text_append(PngRead *r, const char *bytes, size_t n)
{
  char *grown = static_cast<char *>(mem_realloc(r->text, r->text_length + n + 1));
  if (!grown)
    return 0;
  memcpy(grown + r->text_length, bytes, n);
  r->text_length += n;
  grown[r->text_length] = 0;
  r->text = grown;
  return 1;
}

// Opens the file, checks the signature and makes the libpng structures.
int png_read_open(PngRead *r, const char *name)
{
  memset(r, 0, sizeof *r);
  r->name = name;
  r->s = vfs_open(name, "rb");
  if (!r->s)
    return 0;
  unsigned char signature[8];
  if (stream_read(r->s, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0)
    return 0;
  r->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_io_error_cb,
                                    png_io_warning_cb, &r->block_limit, png_io_malloc_cb,
                                    png_io_free_cb);
  if (!r->png)
    return 0;
  r->info = png_create_info_struct(r->png);
  r->end = png_create_info_struct(r->png);
  return r->info && r->end;
}

// Frees everything but the pixels and the text, which the reader hands on.
void png_read_close(PngRead *r)
{
  if (r->png)
    png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, r->end ? &r->end : nullptr);
  mem_free(r->rows);
  r->rows = nullptr;
  if (r->s)
    vfs_close(r->s);
  r->s = nullptr;
}

// Header, then the size cap. Called after setjmp.
int png_read_header(PngRead *r)
{
  png_set_read_fn(r->png, r->s, png_io_read_cb);
  png_set_sig_bytes(r->png, 8);
  // No block of libpng's larger than the rest of the file could fill.
  const int64_t left = stream_bytes_left(r->s);
  if (left >= 0 && (uint64_t)left <= (PNG_BLOCK_LIMIT - IMAGE_SHORT_SLACK) / PNG_DEFLATE_MAX_RATIO)
    r->block_limit = (png_alloc_size_t)left * PNG_DEFLATE_MAX_RATIO + IMAGE_SHORT_SLACK;
  png_read_info(r->png, r->info);
  int interlace;
  png_get_IHDR(r->png, r->info, &r->w, &r->h, &r->bit_depth, &r->color_type, &interlace,
               nullptr, nullptr);
  const int w = r->w > INT_MAX ? -1 : (int)r->w, h = r->h > INT_MAX ? -1 : (int)r->h;
  // The filtered rows, a filter byte each, come through deflate.
  const uint64_t rows = (uint64_t)r->h * (1 + (uint64_t)png_get_rowbytes(r->png, r->info));
  return image_check_size(w, h, r->name) &&
         image_data_fits(r->s, rows, PNG_DEFLATE_MAX_RATIO, w, h, r->name);
}

int png_rows_alloc(PngRead *r, unsigned char *base, size_t row_bytes)
{
  r->rows = static_cast<png_bytep *>(mem_alloc(sizeof(png_bytep) * r->h));
  if (!r->rows)
    return 0;
  for (png_uint_32 i = 0; i < r->h; i++)
    r->rows[i] = base + (size_t)i * row_bytes;
  return 1;
}

int png_texture_decode(PngRead *r)
{
  if (setjmp(png_jmpbuf(r->png)))
    return 0;
  if (!png_read_header(r))
    return 0;
  png_structp png = r->png;
  r->channels = (r->color_type & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
  if (png_get_valid(png, r->info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    r->channels = 4;
  }
  if (r->color_type == PNG_COLOR_TYPE_PALETTE)
    png_set_palette_to_rgb(png);
  if (r->color_type == PNG_COLOR_TYPE_GRAY && r->bit_depth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (r->bit_depth == 16)
    png_set_strip_16(png);
  if (r->color_type == PNG_COLOR_TYPE_GRAY || r->color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, r->info);
  size_t row_bytes = (size_t)r->w * r->channels;
  if (png_get_rowbytes(png, r->info) != row_bytes)
    png_error(png, "unexpected row layout");

  r->pixels = image_alloc_chain((int)r->w, (int)r->h, r->channels, r->name);
  if (!r->pixels || !png_rows_alloc(r, r->pixels, row_bytes))
    return 0;
  png_read_image(png, r->rows);
  png_read_end(png, r->end);

  png_infop infos[2] = {r->info, r->end};
  for (png_infop info : infos) {
    png_textp texts = nullptr;
    int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; i++)
      if (texts[i].text && !png_text_append(r, texts[i].text, strlen(texts[i].text)))
        return 0;
  }
  return 1;
}

int png_side_file_append(PngRead *r, const char *name)
{
  std::string info_name = std::string(name) + ".info";
  Stream *s = vfs_open(info_name.c_str(), "rb");
  if (!s)
    return 1;
  char buffer[1024];
  int ok = 1, got;
  while (ok && (got = stream_read(s, buffer, sizeof buffer)) > 0)
    ok = png_text_append(r, buffer, (size_t)got);
  vfs_close(s);
  return ok;
}

// One level's rectangle of a "[mip_custom]" picture: row, column, size.
struct MipRect {
  int r, c, n, e;
};

// The rectangles, level 0 first; 0 when one lies outside the w x h picture.
// After a level n x e at (r, c) the next lies under it while that is inside
// the picture, else to its right.
int png_custom_layout(int w, int h, MipRect rects[32])
{
  int count = 0;
  for (MipRect m = {0, 0, w, 2 * h / 3}; count < 32;) {
    if (m.r + m.e > h || m.c + m.n > w)
      return 0;
    rects[count++] = m;
    if (m.n == 1 && m.e == 1)
      return count;
    if (m.r + m.e < h)
      m.r += m.e;
    else
      m.c += m.n;
    m.n = m.n / 2 > 1 ? m.n / 2 : 1;
    m.e = m.e / 2 > 1 ? m.e / 2 : 1;
  }
  return 0;
}

// Takes the levels of a "[mip_custom]" image out of the W x H picture into a
// new W x (2H / 3) chain. NULL (after a warning) when the layout does not fit.
unsigned char *png_custom_mips(const unsigned char *image, int w, int h, int channels,
                               const char *name)
{
  if ((2 * h) % 3 != 0) {
    png_io_message("Warning: Invalid height for custom MIP map in '%.950s'", name);
    return nullptr;
  }
  MipRect rects[32];
  int levels = png_custom_layout(w, h, rects);
  if (!levels) {
    png_io_message("Warning: Invalid custom MIP map in '%.950s'", name);
    return nullptr;
  }
  unsigned char *chain = image_alloc_chain(w, 2 * h / 3, channels, name);
  if (!chain)
    return nullptr;
  unsigned char *out = chain;
  const size_t stride = (size_t)w * channels;
  for (int k = 0; k < levels; k++) {
    const MipRect &m = rects[k];
    for (int y = 0; y < m.e; y++, out += (size_t)m.n * channels)
      memcpy(out, image + (size_t)(m.r + y) * stride + (size_t)m.c * channels,
             (size_t)m.n * channels);
  }
  return chain;
}

int png_gray16_decode(PngRead *r)
{
  if (setjmp(png_jmpbuf(r->png)))
    return 0;
  if (!png_read_header(r))
    return 0;
  png_structp png = r->png;
  int type = r->color_type;
  if (type == PNG_COLOR_TYPE_PALETTE)
    png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && r->bit_depth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (r->bit_depth == 16 && HOST_LITTLE_ENDIAN)
    png_set_swap(png);
  if ((type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, r->info, PNG_INFO_tRNS))
    png_set_strip_alpha(png);
  if (type & (PNG_COLOR_MASK_COLOR | PNG_COLOR_MASK_PALETTE))
    png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  png_set_interlace_handling(png);
  png_read_update_info(png, r->info);
  const bool wide = r->bit_depth == 16;
  if (png_get_channels(png, r->info) != 1 ||
      png_get_rowbytes(png, r->info) != (size_t)r->w * (wide ? 2 : 1))
    png_error(png, "unexpected row layout");

  const size_t row_bytes = (size_t)r->w * 2;
  r->pixels = image_alloc(row_bytes * r->h, (int)r->w, (int)r->h, r->name);
  if (!r->pixels || !png_rows_alloc(r, r->pixels, row_bytes))
    return 0;
  png_read_image(png, r->rows);
  png_read_end(png, r->end);
  return 1;
}

// ---- Writing ---------------------------------------------------------------

struct PngWrite {
  Stream *s;
  png_structp png;
  png_infop info;
  png_bytep *rows;
};

int png_write_encode(PngWrite *wr, int w, int h, int bit_depth, int color_type, int transforms)
{
  if (setjmp(png_jmpbuf(wr->png)))
    return 0;
  png_set_write_fn(wr->png, wr->s, png_io_write_cb, png_io_flush_cb);
  png_set_IHDR(wr->png, wr->info, (png_uint_32)w, (png_uint_32)h, bit_depth, color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(wr->png, wr->info, wr->rows);
  png_write_png(wr->png, wr->info, transforms, nullptr);
  return 1;
}

// rows_for(i) gives image row i (top first) of the caller's pixels; name is
// for the messages. The stream stays open.
template <typename RowFor>
int png_write_stream(Stream *s, const char *name, int w, int h, int bit_depth, int color_type,
                     int transforms, RowFor rows_for)
{
  if (!image_check_size(w, h, name))
    return 0;
  PngWrite wr = {};
  wr.s = s;
  int ok = 0;
  wr.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_io_error_cb,
                                   png_io_warning_cb);
  if (wr.png)
    wr.info = png_create_info_struct(wr.png);
  if (wr.info)
    wr.rows = static_cast<png_bytep *>(mem_alloc(sizeof(png_bytep) * (size_t)h));
  if (wr.rows) {
    for (int i = 0; i < h; i++)
      wr.rows[i] = rows_for(i);
    ok = png_write_encode(&wr, w, h, bit_depth, color_type, transforms);
  }
  if (wr.png)
    png_destroy_write_struct(&wr.png, wr.info ? &wr.info : nullptr);
  mem_free(wr.rows);
  return ok;
}

template <typename RowFor>
int png_write_file(const char *name, int w, int h, int bit_depth, int color_type,
                   int transforms, RowFor rows_for)
{
  if (!image_check_size(w, h, name))
    return 0;
  Stream *s = vfs_open(name, "wb");
  if (!s)
    return 0;
  int ok = png_write_stream(s, name, w, h, bit_depth, color_type, transforms, rows_for);
  // Buffered bytes may only fail to reach the disk here.
  if (ok && stream_flush(s) != 0)
    ok = 0;
  if (!vfs_close(s))
    ok = 0;
  return ok;
}

// PNG stores samples big-endian; ours are in machine order.
constexpr int k_gray16_transforms =
    HOST_LITTLE_ENDIAN ? PNG_TRANSFORM_SWAP_ENDIAN : PNG_TRANSFORM_IDENTITY;

}  // namespace

int png_io_read_texture(const char *name, unsigned char **pixels, int *w, int *h,
                        int *channels, char **text)
{
  PngRead r;
  int ok = png_read_open(&r, name) && png_texture_decode(&r);
  png_read_close(&r);
  if (ok)
    ok = png_side_file_append(&r, name);
  if (!ok) {
    mem_free(r.pixels);
    mem_free(r.text);
    return 0;
  }

  int flags = 0;
  if (r.text && strstr(r.text, "[mip_max_alpha]"))
    flags |= IMAGE_MIP_MAX_ALPHA;
  int iw = (int)r.w, ih = (int)r.h;
  if (r.text && strstr(r.text, "[mip_custom]")) {
    unsigned char *chain = png_custom_mips(r.pixels, iw, ih, r.channels, name);
    if (chain) {
      mem_free(r.pixels);
      r.pixels = chain;
      ih = 2 * ih / 3;
    } else {
      image_build_mips(r.pixels, iw, ih, r.channels, flags);
    }
  } else {
    image_build_mips(r.pixels, iw, ih, r.channels, flags);
  }
  *pixels = r.pixels;
  *w = iw;
  *h = ih;
  *channels = r.channels;
  *text = r.text;
  return 1;
}

int png_io_read_gray16(const char *name, uint16_t **samples, int *w, int *h)
{
  PngRead r;
  int ok = png_read_open(&r, name);
  int scrambled = ok && stream_is_scrambled(r.s);
  ok = ok && png_gray16_decode(&r);
  png_read_close(&r);
  if (!ok) {
    mem_free(r.pixels);
    return 0;
  }
  uint16_t *out = reinterpret_cast<uint16_t *>(r.pixels);
  if (r.bit_depth < 16) {
    // Widen each row in place from its end: v becomes v x 257 (255 -> 65535).
    for (png_uint_32 i = 0; i < r.h; i++) {
      const unsigned char *bytes = r.pixels + (size_t)i * r.w * 2;
      uint16_t *row = out + (size_t)i * r.w;
      for (png_uint_32 x = r.w; x-- > 0;)
        row[x] = (uint16_t)(bytes[x] * 257);
    }
  }
  *samples = out;
  *w = (int)r.w;
  *h = (int)r.h;
  return scrambled ? 2 : 1;
}

int png_io_write_gray16(const char *name, const uint16_t *samples, int w, int h)
{
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(samples);
  return png_write_file(name, w, h, 16, PNG_COLOR_TYPE_GRAY, k_gray16_transforms, [&](int i) {
    return const_cast<png_bytep>(bytes + (size_t)i * w * 2);
  });
}

int png_io_write_gray16_to(Stream *s, const char *name, const uint16_t *samples, int w, int h)
{
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(samples);
  return s && png_write_stream(s, name, w, h, 16, PNG_COLOR_TYPE_GRAY, k_gray16_transforms,
                               [&](int i) { return const_cast<png_bytep>(bytes + (size_t)i * w * 2); });
}

int png_io_write_rgb(const char *name, const unsigned char *pixels, int w, int h)
{
  return png_write_file(name, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_TRANSFORM_IDENTITY, [&](int i) {
    return const_cast<png_bytep>(pixels + (size_t)(h - 1 - i) * w * 3);
  });
}

int image_read_rgba(const char *name, unsigned char **pixels, int *w, int *h)
{
  unsigned char *p;
  int pw, ph, channels;
  char *text;
  if (png_io_read_texture(name, &p, &pw, &ph, &channels, &text)) {
    mem_free(text);
    if (channels == 4) {
      *pixels = p;
      *w = pw;
      *h = ph;
      return 1;
    }
    unsigned char *rgba = image_alloc((size_t)pw * ph * 4, pw, ph, name);
    if (!rgba) {
      mem_free(p);
      return 0;
    }
    for (size_t i = 0, n = (size_t)pw * ph; i < n; i++) {
      rgba[4 * i] = p[3 * i];
      rgba[4 * i + 1] = p[3 * i + 1];
      rgba[4 * i + 2] = p[3 * i + 2];
      rgba[4 * i + 3] = 255;
    }
    mem_free(p);
    *pixels = rgba;
    *w = pw;
    *h = ph;
    return 1;
  }

  Stream *s = vfs_open(name, "rb");
  if (!s)
    return 0;
  char magic[16];
  int ok = 0;
  if (stream_scanf(s, "%15s", magic) == 1 && (strcmp(magic, "R6") == 0 || strcmp(magic, "R7") == 0))
    ok = image_read_residual(magic, s, pixels, w, h, 4);
  vfs_close(s);
  return ok;
}
