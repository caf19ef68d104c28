// The network client: connects to a race server, follows it through its
// races, sends the local rider's state every fourth tick, feeds the other
// riders' states into the state history, keeps the race clock in step with
// the server's and exchanges reliable messages. Main thread only.
//
// Everything a datagram carries is checked before it is used: datagrams
// come only from the server's address, slots index the tables only inside
// 0..159, ticks stay far from overflow, and a short or malformed packet is
// dropped or reported, never read past its end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bike/bike.h"
#include "core/mem.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/vfs.h"
#include "race/net.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Runs the connection as a state machine held in g_net_state. On each tick net_update opens the
// socket if needed, drains the waiting datagrams through handle_datagram, whose handlers move the
// state on, and then lets the timeout, upload, resend and periodic steps send what the new state
// calls for. A normal join goes from contacting through client info, track and riders acknowledged
// and ready to racing; a restart goes back to the track information. Reliable messages bypass the
// states: the outbox sends its oldest until it is acknowledged, the inbox holds early arrivals
// until the gap closes. net_client_reset ends every connection and must leave nothing that the
// next one could mistake for its own.
SockAddress g_net_server_addr = {};
int g_net_state = NET_CONTACTING;
uint32_t g_net_conn_id = 0;
uint32_t g_net_race_id = 0;
// Chosen once per connection in connect_step and sent in the hello; a redirect has to bring the
// same value back.
uint32_t g_net_nonce = 0;
int g_net_race_duration = 0;
int g_net_race_extra_laps = 0;
uint8_t g_net_server_track_hash[20] = {};
// Points at a name in the g_track_names pool, so it is neither copied nor freed here.
const char *g_net_track_name = nullptr;
// Newest server tick taken in this race, 0 while there is none. It also goes back to the server in
// each state packet.
uint32_t g_net_last_server_tick = 0;
// Handlers set this to 0 so that periodic_step sees its one-second wait as over and answers in the
// same net_update.
double g_net_last_send_time = 0;
int g_net_last_rider_info_slot = NET_NO_SLOT;
int g_net_slot_state[NET_SLOTS] = {};
int g_slot_ping[NET_SLOTS] = {};
int g_net_gates_sent = 0;
int g_net_rider_info_changed = 0;
// Oldest message first. Only the head is ever on its way; the others wait until on_ack removes it.
ReliableMessage *g_net_outbox = nullptr;
// Messages that arrived ahead of g_net_in_seq, sorted by sequence and without duplicates.
ReliableMessage *g_net_inbox = nullptr;
uint32_t g_net_out_seq = 0;
uint32_t g_net_in_seq = 0;
int g_net_send_ready = 0;
Stream *g_net_upload = nullptr;
double g_net_upload_next = 0;
char g_net_upload_end[1024] = {};
// Has to outlive the datagram it came in, because g_net_target points here after a redirect.
char g_net_redirect[NET_REDIRECT_MAX + 1] = {};

