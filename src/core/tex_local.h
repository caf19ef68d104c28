// What the texture cache's files share: table helpers, the animated-texture
// reader and the GL calls that the test seam can stand in for.
#pragma once
#include "core/mem.h"
#include "core/texture.h"

struct Stream;

// Creates the table on first use (and after a purge released it).
void tex_table_ensure(GrowArray *table);
// The record pointer at index.
template <class T> T *tex_table_at(const GrowArray *table, int index)
{
  return *static_cast<T **>(grow_at(table, index));
}

// Names that data files give for further files: game names only ("@..."),
// with the full-detail mark allowed first when allow_full_detail is set.
int tex_data_name_ok(const char *name, int allow_full_detail);
// Trims white space at both ends in place; returns text.
char *tex_trim(char *text);

// Reads an "ANIM1" sequence after its token, makes its GL texture with the
// flags and appends the record to g_tex_anims. The GL id, or 0 with
// everything freed.
unsigned tex_anim_load(Stream *s, int flags);
// Frees an animation record and its images.
void tex_anim_free(AnimTexture *anim);
// Removes and frees the animation that drives the GL texture id, if any.
void tex_anim_forget(unsigned id);

// GL work, or the test seam's stand-ins.
void tex_gl_delete(unsigned id);
void tex_gl_replace(unsigned id, const unsigned char *pixels, int w, int h, int channels);
