// Online play, lower half: the socket layer over POSIX UDP sockets and the
// race-server wire format (packet builders and parsers, the rider-info
// text, server commands, password proof and nonce). Main thread only.
// Every integer on the wire is little-endian; one packet per datagram.
#pragma once
#include <cstdint>
#include <netinet/in.h>

struct RiderInfo;

// ---- Socket layer (net_sock.cpp) -------------------------------------------------------

// A peer address: length of the socket address that follows (16 for IPv4).
struct SockAddress {
  int32_t length;
  sockaddr_in addr;   // family AF_INET, port and address in network byte order
};

extern int g_sock_started;             // 1 between the first use and sock_cleanup
// Text of the last failed socket call or null; every operation clears it on
// entry. A constant error name or a decimal number in a static buffer.
extern const char *g_sock_last_error;

// text: a host name or dotted address, optionally ':' and a port (only the
// last colon splits, and only when a number follows it). 1 when resolved.
int sock_resolve(SockAddress *address, const char *text, int default_port);
// A non-blocking AF_INET datagram socket, or -1.
int sock_open_udp(void);
// Bytes sent, or -1.
int sock_send(int socket, const void *data, int length, const SockAddress *to);
// Length of one datagram, or -1 (also when nothing is waiting, which leaves
// g_sock_last_error null). A datagram longer than size is consumed and
// refused as "WSAEMSGSIZE" rather than handed over cut short.
int sock_recv(int socket, void *buffer, int size, SockAddress *from);
int sock_close(int socket);
void sock_cleanup(void);
// Reads errno and sets g_sock_last_error from its Windows Sockets code.
void sock_set_last_error(void);
// Sets g_sock_last_error from a Windows Sockets error code: null for an
// interrupted call (10004) and would-block (10035), the code's symbolic name
// for the listed codes, else the decimal number.
void sock_set_error_code(int code);
// The Windows Sockets code that the layer reports for an errno value
// (errno itself when there is none).
int sock_code_from_errno(int error);
// 1 when both name the same IPv4 address and port.
int sock_address_equal(const SockAddress *a, const SockAddress *b);

// ---- Race-server protocol (net_protocol.cpp) ------------------------------------------

constexpr int NET_DEFAULT_PORT = 19800;
constexpr int NET_DATAGRAM_MAX = 1023;      // the client's receive buffer
constexpr int NET_RELIABLE_MAX = 484;       // a whole reliable packet
constexpr int NET_RELIABLE_HEAD = 14;       // type, slot, conn id, sequence, kind
constexpr int NET_PROTOCOL_VERSION = 6;
constexpr int NET_HELLO_CONSTANT = 26;
constexpr int NET_STATE_RECORD_SIZE = 47;
constexpr int NET_CHAT_MAX = 466;           // bytes of a chat line sent
constexpr int NET_UPLOAD_CHUNK = 256;       // file bytes per "sendpart -"
constexpr int NET_REDIRECT_MAX = 127;       // characters of a redirect address used
constexpr int NET_KNOCKOUT_COUNT = 16;
constexpr int NET_KNOCKOUT_MAX = 460800;
constexpr int NET_NO_SLOT = 160;
// Rider-info room: in PKT_CLIENT_INFO and in MSG_RIDER_INFO.
constexpr int NET_CLIENT_INFO_TEXT = NET_DATAGRAM_MAX - 41;   // 982
constexpr int NET_RIDER_INFO_MESSAGE_TEXT = 465;

enum PacketType {
  PKT_HELLO = 0,
  PKT_SERVER_FULL = 1,
  PKT_WELCOME = 2,
  PKT_CLIENT_INFO = 3,
  PKT_TRACK_INFO = 4,
  PKT_TRACK_ACK = 5,
  PKT_RIDER_INFO = 6,
  PKT_RIDER_ACK = 7,
  PKT_RACE_START = 8,
  PKT_READY = 9,
  PKT_CLOCK = 10,
  PKT_STATE = 11,        // client to server
  PKT_STATES = 11,       // server to client
  PKT_RESTART_VOTE = 13,
  PKT_RESTART = 14,
  PKT_DISCONNECT = 15,
  PKT_KICK = 16,
  PKT_RELIABLE = 17,
  PKT_ACK = 18,
  PKT_REDIRECT = 25,
};

enum MessageKind {
  MSG_RIDER_INFO = 3,
  MSG_CHAT = 19,
  MSG_LAPS = 21,
  MSG_TEXT = 24,
  MSG_EROSION = 26,
};

inline void net_put_u32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint32_t net_get_u32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t net_get_u16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// Client-to-server builders write into out (size bytes) and return the
// packet's length, or 0 when it does not fit (nothing useful is written).
// slot and conn_id are the values from the server's welcome.
int net_build_hello(uint8_t *out, int size, int has_password, uint32_t nonce);
// The rider text is cut to the room left in a datagram (982 bytes).
int net_build_client_info(uint8_t *out, int size, uint32_t slot, uint32_t conn_id,
                          uint32_t proof, uint32_t nonce, const char *text, int text_length);
int net_build_track_ack(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t race_id);
int net_build_rider_ack(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t race_id,
                        uint32_t last_slot);
int net_build_ready(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t race_id);
// frame: the 39-byte state frame of the client's own bike.
int net_build_state(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t race_id,
                    uint32_t server_tick, uint32_t client_tick, const uint8_t frame[39]);
