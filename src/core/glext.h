// What the driver offers: its strings, the extensions the game can use, the
// texture-unit count and the extension entry points, probed once when the
// window's GL context first becomes drawable. Main thread only.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

// ---- Results (set by glext_probe; flags start at 0, the unit count at 1) ----

// glGetString of GL_VENDOR, GL_RENDERER, GL_VERSION, GL_EXTENSIONS, or
// "NULL" when the driver gives none. Pooled, valid until exit.
extern const char *g_gl_vendor;
// The four strings are set together by glext_probe_strings. They are null pointers before the
// probe and after glext_reset_for_test; once the probe has run, a string the driver did not give
// is the text "NULL" instead. Code that may run before the probe therefore has to test the
// pointer, while code that runs after it has to compare the text.
extern const char *g_gl_renderer;
// The numbers below are read from the front of this string, and whatever follows them is ignored:
// "2.1 Mesa" gives 2 and 1, and "4.6.0" gives 4 and 6. The text "NULL" holds no number at its
// start, so it changes neither of them.
extern const char *g_gl_version;
// The five g_gl_has_ flags are derived from this list when it is stored and are not updated if the
// pointer is changed later. To test for a further extension, pass the list to glext_has_extension
// rather than to strstr, which would also accept a name that is only the beginning of a longer
// one.
extern const char *g_gl_extensions;
// Stored as soon as the first number parses, even without a minor number: a version of "3" sets
// this to 3 and leaves the minor number as it was. A version that does not parse leaves both
// alone, so a second probe without a reset in between can still show the numbers of the first.
extern int g_gl_version_major;  // "%d.%d" of the version; 0 until it parses
// Stored only when both numbers parse. It means something only together with the major number, so
// a check for at least 1.4 has to accept 2.0 as well, where this value is the smaller one.
extern int g_gl_version_minor;

// This extension works through a texture parameter and adds no functions, which is why no group
// below belongs to it. glGenerateMipmapEXT is part of the framebuffer extension and goes with the
// next flag. Like the other flags this one is exactly 0 or 1, and it tells what the driver lists,
// not whether a pointer was found.
extern int g_gl_has_generate_mipmap;     // GL_SGIS_generate_mipmap
// Goes with GLEXT_FRAMEBUFFER_FUNCS. The name is compared as a whole word, so a driver that lists
// only GL_ARB_framebuffer_object leaves this at 0. The pointers are fetched regardless of the
// flag, so a pointer that is not null does not imply that the flag is 1.
extern int g_gl_has_framebuffer_object;  // GL_EXT_framebuffer_object
// Goes with GLEXT_MULTITEXTURE_FUNCS. It also decides whether glext_probe asks for the number of
// texture units, since without the extension the driver need not know that query. When it is 0 the
// unit count is not touched.
extern int g_gl_has_multitexture;        // GL_ARB_multitexture
// One of the two conditions of glext_shaders_possible; the other is the unit count. The functions
// that create, compile and link shaders are in GLEXT_SHADER_OBJECT_FUNCS and belong to
// GL_ARB_shader_objects, for which no flag of its own is kept.
extern int g_gl_has_fragment_shader;     // GL_ARB_fragment_shader
// Goes with GLEXT_VERTEX_SHADER_FUNCS. glext_shaders_possible does not look at it, so a 1 from
// that function says nothing about vertex shaders.
extern int g_gl_has_vertex_shader;       // GL_ARB_vertex_shader
// The start value 1 stands for plain OpenGL without multitexturing, which has a single unit.
// glext_probe_strings leaves the count alone, so a test that sets only the strings still sees 1,
// and glext_shaders_possible then gives 0 even when the fragment shader flag is 1. A count of 4 is
// the smallest that passes there.
extern int g_gl_texture_units;           // GL_MAX_TEXTURE_UNITS_ARB, 1 until read

