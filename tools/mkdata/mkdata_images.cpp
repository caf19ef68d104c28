// Encoders for the image formats the game reads (P6, P5, R6, R7 and PNG)
// and the sample images made with them. The PNG screenshot and height-map
// samples go through the game's own writers.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "core/image.h"
#include "core/png.h"
#include "mkdata/mkdata.h"
#include "mkdata/mkdata_images.h"

// Returns 1 only if the open, the full write and the close all succeed. The file is opened in
// binary mode so no newline translation alters image bytes. A failed write can leave a partial
// file behind.
int mkdata_write_file(const std::string &path, const std::string &bytes)
{
  FILE *f = fopen(path.c_str(), "wb");
  bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only at the close, so a full disk can first show up here.
  if (f && fclose(f) != 0)
    ok = false;
  if (!ok)
    fprintf(stderr, "mkdata: can't write '%s': %s\n", path.c_str(), strerror(errno));
  return ok;
}

std::string mkdata_encode_netpbm(const unsigned char *pixels, int w, int h, int channels)
{
  // Any channel count but 1 gets the P6 header, so callers pass 1 or 3. A 33 x 17 grey image gives
  // the 13 bytes "P5\n33 17\n255\n", then 561 pixel bytes.
  std::string out = (channels == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " +
                    std::to_string(h) + "\n255\n";
  out.append(reinterpret_cast<const char *>(pixels), (size_t)w * h * channels);
  return out;
}

std::string mkdata_encode_residual(const unsigned char *pixels, int w, int h, int channels)
{
  std::string out = (channels == 4 ? "R7\n" : "R6\n") + std::to_string(w) + " " +
                    std::to_string(h) + "\n";
  const int n = channels;
  const ptrdiff_t stride = (ptrdiff_t)w * n;
  for (int i = 0; i < h; i++) {
    for (int j = 0; j < w; j++) {
      const unsigned char *p = pixels + i * stride + (size_t)j * n;
      for (int k = 0; k < n; k++) {
        // The predictor is handed a pointer into the source pixels, not the residuals, along with
        // the row and column.
        int pred = image_residual_prediction(p, i, j, k, n, stride);
        // Differences wrap modulo 256, so one byte is always enough: value 3 predicted as 250
        // stores 9, and 250 + 9 wraps back to 3.
        out.push_back((char)((p[k] - pred) & 255));
      }
    }
  }
  return out;
}

namespace {

// The caller owns these handles and releases them, whether encoding finishes or is abandoned
// midway.
struct PngOut {
  FILE *f;
  png_structp png;
  png_infop info;
  png_bytep *rows;
};

int png_rgba_encode(PngOut *out, int w, int h, const char *text)
{
  // libpng reports errors by jumping back here. Keep objects with destructors out of this
  // function, since the jump would skip them.
  if (setjmp(png_jmpbuf(out->png)))
    return 0;
  png_init_io(out->png, out->f);
  png_set_IHDR(out->png, out->info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_text chunk = {};
  chunk.compression = PNG_TEXT_COMPRESSION_NONE;
  chunk.key = const_cast<char *>("Comment");
  chunk.text = const_cast<char *>(text);
  chunk.text_length = strlen(text);
  png_set_text(out->png, out->info, &chunk, 1);
  png_set_rows(out->png, out->info, out->rows);
  png_write_png(out->png, out->info, PNG_TRANSFORM_IDENTITY, nullptr);
  return 1;
}

}  // namespace

// Each handle is created only if the one before it exists, so a failure at any stage falls through
// to the shared cleanup and returns 0.
int mkdata_write_png_rgba(const std::string &path, const unsigned char *rgba, int w, int h,
                          const char *text)
{
  PngOut out = {};
  out.f = fopen(path.c_str(), "wb");
  int ok = 0;
  if (out.f)
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (out.png)
    out.info = png_create_info_struct(out.png);
  std::vector<png_bytep> rows((size_t)h);
  // The row pointers refer straight into the caller's buffer, top row first, without copying
  // pixels.
  for (int i = 0; i < h; i++)
    rows[i] = const_cast<png_bytep>(rgba + (size_t)i * w * 4);
  out.rows = rows.data();
  if (out.info)
    ok = png_rgba_encode(&out, w, h, text);
  if (out.png)
    png_destroy_write_struct(&out.png, out.info ? &out.info : nullptr);
  if (out.f && fclose(out.f) != 0)
    ok = 0;
  if (!ok)
    fprintf(stderr, "mkdata: can't write '%s'\n", path.c_str());
  return ok;
}

// Replaces the file with a ".gz" beside it. The plain file is removed only once the compressed one
// has closed without error, so a failure leaves it in place.
int mkdata_gzip_file(const std::string &path)
{
  std::string bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (f) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
      bytes.append(buf, n);
    fclose(f);
  }
  // zlib's own gzip header carries MTIME 0 and no name: the same bytes every run.
  gzFile gz = f ? gzopen((path + ".gz").c_str(), "wb9") : nullptr;
  bool ok = gz && gzwrite(gz, bytes.data(), (unsigned)bytes.size()) == (int)bytes.size();
  // Closing flushes the remaining compressed data and the trailer, so its result counts as much as
  // the write's.
  if (gz && gzclose(gz) != Z_OK)
    ok = false;
  if (!ok) {
    fprintf(stderr, "mkdata: can't compress '%s'\n", path.c_str());
    return 0;
  }
  remove(path.c_str());
  return 1;
}

// Stops at the first failure and returns 0, leaving the images already written.
int mkdata_write_images(const std::string &dir)
{
  if (!mkdata_make_dir(dir + "/samples"))
    return 0;
  for (const MkdataImage &image : MKDATA_IMAGES) {
    const std::string path = dir + "/" + image.name;
    const int w = image.w, h = image.h, n = mkdata_image_channels(image.format);
    std::vector<unsigned char> pixels((size_t)w * h * n);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        for (int c = 0; c < n; c++)
          pixels[((size_t)y * w + x) * n + c] = mkdata_image_byte(image.format, x, y, c);
    int ok = 0;
    switch (image.format) {
    case MKDATA_P6:
    case MKDATA_P5:
      ok = mkdata_write_file(path, mkdata_encode_netpbm(pixels.data(), w, h, n));
      break;
    case MKDATA_R6:
    case MKDATA_R7:
      ok = mkdata_write_file(path, mkdata_encode_residual(pixels.data(), w, h, n));
      break;
    case MKDATA_PNG_RGBA:
      ok = mkdata_write_png_rgba(path, pixels.data(), w, h, MKDATA_BADGE_TEXT) &&
           mkdata_write_file(path + ".info", MKDATA_BADGE_INFO);
      break;
    case MKDATA_PNG_RGB: {
      // The screenshot writer takes its rows bottom first.
      std::vector<unsigned char> flipped(pixels.size());
      // With 32 rows, image row 0 is copied to row 31 and row 31 to row 0.
      for (int y = 0; y < h; y++)
        memcpy(&flipped[(size_t)(h - 1 - y) * w * 3], &pixels[(size_t)y * w * 3], (size_t)w * 3);
      ok = png_io_write_rgb(path.c_str(), flipped.data(), w, h);
      break;
    }
    case MKDATA_PNG_GRAY16: {
      std::vector<uint16_t> samples((size_t)w * h);
      // The 16-bit samples come from their own formula; the byte buffer filled above is not used
      // for this format.
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
          samples[(size_t)y * w + x] = mkdata_height_sample(x, y);
      ok = png_io_write_gray16(path.c_str(), samples.data(), w, h);
      break;
    }
    }
    if (!ok) {
      fprintf(stderr, "mkdata: can't write '%s'\n", path.c_str());
      return 0;
    }
    if (image.gzip && !mkdata_gzip_file(path))
      return 0;
  }
  return 1;
}
