// The OpenGL capability probe: the system's GL library exports only the old
// core functions, so every extension entry point is fetched by name here.
#include "core/glext.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "platform/zapl.h"

// These globals are written only by glext_probe_strings, glext_probe and glext_reset_for_test, and
// their starting values are the ones the reset restores.
const char *g_gl_vendor = nullptr;
const char *g_gl_renderer = nullptr;
const char *g_gl_version = nullptr;
const char *g_gl_extensions = nullptr;
int g_gl_version_major = 0;
int g_gl_version_minor = 0;
int g_gl_has_generate_mipmap = 0;
int g_gl_has_framebuffer_object = 0;
int g_gl_has_multitexture = 0;
int g_gl_has_fragment_shader = 0;
int g_gl_has_vertex_shader = 0;
int g_gl_texture_units = 1;

#define GLEXT_DEFINE(type, name) type qv_##name = nullptr;
// Expands to one null pointer per function, so an entry point reads as absent until
// fetch_entry_points has run.
GLEXT_ALL_FUNCS(GLEXT_DEFINE)
#undef GLEXT_DEFINE

#define GLEXT_NAME(type, name) #name,
const char *const g_glext_func_names[] = {GLEXT_ALL_FUNCS(GLEXT_NAME)};
#undef GLEXT_NAME
const int GLEXT_FUNC_COUNT = (int)(sizeof g_glext_func_names / sizeof g_glext_func_names[0]);

namespace {

// Replacing null by a word gives sscanf and the extension search a real string to read.
const char *pooled_or_null_text(const char *text) { return strpool_intern(text ? text : "NULL"); }

const char *gl_string(GLenum which) { return (const char *)glGetString(which); }

void fetch_entry_points(void)
{
  // Fetched whether or not the extension was found: a driver may offer the
  // functions under a name it does not list.
#define GLEXT_FETCH(type, name) qv_##name = (type)zapl_gl_proc_address(#name);
  // Each pointer is overwritten whatever the lookup returns, so a repeated probe leaves no pointer
  // from the earlier one.
  GLEXT_ALL_FUNCS(GLEXT_FETCH)
#undef GLEXT_FETCH
}

}  // namespace

int glext_has_extension(const char *list, const char *name)
{
  // An empty name would match at every position, and a name with a blank could match two
  // neighbouring words as if they were one.
  if (!list || !name || !*name || strchr(name, ' '))
    return 0;
  const size_t n = strlen(name);
  // A hit inside a longer word is not the end of the search: in "GL_EXT_texture3D GL_EXT_texture"
  // the first hit for GL_EXT_texture is followed by '3', so the loop goes on and finds the second
  // word.
  for (const char *p = strstr(list, name); p; p = strstr(p + 1, name)) {
    // The comparison with list comes first so that p[-1] is never read before the start of the
    // string.
    const bool starts = p == list || p[-1] == ' ';
    const bool ends = p[n] == ' ' || p[n] == 0;
    if (starts && ends)
      return 1;
  }
  return 0;
}

void glext_probe_strings(const char *vendor, const char *renderer, const char *version,
                         const char *extensions)
{
  g_gl_vendor = pooled_or_null_text(vendor);
  g_gl_renderer = pooled_or_null_text(renderer);
  g_gl_version = pooled_or_null_text(version);
  g_gl_extensions = pooled_or_null_text(extensions);
  int major = 0, minor = 0;
  const int got = sscanf(g_gl_version, "%d.%d", &major, &minor);
  if (got >= 1)
    g_gl_version_major = major;
  if (got == 2)
    g_gl_version_minor = minor;
  g_gl_has_generate_mipmap = glext_has_extension(g_gl_extensions, "GL_SGIS_generate_mipmap");
  g_gl_has_framebuffer_object = glext_has_extension(g_gl_extensions, "GL_EXT_framebuffer_object");
  g_gl_has_multitexture = glext_has_extension(g_gl_extensions, "GL_ARB_multitexture");
  g_gl_has_fragment_shader = glext_has_extension(g_gl_extensions, "GL_ARB_fragment_shader");
  g_gl_has_vertex_shader = glext_has_extension(g_gl_extensions, "GL_ARB_vertex_shader");
}

void glext_probe(void)
{
  glext_probe_strings(gl_string(GL_VENDOR), gl_string(GL_RENDERER), gl_string(GL_VERSION),
                      gl_string(GL_EXTENSIONS));
  // The flag must already be set from the extension list, because the query's enum belongs to that
  // extension.
  if (g_gl_has_multitexture) {
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    zapl_log("%d texture units\n", (int)units);
    g_gl_texture_units = units;
  }
  fetch_entry_points();
}

int glext_shaders_possible(void)
{
  // Four units are enough, three are not.
  return g_gl_has_fragment_shader && g_gl_texture_units > 3;
}

void glext_reset_for_test(void)
{
  g_gl_vendor = g_gl_renderer = g_gl_version = g_gl_extensions = nullptr;
  g_gl_version_major = g_gl_version_minor = 0;
  g_gl_has_generate_mipmap = g_gl_has_framebuffer_object = g_gl_has_multitexture = 0;
  g_gl_has_fragment_shader = g_gl_has_vertex_shader = 0;
  g_gl_texture_units = 1;
#define GLEXT_CLEAR(type, name) qv_##name = nullptr;
  GLEXT_ALL_FUNCS(GLEXT_CLEAR)
#undef GLEXT_CLEAR
}