namespace {

// Menus during which a changed rider is not sent yet: the bike setup
// screen and the option chooser (the player is still choosing).
constexpr int kMenuBikeSetup = 7;
constexpr int kMenuChooser = 2;
constexpr int kErodeMax = 100 * 1024;   // as "--erode 100" sets it
// Datagrams handled in one call at most: a sender that never pauses cannot
// hold the tick (the rest wait for the next one).
constexpr int kReceiveMax = 4096;
// Slots are checked against NET_SLOTS and then index race tables such as g_riders, so the two
// sizes must agree.
static_assert(NET_SLOTS == MAX_RIDERS, "the client's per-slot tables are the race's");
// The race and tick of the last state sent: a tick whose race step did not
// run (a paused or loading frame) sends its state once, not again.
uint32_t s_state_race = 0;
// -1 means that no state has been sent on this connection.
int s_state_tick = -1;

// A vanished server must not hold the client for ever: a disconnect that
// gets no answer, a server silent while the connection is set up or in a
// race, and a restart it never confirms each give up after these many
// seconds of game time.
constexpr double kDisconnectWait = 5.0;
constexpr double kServerSilence = 12.0;
constexpr double kRestartWait = 10.0;
// The connection state the client last saw and the game time it saw it
// begin; the newest game time at which anything came from the server.
int s_watched_state = -1;
double s_state_since = 0;
// Any datagram from the server's address counts, even one the parser then drops.
double s_last_heard = 0;

// The simulated network's held datagrams, a ring in arrival order.
struct HeldPacket {
  double time;
  // One byte more than a datagram may have; receive_simulated cuts the copy back to
  // NET_DATAGRAM_MAX.
  uint8_t data[NET_DATAGRAM_MAX + 1];
  int length;
  SockAddress from;
};
HeldPacket g_held[NET_HELD_MAX];
// Index of the oldest held datagram. The next free place is (first + count) % NET_HELD_MAX.
int g_held_first = 0;
int g_held_count = 0;

// The unsigned comparison also rejects a value that would be negative as an int.
bool valid_slot(uint32_t s) { return s < (uint32_t)NET_SLOTS; }
bool own_slot_valid() { return g_net_local_slot >= 0 && g_net_local_slot < NET_SLOTS; }

// Null both for a slot outside the table and for one without a rider, so callers need a single
// test.
Bike *slot_bike(uint32_t s) { return valid_slot(s) ? g_riders[s] : nullptr; }

// Moves the head on before freeing the node, since the link is stored inside it, and leaves the
// list empty.
void free_list(ReliableMessage **list) {
  while (*list) {
    ReliableMessage *m = *list;
    *list = m->next;
    mem_free(m);
  }
}

void report_send_error() {
  if (g_sock_last_error) console_printf("sendto error (%.100s)", g_sock_last_error);
}

// Sends a built packet to the server; 1 when sent, else the error printed.
int send_packet(const uint8_t *packet, int length) {
  // Callers pass a builder's result straight in; a builder returns 0 when the packet does not fit,
  // and then nothing is sent.
  if (g_net_socket == -1 || length <= 0) return 0;
  if (sock_send(g_net_socket, packet, length, &g_net_server_addr) == -1) {
    report_send_error();
    return 0;
  }
  return 1;
}

uint32_t own_slot_field() { return (uint32_t)g_net_local_slot; }

// A last state tick of 0 lets the first state with a tick of 1 or more through the staleness test
// in on_states.
void clear_slot_tables() {
  for (int s = 0; s < NET_SLOTS; s++) {
    g_slot_rider_info[s] = RiderInfo{};
    g_net_slot_state[s] = 0;
    g_slot_last_state_tick[s] = 0;
    g_slot_ping[s] = 0;
  }
}

// The track folder of that name among those found at start-up (pooled).
const char *installed_track(const uint8_t *name, int length) {
  char wanted[256];
  // The longest name accepted is 255 bytes, which leaves room for the terminator.
  if (length < 0 || length >= (int)sizeof wanted) return nullptr;
  memcpy(wanted, name, (size_t)length);
  wanted[length] = 0;
  // For example the seven bytes "abc", NUL, "def" have a strlen of 3 and are refused instead of
  // matching a folder "abc".
  if ((int)strlen(wanted) != length) return nullptr;   // a NUL inside names no folder
  for (int i = 0; i < g_track_names.count; i++) {
    const TrackName *t = static_cast<const TrackName *>(grow_at(&g_track_names, i));
    // Returns the pooled string, not the local copy, because g_net_track_name keeps the pointer.
    if (t && t->dir && !strcmp(t->dir, wanted)) return t->dir;
  }
  return nullptr;
}

// The text has no terminator, so the precision bounds the read. Passing it as an argument keeps a
// '%' inside it from acting as a format.
void print_text(const uint8_t *text, int length) {
  console_printf("%.*s", length, reinterpret_cast<const char *>(text));
}

// ---- Datagram handlers ------------------------------------------------------------------

void on_welcome(const NetServerPacket &p) {
  // Repeated hellos can bring several welcomes; only the first is taken, since the state has moved
  // on by the next.
  if (g_net_state != NET_CONTACTING) return;
  // A slot outside the table would index every per-slot array later.
  if (!valid_slot(p.slot)) return;
  // Stored before the version is compared, because the disconnect packet sent on a mismatch
  // carries both values.
  g_net_local_slot = (int)p.slot;
  g_net_conn_id = p.conn_id;
  if (p.version == (uint32_t)NET_PROTOCOL_VERSION) {
    g_net_state = NET_CLIENT_INFO;
  } else {
    console_print("Server version does not match client version\n");
    g_net_state = NET_DISCONNECTING;
  }
  g_net_last_send_time = 0;
}

void on_track_info(const NetServerPacket &p) {
  // Accepted while joining and after a restart. In later states it is a repeat and would wipe the
  // race's tables again.
  if (g_net_state != NET_CLIENT_INFO && g_net_state != NET_RESTARTING) return;
  // Race id 0 means no race is known yet, so whichever the server names is taken. After on_restart
  // only the announced race matches.
  if (g_net_race_id != 0 && p.race_id != g_net_race_id) return;
  // Tested while still unsigned, so that the casts to int below cannot turn a huge value into a
  // negative one.
  if (p.duration > NET_TICK_LIMIT || p.extra_laps > NET_TICK_LIMIT || p.start_tick > NET_TICK_LIMIT)
    return;
  g_net_race_id = p.race_id;
  g_net_race_duration = (int)p.duration;
  g_net_race_extra_laps = (int)p.extra_laps;
  g_net_race_start_tick = (int)p.start_tick;
  memcpy(g_net_server_track_hash, p.track_hash, sizeof g_net_server_track_hash);
  g_net_last_send_time = 0;
  const char *track = installed_track(p.data, p.data_length);
  if (!track) {
    char name[151];
    // The message shows at most 150 bytes of the name; the array has one more for the terminator.
    const int n = p.data_length < 150 ? p.data_length : 150;
    memcpy(name, p.data, (size_t)n);
    name[n] = 0;
    console_printf("Can't find track '%.150s'\n", name);
    g_net_state = NET_DISCONNECTING;
    return;
  }
  g_net_track_name = track;
  g_net_state = NET_TRACK_ACKED;
  // The new race counts its ticks afresh. If the old last-state ticks stayed, lower ticks of the
  // new race would be dropped as stale.
  clear_slot_tables();
  g_net_server_tick = 0;
  g_net_start_gate = NET_NO_SLOT;
  g_net_last_rider_info_slot = NET_NO_SLOT;
  g_net_last_server_tick = 0;
  g_net_gates_sent = 0;
  history_clear_all();
}

// True from the accepted track information until the race start, and only for that race, so
// datagrams left over from an earlier race are ignored.
bool following_race(const NetServerPacket &p) {
  return (g_net_state == NET_TRACK_ACKED || g_net_state == NET_RIDERS_ACKED) &&
         p.race_id == g_net_race_id;
}

void on_rider_info(const NetServerPacket &p) {
  if (!following_race(p) || !valid_slot(p.slot)) return;
  const int s = (int)p.slot;
  // Riders are taken in rising slot order. After slot 5 a repeat of 5 or a late 3 is ignored, and
  // the acknowledgment keeps naming 5.
  if (g_net_last_rider_info_slot != NET_NO_SLOT && s <= g_net_last_rider_info_slot) return;
  net_parse_rider_info(s, reinterpret_cast<const char *>(p.data), p.data_length);
  g_net_last_rider_info_slot = s;
  g_net_slot_state[s] = NET_SLOT_RIDER;
  // Each new rider sets this state again and clears the send time, so the acknowledgment for the
  // newest slot goes out without waiting a second.
  g_net_state = NET_RIDERS_ACKED;
  g_net_last_send_time = 0;
}

void on_race_start(const NetServerPacket &p) {
  if (!following_race(p)) return;
  // A gate beyond the table would place the rider nowhere sensible.
  if (p.start_gate > (uint32_t)NET_NO_SLOT) return;
  // handle_datagram has already checked the local slot, so it can index the tables here.
  const int own = g_net_local_slot;
  g_net_slot_state[own] = NET_SLOT_OWN;
  // The race start carries the local rider's own text. It must be in the slot table, like the
  // other riders' texts, before race_restart is called.
  net_parse_rider_info(own, reinterpret_cast<const char *>(p.data), p.data_length);
  // NET_NO_SLOT passes the check above and means no gate: this client then sends neither states
  // nor laps, but still follows the race.
  g_net_start_gate = (int)p.start_gate;
  race_restart(g_net_slot_state, 0, record.selected, g_net_race_duration, g_net_race_extra_laps, 0);
  g_net_last_send_time = 0;
  g_net_state = NET_READY;
  // On a mismatch the state just set to ready is replaced, so no ready packet is sent and
  // periodic_step sends the disconnect instead.
  if (memcmp(g_track_hash, g_net_server_track_hash, sizeof g_track_hash) != 0) {
    console_printf("Client track modified - does not match server's track (%.100s)\n",
                   g_net_track_name ? g_net_track_name : "");
    g_net_state = NET_DISCONNECTING;
    g_net_last_send_time = 0;
  }
}

// The round trip in ticks of the local clock: with g_tick at 1000 an echo of 988 gives a ping of
// 12. An echo of 0 carries no measurement and keeps the old ping.
void take_echo(uint32_t echo) {
  if (echo != 0) g_slot_ping[g_net_local_slot] = (int)((uint32_t)g_tick - echo);
}

// The first clock of a race sets the local tick; later ones only raise the server tick. With 500
// as the newest, a late 496 changes nothing and 504 becomes the newest.
void take_clock(uint32_t server_tick) {
  if (server_tick > NET_TICK_LIMIT) return;
  if (g_net_last_server_tick == 0) g_tick = (int)server_tick;
  if (g_net_last_server_tick < server_tick) {
    g_net_last_server_tick = server_tick;
    g_net_server_tick = (int)server_tick;
  }
  // The first clock accepted while ready starts the racing, so the race length is printed once per
  // race.
  if (g_net_state != NET_READY) return;
  if (g_net_race_duration != 0) {
    // The duration is in ticks of 1/128 second, and adding 0.5 rounds to the nearest minute: 76800
    // ticks are 600 seconds, shown as 10 minutes.
    const int minutes = (int)((double)g_net_race_duration * (1.0 / 128.0) / 60.0 + 0.5);
    if (g_net_race_extra_laps != 0)
      console_printf("%d minutes + %d laps", minutes, g_net_race_extra_laps);
    else
      console_printf("%d minutes", minutes);
  } else {
    // Without a duration the lap count is the whole length of the race, not an addition to it.
    console_printf("%d laps", g_net_race_extra_laps);
  }
  g_net_state = NET_RACING;
}

bool in_race(const NetServerPacket &p) {
  // Ready counts as well, because the first clock or state packet is what turns ready into racing.
  return (g_net_state == NET_READY || g_net_state == NET_RACING) && p.race_id == g_net_race_id;
}

void on_clock(const NetServerPacket &p) {
  if (!in_race(p)) return;
  // The echo comes first: take_clock may overwrite g_tick, and the ping must be measured on the
  // clock that the echoed tick belongs to.
  take_echo(p.echo);
  take_clock(p.server_tick);
}

void on_states(const NetServerPacket &p) {
  if (!in_race(p)) return;
  for (int i = 0; i < p.states_fit; i++) {
    // r.frame points into the datagram buffer and is good only until the next datagram is
    // received.
    NetStateRecord r;
    if (!net_state_record(&p, i, &r)) break;
    // A bad record is skipped by itself; the others in the packet still count.
    if (!valid_slot(r.slot) || r.tick > NET_TICK_LIMIT) continue;
    // Only riders driven from the state history take states. The local rider is simulated here and
    // must not be fed from the server.
    if (g_rider_kind[r.slot] != RIDER_REPLAYED || !g_riders[r.slot]) continue;
    // Datagrams may arrive twice or out of order. After tick 400, another 400 or a late 396 is
    // dropped, so the ticks added for a slot keep rising.
    if (g_slot_last_state_tick[r.slot] >= r.tick) continue;
    g_slot_last_state_tick[r.slot] = r.tick;
    g_slot_ping[r.slot] = (int)r.ping;
    add_state_to_history((int)r.slot, r.frame, (int)r.tick);
  }
  take_echo(p.echo);
  // The packet announced more records than it holds. The complete ones have been used, but its
  // clock is not taken.
  if (p.states_short) {
    console_print("State packet too small");
    return;
  }
  take_clock(p.server_tick);
}

void on_restart(const NetServerPacket &p) {
  if (g_net_state != NET_READY && g_net_state != NET_RACING) return;
  // Only a higher race id counts, so repeated or late restarts of the current race do nothing. The
  // state then repeats the restart packet until on_track_info takes the new race.
  if (p.race_id > g_net_race_id) {
    g_net_race_id = p.race_id;
    g_net_state = NET_RESTARTING;
  }
}

// Inserts a copy of an ahead-of-sequence packet; 0 when it is not kept.
int hold_reliable(uint32_t q, const uint8_t *d, int n) {
  // Walks the links instead of the nodes, so that inserting at the head, in the middle or into an
  // empty list is the same assignment.
  ReliableMessage **at = &g_net_inbox;
  int held = 0;
  while (*at && (*at)->sequence < q) {
    at = &(*at)->next;
    held++;
  }
  if (*at && (*at)->sequence == q) return 1;   // a copy is already held
  // The first loop counted the messages before the insertion point. This one adds those behind it,
  // so the limit applies to the whole inbox.
  for (ReliableMessage *m = *at; m; m = m->next) held++;
  if (n > NET_RELIABLE_MAX || held >= NET_INBOX_MAX) return 0;
  ReliableMessage *m = static_cast<ReliableMessage *>(xmalloc(sizeof *m));
  m->send_time = 0;
  m->sequence = q;
  m->length = n;
  memcpy(m->packet, d, (size_t)n);
  m->next = *at;
  *at = m;
  return 1;
}

void on_reliable(const NetServerPacket &p, const uint8_t *d, int n) {
  const uint32_t q = p.sequence;
  // An ahead-of-sequence packet that cannot be held is not acknowledged,
  // so the server sends it again once the ones before it have arrived.
  if (q > g_net_in_seq && !hold_reliable(q, d, n)) return;
  uint8_t ack[13];
  // A message delivered earlier is acknowledged again, since the first acknowledgment may have
  // been lost and the server would go on resending.
  send_packet(ack, net_build_ack(ack, sizeof ack, own_slot_field(), g_net_conn_id, q));
  if (q != g_net_in_seq) return;   // already delivered, or held above
  g_net_in_seq++;
  net_handle_reliable(d, n);
  // Delivers the held messages that have become next in line. With 5 expected and 6, 7 and 9 held,
  // the arrival of 5 delivers 5, 6 and 7; 9 waits for 8.
  while (g_net_inbox && g_net_inbox->sequence == g_net_in_seq) {
    ReliableMessage *m = g_net_inbox;
    g_net_inbox = m->next;
    g_net_in_seq++;
    net_handle_reliable(m->packet, m->length);
    mem_free(m);
  }
}

void on_ack(const NetServerPacket &p) {
  ReliableMessage *m = g_net_outbox;
  // Only the head has been sent, so only its number can match; a repeated acknowledgment of an
  // earlier message is ignored. The next message has a send time of 0 and goes out at the next
  // resend_step.
  if (!m || m->sequence != p.sequence) return;
  g_net_outbox = m->next;
  mem_free(m);
}

void on_redirect(const NetServerPacket &p) {
  // Taken only before a welcome, and only with the nonce of this connection's hello.
  if (g_net_state != NET_CONTACTING || p.value != g_net_nonce) return;
  net_redirect_text(&p, g_net_redirect);
  // The order matters: the text is copied first, and the reset clears g_net_target, so the new
  // target is set last. The next net_update then connects to it.
  net_client_reset();
  g_net_target = g_net_redirect;
}

void handle_datagram(const uint8_t *d, int n) {
  NetServerPacket p;
  if (!net_parse_server_packet(d, n, &p)) return;
  // Race traffic needs the slot the welcome gave.
  switch (p.type) {
    case PKT_TRACK_INFO: case PKT_RIDER_INFO: case PKT_RACE_START: case PKT_CLOCK:
    case PKT_STATES: case PKT_RESTART_VOTE: case PKT_RESTART:
      // The handlers for these types index the per-slot tables with g_net_local_slot, which is
      // NET_NO_SLOT after a reset.
      if (!own_slot_valid()) return;
      break;
    default: break;
  }
  switch (p.type) {
    case PKT_SERVER_FULL: console_print("Server is full\n"); break;
    case PKT_WELCOME: on_welcome(p); break;
    case PKT_TRACK_INFO: on_track_info(p); break;
    case PKT_RIDER_INFO: on_rider_info(p); break;
    case PKT_RACE_START: on_race_start(p); break;
    case PKT_CLOCK: on_clock(p); break;
    case PKT_STATES: on_states(p); break;
    case PKT_RESTART: on_restart(p); break;
    case PKT_DISCONNECT:
      console_print("Disconnected\n");
      // Closes the socket in the middle of net_update's receive loop, which tests for that after
      // each datagram.
      net_client_reset();
      break;
    case PKT_KICK:
      print_text(p.data, p.data_length);
      // The connection is not dropped at once: the disconnecting state first tells the server and
      // waits for its answer or the timeout.
      g_net_state = NET_DISCONNECTING;
      g_net_last_send_time = 0;
      break;
    case PKT_RELIABLE: on_reliable(p, d, n); break;
    case PKT_ACK: on_ack(p); break;
    case PKT_REDIRECT: on_redirect(p); break;
    default: break;   // the restart vote and every other type
  }
}

// ---- Receiving ---------------------------------------------------------------------------

// The next datagram straight from the socket; its length or -1.
int receive_direct(uint8_t *buffer, SockAddress *from) {
  return sock_recv(g_net_socket, buffer, NET_DATAGRAM_MAX, from);
}

// The next datagram through the simulated lag and loss; its length or -1.
int receive_simulated(uint8_t *buffer, SockAddress *from) {
  // Empties the socket into the ring before handing anything out, so the arrival times are right.
  // When the ring is full, the rest stays in the socket.
  while (g_held_count < NET_HELD_MAX) {
    HeldPacket &h = g_held[(g_held_first + g_held_count) % NET_HELD_MAX];
    const int n = sock_recv(g_net_socket, h.data, (int)sizeof h.data, &h.from);
    if (n < 0) break;
    // The loss is a percentage: where rand() goes up to 32767, a loss of 10 drops values below
    // 3270, about one datagram in ten.
    if (rand() < g_fake_loss * 327) continue;   // lost: the slot is used again
    h.time = g_game_time;
    h.length = n;
    g_held_count++;
  }
  if (g_held_count == 0) return -1;
  const HeldPacket &h = g_held[g_held_first];
  // Only the oldest needs the test, as the ring is in arrival order. With a lag of 0.1, one that
  // arrived at 2.0 comes out once the game time has passed 2.1. With no lag it still waits until
  // the time moves on.
  if (!(g_game_time > h.time + g_fake_lag)) return -1;
  const int n = h.length < NET_DATAGRAM_MAX ? h.length : NET_DATAGRAM_MAX;
  memcpy(buffer, h.data, (size_t)n);
  *from = h.from;
  g_held_first = (g_held_first + 1) % NET_HELD_MAX;
  g_held_count--;
  return n;
}

// ---- Sending -------------------------------------------------------------------------------

void send_simple(int length, const uint8_t *packet, const char *message) {
  if (send_packet(packet, length) && message) console_print(message);
}

void upload_step(double now) {
  // Nothing is read until the server has allowed the upload, and then one chunk every quarter of a
  // second.
  if (!g_net_send_ready || now < g_net_upload_next || !g_net_upload) return;
  g_net_upload_next = now + 0.25;
  uint8_t chunk[NET_UPLOAD_CHUNK];
  const int got = stream_read(g_net_upload, chunk, NET_UPLOAD_CHUNK);
  if (got > 0) {
    // The 16 extra bytes hold the ten-character "sendpart -" that net_msg_sendpart puts before the
    // chunk.
    uint8_t text[NET_UPLOAD_CHUNK + 16];
    net_queue_message(MSG_TEXT, text, net_msg_sendpart(text, sizeof text, chunk, got));
    return;
  }
  // No more bytes: the closing text is queued behind the last chunk, and the outbox order makes it
  // arrive after them all.
  vfs_close(g_net_upload);
  g_net_upload = nullptr;
  net_queue_message(MSG_TEXT, g_net_upload_end, (int)strnlen(g_net_upload_end, sizeof g_net_upload_end));
}

void resend_step(double now) {
  ReliableMessage *m = g_net_outbox;
  // A new message has a send time of 0 and so goes out at once; after that it is repeated every
  // half second until on_ack removes it.
  if (!m || !(m->send_time < now)) return;
  m->send_time = now + 0.5;
  send_packet(m->packet, m->length);
}

void racing_step() {
  Bike *own = own_slot_valid() ? g_riders[g_net_local_slot] : nullptr;
  if (own && g_net_start_gate != NET_NO_SLOT) {
    // The index counts the gates passed, so the last one is index - 1: a change to 3 sends gate 2
    // with its tick. Comparing with the last index sent makes each change one message.
    const int g = bike_gate_get_index(own);
    if (g != g_net_gates_sent) {
      g_net_gates_sent = g;
      uint8_t laps[12];
      net_queue_message(MSG_LAPS, laps,
                        net_msg_laps(laps, sizeof laps, g_net_race_id, g - 1, bike_gate_get_tick(own, g - 1)));
    }
  }
  net_send_state();
  // In the two menus the flag stays set, so one message with the final choice goes out after the
  // menu is left.
  if (g_net_rider_info_changed && g_menu_id != kMenuBikeSetup && g_menu_id != kMenuChooser) {
    char text[NET_RIDER_INFO_MESSAGE_TEXT];
    net_queue_message(MSG_RIDER_INFO, text, net_build_rider_info(text, sizeof text));
    g_net_rider_info_changed = 0;
  }
}

void periodic_step(double now) {
  // Outside racing the state's packet is repeated once a second until an answer changes the state,
  // which covers lost datagrams. Racing runs on every call, and its own steps limit what they
  // send.
  if (g_net_state != NET_RACING && now < g_net_last_send_time + 1.0) return;
  g_net_last_send_time = now;
  uint8_t packet[16];
  const uint32_t slot = own_slot_field();
  switch (g_net_state) {
    case NET_CONTACTING:
      if (net_send_hello()) console_print("Contacting server\n");
      break;
    case NET_CLIENT_INFO:
      if (net_send_client_info()) console_print("Sending client info\n");
      // The client information already contains the current rider text, so no separate change
      // message is needed.
      g_net_rider_info_changed = 0;
      break;
    case NET_TRACK_ACKED:
      send_simple(net_build_track_ack(packet, sizeof packet, slot, g_net_conn_id, g_net_race_id),
                  packet, "Sending track acknowledgment\n");
      break;
    case NET_RIDERS_ACKED:
      if (net_send_bike_ack(g_net_last_rider_info_slot))
        console_printf("Sending bike acknowledgment %d\n", g_net_last_rider_info_slot);
      break;
    case NET_READY:
      send_simple(net_build_ready(packet, sizeof packet, slot, g_net_conn_id, g_net_race_id), packet,
                  nullptr);
      break;
    case NET_RACING: racing_step(); break;
    case NET_RESTARTING:
      send_simple(net_build_restart(packet, sizeof packet, slot, g_net_conn_id, g_net_race_id),
                  packet, "Sending restart\n");
      break;
    case NET_DISCONNECTING:
      send_simple(net_build_disconnect(packet, sizeof packet, slot, g_net_conn_id), packet,
                  "Disconnecting\n");
      break;
    default: break;
  }
}

// Opens the connection; 0 when it failed (the target is then forgotten).
int connect_step() {
  // Each failure forgets the target; otherwise net_update would try again and print the message on
  // every tick.
  if (!g_fixed_files_ok) {
    console_print("Fixed file mismatch\n");
    g_net_target = nullptr;
    return 0;
  }
  if (!sock_resolve(&g_net_server_addr, g_net_target, NET_DEFAULT_PORT)) {
    console_print("Can't resolve address\n");
    g_net_target = nullptr;
    return 0;
  }
  g_net_socket = sock_open_udp();
  if (g_net_socket == -1) {
    console_print("Can't create socket\n");
    g_net_target = nullptr;
    return 0;
  }
  g_net_state = NET_CONTACTING;
  g_net_nonce = net_nonce(g_game_time);
  g_net_last_send_time = g_game_time;
  // The silence is counted from now. A time left from an earlier connection could make this one
  // time out on its first tick.
  s_last_heard = g_game_time;
  net_send_hello();
  return 1;
}

// Notes the game time at which the current state began; a state set
// between ticks is noticed at the next one.
void watch_state(double now) {
  if (g_net_state == s_watched_state) return;
  s_watched_state = g_net_state;
  s_state_since = now;
}

// Marks the state change at once, so the wait for the server's answer starts now. A send time of 0
// lets the first disconnect packet go out in the same net_update.
void begin_disconnect(const char *why, double now) {
  console_print(why);
  g_net_state = NET_DISCONNECTING;
  g_net_last_send_time = 0;
  watch_state(now);
}

// Gives up on a server that does not answer; 0 when the client was reset.
int timeout_step(double now) {
  watch_state(now);
  const bool silent = now - s_last_heard >= kServerSilence;
  switch (g_net_state) {
    case NET_DISCONNECTING:
      // For these five seconds periodic_step keeps repeating the disconnect packet; after that the
      // client is reset without an answer.
      if (now - s_state_since < kDisconnectWait) break;
      console_print("Server did not answer - disconnected\n");
      net_client_reset();
      return 0;
    case NET_CONTACTING:
      if (!silent) break;
      // Never welcomed: no connection to take down, as for the menu's Disconnect.
      console_print("Server not responding - disconnecting\n");
      // While contacting, net_disconnect resets the client directly, hence the 0 that stops the
      // rest of the tick.
      net_disconnect();
      return 0;
    case NET_CLIENT_INFO: case NET_TRACK_ACKED: case NET_RIDERS_ACKED:
    case NET_READY: case NET_RACING:
      if (silent) begin_disconnect("Server not responding - disconnecting\n", now);
      break;
    case NET_RESTARTING:
      // Measured from the start of the restart, not from the last datagram: a server that keeps
      // talking but never sends the new track information is given up too.
      if (now - s_state_since >= kRestartWait)
        begin_disconnect("Server did not confirm the restart - disconnecting\n", now);
      break;
    default: break;
  }
  return 1;
}

// Offline restarts: nothing of a server's race survives into a local one.
void clear_slots_offline() {
  for (int s = 0; s < NET_SLOTS; s++) {
    g_net_slot_state[s] = 0;
    g_slot_ping[s] = 0;
  }
  g_net_start_gate = NET_NO_SLOT;
}

const char *server_track() { return g_net_track_name; }

}  // namespace

