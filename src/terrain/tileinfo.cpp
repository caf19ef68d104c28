// Tile information: the per-tile-type tables of the terrain (ground texture,
// friction and rolling-resistance curves, dirt emitters, erosion, transition
// codes) from a track's "tileinfo", or from the legacy "texturelist".
//
// "tileinfo" keywords, one per line with its value after blanks (case matters):
//   texture <game name>          "@..." name of the tile image, may hold blanks
//   friction <value> <speed>     up to 8 points, any order
//   roll_resist <a> <b> <speed>  up to 8 points, any order
//   roost <items>                up to 4 emitters; items are key=value:
//       texture= splash= count= dig= slip_threshold= slow_angle= fast_angle=
//       slow_speed= fast_speed= size= grow= drag= vscale= randomize=
//       r= g= b= a= fade_r= fade_g= fade_b= fade_a=   (fades per second)
//       a value in double quotes may hold blanks; splash=1 makes a splash
//   erode_depth erode_lower erode_upper erode_displacement erode_radius
//   erode_max_slope erode_off_speed erode_on_speed   <value> each
//   addtile                      stores the tile built so far as the next type
// Texture names must be game names ("@" + a relative path without "..",
// optionally after the full-detail mark "!").
#include "terrain/terrain.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/scan.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "terrain/terrain_local.h"

