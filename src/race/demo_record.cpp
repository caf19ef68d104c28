// Demo recording: the header with the track and one block per recorded
// rider, then every 16 ticks one packet of the states sampled every 4 ticks,
// flushed at once so an interrupted game leaves a playable file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "race/demo_local.h"

// Writes a demo as a text header followed by packets that share one head layout: length, tick and
// type. demo_record_start opens the file and writes the header, demo_record_tick samples riders
// into the state histories and moves pending entries into states packets, and demo_record_stop
// closes the file. The histories' pending counts say what is still unwritten. With no file open,
// the tick and packet calls do nothing.
Stream *g_demo_rec_file = nullptr;
// Payload length of the last packet written, xored into the next packet's length field; it must
// change with each packet or the chain breaks.
int g_demo_rec_last_len = 0;
char g_demo_pending_name[1024] = "";

namespace {

const char kDefaultDemo[] = "@demos/default.qvdemo";
bool g_nothing_written = false;   // no states packet in the open recording yet

bool online() { return g_net_socket != -1; }

// Header texts stay on their line and in their field.
std::string field(const char *text, bool in_fields) {
  std::string s = text ? text : "";
  // A line break would end the header line early for the reader, and a bar would shift the texture
  // fields: "Red|Blue" becomes "Red Blue".
  for (char &c : s)
    if (c == '\n' || c == '\r' || (in_fields && c == '|')) c = ' ';
  return s;
}

// Works from the highest number down so each target name has been vacated first. With 3 backups,
// 01 becomes 02, 00 becomes 01, then the default demo becomes 00.
void rotate_backups() {
  const int n = g_demo_backups < 0 ? 0 : g_demo_backups > 100 ? 100 : g_demo_backups;
  char from[64], to[64];
  for (int k = n - 2; k >= 0; k--) {
    std::snprintf(from, sizeof from, "@demos/default%02d.qvdemo", k);
    std::snprintf(to, sizeof to, "@demos/default%02d.qvdemo", k + 1);
    vfs_rename(from, to);
  }
  if (n > 0) vfs_rename(kDefaultDemo, "@demos/default00.qvdemo");
}

void write_rider_block(Stream *out, int slot) {
  const Bike *b = g_riders[slot];
  const RiderInfo &info = g_slot_rider_info[slot];
  std::string body, bike_tex, wheels, helmet;
  if (online()) {
    body = field(info.body, true);
    bike_tex = field(info.bike, true);
    wheels = field(info.wheels, true);
    helmet = field(info.helmet, true);
  } else {
    body = field(bike_get_gear_texture_name(b), true);
    bike_tex = field(bike_get_bike_texture_name(b), true);
    wheels = field(bike_get_wheels_texture_name(b), true);
    helmet = field(bike_get_helmet_texture_name(b), true);
  }
  // The empty line at the end is what stops the reader of a version 6 rider block.
  stream_printf(out, "%s|%s|%s|%s|%s\n%s\n%s\n\n", field(bike_get_model_name(b), true).c_str(),
                body.c_str(), bike_tex.c_str(), wheels.c_str(), helmet.c_str(),
                field(bike_get_number(b), false).c_str(), field(info.name, false).c_str());
}

}  // namespace

bool demo_slot_recorded(int slot) {
  if (slot < 0 || slot >= MAX_RIDERS || !g_riders[slot]) return false;
  const int kind = g_rider_kind[slot];
  if (!online()) return kind == RIDER_LOCAL || kind == RIDER_ROBOT;
  if (g_net_start_gate != MAX_RIDERS) return true;
  return kind == RIDER_REPLAYED || kind == RIDER_ROBOT;
}

void demo_record_start(void) {
  std::string name;
  if (g_time_trial) {
    const char *track = g_loaded_track_dir ? g_loaded_track_dir : g_track_dir;
    if (!track || !track[0]) return;
    name = std::string("@") + track + "/lastlap.qvdemo";
  } else {
    // Must come before the open below, because "wb" would empty the previous default demo.
    rotate_backups();
    name = kDefaultDemo;
  }
  if (g_demo_rec_file) vfs_close(g_demo_rec_file);
  g_demo_rec_file = nullptr;
  Stream *out = vfs_open(name.c_str(), "wb");
  if (!out) return;
  int riders = 0;
  // The count precedes the blocks in the file, so it is taken first, with the same test that picks
  // the blocks.
  for (int s = 0; s < MAX_RIDERS; s++) riders += demo_slot_recorded(s);
  const char *track = g_loaded_track_dir ? g_loaded_track_dir : g_track_dir;
  stream_printf(out, "QV06 %d %d %d %d\n", riders, g_race_duration_ticks, g_race_extra_laps,
                g_race_start_tick);
  stream_printf(out, "%s\n", field(track, false).c_str());
  for (int s = 0; s < MAX_RIDERS; s++)
    if (demo_slot_recorded(s)) write_rider_block(out, s);
  stream_flush(out);
  g_demo_rec_file = out;
  g_demo_rec_last_len = 0;
  g_nothing_written = true;
}