// ---- The per-tick step ---------------------------------------------------------------------

void net_update(void) {
  // No target means playing offline, and the whole step does nothing.
  if (!g_net_target) return;
  if (g_net_socket == -1 && !connect_step()) return;
  // Advances the known server tick by one per local tick between packets; a newer clock replaces
  // it. 0 means no clock has been taken yet, so it stays 0.
  if (g_net_server_tick > 0 && (uint32_t)g_net_server_tick < NET_TICK_LIMIT) g_net_server_tick++;

  const bool simulated = g_fake_lag != 0 || g_fake_loss != 0;
  uint8_t buffer[NET_DATAGRAM_MAX];
  for (int count = 0; count < kReceiveMax; count++) {
    SockAddress from;
    const int n = simulated ? receive_simulated(buffer, &from) : receive_direct(buffer, &from);
    if (n < 0) break;
    // A datagram from another address is dropped unread, but it still counts towards kReceiveMax.
    if (!sock_address_equal(&from, &g_net_server_addr)) continue;
    s_last_heard = g_game_time;
    handle_datagram(buffer, n);
    // A disconnect or redirect has reset the client, so there is no socket left to read or send
    // on.
    if (g_net_socket == -1) return;
  }
  if (g_sock_last_error) console_print(g_sock_last_error);
  if (g_net_socket == -1) return;

  const double now = g_game_time;
  // The timeout comes first because it may reset the client. The upload runs before the resend, so
  // a chunk queued into an empty outbox is sent in the same tick.
  if (!timeout_step(now)) return;
  upload_step(now);
  resend_step(now);
  periodic_step(now);
}