namespace {

// Fills a Terrain's per-type tile tables from a text stream. The keyword format builds one pending
// tile line by line; addtile sorts its curves, copies it into the slot at tile_count and restores
// the defaults. The older list format has one tile per line and writes the tables directly. Both
// loaders collect short image names alongside and turn them into transition codes only after the
// last tile, since a name may refer to a later type. Two small functions grade erosion by speed
// and by push.
constexpr int TILEINFO_LINE_SIZE = 1024;
constexpr float TILE_ERODE_MAX_RADIUS = 64.0f;  // feet; larger stamps would stall the race step

// The game's formatted input over a piece of text, so numbers in tile files
// read exactly as they do everywhere else.
int scan_text(const char *text, const char *format, ...) __attribute__((format(scanf, 2, 3)));
// Returns what stream_vscanf returns, or -1 when the text is empty or can't be opened, so callers
// compare it with the number of values they need.
int scan_text(const char *text, const char *format, ...) {
  size_t length = strlen(text);
  if (length == 0)
    return -1;
  FILE *file = fmemopen(const_cast<char *>(text), length, "r");
  if (!file)
    return -1;
  Stream s;
  if (!stream_attach(&s, file, 0, (int)length, 0, 0))
    return -1;
  va_list args;
  va_start(args, format);
  int result = stream_vscanf(&s, format, args);
  va_end(args);
  stream_close(&s);
  return result;
}

// One decimal number at the start of text; 0 when none (or not finite).
int scan_number(const char *text, float *out) {
  // *out is written only on success, so the caller's starting value survives a bad number.
  float v = 0.0f;
  if (scan_text(text, "%f", &v) != 1 || !std::isfinite(v))
    return 0;
  *out = v;
  return 1;
}

TexId load_texture(const char *name) {
  if (!tileinfo_name_is_safe(name)) {
    terrain_console_printf("tileinfo warning: bad texture name '%.900s'\n", name);
    return 0;
  }
  return g_terrain_tex_load ? g_terrain_tex_load(name) : 0;
}

// The result is either pixels with the size the hook set, or NULL with a size of 0 by 0.
const unsigned char *load_image(const char *name, int *width, int *height) {
  *width = *height = 0;
  if (!tileinfo_name_is_safe(name)) {
    terrain_console_printf("tileinfo warning: bad texture name '%.900s'\n", name);
    return nullptr;
  }
  const unsigned char *pixels =
      g_terrain_tex_load_image ? g_terrain_tex_load_image(name, width, height) : nullptr;
  if (!pixels)
    *width = *height = 0;
  return pixels;
}

// The tile's image: a CPU image for the software method, else a texture.
void load_tile_image(const Terrain *t, const char *name, TexId *texture,
                     const unsigned char **pixels, int *width, int *height) {
  *texture = 0;
  *pixels = nullptr;
  *width = *height = 0;
  if (t->texture_method == 1)
    *pixels = load_image(name, width, height);
  else
    *texture = load_texture(name);
}

// Frees the old name, so p->name must be NULL or an owned block before the first call.
void pending_reset(PendingTile *p) {
  p->texture = 0;
  p->pixels = nullptr;
  p->width = p->height = 0;
  mem_free(p->name);
  p->name = nullptr;
  for (int i = 0; i < TILE_CURVE_POINTS; i++) {
    p->friction[i] = 1.0f;
    p->friction_speed[i] = 0.0f;
    p->roll_resist[i][0] = 5.0f;
    p->roll_resist[i][1] = 15.0f;
    p->roll_resist_speed[i] = 0.0f;
  }
  // Slot 0 starts with key 1 and the others with key 0, while the counts stay 0. The first point
  // given therefore replaces slot 0, and a tile without curve lines keeps these defaults.
  p->friction_speed[0] = 1.0f;
  p->roll_resist_speed[0] = 1.0f;
  p->friction_count = 0;
  p->roll_resist_count = 0;
  TexId roost = load_texture("@roost.png");
  for (RoostType &r : p->roost) {
    r = ROOST_DEFAULT;
    r.texture = roost;
  }
  p->roost_count = 0;
  p->erode = TILE_ERODE_DEFAULT;
}

// Orders the first count points by ascending key; values move with their key.
void sort_curve(float *keys, float (*values)[2], float *values1, int count) {
  // Exchange sort in place: after pass f, slot f holds the smallest key left. Keys 30, 10, 20
  // become 10, 30, 20 and then 10, 20, 30. Counts of 0 and 1 run no pass.
  for (int f = 0; f < count - 1; f++) {
    for (int i = f + 1; i < count; i++) {
      if (keys[i] < keys[f]) {
        float k = keys[f]; keys[f] = keys[i]; keys[i] = k;
        if (values) {
          for (int c = 0; c < 2; c++) {
            float v = values[f][c]; values[f][c] = values[i][c]; values[i][c] = v;
          }
        } else {
          float v = values1[f]; values1[f] = values1[i]; values1[i] = v;
        }
      }
    }
  }
}

// The name kept for the transition codes: without "!", "@" and folders.
std::string short_tile_name(const char *name) {
  if (!name)
    return std::string();
  // "!@tiles/dirt.png" loses "!", then "@", then the folder, and ends as "dirt.png".
  if (name[0] == '!')
    name++;
  if (name[0] == '@')
    name++;
  const char *slash = strrchr(name, '/');
  return std::string(slash ? slash + 1 : name);
}

// tile_count must be below MAX_TILE_TYPES on entry; the loop condition in tileinfo_load ensures
// it.
void store_pending(Terrain *t, PendingTile *p, std::string *names) {
  int i = t->tile_count;
  t->tile_texture[i] = p->texture;
  t->tile_pixels[i] = p->pixels;
  t->tile_width[i] = p->width;
  t->tile_height[i] = p->height;
  // Only the points given are sorted; with the unused slots included, their 0 keys could move
  // ahead of real points.
  sort_curve(p->friction_speed, nullptr, p->friction, p->friction_count);
  sort_curve(p->roll_resist_speed, p->roll_resist, nullptr, p->roll_resist_count);
  for (int k = 0; k < TILE_CURVE_POINTS; k++) {
    t->tile_friction[i][k] = p->friction[k];
    t->tile_friction_speed[i][k] = p->friction_speed[k];
    t->tile_roll_resist[i][k][0] = p->roll_resist[k][0];
    t->tile_roll_resist[i][k][1] = p->roll_resist[k][1];
    t->tile_roll_resist_speed[i][k] = p->roll_resist_speed[k];
  }
  for (int k = 0; k < TILE_ROOST_SLOTS; k++)
    t->tile_roost[i][k] = p->roost[k];
  t->tile_erode[i] = p->erode;
  // Must come before pending_reset, which frees the name.
  names[i] = short_tile_name(p->name);
  t->tile_count++;
  pending_reset(p);
}

void assign_tile_codes(Terrain *t, const std::string *names) {
  const char *list[MAX_TILE_TYPES];
  for (int i = 0; i < t->tile_count; i++)
    list[i] = names[i].c_str();
  for (int i = 0; i < t->tile_count; i++) {
    int code = tileinfo_match_tile_name(list[i], list, t->tile_count);
    // A tile that is no transition is coded with itself as both types and low bits 0: type 2 gives
    // 2 << 16 | 2 << 8 = 131584.
    t->tile_code[i] = code >= 0 ? code : (i << 16) | (i << 8);
  }
}

float max_key(float key) { return key > TILE_KEY_MIN ? key : TILE_KEY_MIN; }
float non_negative(float v) { return v > 0.0f ? v : 0.0f; }

// Appends the point in file order and leaves sorting to store_pending. A surplus or bad line
// changes nothing, because the count moves only after all checks.
void parse_friction(PendingTile *p, const char *value) {
  if (p->friction_count >= TILE_CURVE_POINTS) {
    terrain_console_printf("tileinfo warning: too many friction points\n");
    return;
  }
  float v = 0.0f, speed = 0.0f;
  if (scan_text(value, "%f %f", &v, &speed) < 2 || !std::isfinite(v) || !std::isfinite(speed)) {
    terrain_console_printf("tileinfo warning: bad friction parameters\n");
    return;
  }
  p->friction[p->friction_count] = non_negative(v);
  p->friction_speed[p->friction_count] = max_key(speed);
  p->friction_count++;
}

void parse_roll_resist(PendingTile *p, const char *value) {
  if (p->roll_resist_count >= TILE_CURVE_POINTS) {
    terrain_console_printf("tileinfo warning: too many roll_resist points\n");
    return;
  }
  float a = 0.0f, b = 0.0f, speed = 0.0f;
  if (scan_text(value, "%f %f %f", &a, &b, &speed) < 3 || !std::isfinite(a) ||
      !std::isfinite(b) || !std::isfinite(speed)) {
    terrain_console_printf("tileinfo warning: bad roll_resist parameters\n");
    return;
  }
  p->roll_resist[p->roll_resist_count][0] = non_negative(a);
  p->roll_resist[p->roll_resist_count][1] = non_negative(b);
  p->roll_resist_speed[p->roll_resist_count] = max_key(speed);
  p->roll_resist_count++;
}

// An "erode_" keyword: its field, or NULL.
float *erode_field(TileErode *e, const char *keyword) {
  // Offsets let one lookup serve every keyword. The listed members must be floats, since the
  // caller writes through the returned pointer.
  static const struct { const char *key; size_t offset; } fields[] = {
      {"erode_depth", offsetof(TileErode, depth)},
      {"erode_lower", offsetof(TileErode, lower)},
      {"erode_upper", offsetof(TileErode, upper)},
      {"erode_displacement", offsetof(TileErode, displacement)},
      {"erode_radius", offsetof(TileErode, radius)},
      {"erode_max_slope", offsetof(TileErode, max_slope)},
      {"erode_off_speed", offsetof(TileErode, off_speed)},
      {"erode_on_speed", offsetof(TileErode, on_speed)},
  };
  for (const auto &f : fields)
    if (strcmp(keyword, f.key) == 0)
      return reinterpret_cast<float *>(reinterpret_cast<char *>(e) + f.offset);
  return nullptr;
}

// field must point into p->erode, as its address is what identifies the radius. A radius of 64 is
// accepted, while 64.5 or -1 is refused; a refused value leaves the field as it was.
void parse_erode(PendingTile *p, const char *keyword, float *field, const char *value) {
  float v = 0.0f;
  bool ok = scan_number(value, &v);
  // Every stamp visits (2 radius / cell)^2 grid points: refuse radii that
  // would stall the race step.
  if (ok && field == &p->erode.radius && !(v >= 0.0f && v <= TILE_ERODE_MAX_RADIUS))
    ok = false;
  if (!ok) {
    terrain_console_printf("tileinfo warning: bad %s\n", keyword);
    return;
  }
  *field = v;
}

bool is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The low 8 bits of the number truncated toward zero.
unsigned char low_byte(float v) {
  // fmod brings the value within -255 to 255 before the cast, so large numbers still fit an int.
  // 300 becomes 44, and -1 becomes 255, which is -1 modulo 256.
  int i = (int)std::fmod(std::trunc(v), 256.0f);
  return (unsigned char)(i & 255);
}

bool is_roost_separator(char c) {
  return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\b';
}

}  // namespace