// Needs a current context. Reads the strings, sets the flags, logs
// "%d texture units\n" when multitexturing is there, and fetches every entry
// point below (NULL for what the driver lacks).
void glext_probe(void);
// Shader programs are possible: fragment shaders and more than 3 units.
int glext_shaders_possible(void);

// ---- Pure helpers, exposed for tests -----------------------------------------

// 1 when name occurs in the blank-separated list as a whole word. A name
// holding a blank is never present; NULL list or name gives 0.
int glext_has_extension(const char *list, const char *name);
// The string and flag part of the probe, without GL calls; NULL strings
// become "NULL". The unit count and entry points are left alone.
void glext_probe_strings(const char *vendor, const char *renderer, const char *version,
                         const char *extensions);
// Forgets every result (strings NULL, flags 0, units 1, entry points NULL).
void glext_reset_for_test(void);

// ---- Entry points ---------------------------------------------------------------
// Our own pointers, named after the functions with a qv_ prefix so they never
// clash with the prototypes of the system's headers.

#define GLEXT_MULTITEXTURE_FUNCS(X)                                                  \
  X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB)                                   \
  X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB)                       \
  X(PFNGLMULTITEXCOORD1DARBPROC, glMultiTexCoord1dARB)                               \
  X(PFNGLMULTITEXCOORD1DVARBPROC, glMultiTexCoord1dvARB)                             \
  X(PFNGLMULTITEXCOORD1FARBPROC, glMultiTexCoord1fARB)                               \
  X(PFNGLMULTITEXCOORD1FVARBPROC, glMultiTexCoord1fvARB)                             \
  X(PFNGLMULTITEXCOORD1IARBPROC, glMultiTexCoord1iARB)                               \
  X(PFNGLMULTITEXCOORD1IVARBPROC, glMultiTexCoord1ivARB)                             \
  X(PFNGLMULTITEXCOORD1SARBPROC, glMultiTexCoord1sARB)                               \
  X(PFNGLMULTITEXCOORD1SVARBPROC, glMultiTexCoord1svARB)                             \
  X(PFNGLMULTITEXCOORD2DARBPROC, glMultiTexCoord2dARB)                               \
  X(PFNGLMULTITEXCOORD2DVARBPROC, glMultiTexCoord2dvARB)                             \
  X(PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB)                               \
  X(PFNGLMULTITEXCOORD2FVARBPROC, glMultiTexCoord2fvARB)                             \
  X(PFNGLMULTITEXCOORD2IARBPROC, glMultiTexCoord2iARB)                               \
  X(PFNGLMULTITEXCOORD2IVARBPROC, glMultiTexCoord2ivARB)                             \
  X(PFNGLMULTITEXCOORD2SARBPROC, glMultiTexCoord2sARB)                               \
  X(PFNGLMULTITEXCOORD2SVARBPROC, glMultiTexCoord2svARB)                             \
  X(PFNGLMULTITEXCOORD3DARBPROC, glMultiTexCoord3dARB)                               \
  X(PFNGLMULTITEXCOORD3DVARBPROC, glMultiTexCoord3dvARB)                             \
  X(PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3fARB)                               \
  X(PFNGLMULTITEXCOORD3FVARBPROC, glMultiTexCoord3fvARB)                             \
  X(PFNGLMULTITEXCOORD3IARBPROC, glMultiTexCoord3iARB)                               \
  X(PFNGLMULTITEXCOORD3IVARBPROC, glMultiTexCoord3ivARB)                             \
  X(PFNGLMULTITEXCOORD3SARBPROC, glMultiTexCoord3sARB)                               \
  X(PFNGLMULTITEXCOORD3SVARBPROC, glMultiTexCoord3svARB)                             \
  X(PFNGLMULTITEXCOORD4DARBPROC, glMultiTexCoord4dARB)                               \
  X(PFNGLMULTITEXCOORD4DVARBPROC, glMultiTexCoord4dvARB)                             \
  X(PFNGLMULTITEXCOORD4FARBPROC, glMultiTexCoord4fARB)                               \
  X(PFNGLMULTITEXCOORD4FVARBPROC, glMultiTexCoord4fvARB)                             \
  X(PFNGLMULTITEXCOORD4IARBPROC, glMultiTexCoord4iARB)                               \
  X(PFNGLMULTITEXCOORD4IVARBPROC, glMultiTexCoord4ivARB)                             \
  X(PFNGLMULTITEXCOORD4SARBPROC, glMultiTexCoord4sARB)                               \
  X(PFNGLMULTITEXCOORD4SVARBPROC, glMultiTexCoord4svARB)