// ---- Messages --------------------------------------------------------------------------------

ReliableMessage *net_new_reliable_message(void) {
  // The new message goes to the tail, so the outbox stays in sequence order, and the list owns it
  // until on_ack or a reset frees it. The 13 header bytes are the type and three words; the caller
  // adds the kind and payload and sets the final length.
  ReliableMessage *m = static_cast<ReliableMessage *>(xmalloc(sizeof *m));
  memset(m, 0, sizeof *m);
  m->sequence = g_net_out_seq++;
  m->packet[0] = PKT_RELIABLE;
  net_put_u32(m->packet + 1, own_slot_field());
  net_put_u32(m->packet + 5, g_net_conn_id);
  net_put_u32(m->packet + 9, m->sequence);
  m->length = 13;
  ReliableMessage **at = &g_net_outbox;
  while (*at) at = &(*at)->next;
  *at = m;
  return m;
}

int net_queue_message(int kind, const void *payload, int length) {
  if (g_net_socket == -1 || length < 0 || (length > 0 && !payload)) return 0;
  // Too long a message is refused, not cut. The checks come before the message is made, so a
  // refused one uses no sequence number and leaves no gap.
  if (NET_RELIABLE_HEAD + length > NET_RELIABLE_MAX) return 0;
  ReliableMessage *m = net_new_reliable_message();
  m->packet[13] = (uint8_t)kind;
  if (length) memcpy(m->packet + NET_RELIABLE_HEAD, payload, (size_t)length);
  m->length = NET_RELIABLE_HEAD + length;
  return 1;
}

