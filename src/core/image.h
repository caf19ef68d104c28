// Image buffers and their readers: PPM (P6/P3), PGM (P5/P2) and the game's
// own residual formats R6/R7. Readers that build a mip chain return level 0
// followed in the same block by every smaller level down to 1 x 1.
#pragma once
#include <cstddef>
#include <cstdint>

struct Stream;

// Pixels are 8 bits per channel, channels interleaved, rows top to bottom.
// Level k + 1 of a chain is max(1, w_k / 2) x max(1, h_k / 2).

constexpr int IMAGE_MAX_SIZE = 16384;     // largest width or height accepted
constexpr int IMAGE_MIP_MAX_ALPHA = 1;    // reduction flag: alpha is the maximum

// 1 when 1 <= w, h <= IMAGE_MAX_SIZE; otherwise prints why (naming `what`
// when it is not NULL) and returns 0.
int image_check_size(int w, int h, const char *what);
// Cost follows the file, not its header: 1 when the stream can still give
// the bytes an image's data needs, each stream byte making at most ratio
// data bytes (1 raw, 1032 through deflate), or falls short of them by no
// more than IMAGE_SHORT_SLACK (a file cut a little short still reads, its
// missing samples zero); 0 with a message, before anything is allocated.
constexpr uint64_t IMAGE_SHORT_SLACK = 65536;
int image_data_fits(const Stream *s, uint64_t bytes, int ratio, int w, int h, const char *what);
// Bytes of a whole chain of w x h x channels, computed in 64 bits; 0 for a
// size outside 1..IMAGE_MAX_SIZE or a total that does not fit size_t.
size_t image_chain_bytes(int w, int h, int channels);
// Allocates a chain with mem_alloc after image_check_size; NULL (with a
// message) when the size is refused or memory runs out. Freed with mem_free.
unsigned char *image_alloc_chain(int w, int h, int channels, const char *what);
// mem_alloc of bytes for a w x h image; NULL with a message when it fails.
unsigned char *image_alloc(size_t bytes, int w, int h, const char *what);

// Writes the next level right after the w x h x channels level at p.
void image_mip_reduce(unsigned char *p, int w, int h, int channels, int flags);
// The 4-channel reduction of a run of count pixels (a level 1 pixel wide or
// high): count / 2 pixels to dst.
void image_halve_row(const unsigned char *src, unsigned char *dst, int count, int flags);
// Fills every level after level 0 of a chain.
void image_build_mips(unsigned char *p, int w, int h, int channels, int flags);
void image_build_mips_rgb(unsigned char *p, int w, int h);
void image_build_mips_rgba(unsigned char *p, int w, int h);

// The R6/R7 prediction of channel k of the pixel at p (row i, column j) from
// its left, upper and upper-left neighbours; a file stores each byte as
// pixel - prediction modulo 256. stride is the bytes of one row.
inline int image_residual_prediction(const unsigned char *p, int i, int j, int k, int channels,
                                     ptrdiff_t stride)
{
  if (j == 0)
    return i == 0 ? 0 : p[k - stride];
  if (i == 0)
    return p[k - channels];
  int pred = p[k - channels] + p[k - stride] - p[k - stride - channels];
  return pred < 0 ? 0 : pred > 255 ? 255 : pred;
}

// Readers: 1 and a buffer the caller frees with mem_free, or 0 with nothing
// allocated. Pixel data that ends early reads as zeros.
// PPM with its magic ("P6" or "P3") already read: an RGB chain.
int image_read_ppm(const char *magic, Stream *s, unsigned char **pixels, int *w, int *h);
// R6/R7 with the magic already read: a chain of `channels` (3 or 4).
int image_read_residual(const char *magic, Stream *s, unsigned char **pixels, int *w, int *h,
                        int channels);
// PGM (reads its own magic): one grey level without mips.
int image_read_pgm(Stream *s, unsigned char **pixels, int *w, int *h);
// Reads the magic and dispatches: P3/P6 as PPM, R6/R7 as 3-channel residual.
int image_read_rgb(Stream *s, unsigned char **pixels, int *w, int *h);
// The header of a file the readers above take (channels 3: P3, P6, R6, R7;
// 1: P2, P5): 1 with the size and the fewest bytes its data needs after the
// header, for checking against the file before anything is allocated; 0 for
// another magic or a size that does not read. Nothing printed.
int image_peek_header(Stream *s, int channels, int *w, int *h, uint64_t *data_bytes);
