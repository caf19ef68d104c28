// The race-server wire format: what the client sends, what it reads from the
// server, the text commands and the rider-info text. Only bytes, no state.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/digest.h"
#include "race/net.h"
#include "race/race.h"

namespace {

// Type, then the 32-bit words that follow it; the rest of the packet is
// zeroed (reserved fields). 0 when it does not fit.
int put_packet(uint8_t *out, int size, int length, int type, const uint32_t *words, int count) {
  // The size is tested before anything is written, so a buffer that is too small stays untouched.
  if (!out || size < length) return 0;
  memset(out, 0, size_t(length));
  out[0] = uint8_t(type);
  // The caller's length must cover the words: three words need 1 + 12 = 13 bytes.
  for (int i = 0; i < count; ++i) net_put_u32(out + 1 + 4 * i, words[i]);
  return length;
}

int fit_text(int length, int room) {
  if (length < 0) return 0;
  return length < room ? length : room;
}

// Copies the bytes [a, b) into a record field of size bytes, cut and terminated.
void set_field(char *field, int size, const char *a, const char *b) {
  // Expects a <= b and a size of at least 1. "abcdef" in a field of 4 becomes "abc".
  int n = int(b - a);
  if (n > size - 1) n = size - 1;
  memcpy(field, a, size_t(n));
  field[n] = 0;
}

const char *find(const char *a, const char *b, char c) {
  // Returns the end when the character is missing, so [a, result) is a usable range either way.
  const void *p = memchr(a, c, size_t(b - a));
  return p ? static_cast<const char *>(p) : b;
}

// The command word followed by white space or the end; returns what follows.
const char *command_word(const char *text, const char *word) {
  // The prefix alone is not enough: "erode 5 100" matches "erode", "eroded" does not.
  const size_t n = strlen(word);
  if (strncmp(text, word, n) != 0) return nullptr;
  const char c = text[n];
  if (c != 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
    return nullptr;
  return text + n;
}

// One decimal integer as "%d" reads it into [lo, hi]; 0 when none is there.
int read_integer(const char **p, long long lo, long long hi, long long *out) {
  char *end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would spoil
  // a good number.
  errno = 0;
  const long long v = strtoll(*p, &end, 10);
  // The text pointer moves only on success, so consecutive calls read consecutive numbers and a
  // failure leaves the place unchanged.
  if (end == *p || errno == ERANGE || v < lo || v > hi) return 0;
  *p = end;
  *out = v;
  return 1;
}

}  // namespace

// ---- Client to server ---------------------------------------------------------------

int net_build_hello(uint8_t *out, int size, int has_password, uint32_t nonce) {
  // Passes no words, because the password flag is a single byte; the bytes not set below stay
  // zero.
  if (!put_packet(out, size, 21, PKT_HELLO, nullptr, 0)) return 0;
  out[1] = has_password ? 1 : 0;
  net_put_u32(out + 9, NET_HELLO_CONSTANT);
  net_put_u32(out + 13, nonce);
  return 21;
}

int net_build_client_info(uint8_t *out, int size, uint32_t slot, uint32_t conn_id,
                          uint32_t proof, uint32_t nonce, const char *text, int text_length) {
  // Text that is too long is cut. It is sent without a terminator, as the datagram's length tells
  // where it ends.
  const int n = text ? fit_text(text_length, NET_CLIENT_INFO_TEXT) : 0;
  // The five words fill bytes 1 to 20; bytes 21 to 40 stay zero and the text starts at 41.
  const uint32_t words[] = {slot, conn_id, proof, 0, nonce};
  if (!put_packet(out, size, 41 + n, PKT_CLIENT_INFO, words, 5)) return 0;
  if (n) memcpy(out + 41, text, size_t(n));
  return 41 + n;
}

// Track acknowledgment, ready and restart share this 13-byte layout and differ only in the type
// byte.
int net_build_track_ack(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t race_id) {
  const uint32_t words[] = {slot, conn_id, race_id};
  return put_packet(out, size, 13, PKT_TRACK_ACK, words, 3);
}

int net_build_rider_ack(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t race_id,
                        uint32_t last_slot) {
  const uint32_t words[] = {slot, conn_id, race_id, last_slot};
  return put_packet(out, size, 17, PKT_RIDER_ACK, words, 4);
}

int net_build_ready(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t race_id) {
  const uint32_t words[] = {slot, conn_id, race_id};
  return put_packet(out, size, 13, PKT_READY, words, 3);
}

int net_build_state(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t race_id,
                    uint32_t server_tick, uint32_t client_tick, const uint8_t frame[39]) {
  if (!frame) return 0;
  const uint32_t words[] = {slot, conn_id, race_id, server_tick, client_tick};
  if (!put_packet(out, size, 60, PKT_STATE, words, 5)) return 0;
  // The frame follows the type byte and five words, at 1 + 5 * 4 = 21, and fills the packet
  // exactly to 60.
  memcpy(out + 21, frame, 39);
  return 60;
}

int net_build_restart_vote(uint8_t *out, int size, uint32_t slot, uint32_t conn_id) {
  const uint32_t words[] = {slot, conn_id, 1};
  return put_packet(out, size, 13, PKT_RESTART_VOTE, words, 3);
}

int net_build_restart(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t race_id) {
  const uint32_t words[] = {slot, conn_id, race_id};
  return put_packet(out, size, 13, PKT_RESTART, words, 3);
}

int net_build_disconnect(uint8_t *out, int size, uint32_t slot, uint32_t conn_id) {
  const uint32_t words[] = {slot, conn_id};
  return put_packet(out, size, 9, PKT_DISCONNECT, words, 2);
}

int net_build_ack(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t sequence) {
  const uint32_t words[] = {slot, conn_id, sequence};
  return put_packet(out, size, 13, PKT_ACK, words, 3);
}

int net_build_reliable(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t sequence,
                       int kind, const void *payload, int payload_length) {
  if (payload_length < 0 || (payload_length > 0 && !payload)) return 0;
  // A payload over the limit is refused, not cut, since a partial message would still look
  // complete to its reader.
  const int length = NET_RELIABLE_HEAD + payload_length;
  if (length > NET_RELIABLE_MAX) return 0;
  const uint32_t words[] = {slot, conn_id, sequence};
  if (!put_packet(out, size, length, PKT_RELIABLE, words, 3)) return 0;
  out[13] = uint8_t(kind);
  if (payload_length) memcpy(out + NET_RELIABLE_HEAD, payload, size_t(payload_length));
  return length;
}

int net_msg_laps(uint8_t *out, int size, uint32_t race_id, int32_t gate_index, int32_t tick) {
  // The casts keep the bit pattern: gate -1 travels as 0xFFFFFFFF and is -1 again after the cast
  // in net_laps_entry.
  const uint32_t words[] = {race_id, uint32_t(gate_index), uint32_t(tick)};
  if (!out || size < 12) return 0;
  for (int i = 0; i < 3; ++i) net_put_u32(out + 4 * i, words[i]);
  return 12;
}

int net_msg_erosion(uint8_t *out, int size, uint32_t race_id, const uint8_t *erode, int length) {
  // Nothing is written unless the race id and all the erosion bytes fit together.
  if (!out || !erode || length < 0 || size < 4 + length) return 0;
  net_put_u32(out, race_id);
  memcpy(out + 4, erode, size_t(length));
  return 4 + length;
}

int net_chat_length(const char *line) {
  if (!line) return 0;
  // Looks at no more than NET_CHAT_MAX bytes, so a longer line is cut there. The terminator is not
  // counted.
  const void *end = memchr(line, 0, NET_CHAT_MAX);
  return end ? int(static_cast<const char *>(end) - line) : NET_CHAT_MAX;
}

int net_msg_sendpart(uint8_t *out, int size, const uint8_t *bytes, int length) {
  static const char head[] = "sendpart -";
  // Leaves out the literal's terminator, so the chunk's bytes follow the dash directly.
  const int h = int(sizeof head - 1);
  if (!out || length < 0 || length > NET_UPLOAD_CHUNK || (length && !bytes) || size < h + length)
    return 0;
  memcpy(out, head, size_t(h));
  if (length) memcpy(out + h, bytes, size_t(length));
  return h + length;
}

// ---- Server to client ---------------------------------------------------------------

int net_parse_server_packet(const uint8_t *d, int n, NetServerPacket *p) {
  // The result is cleared first, so fields that a type does not carry read as zero or null, even
  // after a failure.
  if (!p) return 0;
  *p = NetServerPacket{};
  if (!d || n < 1) return 0;
  p->type = d[0];
  // The shortest datagram of each type that carries all its fixed fields.
  int need;
  switch (d[0]) {
    case PKT_SERVER_FULL: case PKT_DISCONNECT: case PKT_KICK: need = 1; break;
    case PKT_WELCOME: need = 13; break;
    // One type byte, four words and the 20-byte track hash; the track name after them may be
    // empty.
    case PKT_TRACK_INFO: need = 37; break;
    case PKT_RIDER_INFO: case PKT_RACE_START: need = 9; break;
    case PKT_CLOCK: need = 13; break;
    case PKT_STATES: need = 17; break;
    case PKT_RESTART_VOTE: case PKT_RESTART: case PKT_ACK: case PKT_REDIRECT: need = 5; break;
    case PKT_RELIABLE: need = 6; break;
    default: return 0;
  }
  // This one test covers every fixed field read below, which is why word() checks nothing itself.
  if (n < need) return 0;
  auto word = [d](int at) { return net_get_u32(d + at); };
  // The text is not copied: data points into the caller's datagram, has no terminator and may have
  // length 0.
  auto text_from = [&](int at) {
    p->data = d + at;
    p->data_length = n - at;
  };
  switch (d[0]) {
    case PKT_WELCOME:
      p->slot = word(1);
      p->conn_id = word(5);
      p->version = word(9);
      break;
    case PKT_TRACK_INFO:
      p->race_id = word(1);
      p->duration = word(5);
      p->extra_laps = word(9);
      p->start_tick = word(13);
      p->track_hash = d + 17;
      text_from(37);
      break;
    case PKT_RIDER_INFO:
      p->race_id = word(1);
      p->slot = word(5);
      text_from(9);
      break;
    case PKT_RACE_START:
      p->race_id = word(1);
      p->start_gate = word(5);
      text_from(9);
      break;
    case PKT_CLOCK:
    case PKT_STATES:
      p->race_id = word(1);
      p->server_tick = word(5);
      p->echo = word(9);
      if (d[0] == PKT_STATES) {
        p->state_count = word(13);
        // Cannot wrap, as n is at least 17 here. Only whole records count: an announced 5 with
        // room for 3 gives states_fit 3 and sets states_short.
        const uint32_t room = uint32_t(n - 17) / NET_STATE_RECORD_SIZE;
        // Compared unsigned, so a huge announced count is cut to the room before it becomes an
        // int.
        p->states_fit = int(p->state_count < room ? p->state_count : room);
        p->states_short = p->state_count > room;
        p->states = d + 17;
      }
      break;
    case PKT_RESTART_VOTE: p->value = word(1); break;
    case PKT_RESTART: p->race_id = word(1); break;
    case PKT_KICK: text_from(1); break;
    case PKT_RELIABLE:
      p->sequence = word(1);
      p->kind = d[5];
      text_from(6);
      break;
    case PKT_ACK: p->sequence = word(1); break;
    case PKT_REDIRECT:
      p->value = word(1);
      text_from(5);
      break;
    default: break;
  }
  return 1;
}

int net_state_record(const NetServerPacket *p, int i, NetStateRecord *out) {
  // The index is tested against the records that fit, not against the count the server announced.
  if (!p || !out || p->type != PKT_STATES || !p->states || i < 0 || i >= p->states_fit) return 0;
  const uint8_t *r = p->states + NET_STATE_RECORD_SIZE * i;
  out->slot = net_get_u16(r);
  out->ping = net_get_u16(r + 2);
  out->tick = net_get_u32(r + 4);
  // Points into the datagram, so the frame must be used before that buffer is filled again.
  out->frame = r + 8;
  return 1;
}

int net_parse_laps(const uint8_t *payload, int length, NetLapsMessage *out) {
  if (!out) return 0;
  *out = NetLapsMessage{};
  if (!payload || length < 8) return 0;
  out->race_id = net_get_u32(payload);
  out->count = net_get_u32(payload + 4);
  // An entry is 12 bytes: a 40-byte payload has room for (40 - 8) / 12 = 2, and the 8 bytes left
  // over are ignored, whatever the count says.
  const uint32_t room = uint32_t(length - 8) / 12;
  out->fit = int(out->count < room ? out->count : room);
  out->entries = payload + 8;
  return 1;
}

// The outputs are set first, so an index out of range yields NET_NO_SLOT and zeros instead of
// leaving them unset.
void net_laps_entry(const NetLapsMessage *m, int i, uint32_t *slot, int32_t *gate, int32_t *tick) {
  *slot = NET_NO_SLOT;
  *gate = *tick = 0;
  if (!m || !m->entries || i < 0 || i >= m->fit) return;
  const uint8_t *e = m->entries + 12 * i;
  *slot = net_get_u32(e);
  *gate = int32_t(net_get_u32(e + 4));
  *tick = int32_t(net_get_u32(e + 8));
}

int net_parse_erosion(const uint8_t *payload, int length, uint32_t *race_id,
                      const uint8_t **erode, int *erode_length) {
  // On failure the outputs are untouched. On success erode points into the payload, and its length
  // may be 0.
  if (!payload || length < 4) return 0;
  *race_id = net_get_u32(payload);
  *erode = payload + 4;
  *erode_length = length - 4;
  return 1;
}

void net_parse_command(const uint8_t *bytes, int length, NetCommand *out) {
  *out = NetCommand{};
  // A command that is empty, too long or unknown leaves the cleared result, which the caller's
  // switch passes over.
  if (!bytes || length <= 0) return;
  // A reliable packet never passes 484 bytes; anything longer is no command.
  char text[NET_RELIABLE_MAX + 1];
  if (length > NET_RELIABLE_MAX) return;
  memcpy(text, bytes, size_t(length));
  // The string functions below need the terminator; a NUL inside the bytes ends the command
  // earlier.
  text[length] = 0;

  // This command and "sendready" must match in full, while the others may be followed by white
  // space and further text.
  if (!strcmp(text, "no_arcade")) {
    out->kind = NET_CMD_NO_ARCADE;
  } else if (!strcmp(text, "sendready")) {
    out->kind = NET_CMD_SENDREADY;
  } else if (command_word(text, "senddenied")) {
    out->kind = NET_CMD_SENDDENIED;
  } else if (const char *a = command_word(text, "off_course_bias")) {
    float v;
    // "%f" also reads "inf" and "nan". Such a value, or an unreadable one, leaves the kind unset,
    // so the current setting stays.
    if (sscanf(a, "%f", &v) == 1 && std::isfinite(v)) {
      out->kind = NET_CMD_OFF_COURSE_BIAS;
      out->value = v;
    }
  } else if (const char *a = command_word(text, "off_course_scale")) {
    float v;
    if (sscanf(a, "%f", &v) == 1 && std::isfinite(v)) {
      out->kind = NET_CMD_OFF_COURSE_SCALE;
      out->value = v;
    }
  } else if (const char *a = command_word(text, "knockout")) {
    // A missing or unreadable number repeats the one before (0 at first).
    out->kind = NET_CMD_KNOCKOUT;
    // "knockout 100 200" sets the first entry to 100 and all later ones to 200. At unreadable text
    // the pointer stays put, so the remaining entries repeat too.
    long long previous = 0;
    for (int &k : out->knockout) {
      char *end = nullptr;
      const long long v = strtoll(a, &end, 10);
      if (end != a) {
        previous = v;
        a = end;
      }
      // The limit applies to the stored value only; a negative number becomes 0 and one above
      // NET_KNOCKOUT_MAX becomes that maximum.
      k = int(previous < 0 ? 0 : previous > NET_KNOCKOUT_MAX ? NET_KNOCKOUT_MAX : previous);
    }
  } else if (const char *a = command_word(text, "erode")) {
    long long race_id, strength;
    // The race id may be written signed or unsigned: -1 and 4294967295 give the same 32-bit id.
    // The strength is read only if the id was readable.
    if (read_integer(&a, INT_MIN, UINT32_MAX, &race_id) &&
        read_integer(&a, INT_MIN, INT_MAX, &strength)) {
      out->kind = NET_CMD_ERODE;
      out->race_id = uint32_t(race_id);
      out->strength = int(strength);
    } else {
      out->kind = NET_CMD_ERODE_MALFORMED;
    }
  }
}

// ---- Rider-info text ---------------------------------------------------------------

int net_rider_info_build(const RiderInfo *info, char *out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!info) return 0;
  // The number is at most 3 characters.
  char number[4] = {};
  // Reads at most 3 bytes, so the record's number needs no terminator; the local array supplies
  // one.
  memcpy(number, info->number, strnlen(info->number, 3));
  const char *fields[] = {info->model, info->body, info->bike, info->wheels, info->helmet,
                          number, info->name};
  size_t sum = 0;
  for (const char *f : fields) sum += strlen(f);
  int n;
  // Seven fields need six separators, and the strict comparison leaves room for the terminator: 40
  // characters need a size of at least 47. Otherwise the gear is left out, so that the number and
  // name still have room.
  if (sum + 6 < size_t(size))
    n = snprintf(out, size_t(size), "%s|%s|%s|%s|%s\n%s\n%s", info->model, info->body, info->bike,
                 info->wheels, info->helmet, number, info->name);
  else
    n = snprintf(out, size_t(size), "%s\n%s\n%s", info->model, number, info->name);
  // snprintf returns the length the full text would have had, so a cut text is reported as size -
  // 1, what the buffer really holds.
  return n < 0 ? 0 : n < size ? n : size - 1;
}