// After the optional mark an "@" must follow, and vfs_game_name judges the rest. Only its result
// is used; the normalised text is dropped.
int tileinfo_name_is_safe(const char *name) {
  char normal[1024];
  if (name && name[0] == '!')  // the caches' full-detail mark, not part of the name
    name++;
  return name && name[0] == '@' && vfs_game_name(name + 1, normal, (int)sizeof normal) >= 0;
}

// Rises linearly from 0 at off_speed to 1 at on_speed, clamped outside. With off 10 and on 30,
// speed 15 gives 5 / 20 = 0.25. Swapped limits turn the ramp around: off 30 and on 10 give 0.75 at
// speed 15.
float tile_erode_speed_factor(const TileErode *e, float speed) {
  float range = e->on_speed - e->off_speed;
  // Equal limits would divide by zero, so they make a step instead: 0 up to and at the limit, 1
  // above it.
  if (range == 0.0f)
    return speed > e->off_speed ? 1.0f : 0.0f;
  float s = (speed - e->off_speed) / range;
  // The negated test also sends a NaN to 0.
  if (!(s > 0.0f))
    return 0.0f;
  return s < 1.0f ? s : 1.0f;
}

// The same ramp over lower to upper: limits 2 and 6 with a push of 3 give 0.25.
float tile_erode_push_factor(const TileErode *e, float push) {
  float range = e->upper - e->lower;
  if (range == 0.0f)
    return push > e->lower ? 1.0f : 0.0f;
  float g = (push - e->lower) / range;
  if (!(g > 0.0f))
    return 0.0f;
  return g < 1.0f ? g : 1.0f;
}

