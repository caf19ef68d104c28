// Mip reduction with alpha weighting and the readers of the netpbm formats
// and the game's residual formats R6/R7.
#include "core/image.h"

#include "core/mem.h"
#include "core/scan.h"
#include "core/stream.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Header numbers and text samples may follow '#' comment lines. 1 and the
// value, or 0 when no number can be read.
int image_text_number(Stream *s, int *value)
{
  char hash[2];
  // The leading blank in the format skips line ends too, so several comment lines in a row are
  // consumed. Only the '#' is counted in the result, so an empty comment also gives 1.
  while (stream_scanf(s, " %1[#]%*[^\n]", hash) == 1) {
  }
  return stream_scanf(s, "%d", value) == 1;
}

// A header number; -1 when none can be read.
int image_header_number(Stream *s)
{
  int value;
  return image_text_number(s, &value) ? value : -1;
}

// A sample of 0..max scaled to 0..255; out-of-range samples are clamped.
unsigned char image_scale_sample(int v, int max)
{
  if (v < 0)
    v = 0;
  if (v > max)
    v = max;
  // The product is taken in 64 bits because a text header may give a maximum near the int limit. A
  // sample of 7 with maximum 15 becomes 7 * 255 / 15 = 119.
  return (unsigned char)((int64_t)v * 255 / max);
}

void image_scale_raw(unsigned char *p, size_t count, int max)
{
  if (max == 255)
    return;
  for (size_t i = 0; i < count; i++)
    p[i] = image_scale_sample(p[i], max);
}

// Reads count text samples; the first that cannot be read ends the data,
// and it and the rest are zero (every later read would fail the same way).
void image_read_text_samples(Stream *s, unsigned char *p, size_t count, int max)
{
  for (size_t i = 0; i < count; i++) {
    int v;
    if (!image_text_number(s, &v)) {
      memset(p + i, 0, count - i);
      return;
    }
    p[i] = image_scale_sample(v, max);
  }
}

// Raw samples with zeros where the data ends early.
void image_read_raw(Stream *s, unsigned char *p, size_t count)
{
  int got = stream_read(s, p, (int)count);
  if (got < 0)
    got = 0;
  if ((size_t)got < count)
    memset(p + got, 0, count - got);
}

// The text with the size filled in, naming the file when what is given.
void image_message(const char *format, int w, int h, const char *what)
{
  char text[1024];
  // The limit of 100 leaves room for the rest: 99 characters, at most 906 for the name part, the
  // line end and the terminator fit into 1024.
  int n = snprintf(text, 100, format, w, h);
  if (what)
    n += snprintf(text + n, sizeof text - n, " in '%.900s'", what);
  snprintf(text + n, sizeof text - n, "\n");
  console_print(text);
}

int image_refuse_raw_max(int max)
{
  // Larger maxima mean two bytes per raw sample, which the byte-wise reader would misread. Text
  // samples can have them, so the caller asks only for raw data.
  if (max <= 255)
    return 0;
  char text[96];
  snprintf(text, sizeof text, "Image samples of more than 8 bits (maximum %d) not supported\n",
           max);
  console_print(text);
  return 1;
}

// The rest of a PPM (3 channels, with its mip chain) or PGM (1 channel, one
// level) after the magic.
int image_read_netpbm(Stream *s, bool raw, int channels, unsigned char **pixels, int *w, int *h)
{
  // The three numbers must be read in this order. An unreadable one is -1, which the checks below
  // refuse. The outputs are set on success only, and the caller then owns the pixels.
  int width = image_header_number(s);
  int height = image_header_number(s);
  int max = image_header_number(s);
  if (max < 1 || !image_check_size(width, height, nullptr))
    return 0;
  if (raw && image_refuse_raw_max(max))
    return 0;
  const bool chain = channels == 3;
  size_t count = (size_t)width * (size_t)height * (size_t)channels;
  // Raw: a separator and a byte per sample; text: at least a digit each.
  if (!image_data_fits(s, count + (raw ? 1 : 0), 1, width, height, nullptr))
    return 0;
  unsigned char *p = image_alloc(chain ? image_chain_bytes(width, height, 3) : count, width, height,
                                 nullptr);
  if (!p)
    return 0;
  if (raw) {
    // Exactly one separator byte is skipped. Skipping all blanks would swallow first samples that
    // happen to have the value of a blank.
    stream_getc(s);
    image_read_raw(s, p, count);
    image_scale_raw(p, count, max);
  } else {
    image_read_text_samples(s, p, count, max);
  }
  if (chain)
    image_build_mips(p, width, height, 3, 0);
  *pixels = p;
  *w = width;
  *h = height;
  return 1;
}

}  // namespace