void net_rider_info_parse(RiderInfo *info, const char *text, int length) {
  if (!info || !text || length <= 0) return;
  const char *const end = text + length;
  // A NUL ends the text as well: it is read as a C string.
  const char *stop = find(text, end, 0);
  const char *line_end = find(text, stop, '\n');

  // First line: model|gear|bike|wheels|helmet, the helmet ending at a further '|'.
  char *const first[] = {info->model, info->body, info->bike, info->wheels, info->helmet};
  const int sizes[] = {int(sizeof info->model), int(sizeof info->body), int(sizeof info->bike),
                       int(sizeof info->wheels), int(sizeof info->helmet)};
  const char *a = text;
  // Fields missing from the line keep their old contents: "m|g" sets the first two and leaves the
  // other three. The <= lets an empty field after a trailing '|' be stored as empty.
  for (int i = 0; i < 5 && a <= line_end; ++i) {
    const char *bar = find(a, line_end, '|');
    set_field(first[i], sizes[i], a, bar);
    if (bar == line_end) break;
    a = bar + 1;
  }
  // Without a second line the number and name stay as they were.
  if (line_end == stop) return;

  // Number line: its first 3 characters, padded with zero bytes.
  const char *number = line_end + 1;
  const char *number_end = find(number, stop, '\n');
  memset(info->number, 0, sizeof info->number);
  // The line may be shorter than 3, and then the zero bytes set above pad it.
  memcpy(info->number, number, size_t(number_end - number < 3 ? number_end - number : 3));
  if (number_end == stop) return;

  const char *name = number_end + 1;
  // The name ends at a further line break, and whatever follows is ignored.
  set_field(info->name, int(sizeof info->name), name, find(name, stop, '\n'));
}