// Each entry gives X the pointer type and the function's name. The name is turned into the string
// for the lookup and is also pasted behind qv_, so it has to be spelled exactly as the driver
// exports it, suffix included. The EXT suffix matters: the same function without it is a different
// entry point, which this probe does not ask for.
#define GLEXT_FRAMEBUFFER_FUNCS(X)                                                   \
  X(PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT)                                 \
  X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT)                             \
  X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT)                       \
  X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT)                             \
  X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT)                       \
  X(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT)         \
  X(PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT)                                   \
  X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT)                               \
  X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT)                         \
  X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT)                               \
  X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT)                 \
  X(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT)                     \
  X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT)                     \
  X(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT)                     \
  X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT)               \
  X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT) \
  X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT)

// Shaders and programs are both objects of one kind in this extension, so glDeleteObjectARB,
// glGetInfoLogARB and the glGetObjectParameter calls serve both. They take a GLhandleARB, not the
// GLuint of the later core functions, and the two sets of calls are not interchangeable. The
// vertex and fragment shader extensions build on this group, so its pointers are needed for either
// kind of shader.
#define GLEXT_SHADER_OBJECT_FUNCS(X)                                                 \
  X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB)                                     \
  X(PFNGLGETHANDLEARBPROC, glGetHandleARB)                                           \
  X(PFNGLDETACHOBJECTARBPROC, glDetachObjectARB)                                     \
  X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB)                         \
  X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB)                                     \
  X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB)                                   \
  X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB)                       \
  X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB)                                     \
  X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB)                                       \
  X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB)                             \
  X(PFNGLVALIDATEPROGRAMARBPROC, glValidateProgramARB)                               \
  X(PFNGLUNIFORM1FARBPROC, glUniform1fARB)                                           \
  X(PFNGLUNIFORM2FARBPROC, glUniform2fARB)                                           \
  X(PFNGLUNIFORM3FARBPROC, glUniform3fARB)                                           \
  X(PFNGLUNIFORM4FARBPROC, glUniform4fARB)                                           \
  X(PFNGLUNIFORM1IARBPROC, glUniform1iARB)                                           \
  X(PFNGLUNIFORM2IARBPROC, glUniform2iARB)                                           \
  X(PFNGLUNIFORM3IARBPROC, glUniform3iARB)                                           \
  X(PFNGLUNIFORM4IARBPROC, glUniform4iARB)                                           \
  X(PFNGLUNIFORM1FVARBPROC, glUniform1fvARB)                                         \
  X(PFNGLUNIFORM2FVARBPROC, glUniform2fvARB)                                         \
  X(PFNGLUNIFORM3FVARBPROC, glUniform3fvARB)                                         \
  X(PFNGLUNIFORM4FVARBPROC, glUniform4fvARB)                                         \
  X(PFNGLUNIFORM1IVARBPROC, glUniform1ivARB)                                         \
  X(PFNGLUNIFORM2IVARBPROC, glUniform2ivARB)                                         \
  X(PFNGLUNIFORM3IVARBPROC, glUniform3ivARB)                                         \
  X(PFNGLUNIFORM4IVARBPROC, glUniform4ivARB)                                         \
  X(PFNGLUNIFORMMATRIX2FVARBPROC, glUniformMatrix2fvARB)                             \
  X(PFNGLUNIFORMMATRIX3FVARBPROC, glUniformMatrix3fvARB)                             \
  X(PFNGLUNIFORMMATRIX4FVARBPROC, glUniformMatrix4fvARB)                             \
  X(PFNGLGETOBJECTPARAMETERFVARBPROC, glGetObjectParameterfvARB)                     \
  X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB)                     \
  X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB)                                         \
  X(PFNGLGETATTACHEDOBJECTSARBPROC, glGetAttachedObjectsARB)                         \
  X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB)                         \
  X(PFNGLGETACTIVEUNIFORMARBPROC, glGetActiveUniformARB)                             \
  X(PFNGLGETUNIFORMFVARBPROC, glGetUniformfvARB)                                     \
  X(PFNGLGETUNIFORMIVARBPROC, glGetUniformivARB)                                     \
  X(PFNGLGETSHADERSOURCEARBPROC, glGetShaderSourceARB)