int image_check_size(int w, int h, const char *what)
{
  if (w >= 1 && h >= 1 && w <= IMAGE_MAX_SIZE && h <= IMAGE_MAX_SIZE)
    return 1;
  image_message("Image size %d x %d not supported", w, h, what);
  return 0;
}

int image_data_fits(const Stream *s, uint64_t bytes, int ratio, int w, int h, const char *what)
{
  const int64_t left = stream_bytes_left(s);
  // A negative count does not refuse the image, nor does a ratio below 1. Otherwise ratio is how
  // many image bytes one stream byte may account for. The slack lets slightly short data through,
  // and the readers fill the gap with zeros.
  if (left < 0 || ratio < 1 || bytes <= (uint64_t)left * (uint64_t)ratio + IMAGE_SHORT_SLACK)
    return 1;
  image_message("Image data for %d x %d missing", w, h, what);
  return 0;
}

size_t image_chain_bytes(int w, int h, int channels)
{
  if (w < 1 || h < 1 || w > IMAGE_MAX_SIZE || h > IMAGE_MAX_SIZE || channels < 1 || channels > 4)
    return 0;
  uint64_t total = 1;  // the 1 x 1 level
  uint64_t lw = (uint64_t)w, lh = (uint64_t)h;
  // The sizes halve just as in image_build_mips, and the two must stay in step or the chain would
  // overrun its block. For 4 x 2 with 3 channels the levels have 8, 2 and 1 pixels, so 33 bytes.
  while (lw * lh > 1) {
    total += lw * lh;
    lw = lw / 2 > 1 ? lw / 2 : 1;
    lh = lh / 2 > 1 ? lh / 2 : 1;
  }
  total *= (uint64_t)channels;
  if (total > (uint64_t)SIZE_MAX)
    return 0;
  return (size_t)total;
}

unsigned char *image_alloc(size_t bytes, int w, int h, const char *what)
{
  // A size of 0, which image_chain_bytes gives for a refused image, is reported like a failed
  // allocation.
  unsigned char *p = bytes ? static_cast<unsigned char *>(mem_alloc(bytes)) : nullptr;
  if (!p)
    image_message("Out of memory for a %d x %d image", w, h, what);
  return p;
}

unsigned char *image_alloc_chain(int w, int h, int channels, const char *what)
{
  if (!image_check_size(w, h, what))
    return nullptr;
  return image_alloc(image_chain_bytes(w, h, channels), w, h, what);
}

void image_halve_row(const unsigned char *src, unsigned char *dst, int count, int flags)
{
  // An odd last pixel is dropped: 5 pixels give 2.
  for (int i = 0; i < count / 2; i++) {
    const unsigned char *p = src + 8 * i, *q = p + 4;
    int a = p[3], b = q[3];
    int t = a + b;
    for (int k = 0; k < 3; k++) {
      // A sum of 0 would divide by zero, and at 510 both weights are equal. With alphas 255 and 0
      // the colour is that of the first pixel alone.
      if (t != 0 && t != 510)
        dst[4 * i + k] = (unsigned char)((p[k] * a + q[k] * b) / t);
      else
        dst[4 * i + k] = (unsigned char)((p[k] + q[k]) / 2);
    }
    // Alphas 255 and 0 give 255 with the flag and 127 without it.
    dst[4 * i + 3] = (unsigned char)((flags & IMAGE_MIP_MAX_ALPHA) ? (a > b ? a : b) : t / 2);
  }
}

