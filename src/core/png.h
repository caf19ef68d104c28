// PNG through libpng over the game's streams: textures with their text and
// mip options, 16-bit grey height maps in and out, RGB screenshots out.
// Names are file-system names ("@" game names or paths), so PNG files may
// sit in archives or be gzip files like any other.
#pragma once
#include <cstdint>

struct Stream;

// Text keys that change how a texture's mip chain is made. The text is every
// text chunk of the PNG in file order followed by the side file name + ".info".
//   "[mip_max_alpha]"  a smaller level's alpha is the maximum of its 2 x 2 block
//   "[mip_custom]"     the image holds its own levels: W x 3E/2 with level 0
//                      on top, level 1 under it at the left, level 2 to the
//                      right of level 1, smaller levels under level 2

// 1 and an RGB or RGBA mip chain (channels 3 or 4) plus the text (a mem_alloc
// string, NULL when there is none); 0 on any failure with nothing to free.
int png_io_read_texture(const char *name, unsigned char **pixels, int *w, int *h,
                        int *channels, char **text);
// One unsigned 16-bit grey sample per pixel in machine order, rows top to
// bottom; 8-bit samples v read as v x 257, colour is weighted to grey and
// alpha dropped. 0 on failure, 1 on success, 2 on success through the
// scrambled layer.
int png_io_read_gray16(const char *name, uint16_t **samples, int *w, int *h);
// Write into the home folder for "@" names. 1 only when every byte reached
// the file; 0 on any failure (a partial file may be left behind).
int png_io_write_gray16(const char *name, const uint16_t *samples, int w, int h);
// The same into an open stream, which stays open (name is for the messages).
// 1 when the image was encoded; the stream's own errors show when it closes.
int png_io_write_gray16_to(Stream *s, const char *name, const uint16_t *samples, int w, int h);
// The buffer's first row is the bottom of the image (as GL reads a frame back).
int png_io_write_rgb(const char *name, const unsigned char *pixels, int w, int h);
// A 4-channel image: a PNG texture (RGB widened to alpha 255, level 0 only;
// RGBA with its chain) or else an R6/R7 file read with 4 channels.
int image_read_rgba(const char *name, unsigned char **pixels, int *w, int *h);
