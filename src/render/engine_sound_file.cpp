// Engine sound set-up: the built-in waveforms, tables and profiles, a
// slot's ".braap" file, "SOUNDTABLE" files and their raw sample files.
#include "render/engine_sound.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "core/scan.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "platform/zapl.h"
#include "terrain/terrain.h"

// Prepares everything a slot's engine voice needs before synthesis. Loading a slot builds the
// static waveforms, tables and profiles on first use, copies one profile into the slot, then lets
// the lines of a ".braap" file change that copy. Such a line can name a "SOUNDTABLE" file, whose
// cells in turn name raw sample files. Tables and samples are cached in the two globals below and
// shared by the slots through plain pointers, so they must outlive every slot that plays them.
EngineSound g_engine_sounds[MAX_RIDERS];
SoundTable *g_sound_tables = nullptr;
// An elem_size of 0 marks the array as not set up; sample_get initialises it on the first file it
// reads.
GrowArray g_sound_samples = {nullptr, 0, 0, 0};

namespace {

constexpr int WAVE_LENGTH = 1024;
// The first two values also index waves, cells and tables; FIFTY_CC is a profile index only, since
// that profile borrows the two-stroke table.
enum { FOUR_STROKE, TWO_STROKE, FIFTY_CC };

// The tables point at cells and the cells at waves within this same object, so it must stay where
// it is. It is never linked into g_sound_tables, which keeps table_free away from its static
// memory.
struct BuiltIn {
  int ready;
  float waves[2][2][WAVE_LENGTH];   // [four, two][quarter, full]
  SoundCell cells[2][2];
  SoundTable tables[2];
  EngineProfile profiles[3];
};
BuiltIn g_builtin;

struct ProfileRow {
  int table;
  float firings, low_torque, high_torque, min_rpm;
  float pipe_length, pipe_spread, pipe_gain;
};
constexpr ProfileRow kProfiles[3] = {
    {FOUR_STROKE, 0.5f, -2.5f, 2.5f, 1000.0f, 5.0f, 0.9182072f, -0.85f},
    {TWO_STROKE, 1.0f, -3.5f, 3.5f, 1000.0f, 1.75f, 0.3f, -0.75f},
    {TWO_STROKE, 1.0f, -3.5f, 1.5f, 1000.0f, 1.75f, 0.3f, -0.75f},
};
const char *const kTableNames[2] = {"default_four_stroke", "default_two_stroke"};

void builtin_init()
{
  BuiltIn &b = g_builtin;
  if (b.ready)
    return;
  const float pi = 3.14159265358979f;
  for (int k = 0; k < WAVE_LENGTH; k++) {
    // Dividing by 1023 makes the last sample land exactly on x = 1.
    float x = (float)k / 1023.0f;
    float four = 0.5f * (std::fabs(std::sin(3.0f * pi * x + 0.5246f)) - 0.5f);
    float two = 0.0f;
    // A burst that fades out over the first quarter of the cycle. At x = 0.25 both the factor 1 -
    // 4x and the sine are zero, so the wave joins the rest without a click. The four-stroke burst
    // fits two sine periods in there, the two-stroke one.
    if (x < 0.25f) {
      four += (1.0f - 4.0f * x) * std::sin(16.0f * pi * x);
      two = (1.0f - 4.0f * x) * std::sin(8.0f * pi * x);
    }
    b.waves[FOUR_STROKE][1][k] = four;
    b.waves[TWO_STROKE][1][k] = two;
    // The load 0 recording is the full-load wave at a quarter of its height, so blending by load
    // mostly changes loudness.
    b.waves[FOUR_STROKE][0][k] = four * 0.25f;
    b.waves[TWO_STROKE][0][k] = two * 0.25f;
  }
  for (int t = 0; t < 2; t++) {
    for (int c = 0; c < 2; c++)
      b.cells[t][c] = {b.waves[t][c], WAVE_LENGTH, 1, nullptr, 0, 0.0f, c ? 1.0f : 0.0f};
    b.tables[t] = {nullptr, const_cast<char *>(kTableNames[t]), b.cells[t], 1, 2};
  }
  for (int p = 0; p < 3; p++) {
    const ProfileRow &r = kProfiles[p];
    EngineProfile &e = b.profiles[p];
    e = EngineProfile{};
    e.table = &b.tables[r.table];
    e.firings = r.firings;
    e.low_torque = r.low_torque;
    e.high_torque = r.high_torque;
    e.min_rpm = r.min_rpm;
    // One neutral entry each: the lists are used cyclically, so they need at least one element
    // even when nothing is modulated.
    e.bias[0] = 0.0f;
    e.scale[0] = 1.0f;
    e.bias_count = e.scale_count = 1;
    engine_sound_set_pipe(&e, r.pipe_length, r.pipe_spread, r.pipe_gain, 0, 15);
  }
  b.ready = 1;
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- Raw sample files ----------------------------------------------------------

const SoundSample *sample_find(const char *name)
{
  // The result points into the growing array. Callers should copy what they need at once, as
  // cell_read does with the samples pointer and count.
  for (int i = 0; i < g_sound_samples.count; i++) {
    const SoundSample *s = (const SoundSample *)grow_at(&g_sound_samples, i);
    if (std::strcmp(s->name, name) == 0)
      return s;
  }
  return nullptr;
}

// Signed 16-bit little-endian to its end (an odd last byte is dropped);
// NULL for an unsafe name, a missing or empty file or one too long to play.
const SoundSample *sample_get(const char *name)
{
  if (const SoundSample *s = sample_find(name))
    return s;
  if (!tileinfo_name_is_safe(name))
    return nullptr;
  Stream *in = vfs_open(name, "rb");
  if (!in)
    return nullptr;
  std::vector<unsigned char> bytes;
  const size_t limit = (size_t)SOUND_SAMPLE_MAX * 2;
  unsigned char chunk[65536];
  int got;
  // One chunk past the limit tells a file that is too long; no more is read.
  while (bytes.size() <= limit && (got = stream_read(in, chunk, (int)sizeof chunk)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  vfs_close(in);
  size_t count = bytes.size() / 2;
  // The upper bound keeps sample x 1024 within 32 bits: the last index, 4194303, gives 4294966272,
  // just below 2^32.
  if (count < 1 || count > (size_t)SOUND_SAMPLE_MAX)
    return nullptr;
  float *samples = (float *)mem_alloc(count * sizeof(float));
  if (!samples)
    mem_out_of_memory();
  // The cast to int16_t restores the sign: bytes 00 80 form 0x8000, which becomes -32768 and then
  // -1.0, while FF 7F gives 32767 / 32768, just under 1.
  for (size_t i = 0; i < count; i++)
    samples[i] = (float)(int16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8) / 32768.0f;
  if (!g_sound_samples.elem_size && !grow_init(&g_sound_samples, sizeof(SoundSample)))
    mem_out_of_memory();
  // The name is interned because the caller's text is a local buffer in cell_read that is gone
  // once the cell is read.
  SoundSample entry = {strpool_intern(name), samples, (int)count};
  if (!grow_append(&g_sound_samples, &entry))
    mem_out_of_memory();
  return (const SoundSample *)grow_at(&g_sound_samples, g_sound_samples.count - 1);
}

// ---- "SOUNDTABLE" files ----------------------------------------------------------

void table_free(SoundTable *t)
{
  if (!t)
    return;
  // Works on a half-read table too: cells the reader never reached still have the null remap from
  // mem_calloc. The samples are left alone, as g_sound_samples owns them and other tables may
  // share them.
  if (t->cells)
    for (int i = 0; i < t->rows * t->columns; i++)
      mem_free(t->cells[i].remap);
  mem_free(t->cells);
  mem_free(t->name);
  mem_free(t);
}

// One cell: its remap list, cycle count and sample file. 0 after its message.
int cell_read(Stream *in, SoundCell *cell, int row, int column)
{
  std::vector<int> remap;
  // The list ends at -1, which is therefore required even when there are no entries. Other
  // negative numbers are accepted here and folded into range below.
  for (;;) {
    int v;
    if (stream_scanf(in, "%d", &v) != 1) {
      console_printf("(%d, %d) Bad remap entry", row, column);
      return 0;
    }
    if (v == -1)
      break;
    remap.push_back(v);
  }
  float cycles = 0.0f;
  char name[1024] = "";
  int got = stream_scanf(in, "%f %1023s", &cycles, name);
  const SoundSample *sample = got == 2 ? sample_get(name) : nullptr;
  // A cell needs a whole cycle that fits its recording: the synthesis
  // divides by the count and steps through the recording by it.
  if (!sample || !(cycles >= 1.0f) || !(cycles <= (float)sample->count)) {
    console_printf("(%d, %d) Error reading '%.512s'", row, column, name);
    return 0;
  }
  cell->samples = sample->samples;
  cell->length = sample->count;
  // Truncates, so 2.9 counts as 2 cycles. The negated comparisons above also turn away NaN, so the
  // conversion is always in 1..length.
  cell->cycles = (int)cycles;
  if (!remap.empty()) {
    cell->remap = (int *)mem_alloc(remap.size() * sizeof(int));
    if (!cell->remap)
      mem_out_of_memory();
    // The unsigned remainder keeps each entry below the cycle count whatever the file says: with 3
    // cycles, 5 becomes 2, and -2 becomes 4294967294 % 3 = 2.
    for (size_t i = 0; i < remap.size(); i++)
      cell->remap[i] = (int)((unsigned)remap[i] % (unsigned)cell->cycles);
    cell->remap_count = (int)remap.size();
  }
  return 1;
}

// The rpm keys of the rows or the load keys of the columns, each given to
// every cell of its row or column.
int read_keys(Stream *in, SoundTable *t, int of_rows)
{
  // One loop serves both directions by swapping the roles of i and j. In a table of 2 rows and 3
  // columns, load key 1 goes to cells 1 and 4, while rpm key 1 goes to cells 3, 4 and 5.
  const int count = of_rows ? t->rows : t->columns, across = of_rows ? t->columns : t->rows;
  for (int i = 0; i < count; i++) {
    float key;
    if (stream_scanf(in, "%f", &key) != 1)
      return 0;
    for (int j = 0; j < across; j++) {
      SoundCell &cell = of_rows ? t->cells[i * t->columns + j] : t->cells[j * t->columns + i];
      (of_rows ? cell.rpm_key : cell.load_key) = key;
    }
  }
  return 1;
}

int table_read_body(Stream *in, SoundTable *t)
{
  const int rows = t->rows, columns = t->columns;
  // The order is that of the file: all rpm keys, then all load keys, then the cells row by row.
  // The stream is read straight through, so these steps cannot be swapped.
  if (!read_keys(in, t, 1) || !read_keys(in, t, 0))
    return 0;
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < columns; c++)
      if (!cell_read(in, &t->cells[r * columns + c], r, c))
        return 0;
  return 1;
}

SoundTable *table_read(const char *name)
{
  if (!tileinfo_name_is_safe(name))
    return nullptr;
  Stream *in = vfs_open(name, "rb");
  if (!in)
    return nullptr;
  int rows = 0, columns = 0;
  SoundTable *t = nullptr;
  // An empty table has no cell to play; a huge one would only end the game.
  if (stream_scanf(in, "SOUNDTABLE %d %d", &rows, &columns) == 2 && rows >= 1 &&
      columns >= 1 && (long long)rows * columns <= SOUND_TABLE_MAX_CELLS) {
    // The size test multiplies in long long, so 65536 x 65536 cannot overflow its way past the
    // limit. With at most 4096 cells, the int products used later are in range as well.
    t = (SoundTable *)mem_calloc(1, sizeof(SoundTable));
    char *copy = (char *)mem_alloc(std::strlen(name) + 1);
    SoundCell *cells = (SoundCell *)mem_calloc((size_t)rows * columns, sizeof(SoundCell));
    if (!t || !copy || !cells)
      mem_out_of_memory();
    std::strcpy(copy, name);
    *t = {nullptr, copy, cells, rows, columns};
    // One bad cell discards the whole table, but sample files already read for it stay cached for
    // later use.
    if (!table_read_body(in, t)) {
      table_free(t);
      t = nullptr;
    }
  }
  vfs_close(in);
  return t;
}

// ---- ".braap" files ------------------------------------------------------------

// A stream over one line of text, rewound for every directive tried.
struct LineStream {
  // Reads the caller's text in place, so that buffer must outlive this object and stay unchanged
  // while it is read.
  Stream stream{};
  int open = 0;
  explicit LineStream(const char *text)
  {
    // Empty text leaves open at 0, which is how braap_line skips blank and comment-only lines.
    size_t n = std::strlen(text);
    FILE *f = n ? fmemopen(const_cast<char *>(text), n, "rb") : nullptr;
    open = f && stream_attach(&stream, f, 0, STREAM_WHOLE_FILE, 0, 0);
  }
  ~LineStream()
  {
    if (open)
      stream_close(&stream);
  }
  Stream *at(int offset)
  {
    return open && stream_seek(&stream, offset) ? &stream : nullptr;
  }
};

int is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Offset just past the keyword when the line (after leading blanks) starts
// with it followed by a blank or the end; else -1.
int keyword_end(const char *line, const char *keyword)
{
  // For "bias", the line "  bias 3" gives 6, but "biased 3" gives -1 because the keyword must end
  // there.
  int i = 0;
  while (is_blank(line[i]))
    i++;
  size_t n = std::strlen(keyword);
  if (std::strncmp(line + i, keyword, n) != 0)
    return -1;
  i += (int)n;
  return line[i] == 0 || is_blank(line[i]) ? i : -1;
}

// Up to ENGINE_MODULATION numbers after the keyword, until one does not parse.
int read_numbers(LineStream &line, int offset, float *out)
{
  Stream *s = line.at(offset);
  int count = 0;
  // The count is tested before the scan, so a line with more than 100 numbers never writes past
  // the array.
  while (s && count < ENGINE_MODULATION && stream_scanf(s, "%f", &out[count]) == 1)
    count++;
  return count;
}

void braap_line(EngineProfile *p, char *text)
{
  if (char *hash = std::strchr(text, '#'))
    *hash = 0;
  // Trimming also removes the line end, which would otherwise become part of a sound table's name
  // and spoil the exact match.
  size_t n = std::strlen(text);
  while (n > 0 && is_blank(text[n - 1]))
    text[--n] = 0;
  LineStream line(text);
  if (!line.open)
    return;
  Stream *s = line.at(0);
  // Values the line leaves out keep these defaults, so "pipe 4" sets a 4 ft pipe with the spread
  // and gain of the built-in four-stroke, over all 16 taps.
  float length = 5.0f, spread = 0.9182072f, gain = -0.85f;
  int first = 0, last = 15;
  if (s && stream_scanf(s, "pipe %f %f %f %d %d", &length, &spread, &gain, &first, &last) >= 1) {
    engine_sound_set_pipe(p, length, spread, gain, first, last);
    return;
  }
  struct { const char *format; float *target; } scalars[] = {
      {"minrpm %f", &p->min_rpm}, {"lowtorque %f", &p->low_torque}, {"hightorque %f", &p->high_torque}};
  for (const auto &d : scalars) {
    float v;
    // A failed scan may have consumed part of the line, so every directive starts again from
    // offset 0.
    s = line.at(0);
    if (s && stream_scanf(s, d.format, &v) >= 1) {
      *d.target = v;
      return;
    }
  }
  int at;
  if ((at = keyword_end(text, "bias")) >= 0) {
    // Replaces the whole list. A bare "bias" stores a count of 0, which engine_sound_load_class
    // turns back into the neutral entry after the last line.
    p->bias_count = read_numbers(line, at, p->bias);
  } else if ((at = keyword_end(text, "scale")) >= 0) {
    p->scale_count = read_numbers(line, at, p->scale);
  } else if ((at = keyword_end(text, "soundtable")) >= 0) {
    // The rest of the line is the name, so it may contain blanks.
    const char *name = text + at;
    while (is_blank(*name))
      name++;
    // When the table cannot be read, the profile keeps the one it had.
    if (const SoundTable *t = sound_table_get(name))
      p->table = t;
  }
}

// The texture's ".braap" file, cutting the file name at its last '-' while
// none opens; the folder part is never cut.
Stream *braap_open(const char *texture, const char *engine_class)
{
  if (texture) {
    std::string name = texture;
    size_t base = name.rfind('/');
    base = base == std::string::npos ? 0 : base + 1;
    size_t cut = name.rfind('.');
    // For "bikes/a-red-2.png" this tries "bikes/a-red-2.braap", "bikes/a-red.braap" and
    // "bikes/a.braap", then the class default. The loop ends because each cut removes one '-' and
    // ".braap" adds none. A name without a dot goes straight to the default.
    while (cut != std::string::npos && cut >= base) {
      name.replace(cut, std::string::npos, ".braap");
      if (Stream *s = vfs_open(name.c_str(), "rb"))
        return s;
      cut = name.rfind('-');
    }
  }
  return engine_sound_open_class_default(engine_class);
}

} // namespace

// Spreads the resonance over n taps, from the full length at the first tap to length - m at the
// last, where the bracket reaches n. The built-in four-stroke pipe thus runs from 5 ft down to
// about 4.08 ft. Each length becomes a there-and-back delay: 5 ft gives 2 x 5 x 44100 / 1140.63,
// cut to 386 samples and stored as 32382.
void engine_sound_set_pipe(EngineProfile *p, float length, float spread, float gain, int first,
                           int last)
{
  if (!std::isfinite(length) || !std::isfinite(spread) || !std::isfinite(gain))
    return;
  first = clamp_int(first, 0, ENGINE_TAPS - 1);
  // Clamping last against first keeps n at 1 or more: a range of 9 to 4 becomes tap 9 alone.
  last = clamp_int(last, first, ENGINE_TAPS - 1);
  const int n = last - first + 1;
  // Capping the spread at the length keeps the last tap of a positive length from going below
  // zero.
  const float m = length < spread ? length : spread;
  for (int i = first; i <= last; i++) {
    float tap_length = length;
    if (n > 1) {
      float j = (float)(i - first), r = (float)(n - 1);
      tap_length = length - m * (j + (j / r) * (j / r)) / (float)n;
    }
    // A delay past the ring (a pipe over ~424 ft) or below one sample would
    // read the wrong end of the ring.
    float d = 2.0f * tap_length * (float)SOUND_RATE / SPEED_OF_SOUND;
    int delay = !(d >= 1.0f) ? 1 : d >= (float)(ENGINE_RING - 1) ? ENGINE_RING - 1 : (int)d;
    p->delay[i] = ENGINE_RING - delay;
    // Sharing the gain makes the coefficients sum to the requested value however many taps are
    // used: -0.85 over 16 taps is about -0.053 each.
    p->coefficient[i] = n == 1 ? gain : gain / (float)n;
  }
}

Stream *engine_sound_open_class_default(const char *engine_class)
{
  static const char *const kClasses[] = {"50", "125", "250f", "250", "450f"};
  if (!engine_class)
    return nullptr;
  for (const char *c : kClasses)
    if (std::strcmp(engine_class, c) == 0) {
      std::string name = std::string("@default") + c + ".braap";
      return vfs_open(name.c_str(), "rb");
    }
  return nullptr;
}

Stream *engine_sound_open_default(const Bike *bike)
{
  return bike ? engine_sound_open_class_default(bike_get_class(bike)) : nullptr;
}

const SoundTable *sound_table_get(const char *name)
{
  for (SoundTable *t = g_sound_tables; t; t = t->next)
    if (std::strcmp(t->name, name) == 0)
      return t;
  // The table is linked in only after a complete read. A failure is not remembered, so the next
  // request for that name tries the file again.
  SoundTable *t = table_read(name);
  if (!t) {
    console_printf("Error reading '%.512s'", name);
    return nullptr;
  }
  t->next = g_sound_tables;
  g_sound_tables = t;
  return t;
}

void engine_sound_load_class(EngineSound *sound, const char *engine_class, const char *texture)
{
  builtin_init();
  static uint8_t silence[ENGINE_RING];
  // 128 is the midpoint of unsigned 8-bit sound, so the new voice loops without a signal.
  std::memset(silence, 128, sizeof silence);
  sound->voice = nullptr;
  // Without audio only the voice is skipped; the profile and synthesis state below are still set
  // up.
  if (g_audio) {
    sound->voice = zapl_sound_new(g_audio, ENGINE_RING, silence, 0);
    zapl_sound_set_loop(sound->voice, 1);
    zapl_sound_set_volume(sound->voice, 0);
    zapl_sound_play(sound->voice);
  }
  std::memset(sound->ring, 0, sizeof sound->ring);
  sound->firing_frequency = 10.0f;
  sound->volume_factor = 1.0f;
  sound->previous_rpm = 1000.0f;
  sound->write_index = 11025;   // a quarter second ahead of the play position
  sound->cycle_phase = 0;
  sound->cycle_counter = 0;

  // A trailing 'f' means four-stroke, so "250f" and "250" get different profiles. No class at all
  // also means four-stroke, and "50" has its own.
  int profile = FOUR_STROKE;
  if (engine_class) {
    size_t n = std::strlen(engine_class);
    if (std::strcmp(engine_class, "50") == 0)
      profile = FIFTY_CC;
    else if (n == 0 || engine_class[n - 1] != 'f')
      profile = TWO_STROKE;
  }
  // A copy, so the file's lines change this slot only; the table it points at remains shared.
  EngineProfile *p = &sound->profile;
  *p = g_builtin.profiles[profile];

  if (Stream *in = braap_open(texture, engine_class)) {
    // Once a file opens, the built-in pipe is silenced with gain 0, so resonance comes only from
    // the file's own pipe lines. Those may cover separate tap ranges and add up to one pipe.
    engine_sound_set_pipe(p, 1.0f, 1.0f, 0.0f, 0, 15);
    char text[1024];
    while (stream_gets(in, text, (int)sizeof text))
      braap_line(p, text);
    vfs_close(in);
  }
  if (p->scale_count == 0) {
    p->scale[0] = 1.0f;
    p->scale_count = 1;
  }
  if (p->bias_count == 0) {
    p->bias[0] = 0.0f;
    p->bias_count = 1;
  }
  // Cell 0 exists in every table, since the built-ins have two cells and table_read refuses empty
  // ones. Weight 0 keeps these voices mute until synthesis picks real cells.
  const SoundCell &first = p->table->cells[0];
  for (EngineTableVoice &v : sound->voices)
    v = {first.samples, first.length, 0.0f, 0u, 0u};
}

void engine_sound_load(EngineSound *sound, const Bike *bike, const char *texture)
{
  if (!texture && bike)
    texture = bike_get_bike_texture_name(bike);
  engine_sound_load_class(sound, bike ? bike_get_class(bike) : nullptr, texture);
}

void engine_sound_release(EngineSound *sound)
{
  zapl_sound_free(sound->voice);
  sound->voice = nullptr;
}

void engine_sound_free_tables(void)
{
  while (SoundTable *t = g_sound_tables) {
    // The head moves on before the table is freed, because next lives inside it.
    g_sound_tables = t->next;
    table_free(t);
  }
}

void engine_sound_free_samples(void)
{
  // Tables go first because their cells hold pointers into the sample buffers freed below.
  engine_sound_free_tables();
  for (int i = 0; i < g_sound_samples.count; i++)
    mem_free(((SoundSample *)grow_at(&g_sound_samples, i))->samples);
  grow_free(&g_sound_samples);
  // Marks the array as not set up, so a later sample_get initialises it again.
  g_sound_samples.elem_size = 0;
}