// Reads one level at p and writes the next directly behind it, so the block must have room for
// both. A 1 x 1 level has no successor.
void image_mip_reduce(unsigned char *p, int w, int h, int channels, int flags)
{
  if (w <= 1 && h <= 1)
    return;
  const int c = channels;
  unsigned char *out = p + (size_t)w * (size_t)h * (size_t)c;

  if (w == 1 || h == 1) {
    int n = w == 1 ? h : w;  // pixels of the run lie next to each other either way
    if (c == 4) {
      image_halve_row(p, out, n, flags);
      return;
    }
    for (int i = 0; i < n / 2; i++)
      for (int k = 0; k < c; k++)
        out[i * c + k] = (unsigned char)((p[2 * i * c + k] + p[(2 * i + 1) * c + k]) / 2);
    return;
  }

  // Odd sizes lose their last column or row: 5 x 3 becomes 2 x 1.
  const int ow = w / 2, oh = h / 2;
  const size_t row = (size_t)w * c;
  for (int i = 0; i < oh; i++) {
    const unsigned char *r0 = p + 2 * (size_t)i * row, *r1 = r0 + row;
    unsigned char *o = out + (size_t)i * ow * c;
    for (int j = 0; j < ow; j++, o += c) {
      const unsigned char *a = r0 + 2 * (size_t)j * c, *b = a + c;
      const unsigned char *d = r1 + 2 * (size_t)j * c, *e = d + c;
      if (c == 4) {
        int a1 = a[3], a2 = b[3], a3 = d[3], a4 = e[3];
        int t = a1 + a2 + a3 + a4;
        // Weighting by alpha keeps transparent texels from bleeding their
        // colour into the smaller levels; all-clear or all-opaque is a mean.
        for (int k = 0; k < 3; k++) {
          // 1020 is four times 255, all texels opaque.
          if (t != 0 && t != 1020)
            o[k] = (unsigned char)((a[k] * a1 + b[k] * a2 + d[k] * a3 + e[k] * a4) / t);
          else
            o[k] = (unsigned char)((a[k] + b[k] + d[k] + e[k]) / 4);
        }
        int m = a1;
        if (a2 > m) m = a2;
        if (a3 > m) m = a3;
        if (a4 > m) m = a4;
        o[3] = (unsigned char)((flags & IMAGE_MIP_MAX_ALPHA) ? m : t / 4);
      } else {
        for (int k = 0; k < c; k++)
          o[k] = (unsigned char)((a[k] + b[k] + d[k] + e[k]) / 4);
      }
    }
  }
}

void image_build_mips(unsigned char *p, int w, int h, int channels, int flags)
{
  while ((int64_t)w * h > 1) {
    image_mip_reduce(p, w, h, channels, flags);
    // Steps over the level just reduced, so this has to come before the sizes are halved.
    p += (size_t)w * (size_t)h * (size_t)channels;
    w = w / 2 > 1 ? w / 2 : 1;
    h = h / 2 > 1 ? h / 2 : 1;
  }
}

void image_build_mips_rgb(unsigned char *p, int w, int h)
{
  image_build_mips(p, w, h, 3, 0);
}

void image_build_mips_rgba(unsigned char *p, int w, int h)
{
  image_build_mips(p, w, h, 4, 0);
}

int image_read_ppm(const char *magic, Stream *s, unsigned char **pixels, int *w, int *h)
{
  // The caller has already read the magic, so the stream stands at the width.
  bool raw = strcmp(magic, "P6") == 0;
  if (!raw && strcmp(magic, "P3") != 0)
    return 0;
  return image_read_netpbm(s, raw, 3, pixels, w, h);
}

int image_read_pgm(Stream *s, unsigned char **pixels, int *w, int *h)
{
  char magic[16];
  if (stream_scanf(s, "%15s", magic) != 1)
    return 0;
  bool raw = strcmp(magic, "P5") == 0;
  if (!raw && strcmp(magic, "P2") != 0)
    return 0;
  return image_read_netpbm(s, raw, 1, pixels, w, h);
}