void net_send_erosion_data(const unsigned char *bytes, int length) {
  // Offline the erosion is applied here directly. Online it is only queued for the server, and
  // terrain changes are unpacked when a MSG_EROSION arrives.
  if (g_net_socket == -1) {
    erode_unpack(bytes, length);
    return;
  }
  uint8_t payload[NET_RELIABLE_MAX];
  net_queue_message(MSG_EROSION, payload,
                    net_msg_erosion(payload, NET_RELIABLE_MAX - NET_RELIABLE_HEAD, g_net_race_id, bytes, length));
}

void net_parse_rider_info(int slot, const char *text, int length) {
  if (slot < 0 || slot >= NET_SLOTS) return;
  net_rider_info_parse(&g_slot_rider_info[slot], text, length);
}

int net_build_rider_info(char *buffer, int size) {
  RiderInfo info{};
  // Without a list, or with a selection outside it, the model is sent as an empty string.
  const bool listed = bike.options && bike.selected >= 0 && bike.selected < bike.count;
  snprintf(info.model, sizeof info.model, "%s", listed ? bike.options[bike.selected] : "");
  snprintf(info.number, sizeof info.number, "%s", number.text ? number.text : "");
  snprintf(info.name, sizeof info.name, "%s", name.text ? name.text : "");
  // Called after the menu values are filled in, so what the hook writes takes precedence.
  if (g_race_hooks.local_rider) g_race_hooks.local_rider(&info);
  return net_rider_info_build(&info, buffer, size);
}