// Packs a transition name into first type << 16 | second type << 8 | four bits, or returns -1 when
// the name is not one. With the types dirt.png, grass.png and dirt-grass-0110.png, the third gives
// 0 << 16 | 1 << 8 | 6 = 262.
int tileinfo_match_tile_name(const char *name, const char *const *names, int count) {
  // Lowest index whose base (the part before its first '.') equals part.
  auto find = [&](const char *part, size_t length) {
    for (int i = 0; i < count; i++) {
      const char *dot = strchr(names[i], '.');
      size_t base = dot ? (size_t)(dot - names[i]) : strlen(names[i]);
      // Comparing lengths first keeps memcmp inside both strings and stops "dirt" from matching
      // "dirt2".
      if (base == length && memcmp(names[i], part, length) == 0)
        return i;
    }
    return -1;
  };
  const char *dash = strchr(name, '-');
  if (!dash)
    return -1;
  int a = find(name, (size_t)(dash - name));
  if (a < 0)
    return -1;
  const char *rest = dash + 1;
  // A name such as dirt-alt1.png gets the plain code of dirt, so both tiles carry the same type.
  // rest[3] is read only after three characters have matched.
  if (strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9')
    return (a << 16) | (a << 8);
  const char *dash2 = strchr(rest, '-');
  if (!dash2)
    return -1;
  int b = find(rest, (size_t)(dash2 - rest));
  if (b < 0)
    return -1;
  int v = 0;
  for (int i = 0; i < 4; i++) {
    // The first digit becomes bit 3 and the fourth bit 0. One bad or absent digit clears all four
    // bits, but the two types are kept.
    char c = dash2[1 + i];
    if (c != '0' && c != '1') {  // also the end of the name: nothing is read past it
      v = 0;
      break;
    }
    v |= (c - '0') << (3 - i);
  }
  return (a << 16) | (b << 8) | v;
}

// Fills the next free emitter over its defaults and counts it at the end, so an empty value still
// adds a default emitter of kind 1. The text in value is modified. Returns 0 with the tile
// unchanged when no slot is free.
int tileinfo_parse_roost(PendingTile *tile, char *value) {
  if (tile->roost_count < 0 || tile->roost_count >= TILE_ROOST_SLOTS)
    return 0;
  RoostType *r = &tile->roost[tile->roost_count];
  r->kind = 1;

  static const struct { const char *key; size_t offset; } floats[] = {
      {"count=", offsetof(RoostType, count)},
      {"dig=", offsetof(RoostType, dig)},
      {"slip_threshold=", offsetof(RoostType, slip_threshold)},
      {"slow_angle=", offsetof(RoostType, slow_angle)},
      {"fast_angle=", offsetof(RoostType, fast_angle)},
      {"slow_speed=", offsetof(RoostType, slow_speed)},
      {"fast_speed=", offsetof(RoostType, fast_speed)},
      {"size=", offsetof(RoostType, size)},
      {"grow=", offsetof(RoostType, grow)},
      {"drag=", offsetof(RoostType, drag)},
      {"vscale=", offsetof(RoostType, vscale)},
      {"randomize=", offsetof(RoostType, randomize)},
  };
  // Keys include the "=", so under the prefix comparison "r=" can't match "randomize=" or
  // "fade_r=". The listed members must be single bytes.
  static const struct { const char *key; size_t offset; bool fade; } bytes[] = {
      {"r=", offsetof(RoostType, r), false},
      {"g=", offsetof(RoostType, g), false},
      {"b=", offsetof(RoostType, b), false},
      {"a=", offsetof(RoostType, a), false},
      {"fade_r=", offsetof(RoostType, fade_r), true},
      {"fade_g=", offsetof(RoostType, fade_g), true},
      {"fade_b=", offsetof(RoostType, fade_b), true},
      {"fade_a=", offsetof(RoostType, fade_a), true},
  };

  char *read = value;
  for (;;) {
    while (*read && is_roost_separator(*read))
      read++;
    if (!*read)
      break;
    // Gather one item in place; quotes are dropped and protect separators.
    char *item = read, *write = read;
    // write never passes read, so the item can be compacted over its own text: texture="@my
    // dirt.png" becomes texture=@my dirt.png. An unclosed quote runs to the end of the text.
    bool quoted = false;
    while (*read) {
      char c = *read;
      if (c == '"') {
        quoted = !quoted;
        read++;
      } else if (!quoted && is_roost_separator(c)) {
        // The separator is consumed here because the item's end mark may land on it; if read still
        // stood there, the outer loop would take it for the end of the whole text.
        read++;
        break;
      } else {
        *write++ = *read++;
      }
    }
    *write = 0;

    bool known = false;
    if (strncmp(item, "texture=", 8) == 0) {
      r->texture = load_texture(item + 8);
      known = true;
    } else if (strncmp(item, "splash=", 7) == 0) {
      float v = 0.0f;
      // splash=0 or a bad number leaves the kind as it is.
      if (scan_number(item + 7, &v) && v != 0.0f)
        r->kind = 2;
      known = true;
    }
    for (const auto &f : floats) {
      size_t n = strlen(f.key);
      if (known || strncmp(item, f.key, n) != 0)
        continue;
      known = true;
      // A bad number leaves v at 0, and that 0 is stored in place of the default.
      float v = 0.0f;
      if (!scan_number(item + n, &v))
        terrain_console_printf("tileinfo warning: bad %.*s\n", (int)(n - 1), f.key);
      *reinterpret_cast<float *>(reinterpret_cast<char *>(r) + f.offset) = v;
    }
    for (const auto &b : bytes) {
      size_t n = strlen(b.key);
      if (known || strncmp(item, b.key, n) != 0)
        continue;
      known = true;
      float v = 0.0f;
      // Fades are scaled by 1/128 before truncation: 256 per second is 2 per tick, 100 is 0, and
      // -128 is -1, stored as 255.
      unsigned char byte = 0;
      if (!scan_number(item + n, &v))
        terrain_console_printf("tileinfo warning: bad %.*s\n", (int)(n - 1), b.key);
      else
        byte = low_byte(b.fade ? v * (1.0f / 128.0f) : v);  // fades: per second to per tick
      *(reinterpret_cast<unsigned char *>(r) + b.offset) = byte;
    }
    if (!known)
      terrain_console_printf("tileinfo warning: unknown roost parameter '%.40s'\n", item);
  }
  tile->roost_count++;
  return 1;
}

// Returns 1 when at least one tile was stored, else 0. Settings after the last addtile never reach
// the tables, and reading stops once MAX_TILE_TYPES tiles are stored.
int tileinfo_load(Terrain *t, Stream *stream) {
  PendingTile pending;
  pending.name = nullptr;
  pending_reset(&pending);
  std::string names[MAX_TILE_TYPES];
  t->tile_count = 0;

  char line[TILEINFO_LINE_SIZE];
  while (t->tile_count < MAX_TILE_TYPES && stream_gets(stream, line, (int)sizeof line)) {
    terrain_caption_progress("Loading tileinfo");
    char *keyword = line;
    while (is_line_blank(*keyword))
      keyword++;
    if (!*keyword)
      continue;
    char *end = keyword;
    while (*end && !is_line_blank(*end))
      end++;
    char *value = end;
    // A keyword without a value leaves value as an empty string, which the number parsers refuse.
    if (*value) {
      *value++ = 0;
      while (*value == ' ' || *value == '\t')
        value++;
    }
    value[strcspn(value, "\r\n")] = 0;

    if (strcmp(keyword, "addtile") == 0) {
      store_pending(t, &pending, names);
    } else if (strcmp(keyword, "texture") == 0) {
      load_tile_image(t, value, &pending.texture, &pending.pixels, &pending.width,
                      &pending.height);
      // A repeated texture line replaces the earlier one. The name is copied because line is
      // overwritten by the next read.
      mem_free(pending.name);
      size_t n = strlen(value) + 1;
      pending.name = static_cast<char *>(xmalloc(n));
      memcpy(pending.name, value, n);
    } else if (strcmp(keyword, "friction") == 0) {
      parse_friction(&pending, value);
    } else if (strcmp(keyword, "roll_resist") == 0) {
      parse_roll_resist(&pending, value);
    } else if (strcmp(keyword, "roost") == 0) {
      // Tested here as well so that the refusal is reported; the parser itself only returns 0.
      if (pending.roost_count >= TILE_ROOST_SLOTS)
        terrain_console_printf("tileinfo warning: too many roost types\n");
      else
        tileinfo_parse_roost(&pending, value);
    } else if (float *field = erode_field(&pending.erode, keyword)) {
      parse_erode(&pending, keyword, field, value);
    } else {
      terrain_console_printf("tileinfo warning: Unknown identifier '%.950s'\n", keyword);
    }
  }
  // Releases the name of a tile that was begun but not ended by addtile.
  mem_free(pending.name);

  if (t->tile_count == 0) {
    // A tile map over no tile types would point every cell at an unfilled type.
    terrain_console_printf("tileinfo error: no tile defined\n");
    return 0;
  }
  assign_tile_codes(t, names);
  return 1;
}

// A line is an image name without "@", optionally after three numbers: "0.8 4 12 dirt.png" means
// friction 0.8 and rolling resistances 4 and 12. Since a line is a complete tile, no pending tile
// is needed.
int tileinfo_load_texturelist(Terrain *t, Stream *stream) {
  std::string names[MAX_TILE_TYPES];
  t->tile_count = 0;
  TexId roost = load_texture("@roost.png");

  char line[TILEINFO_LINE_SIZE];
  while (t->tile_count < MAX_TILE_TYPES && stream_gets(stream, line, (int)sizeof line)) {
    line[strcspn(line, "\r\n")] = 0;
    char *text = line;
    while (*text == ' ' || *text == '\t' || *text == '\f' || *text == '\v')
      text++;
    if (!*text)
      continue;
    float friction = 1.0f, r1 = 5.0f, r2 = 15.0f;
    int used = 0;
    const char *name = text;
    // %n stores where the name starts without adding to the result, hence the 3; in "0.8 4 12
    // dirt.png" it is 9.
    if (scan_text(text, "%f %f %f %n", &friction, &r1, &r2, &used) == 3 &&
        std::isfinite(friction) && std::isfinite(r1) && std::isfinite(r2)) {
      name = text + used;
    } else {
      // A failed scan may already have changed some values: "2 lanes.png" sets friction to 2
      // first. The defaults are restored and the whole text is taken as the name.
      friction = 1.0f;
      r1 = 5.0f;
      r2 = 15.0f;
    }

    int i = t->tile_count;
    for (int k = 0; k < TILE_CURVE_POINTS; k++) {
      t->tile_friction[i][k] = friction;
      t->tile_friction_speed[i][k] = 0.0f;
      t->tile_roll_resist[i][k][0] = r1;
      t->tile_roll_resist[i][k][1] = r2;
      t->tile_roll_resist_speed[i][k] = 0.0f;
    }
    // The same key layout as in pending_reset: 1 in slot 0 and 0 in the others.
    t->tile_friction_speed[i][0] = 1.0f;
    t->tile_roll_resist_speed[i][0] = 1.0f;
    for (int k = 0; k < TILE_ROOST_SLOTS; k++) {
      t->tile_roost[i][k] = ROOST_DEFAULT;
      t->tile_roost[i][k].texture = roost;
    }
    // Gives the tile one emitter with default settings, of the kind a plain roost line sets.
    t->tile_roost[i][0].kind = 1;
    t->tile_erode[i] = TILE_ERODE_DEFAULT;

    std::string image = std::string("@") + name;
    load_tile_image(t, image.c_str(), &t->tile_texture[i], &t->tile_pixels[i],
                    &t->tile_width[i], &t->tile_height[i]);
    names[i] = short_tile_name(name);
    t->tile_count++;
  }

  if (t->tile_count == 0) {
    terrain_console_printf("texturelist error: no tile defined\n");
    return 0;
  }
  assign_tile_codes(t, names);
  return 1;
}
