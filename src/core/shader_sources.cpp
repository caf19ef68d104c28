// The GLSL text of the seven programs (GLSL 1.10 with the fixed-function
// built-ins: light 0, the front material, fog), put together from shared
// pieces at compile time. Every source starts with the bone limit.
#include "core/shader.h"

namespace {

// Pastes adjacent string literals into one constant GLSL source per stage, so no text is joined at
// run time, and pairs the stages in the table at the end. The model vertex stages move position,
// normal and tangent into eye space through transform_vertex; the fragment stages read them back
// as varyings and do lighting or reflection per pixel. A varying shared by a pair needs the same
// name and type in both texts. Order matters inside a source: MAX_BONE has to precede the bone
// arrays, and each helper has to precede the main that calls it.
#define SRC_HEAD "#define MAX_BONE 10\n"

// Skinned or plain transform of the model programs. Bone indices arrive as
// floats; they are kept inside the palette so odd model data reads no
// uniform outside it.
#define SRC_SKIN                                                                    \
  "uniform int nbones;\n"                                                           \
  "uniform vec3 bone_c[MAX_BONE];\n"                                                \
  "uniform vec3 bone_t[MAX_BONE];\n"                                                \
  "uniform mat3 bone_r[MAX_BONE];\n"                                                \
  "varying vec3 normal;\n"                                                          \
  "varying vec3 viewer;\n"                                                          \
  "void skin_bone(float w, float bf, inout vec3 p, inout vec3 n, inout vec3 t,\n"   \
  "               vec3 p0, vec3 n0, vec3 t0)\n"                                     \
  "{\n"                                                                             \
  "  int b = int(clamp(bf, 0.0, float(MAX_BONE - 1)));\n"                           \
  "  p += w * (bone_r[b] * (p0 - bone_c[b]) + bone_t[b]);\n"                        \
  "  n += w * (bone_r[b] * n0);\n"                                                  \
  "  t += w * (bone_r[b] * t0);\n"                                                  \
  "}\n"                                                                             \
  "vec3 transform_vertex(vec3 tangent_in)\n"                                        \
  "{\n"                                                                             \
  "  if (nbones > 0) {\n"                                                           \
  "    vec3 p = vec3(0.0), n = vec3(0.0), t = vec3(0.0);\n"                         \
  "    vec4 w = gl_MultiTexCoord2, b = gl_MultiTexCoord3;\n"                        \
  "    vec3 p0 = gl_Vertex.xyz;\n"                                                  \
  "    skin_bone(w.x, b.x, p, n, t, p0, gl_Normal, tangent_in);\n"                  \
  "    skin_bone(w.y, b.y, p, n, t, p0, gl_Normal, tangent_in);\n"                  \
  "    skin_bone(w.z, b.z, p, n, t, p0, gl_Normal, tangent_in);\n"                  \
  "    skin_bone(w.w, b.w, p, n, t, p0, gl_Normal, tangent_in);\n"                  \
  "    vec4 eye = gl_ModelViewMatrix * vec4(p, 1.0);\n"                             \
  "    viewer = eye.xyz / eye.w;\n"                                                 \
  "    gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);\n"                \
  "    normal = normalize(gl_NormalMatrix * n);\n"                                  \
  "    return gl_NormalMatrix * t;\n"                                               \
  "  }\n"                                                                           \
  "  vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"                                  \
  "  viewer = eye.xyz / eye.w;\n"                                                   \
  "  gl_Position = ftransform();\n"                                                 \
  "  normal = normalize(gl_NormalMatrix * gl_Normal);\n"                            \
  "  return gl_NormalMatrix * tangent_in;\n"                                        \
  "}\n"

// Light 0 as a direction, its diffuse and ambient products.
#define SRC_LIGHT_VARYINGS                                                          \
  "varying vec3 light;\n"                                                           \
  "varying vec4 diffuse;\n"                                                         \
  "varying vec4 ambient;\n"

// The light's w is ignored: position.xyz is taken as an eye-space direction, the same for each
// vertex, so it stays unit length when interpolated. The products are left unscaled by the angle,
// which light_terms supplies per fragment. ambient.a becomes the fragment's alpha before
// texturing, hence the cap: with all alphas at 1, adding the model ambient gives 1 + 1 = 2, cut
// back to 1. The function also fills gl_TexCoord[0], so a stage that leaves it out must write that
// itself if its fragment stage samples by it.
#define SRC_LIGHT_VS                                                                \
  SRC_LIGHT_VARYINGS                                                                \
  "void lighting(bool model_ambient)\n"                                             \
  "{\n"                                                                             \
  "  light = normalize(gl_LightSource[0].position.xyz);\n"                          \
  "  diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"             \
  "  ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;\n"             \
  "  if (model_ambient)\n"                                                          \
  "    ambient += gl_LightModel.ambient * gl_FrontMaterial.ambient;\n"              \
  "  ambient.a = min(ambient.a, 1.0);\n"                                            \
  "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"                                         \
  "}\n"

// Exponential fog per fragment, and the two lighting terms; ndl and rdl are
// both 0 on the side facing away from the light.
#define SRC_FOG                                                                     \
  "vec3 fog(vec3 c)\n"                                                              \
  "{\n"                                                                             \
  "  float z = gl_FragCoord.z / gl_FragCoord.w;\n"                                  \
  "  float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);\n"  \
  "  return mix(gl_Fog.color.rgb, c, f);\n"                                         \
  "}\n"

// The view argument runs from the eye to the fragment, so reflect gives the outgoing ray and needs
// no negation before the dot with light. With n and light both (0,0,1) and view (0,0,-5), the ray
// is (0,0,1) and both terms are 1. n must be unit length, or reflect and both terms come out
// scaled. The floor of 1e-6 in power is there because GLSL leaves pow undefined for a base of 0
// with an exponent of 0 or less.
#define SRC_LIGHT_FS                                                                \
  SRC_LIGHT_VARYINGS                                                                \
  SRC_FOG                                                                           \
  "vec2 light_terms(vec3 n, vec3 view)\n"                                           \
  "{\n"                                                                             \
  "  float ndl = dot(n, light);\n"                                                  \
  "  float rdl = max(dot(reflect(normalize(view), n), light), 0.0);\n"              \
  "  if (ndl < 0.0) {\n"                                                            \
  "    ndl = 0.0;\n"                                                                \
  "    rdl = 0.0;\n"                                                                \
  "  }\n"                                                                           \
  "  return vec2(ndl, rdl);\n"                                                      \
  "}\n"                                                                             \
  "float power(float x, float e) { return pow(max(x, 1e-6), e); }\n"

// The tangent frame of a normal-mapped fragment.
#define SRC_NMAP_FS                                                                 \
  "uniform sampler2D nmap;\n"                                                       \
  "varying vec3 tangent;\n"                                                         \
  "vec3 mapped_normal(vec3 n)\n"                                                    \
  "{\n"                                                                             \
  "  vec3 t = normalize(tangent - n * dot(n, tangent));\n"                          \
  "  vec3 b = cross(n, t);\n"                                                       \
  "  vec3 m = 2.0 * texture2D(nmap, gl_TexCoord[0].st).rgb - 1.0;\n"                \
  "  return normalize(mat3(t, b, n) * m);\n"                                        \
  "}\n"

// The sphere-map look-up of the environment programs: the angle from the up
// axis becomes a radius of up to 0.5 around the image centre.
#define SRC_ENV_FS                                                                  \
  "uniform mat3 envmat;\n"                                                          \
  "vec2 env_coord(vec3 n, vec3 view)\n"                                             \
  "{\n"                                                                             \
  "  vec3 v = normalize(envmat * reflect(view, n));\n"                              \
  "  float l = length(v.xz);\n"                                                     \
  "  vec2 d = l > 0.0 ? v.xz / l : vec2(0.0);\n"                                    \
  "  return d * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535 + 0.5;\n"         \
  "}\n"

// ---- Vertex stages ----------------------------------------------------------

const char k_lit_vs[] = SRC_HEAD SRC_SKIN SRC_LIGHT_VS
    "void main()\n"
    "{\n"
    "  transform_vertex(vec3(0.0));\n"
    "  lighting(true);\n"
    "}\n";

// The tangent is unused here, so a zero vector goes in and the result is dropped; the call is made
// for gl_Position, normal and viewer, which it writes. Neither light nor texture coordinates are
// set, because the fragment stage finds its coordinates from the reflected view ray and scales the
// texel by the interpolated vertex colour.
const char k_env_vs[] = SRC_HEAD SRC_SKIN
    "void main()\n"
    "{\n"
    "  transform_vertex(vec3(0.0));\n"
    "  gl_FrontColor = gl_Color;\n"
    "}\n";

// Texture coordinate set 1 carries the tangent, beside the image coordinates in set 0 and the bone
// weights and indices in sets 2 and 3. The tangent leaves in eye space but not normalised;
// mapped_normal straightens it against the normal and scales it per fragment. It must not be zero
// or parallel to the normal, as that step would then normalise a zero vector. Two table rows share
// this stage, so a change here reaches both norm_lit and norm_spec_lit.
const char k_norm_lit_vs[] = SRC_HEAD SRC_SKIN SRC_LIGHT_VS
    "varying vec3 tangent;\n"
    "void main()\n"
    "{\n"
    "  tangent = transform_vertex(gl_MultiTexCoord1.xyz);\n"
    "  lighting(true);\n"
    "}\n";

// Without a call to lighting, this stage has to write gl_TexCoord[0] itself: the reflection
// look-up does not need it, but the normal map is sampled with it. The vertex colour takes the
// place of the light products.
const char k_norm_env_vs[] = SRC_HEAD SRC_SKIN
    "varying vec3 tangent;\n"
    "void main()\n"
    "{\n"
    "  tangent = transform_vertex(gl_MultiTexCoord1.xyz);\n"
    "  gl_FrontColor = gl_Color;\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";

// Two coordinate sets go out: the tile's own, and tc, the place in the base page that texture
// matrix 1 gives for the vertex. The tile's set is passed on without a matrix, since the fragment
// stage reads the tile's turn on screen from the derivatives of s. The division by w is done per
// vertex, so tc is exact between vertices only where w is the same across the primitive.
const char k_terrain_normals_vs[] = SRC_HEAD
    "varying vec2 tc;\n"
    "void main()\n"
    "{\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  vec4 p = gl_TextureMatrix[1] * gl_Vertex;\n"
    "  tc = p.xy / p.w;\n"
    "  gl_Position = ftransform();\n"
    "}\n";

// The ground has no bones, so SRC_SKIN is left out and viewer is declared and computed here in the
// same way. No normal is sent, because the fragment stage rebuilds it from the normal page and
// turns it into eye space with gl_NormalMatrix. Passing false keeps the model ambient out, so
// ambient holds just the material and light product, alpha included.
const char k_terrain_vs[] = SRC_HEAD SRC_LIGHT_VS
    "varying vec3 viewer;\n"
    "void main()\n"
    "{\n"
    "  vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
    "  viewer = eye.xyz / eye.w;\n"
    "  gl_Position = ftransform();\n"
    "  lighting(false);\n"
    "}\n";

// ---- Fragment stages ----------------------------------------------------------

// The lit fragment with the material's specular term, for a normal given
// as a GLSL expression.
#define SRC_LIT_MAIN(NORMAL)                                                        \
  "uniform sampler2D tex;\n"                                                        \
  "varying vec3 normal;\n"                                                          \
  "varying vec3 viewer;\n"                                                          \
  "void main()\n"                                                                   \
  "{\n"                                                                             \
  "  vec2 l = light_terms(" NORMAL ", viewer);\n"                                   \
  "  vec4 c = vec4(ambient.rgb + diffuse.rgb * l.x, ambient.a) *\n"                 \
  "           texture2D(tex, gl_TexCoord[0].st);\n"                                 \
  "  c.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb *\n"   \
  "           power(l.y, gl_FrontMaterial.shininess);\n"                            \
  "  gl_FragColor = vec4(fog(c.rgb), c.a);\n"                                       \
  "}\n"

// The argument is a string literal pasted into the call to light_terms, not a C++ expression.
// Normalising again per fragment is needed because interpolation shortens normals: halfway between
// (1,0,0) and (0,1,0) lies (0.5,0.5,0), of length about 0.71. The specular term is added after the
// texture multiply, so the texture does not tint it, and alpha passes by both specular and fog.
const char k_lit_fs[] = SRC_HEAD SRC_LIGHT_FS SRC_LIT_MAIN("normalize(normal)");

// viewer may go in at any length, because reflect keeps it and env_coord normalises the result. A
// ray along +y has no xz part, so the guard against dividing by zero yields the centre (0.5, 0.5);
// a ray along +x is a quarter turn from the axis and lands at (0.75, 0.5). No fog is applied here.
const char k_env_fs[] = SRC_HEAD SRC_ENV_FS
    "uniform sampler2D tex;\n"
    "varying vec3 normal;\n"
    "varying vec3 viewer;\n"
    "void main()\n"
    "{\n"
    "  gl_FragColor = texture2D(tex, env_coord(normalize(normal), viewer)) * gl_Color;\n"
    "}\n";

// SRC_NMAP_FS stands before the main because GLSL needs mapped_normal declared ahead of its use.
// The inner normalize is required: mapped_normal removes the normal's share from the tangent with
// a dot product that is right only for a unit n. A texel of (0.5, 0.5, 1) decodes to (0,0,1) and
// returns n itself, so such a map shades like the plain lit program.
const char k_norm_lit_fs[] =
    SRC_HEAD SRC_LIGHT_FS SRC_NMAP_FS SRC_LIT_MAIN("mapped_normal(normalize(normal))");

// The two samplers are read with different coordinates: nmap with the mesh's own from
// gl_TexCoord[0], tex with those env_coord derives from the bent normal. The normal and viewer
// have to be in the same space for the reflection, and both arrive in eye space; envmat then turns
// the reflected ray before the look-up.
const char k_norm_env_fs[] = SRC_HEAD SRC_NMAP_FS SRC_ENV_FS
    "uniform sampler2D tex;\n"
    "varying vec3 normal;\n"
    "varying vec3 viewer;\n"
    "void main()\n"
    "{\n"
    "  vec3 n = mapped_normal(normalize(normal));\n"
    "  gl_FragColor = texture2D(tex, env_coord(n, viewer)) * gl_Color;\n"
    "}\n";

// The specular map's alpha is the exponent; its top value means "the
// material's own shininess".
const char k_norm_spec_lit_fs[] = SRC_HEAD SRC_LIGHT_FS SRC_NMAP_FS
    "uniform sampler2D tex;\n"
    "uniform sampler2D smap;\n"
    "varying vec3 normal;\n"
    "varying vec3 viewer;\n"
    "void main()\n"
    "{\n"
    "  vec2 l = light_terms(mapped_normal(normalize(normal)), viewer);\n"
    "  vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "  float e = s.a * 128.0 + 0.125;\n"
    "  if (e >= 127.875)\n"
    "    e = gl_FrontMaterial.shininess;\n"
    "  vec4 c = vec4(ambient.rgb + diffuse.rgb * l.x, ambient.a) *\n"
    "           texture2D(tex, gl_TexCoord[0].st);\n"
    "  c.rgb += s.rgb * gl_LightSource[0].specular.rgb * power(l.y, e);\n"
    "  gl_FragColor = vec4(fog(c.rgb), c.a);\n"
    "}\n";

// A tile's normal map turned with the tile on screen and set into the
// ground's frame from the base page; out comes the page's normal texel.
const char k_terrain_normals_fs[] = SRC_HEAD
    "uniform sampler2D tex;\n"
    "uniform sampler2D base;\n"
    "varying vec2 tc;\n"
    "void main()\n"
    "{\n"
    "  float s = gl_TexCoord[0].s;\n"
    "  vec2 ds = vec2(dFdx(s), -dFdy(s));\n"
    "  vec2 c0 = length(ds) > 0.0 ? normalize(ds) : vec2(1.0, 0.0);\n"
    "  mat2 turn = mat2(c0, vec2(-c0.y, c0.x));\n"
    "  vec4 texel = texture2D(tex, gl_TexCoord[0].st);\n"
    "  vec3 n = texel.xzy * 2.0 - 1.0;\n"
    "  n.x = -n.x;\n"
    "  n.xz = turn * n.xz;\n"
    "  vec4 b = texture2D(base, tc);\n"
    "  float length_factor = b.y;\n"
    "  vec3 second = b.xyz * 2.0 - 1.0;\n"
    "  second.y = sqrt(max(1.0 - second.z * second.z - second.x * second.x, 0.0));\n"
    "  vec3 first = vec3(1.0, 0.0, 0.0);\n"
    "  vec3 third = normalize(cross(first, second));\n"
    "  first = normalize(cross(second, third));\n"
    "  n = normalize(n.x * first + n.y * second + n.z * third);\n"
    "  if (length(n.xz) > 126.0 / 128.0) {\n"
    "    n.y = 0.0;\n"
    "    n = normalize(n) * (126.0 / 128.0);\n"
    "  }\n"
    "  gl_FragColor = vec4((n.x + 1.0) * 0.5, length_factor, (n.z + 1.0) * 0.5, texel.a);\n"
    "}\n";

// The ground: normal and length factor from the normal page, specular
// strength and exponent from the specular page.
const char k_terrain_fs[] = SRC_HEAD SRC_LIGHT_FS
    "uniform sampler2D tex;\n"
    "uniform sampler2D nmap;\n"
    "uniform sampler2D smap;\n"
    "varying vec3 viewer;\n"
    "void main()\n"
    "{\n"
    "  vec4 m = texture2D(nmap, gl_TexCoord[0].st);\n"
    "  float length_factor = m.g;\n"
    "  vec3 g = vec3(m.r * 2.0 - 1.0, 0.0, m.b * 2.0 - 1.0);\n"
    "  g.y = sqrt(max(1.0 - g.z * g.z - g.x * g.x, 0.0));\n"
    "  vec2 l = light_terms(normalize(gl_NormalMatrix * g), viewer);\n"
    "  vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "  vec4 c = vec4(ambient.rgb + diffuse.rgb * l.x * length_factor, ambient.a) *\n"
    "           texture2D(tex, gl_TexCoord[0].st);\n"
    "  c.rgb += s.r * gl_LightSource[0].specular.rgb * power(l.y, s.g * 128.0 + 0.125) *\n"
    "           length_factor;\n"
    "  gl_FragColor = vec4(fog(c.rgb), c.a);\n"
    "}\n";

}  // namespace

// A row's position is its slot number, so rows must keep the order of the slots. Row 0 holds no
// program, and its null pointers must be skipped by code that walks the table. Too many rows fail
// to compile, but a missing one at the end is silently filled with nulls.
const ShaderSource g_shader_sources[SHADER_SLOTS] = {
    {nullptr, nullptr, nullptr},
    {"lit", k_lit_vs, k_lit_fs},
    {"env", k_env_vs, k_env_fs},
    {"norm_lit", k_norm_lit_vs, k_norm_lit_fs},
    {"norm_env", k_norm_env_vs, k_norm_env_fs},
    {"norm_spec_lit", k_norm_lit_vs, k_norm_spec_lit_fs},
    {"terrain_normals", k_terrain_normals_vs, k_terrain_normals_fs},
    {"terrain", k_terrain_vs, k_terrain_fs},
};