int net_send_hello(void) {
  uint8_t packet[21];
  return send_packet(packet, net_build_hello(packet, sizeof packet, g_server_password != nullptr, g_net_nonce));
}

int net_send_client_info(void) {
  char text[NET_CLIENT_INFO_TEXT + 1];
  const int n = net_build_rider_info(text, sizeof text);
  uint8_t packet[NET_DATAGRAM_MAX];
  // The proof depends on the connection id, so it cannot be made before the welcome has arrived.
  const uint32_t proof = net_password_proof(g_server_password, g_net_conn_id);
  return send_packet(packet, net_build_client_info(packet, sizeof packet, own_slot_field(), g_net_conn_id,
                                                   proof, g_net_nonce, text, n));
}

int net_send_bike_ack(int last_slot) {
  uint8_t packet[17];
  return send_packet(packet, net_build_rider_ack(packet, sizeof packet, own_slot_field(), g_net_conn_id,
                                                 g_net_race_id, (uint32_t)last_slot));
}

int net_send_state(void) {
  if (g_net_start_gate == NET_NO_SLOT || !own_slot_valid()) return 0;
  Bike *own = g_riders[g_net_local_slot];
  // At 128 ticks per second this makes 32 states per second.
  if (!own || g_tick % 4 != 0) return 0;
  if (g_tick == s_state_tick && g_net_race_id == s_state_race) return 0;
  // Noted before sending: a state that fails to go out is not tried again, as the one four ticks
  // later replaces it.
  s_state_tick = g_tick;
  s_state_race = g_net_race_id;
  uint8_t frame[FRAME_SIZE];
  frame_pack(own, frame);
  // One type byte, five words and the 39-byte frame make 60.
  uint8_t packet[60];
  return send_packet(packet, net_build_state(packet, sizeof packet, own_slot_field(), g_net_conn_id,
                                             g_net_race_id, g_net_last_server_tick, (uint32_t)g_tick, frame));
}