// Generic vertex attributes and their names in a program. An index set with
// glBindAttribLocationARB takes effect at the next link, so it has to be called before
// glLinkProgramARB of the group above; glGetAttribLocationARB is only meaningful after the link.
// The N in names such as glVertexAttrib4NubARB marks integer values that are scaled to the unit
// range, whereas glVertexAttrib4ubvARB converts them unscaled.
#define GLEXT_VERTEX_SHADER_FUNCS(X)                                                 \
  X(PFNGLVERTEXATTRIB1DARBPROC, glVertexAttrib1dARB)                                 \
  X(PFNGLVERTEXATTRIB1DVARBPROC, glVertexAttrib1dvARB)                               \
  X(PFNGLVERTEXATTRIB1FARBPROC, glVertexAttrib1fARB)                                 \
  X(PFNGLVERTEXATTRIB1FVARBPROC, glVertexAttrib1fvARB)                               \
  X(PFNGLVERTEXATTRIB1SARBPROC, glVertexAttrib1sARB)                                 \
  X(PFNGLVERTEXATTRIB1SVARBPROC, glVertexAttrib1svARB)                               \
  X(PFNGLVERTEXATTRIB2DARBPROC, glVertexAttrib2dARB)                                 \
  X(PFNGLVERTEXATTRIB2DVARBPROC, glVertexAttrib2dvARB)                               \
  X(PFNGLVERTEXATTRIB2FARBPROC, glVertexAttrib2fARB)                                 \
  X(PFNGLVERTEXATTRIB2FVARBPROC, glVertexAttrib2fvARB)                               \
  X(PFNGLVERTEXATTRIB2SARBPROC, glVertexAttrib2sARB)                                 \
  X(PFNGLVERTEXATTRIB2SVARBPROC, glVertexAttrib2svARB)                               \
  X(PFNGLVERTEXATTRIB3DARBPROC, glVertexAttrib3dARB)                                 \
  X(PFNGLVERTEXATTRIB3DVARBPROC, glVertexAttrib3dvARB)                               \
  X(PFNGLVERTEXATTRIB3FARBPROC, glVertexAttrib3fARB)                                 \
  X(PFNGLVERTEXATTRIB3FVARBPROC, glVertexAttrib3fvARB)                               \
  X(PFNGLVERTEXATTRIB3SARBPROC, glVertexAttrib3sARB)                                 \
  X(PFNGLVERTEXATTRIB3SVARBPROC, glVertexAttrib3svARB)                               \
  X(PFNGLVERTEXATTRIB4NBVARBPROC, glVertexAttrib4NbvARB)                             \
  X(PFNGLVERTEXATTRIB4NIVARBPROC, glVertexAttrib4NivARB)                             \
  X(PFNGLVERTEXATTRIB4NSVARBPROC, glVertexAttrib4NsvARB)                             \
  X(PFNGLVERTEXATTRIB4NUBARBPROC, glVertexAttrib4NubARB)                             \
  X(PFNGLVERTEXATTRIB4NUBVARBPROC, glVertexAttrib4NubvARB)                           \
  X(PFNGLVERTEXATTRIB4NUIVARBPROC, glVertexAttrib4NuivARB)                           \
  X(PFNGLVERTEXATTRIB4NUSVARBPROC, glVertexAttrib4NusvARB)                           \
  X(PFNGLVERTEXATTRIB4BVARBPROC, glVertexAttrib4bvARB)                               \
  X(PFNGLVERTEXATTRIB4DARBPROC, glVertexAttrib4dARB)                                 \
  X(PFNGLVERTEXATTRIB4DVARBPROC, glVertexAttrib4dvARB)                               \
  X(PFNGLVERTEXATTRIB4FARBPROC, glVertexAttrib4fARB)                                 \
  X(PFNGLVERTEXATTRIB4FVARBPROC, glVertexAttrib4fvARB)                               \
  X(PFNGLVERTEXATTRIB4IVARBPROC, glVertexAttrib4ivARB)                               \
  X(PFNGLVERTEXATTRIB4SARBPROC, glVertexAttrib4sARB)                                 \
  X(PFNGLVERTEXATTRIB4SVARBPROC, glVertexAttrib4svARB)                               \
  X(PFNGLVERTEXATTRIB4UBVARBPROC, glVertexAttrib4ubvARB)                             \
  X(PFNGLVERTEXATTRIB4UIVARBPROC, glVertexAttrib4uivARB)                             \
  X(PFNGLVERTEXATTRIB4USVARBPROC, glVertexAttrib4usvARB)                             \
  X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB)                       \
  X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB)               \
  X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB)             \
  X(PFNGLBINDATTRIBLOCATIONARBPROC, glBindAttribLocationARB)                         \
  X(PFNGLGETACTIVEATTRIBARBPROC, glGetActiveAttribARB)                               \
  X(PFNGLGETATTRIBLOCATIONARBPROC, glGetAttribLocationARB)                           \
  X(PFNGLGETVERTEXATTRIBDVARBPROC, glGetVertexAttribdvARB)                           \
  X(PFNGLGETVERTEXATTRIBFVARBPROC, glGetVertexAttribfvARB)                           \
  X(PFNGLGETVERTEXATTRIBIVARBPROC, glGetVertexAttribivARB)                           \
  X(PFNGLGETVERTEXATTRIBPOINTERVARBPROC, glGetVertexAttribPointervARB)