int image_read_residual(const char *magic, Stream *s, unsigned char **pixels, int *w, int *h,
                        int channels)
{
  int file_channels;
  if (strcmp(magic, "R6") == 0)
    file_channels = 3;
  else if (strcmp(magic, "R7") == 0)
    file_channels = 4;
  else
    return 0;
  if (channels != 3 && channels != 4)
    return 0;
  int width = image_header_number(s);
  int height = image_header_number(s);
  if (!image_check_size(width, height, nullptr) ||
      !image_data_fits(s, 1 + (uint64_t)width * (uint64_t)height * (uint64_t)file_channels, 1,
                       width, height, nullptr))
    return 0;
  stream_getc(s);
  unsigned char *p = image_alloc_chain(width, height, channels, nullptr);
  if (!p)
    return 0;

  // Each file byte is the difference between a sample and its prediction, which is computed from
  // the output buffer. The rows are therefore decoded in order, and the mip chain follows only
  // when level 0 is complete.
  const int n = channels, fc = file_channels;
  const ptrdiff_t stride = (ptrdiff_t)width * n;
  std::vector<unsigned char> row((size_t)width * fc);
  bool ended = false;
  for (int i = 0; i < height; i++) {
    unsigned char *out = p + (ptrdiff_t)i * stride;
    if (ended) {
      memset(out, 0, (size_t)stride);
      continue;
    }
    int got = stream_read(s, row.data(), (int)row.size());
    // A pixel cut off by the end of the data is not decoded: 10 bytes at 3 channels give 3 pixels.
    int complete = got > 0 ? got / fc : 0;
    if (complete < width)
      ended = true;
    for (int j = 0; j < complete; j++, out += n) {
      const unsigned char *r = row.data() + (size_t)j * fc;
      for (int k = 0; k < n; k++) {
        int pred = image_residual_prediction(out, i, j, k, n, stride);
        // For R6 read into 4 channels the alpha has no residual and is the prediction itself. For
        // R7 read into 3 channels the fourth file byte is skipped.
        int residual = k < fc ? r[k] : 0;
        // Differences wrap modulo 256, so a prediction of 250 and a residual of 10 give 4.
        out[k] = (unsigned char)((pred + residual) & 255);
      }
    }
    // out already stands behind the last decoded pixel, so this clears just the rest of the row.
    if (complete < width)
      memset(out, 0, (size_t)(width - complete) * n);
  }
  image_build_mips(p, width, height, n, 0);
  *pixels = p;
  *w = width;
  *h = height;
  return 1;
}

int image_read_rgb(Stream *s, unsigned char **pixels, int *w, int *h)
{
  char magic[16];
  if (stream_scanf(s, "%15s", magic) != 1)
    return 0;
  if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0)
    return image_read_ppm(magic, s, pixels, w, h);
  // The 3 makes an R7 file lose its fourth channel here.
  if (strcmp(magic, "R6") == 0 || strcmp(magic, "R7") == 0)
    return image_read_residual(magic, s, pixels, w, h, 3);
  return 0;
}

int image_peek_header(Stream *s, int channels, int *w, int *h, uint64_t *data_bytes)
{
  // The stream is consumed up to the header's last number and is not rewound. Unlike the readers
  // this prints nothing and applies no upper size limit. w and h may have been written even when
  // the result is 0.
  char magic[16];
  if (stream_scanf(s, "%15s", magic) != 1)
    return 0;
  // A channel count other than 3 is matched against the PGM magics.
  const bool netpbm = channels == 3 ? !strcmp(magic, "P3") || !strcmp(magic, "P6")
                                    : !strcmp(magic, "P2") || !strcmp(magic, "P5");
  const bool residual = channels == 3 && (!strcmp(magic, "R6") || !strcmp(magic, "R7"));
  if (!netpbm && !residual)
    return 0;
  *w = image_header_number(s);
  *h = image_header_number(s);
  if (*w < 1 || *h < 1)
    return 0;
  // Computed in 64 bits, because the sizes have only been checked to be positive.
  const uint64_t pixels = (uint64_t)*w * (uint64_t)*h;
  if (residual) {
    *data_bytes = 1 + pixels * (magic[1] == '6' ? 3 : 4);
    return 1;
  }
  // The maximum, then one separator and a byte per raw sample, or at least
  // a byte per text sample.
  image_header_number(s);
  *data_bytes = pixels * (uint64_t)channels + (magic[1] == '6' || magic[1] == '5' ? 1 : 0);
  return 1;
}