// ---- Password proof, nonce, redirect --------------------------------------------------

uint32_t net_password_proof(const char *password, uint32_t conn_id) {
  // Without a password the proof is 0 and nothing is hashed.
  if (!password) return 0;
  uint8_t id[4];
  net_put_u32(id, conn_id);
  Rmd160Context ctx;
  rmd160_init(&ctx);
  rmd160_update(&ctx, password, strlen(password));
  // Hashing the connection id after the password gives the same password a different proof on
  // another connection.
  rmd160_update(&ctx, id, 4);
  rmd160_final(&ctx);
  // Takes the first four digest bytes in reverse order, which fixes how the server must form the
  // word it compares.
  const uint8_t field[4] = {ctx.digest[3], ctx.digest[2], ctx.digest[1], ctx.digest[0]};
  // Wipes the hash state, which was fed the password, once the needed bytes are copied out.
  memset(&ctx, 0, sizeof ctx);
  return net_get_u32(field);
}

uint32_t net_nonce(double game_time) {
  double whole;
  // modf fails to give a usable fraction for an infinite or undefined time, so 0 is used then.
  const double frac = std::isfinite(game_time) ? std::modf(game_time, &whole) : 0.0;
  // Microseconds within the current second: 12.25 gives 250000. Going through int64_t keeps a
  // negative fraction defined, as a negative double must not be cast straight to unsigned.
  const uint32_t s = uint32_t(int64_t(frac * 1000000.0));
  // The unsigned arithmetic wraps modulo 2^32 by design.
  return s * 1103515245u + 12345u;
}

void net_redirect_text(const NetServerPacket *p, char out[NET_REDIRECT_MAX + 1]) {
  // The output is a valid empty string even when the packet is not a redirect.
  out[0] = 0;
  if (!p || p->type != PKT_REDIRECT || !p->data) return;
  const char *t = reinterpret_cast<const char *>(p->data);
  const int n = p->data_length < NET_REDIRECT_MAX ? p->data_length : NET_REDIRECT_MAX;
  // Stops at the first NUL or after NET_REDIRECT_MAX bytes; the extra byte of the buffer takes the
  // terminator.
  set_field(out, NET_REDIRECT_MAX + 1, t, find(t, t + n, 0));
}