int net_build_restart_vote(uint8_t *out, int size, uint32_t slot, uint32_t conn_id);
int net_build_restart(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t race_id);
int net_build_disconnect(uint8_t *out, int size, uint32_t slot, uint32_t conn_id);
int net_build_ack(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t sequence);
// One reliable message: 0 when the whole packet would pass 484 bytes.
int net_build_reliable(uint8_t *out, int size, uint32_t slot, uint32_t conn_id, uint32_t sequence,
                       int kind, const void *payload, int payload_length);

// Message payloads (client to server); each returns the payload length or 0.
int net_msg_laps(uint8_t *out, int size, uint32_t race_id, int32_t gate_index, int32_t tick);
int net_msg_erosion(uint8_t *out, int size, uint32_t race_id, const uint8_t *erode, int length);
// Bytes of a chat line that are sent: at most NET_CHAT_MAX.
int net_chat_length(const char *line);
// "sendpart -" and up to 256 raw bytes of the file.
int net_msg_sendpart(uint8_t *out, int size, const uint8_t *bytes, int length);

// A datagram from the server, read by type. Texts point into the datagram
// and are not terminated. Fields a type does not carry stay zero.
struct NetStateRecord {
  uint32_t slot;          // 16-bit on the wire
  uint32_t ping;          // ticks, 16-bit on the wire
  uint32_t tick;
  const uint8_t *frame;   // 39 bytes
};
struct NetServerPacket {
  int type;
  uint32_t slot;          // welcome: this client's; rider info: that rider's
  uint32_t conn_id;
  uint32_t version;
  uint32_t race_id;
  uint32_t duration, extra_laps, start_tick;   // track info
  const uint8_t *track_hash;                   // track info: 20 bytes
  uint32_t start_gate;                         // race start
  uint32_t server_tick, echo;                  // clock and states
  uint32_t state_count;                        // N as sent
  int states_fit;          // leading records wholly inside the datagram
  int states_short;        // 1 when fewer than N fit: use those, not the clock
  const uint8_t *states;
  uint32_t sequence;       // reliable and ack
  int kind;                // reliable
  uint32_t value;          // restart vote's int, redirect's nonce echo
  const uint8_t *data;     // payload or text
  int data_length;
};
// 1 for a type the client reads whose fixed fields fit in length bytes; 0
// for every other datagram (it is ignored).
int net_parse_server_packet(const uint8_t *data, int length, NetServerPacket *out);
// Record i (0 <= i < states_fit); 0 outside that.
int net_state_record(const NetServerPacket *p, int i, NetStateRecord *out);

// Server-to-client MSG_LAPS: entries {slot, gate index, tick} wholly inside
// the payload are counted in fit.
struct NetLapsMessage {
  uint32_t race_id;
  uint32_t count;          // as sent
  int fit;
  const uint8_t *entries;  // 12 bytes each
};
int net_parse_laps(const uint8_t *payload, int length, NetLapsMessage *out);
// Entry i (0 <= i < fit); outside that, slot 160 and zeros.
void net_laps_entry(const NetLapsMessage *m, int i, uint32_t *slot, int32_t *gate, int32_t *tick);
// MSG_EROSION: race id and the erode packet after it; 0 when shorter than the id.
int net_parse_erosion(const uint8_t *payload, int length, uint32_t *race_id,
                      const uint8_t **erode, int *erode_length);

// The server's text commands (MSG_TEXT).
enum NetCommandKind {
  NET_CMD_OTHER = 0,        // ignored
  NET_CMD_NO_ARCADE,
  NET_CMD_OFF_COURSE_BIAS,  // value
  NET_CMD_OFF_COURSE_SCALE, // value
  NET_CMD_KNOCKOUT,         // knockout[16], clamped to 0..460800
  NET_CMD_ERODE,            // race_id, strength
  NET_CMD_ERODE_MALFORMED,  // "Malformed erode command received"
  NET_CMD_SENDREADY,
  NET_CMD_SENDDENIED,
};
struct NetCommand {
  int kind;
  float value;
  int knockout[NET_KNOCKOUT_COUNT];
  uint32_t race_id;
  int strength;
};
void net_parse_command(const uint8_t *text, int length, NetCommand *out);

// Rider-info text: "model|gear|bike|wheels|helmet\nnumber\nname", or the
// short form "model\nnumber\nname" when the full one would not fit in size
// (terminator included). Returns the text length; out is always terminated.
int net_rider_info_build(const RiderInfo *info, char *out, int size);
// Reads a rider-info text of length bytes into info; a field that is
// missing leaves its old value. Fields are cut to the record's sizes.
void net_rider_info_parse(RiderInfo *info, const char *text, int length);

// PKT_CLIENT_INFO's proof: digest bytes 3, 2, 1, 0 of RIPEMD-160 over the
// password and the connection id (4 bytes, little-endian), read as the
// little-endian field at [9..12]. 0 without a password.
uint32_t net_password_proof(const char *password, uint32_t conn_id);
// Nonce of a connection attempt from the game time in seconds.
uint32_t net_nonce(double game_time);
// The redirect address: at most 127 characters, cut at a NUL; out holds 128.
void net_redirect_text(const NetServerPacket *p, char out[NET_REDIRECT_MAX + 1]);