void demo_record_tick(int force) {
  if (!g_demo_rec_file) return;
  if (force || g_tick % 4 == 0) {
    uint8_t frame[FRAME_SIZE];
    for (int s = 0; s < MAX_RIDERS; s++)
      if (g_riders[s] && (g_rider_kind[s] == RIDER_LOCAL || g_rider_kind[s] == RIDER_ROBOT)) {
        frame_pack(g_riders[s], frame);
        add_state_to_history(s, frame, g_tick);
        // A recording started in the tick the last one ended: that tick's
        // state went into the old file only, and the new one starts with it.
        if (g_nothing_written && g_history_pending[s] == 0 && g_history_ticks[s][g_history_head[s]] == g_tick)
          g_history_pending[s] = 1;
      }
  }
  if (!force && g_tick % 16 != 0) return;
  int n = 0;
  for (int s = 0; s < MAX_RIDERS; s++)
    if (demo_slot_recorded(s)) n += g_history_pending[s];
  if (n == 0) return;

  static std::vector<uint8_t> packet;   // reused: up to 160 x 128 entries
  const int length = DEMO_ENTRY_BYTES * n;
  packet.resize((size_t)(DEMO_PACKET_HEAD + length));
  uint8_t *p = packet.data();
  // With a previous length of 200 and this one 300, the field holds 484. Reading forward, 484 ^
  // 200 gives 300; walking back, 484 ^ 300 gives 200.
  demo_put_u32(p, (uint32_t)(length ^ g_demo_rec_last_len));
  demo_put_u32(p + 4, (uint32_t)g_tick);
  p[8] = DEMO_PACKET_STATES;
  p += DEMO_PACKET_HEAD;
  // Counts recorded slots in slot order, matching the order of the header's rider blocks, so
  // ordinal 2 means the third block.
  int ordinal = 0;
  for (int s = 0; s < MAX_RIDERS; s++) {
    if (!demo_slot_recorded(s)) continue;
    const int pending = g_history_pending[s], head = g_history_head[s];
    // Oldest pending entry first. With head 2 and 4 pending, the ring indices are 127, 0, 1, 2.
    for (int k = pending - 1; k >= 0; k--) {
      const int i = (head - k) & (HISTORY_SIZE - 1);
      p[0] = (uint8_t)ordinal;
      demo_put_u32(p + 1, (uint32_t)g_history_ticks[s][i]);
      std::memcpy(p + 5, g_history_states[s][i], HISTORY_FRAME_BYTES);
      p += DEMO_ENTRY_BYTES;
    }
    g_history_pending[s] = 0;
    ordinal++;
  }
  stream_write(g_demo_rec_file, packet.data(), (int)packet.size());
  g_nothing_written = false;
  stream_flush(g_demo_rec_file);
  g_demo_rec_last_len = length;
}

// Appends a packet of another type to the same length chain. A null payload is accepted when the
// length is 0.
void demo_record_packet(int type, const void *payload, int length) {
  if (!g_demo_rec_file || length < 0 || (length > 0 && !payload)) return;
  uint8_t head[DEMO_PACKET_HEAD];
  demo_put_u32(head, (uint32_t)(length ^ g_demo_rec_last_len));
  demo_put_u32(head + 4, (uint32_t)g_tick);
  head[8] = (uint8_t)type;
  stream_write(g_demo_rec_file, head, DEMO_PACKET_HEAD);
  stream_write(g_demo_rec_file, payload, length);
  stream_flush(g_demo_rec_file);
  g_demo_rec_last_len = length;
}

// Writes no last packet: states still pending stay out of the file unless demo_record_tick was
// forced beforehand.
void demo_record_stop(void) {
  if (g_demo_rec_file) vfs_close(g_demo_rec_file);
  g_demo_rec_file = nullptr;
  if (g_demo_pending_name[0]) {
    const std::string to = std::string("@demos/") + g_demo_pending_name;
    vfs_rename(kDefaultDemo, to.c_str());
    g_demo_pending_name[0] = 0;
  }
}

// Version 6 gives 0 because its packets carry their own lengths.
int demo_record_size_for_version(int version) {
  return version == 4 ? FRAME_SIZE_V4 : version == 5 ? FRAME_SIZE : 0;
}