// The one list from which glext.cpp makes the definitions, the name table, the fetch and the
// reset, and from which the declarations below are made, so a function added to a group appears in
// all of them at once. Nothing separates the entries: X has to bring its own semicolon or comma.
// The groups hold 34, 17, 39 and 46 entries, which makes 136 names. The order of groups and
// entries fixes the order of g_glext_func_names.
#define GLEXT_ALL_FUNCS(X)                                                           \
  GLEXT_MULTITEXTURE_FUNCS(X)                                                        \
  GLEXT_FRAMEBUFFER_FUNCS(X)                                                         \
  GLEXT_SHADER_OBJECT_FUNCS(X)                                                       \
  GLEXT_VERTEX_SHADER_FUNCS(X)

#define GLEXT_DECLARE(type, name) extern type qv_##name;
// The first entry becomes "extern PFNGLACTIVETEXTUREARBPROC qv_glActiveTextureARB;". The pointers
// are null until glext_probe has run and may stay null afterwards, so test one before calling
// through it.
GLEXT_ALL_FUNCS(GLEXT_DECLARE)
#undef GLEXT_DECLARE

// Number of entry points the probe fetches, and their names in probe order.
extern const int GLEXT_FUNC_COUNT;
// Valid indices run from 0 to GLEXT_FUNC_COUNT - 1, and no null pointer closes the table. The
// strings are the plain names without the qv_ prefix. The extern here also matters to the
// definition: a const object at namespace scope would otherwise be private to glext.cpp.
extern const char *const g_glext_func_names[];