void net_handle_reliable(const uint8_t *packet, int length) {
  // The server's reliable header is shorter than the client's: type, sequence and kind in 6 bytes,
  // without the slot and connection id that put the kind at byte 13 on the way out.
  if (!packet || length < 6) return;
  const uint8_t *payload = packet + 6;
  const int n = length - 6;
  switch (packet[5]) {
    case MSG_CHAT:
      print_text(payload, n);
      demo_record_packet(DEMO_PACKET_TEXT, payload, n);
      break;
    case MSG_LAPS: {
      NetLapsMessage laps;
      if (!net_parse_laps(payload, n, &laps) || laps.race_id != g_net_race_id) break;
      for (int i = 0; i < laps.fit; i++) {
        uint32_t slot;
        int32_t gate, tick;
        net_laps_entry(&laps, i, &slot, &gate, &tick);
        // The local rider's gates are counted here, so the server's copy of them is not applied.
        if (!valid_slot(slot) || (int)slot == g_net_local_slot) continue;
        Bike *b = slot_bike(slot);
        // gate -1: no gate passed yet.
        if (!b || gate < -1 || gate >= BIKE_MAX_GATE_INDEX) continue;
        bike_gate_set_tick(b, gate, tick);
        // The index is the number of gates passed, one more than the last gate: gate 4 gives 5,
        // and -1 gives 0.
        bike_gate_set_index(b, gate + 1);
      }
      // Done once after all entries, so the standings are computed from the complete update.
      standings_update();
      break;
    }
    case MSG_TEXT: {
      NetCommand c;
      net_parse_command(payload, n, &c);
      switch (c.kind) {
        case NET_CMD_NO_ARCADE:
          // The flag lasts until net_client_reset; local riders already in the race are switched
          // over right away.
          g_net_no_arcade = 1;
          if (arcade.selected == 1) console_print("Arcade physics disabled");
          for (int s = 0; s < NET_SLOTS; s++)
            if (g_rider_kind[s] == RIDER_LOCAL && g_riders[s]) bike_set_arcade(g_riders[s], 0);
          break;
        case NET_CMD_OFF_COURSE_BIAS: g_off_course_bias = c.value; break;
        case NET_CMD_OFF_COURSE_SCALE: g_off_course_scale = c.value; break;
        case NET_CMD_KNOCKOUT: memcpy(g_crash_delay, c.knockout, sizeof g_crash_delay); break;
        case NET_CMD_ERODE_MALFORMED: console_print("Malformed erode command received"); break;
        case NET_CMD_ERODE: {
          if (c.race_id != g_net_race_id) break;
          // Going from -1 to 0 is only noted; it does not reach the demo record below.
          if (g_erode_strength == -1 && c.strength == 0) {
            g_erode_strength = 0;
            break;
          }
          // Keeps the strength within 0..102400: 200000 becomes 102400 and -5 becomes 0. The demo
          // gets the limited value.
          g_erode_strength = c.strength < 0 ? 0 : c.strength > kErodeMax ? kErodeMax : c.strength;
          char text[32];
          const int len = snprintf(text, sizeof text, "erode %d", g_erode_strength);
          demo_record_packet(DEMO_PACKET_ERODE_COMMAND, text, len);
          if (g_erode_strength > 0) g_erode_switched_on = 1;
          break;
        }
        case NET_CMD_SENDREADY: g_net_send_ready = 1; break;
        case NET_CMD_SENDDENIED:
          // Drops the stream and the closing text together, so upload_step has nothing left to
          // send.
          console_print("Send file denied");
          g_net_send_ready = 0;
          if (g_net_upload) vfs_close(g_net_upload);
          g_net_upload = nullptr;
          g_net_upload_end[0] = 0;
          break;
        default: break;
      }
      break;
    }
    case MSG_EROSION: {
      uint32_t race_id;
      const uint8_t *erode;
      int erode_length;
      if (!net_parse_erosion(payload, n, &race_id, &erode, &erode_length)) break;
      if (race_id == g_net_race_id) erode_unpack(erode, erode_length);
      demo_record_packet(DEMO_PACKET_ERODE_DATA, erode, erode_length);
      break;
    }
    default: break;
  }
}

