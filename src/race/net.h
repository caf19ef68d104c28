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

// ---- Network client (net_client.cpp) ---------------------------------------------------
// The client's side of an online race: net_update runs once per simulation
// tick (also under menus) and does nothing while g_net_target is null. The
// globals that lower subsystems read before the client (g_net_socket,
// g_net_target, g_net_server_tick, g_net_start_gate, g_net_local_slot,
// g_slot_last_state_tick, g_off_course_*, g_net_race_start_tick) live with
// them; the rest of the client's state is here.

struct Stream;

// Connection states.
enum NetState {
  NET_CONTACTING = 0,      // hello every second
  NET_CLIENT_INFO = 3,     // rider info and password proof every second
  NET_TRACK_ACKED = 5,     // the track is installed; waiting for riders
  NET_RIDERS_ACKED = 7,    // acknowledging the highest rider slot received
  NET_READY = 9,           // the race is loaded; waiting for the clock
  NET_RACING = 11,         // states every fourth tick, lap progress, rider info
  NET_RESTARTING = 14,     // waiting for the new race's track info (10 s at most)
  NET_DISCONNECTING = 15,  // disconnect every second until the server answers (5 s at most)
};

constexpr int NET_SLOTS = 160;        // rider slots; NET_NO_SLOT means none
// Per-slot states of g_net_slot_state (also the restart's lineup codes).
constexpr int NET_SLOT_OWN = 1;
constexpr int NET_SLOT_RIDER = 5;
constexpr int NET_INBOX_MAX = 256;    // reliable packets held ahead of sequence
constexpr int NET_HELD_MAX = 1024;    // datagrams held by the simulated network
// Ticks, durations and lap counts from the server above this are refused:
// they would overflow the race clock.
constexpr uint32_t NET_TICK_LIMIT = 1u << 30;

// One reliable message going out (the whole PKT_RELIABLE), or one incoming
// packet held until the messages before it have arrived.
struct ReliableMessage {
  double send_time;        // game time of the next send; 0 = at once
  ReliableMessage *next;
  uint32_t sequence;
  int length;
  uint8_t packet[NET_RELIABLE_MAX];
};

extern SockAddress g_net_server_addr;   // only datagrams from here are handled
extern int g_net_state;
extern uint32_t g_net_conn_id;
extern uint32_t g_net_race_id;          // 0 = none yet
extern uint32_t g_net_nonce;
extern int g_net_race_duration, g_net_race_extra_laps;
extern uint8_t g_net_server_track_hash[20];
extern const char *g_net_track_name;    // pooled; the server's track folder
extern uint32_t g_net_last_server_tick; // newest server tick received
extern double g_net_last_send_time;     // game time of the last periodic send
extern int g_net_last_rider_info_slot;  // 160 = none yet
extern int g_net_slot_state[NET_SLOTS]; // 1 own, 5 rider info received, 0 nothing
extern int g_slot_ping[NET_SLOTS];      // ticks
extern int g_net_gates_sent;            // gate count last sent with MSG_LAPS
extern int g_net_rider_info_changed;    // the rider settings changed: send them
extern ReliableMessage *g_net_outbox;   // oldest first; only the first is in flight
extern ReliableMessage *g_net_inbox;    // ahead of sequence, by sequence
extern uint32_t g_net_out_seq, g_net_in_seq;
// File upload from "@outgoing/" (the console opens the file and fills
// g_net_upload_end with "namefile " and the name).
extern int g_net_send_ready;            // the server accepted the upload
extern Stream *g_net_upload;            // open upload file, NULL none
extern double g_net_upload_next;        // game time of the next chunk
extern char g_net_upload_end[1024];
extern char g_net_redirect[NET_REDIRECT_MAX + 1];

// The per-tick step: connects when a target is set, drains the socket,
// gives up on a server that stopped answering (silent for 12 s while the
// connection is set up or in a race, or a restart unconfirmed for 10 s:
// a disconnect, straight to offline when never welcomed), resends, and
// sends what the connection state asks for.
void net_update(void);
// Appends a message to the outbox holding the 13-byte header; the caller
// adds the kind byte and payload and raises length (484 bytes in all).
ReliableMessage *net_new_reliable_message(void);
// Queues one reliable message; 0 offline or when it would pass 484 bytes.
int net_queue_message(int kind, const void *payload, int length);
// An erode packet from the rut sampler: into the erosion queue offline,
// to the server online.
void net_send_erosion_data(const unsigned char *bytes, int length);
// A rider-info text of length bytes into slot's g_slot_rider_info.
void net_parse_rider_info(int slot, const char *text, int length);
// The local rider's text from the settings; its length.
int net_build_rider_info(char *buffer, int size);
// 1 when sent.
int net_send_hello(void);
int net_send_client_info(void);
int net_send_bike_ack(int last_slot);
int net_send_state(void);
// One in-order reliable packet from the server (the whole datagram).
void net_handle_reliable(const uint8_t *packet, int length);
// Back to offline: the socket closed, the connection's state cleared and
// both message lists freed; the per-slot tables are kept.
void net_client_reset(void);

// For the front end (multiplayer menu, console, shutdown).
// Sets the address to connect to (the caller keeps the text alive); the
// next net_update connects. NULL or "" are handed on as they are.
void net_connect(const char *address);
// The menu's Disconnect: from state 0 "Disconnected\n" and an immediate
// reset, else state 15 (disconnect packets until the server answers, or
// a reset when it has not after 5 s).
void net_disconnect(void);
// One PKT_DISCONNECT now with "Disconnecting\n", or the send error; 1 sent.
int net_send_disconnect(void);
// Program exit and leaving for a local race: one disconnect packet when a
// socket is open, then the reset either way.
void net_leave(void);
// A chat line: its first 466 bytes as MSG_CHAT. 0 offline.
int net_send_chat(const char *line);
// A text command (MSG_TEXT) of length bytes. 0 offline.
int net_send_text(const char *text, int length);
// PKT_RESTART_VOTE with "Requesting restart\n", or the send error; 1 sent.
int net_send_restart_vote(void);
// The rider settings changed (setup menus, "readsetup").
void net_rider_info_touched(void);
// Points the erosion sender and race control's online hooks at the client.
void net_install_hooks(void);