// ---- Leaving -----------------------------------------------------------------------------------

void net_client_reset(void) {
  // May be called in any state, also without a socket. With the slot back at NET_NO_SLOT, race
  // traffic is dropped until the next welcome.
  if (g_net_socket != -1) sock_close(g_net_socket);
  g_net_socket = -1;
  g_net_target = nullptr;
  g_net_local_slot = NET_NO_SLOT;
  g_net_server_tick = 0;
  g_net_last_server_tick = 0;
  g_net_gates_sent = 0;
  g_net_race_start_tick = 0;
  g_net_state = NET_CONTACTING;
  g_net_conn_id = 0;
  // Both directions of a new connection number their reliable messages from 0.
  g_net_in_seq = 0;
  g_net_out_seq = 0;
  g_net_race_id = 0;
  g_net_race_duration = 0;
  g_net_race_extra_laps = 0;
  g_net_rider_info_changed = 0;
  g_net_no_arcade = 0;
  g_net_last_send_time = 0;
  g_net_start_gate = NET_NO_SLOT;
  // Without these two, the next connection's first state could pass for already sent, and its
  // first state wait could count from this connection's time.
  s_state_tick = -1;
  s_watched_state = -1;
  // A server may have changed these two by command, so its values must not last beyond its
  // connection.
  g_off_course_bias = 10.0f;
  g_off_course_scale = 1.5f;
  // Queued packets carry the old connection id and sequence numbers and would mean nothing to
  // another server.
  free_list(&g_net_outbox);
  free_list(&g_net_inbox);
  // Datagrams held by the simulated network came from the old socket.
  g_held_first = 0;
  g_held_count = 0;
}

// Only stores the pointer; the next net_update opens the connection. The string must stay valid
// until connect_step has resolved it.
void net_connect(const char *address) { g_net_target = address; }

void net_disconnect(void) {
  if (g_net_socket == -1) return;
  // Once welcomed, the client only changes state here, and net_update exchanges the disconnect
  // with the server. Before that there is no connection to end, so it resets at once.
  if (g_net_state != NET_CONTACTING) {
    g_net_state = NET_DISCONNECTING;
    watch_state(g_game_time);
    return;
  }
  console_print("Disconnected\n");
  net_client_reset();
}

int net_send_disconnect(void) {
  uint8_t packet[9];
  if (!send_packet(packet, net_build_disconnect(packet, sizeof packet, own_slot_field(), g_net_conn_id)))
    return 0;
  console_print("Disconnecting\n");
  return 1;
}

// Sends a single disconnect packet and resets without waiting for an answer, for use where no
// further net_update will follow, unlike net_disconnect.
void net_leave(void) {
  if (g_net_socket != -1) net_send_disconnect();
  net_client_reset();
}

int net_send_chat(const char *line) {
  return net_queue_message(MSG_CHAT, line, net_chat_length(line));
}

int net_send_text(const char *text, int length) { return net_queue_message(MSG_TEXT, text, length); }

int net_send_restart_vote(void) {
  uint8_t packet[13];
  if (!send_packet(packet, net_build_restart_vote(packet, sizeof packet, own_slot_field(), g_net_conn_id)))
    return 0;
  console_print("Requesting restart\n");
  return 1;
}

// Only raises the flag. racing_step sends the text later, or the client information covers the
// change if the client is still joining.
void net_rider_info_touched(void) { g_net_rider_info_changed = 1; }

// Lets the terrain and race code reach the network client through pointers; offline restarts use
// the same table to clear the slots.
void net_install_hooks(void) {
  g_erode_send_hook = net_send_erosion_data;
  g_race_hooks.net_clear_slots = clear_slots_offline;
  g_race_hooks.net_track = server_track;
}
