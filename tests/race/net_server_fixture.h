// A fake race server on 127.0.0.1 for the network client's tests: it
// builds the server's datagrams byte by byte, reads what the client sends,
// and walks the client from hello to a running race on the test track.
// Waits poll the sockets with short timeouts; nothing sleeps.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/shape.h"
#include "race/net.h"
#include "race/race_fixture.h"
#include "race/net_fixture.h"

namespace net_test {

inline Bytes u32(uint32_t v) {
  Bytes b(4);
  net_put_u32(b.data(), v);
  return b;
}
inline Bytes u16(uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; }
inline Bytes type(int t) { return Bytes{uint8_t(t)}; }

// One UDP socket bound to a free loopback port.
struct Peer {
  int fd = -1;
  int port = 0;
  sockaddr_in client{};   // where the client's datagrams came from
  bool knows_client = false;

  void open() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n), 0);
    port = ntohs(a.sin_port);
  }
  void close_socket() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // The next datagram from the client, or empty after timeout_ms.
  Bytes receive(int timeout_ms = 500) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return {};
    uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    const ssize_t got = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &n);
    if (got < 0) return {};
    client = from;
    knows_client = true;
    return Bytes(buffer, buffer + got);
  }
  // Datagrams of this type, skipping the others already waiting.
  Bytes receive_type(int t, int timeout_ms = 500) {
    for (int i = 0; i < 64; i++) {
      Bytes b = receive(i == 0 ? timeout_ms : 50);
      if (b.empty()) return b;
      if (b[0] == t) return b;
    }
    return {};
  }
  // Throws away everything waiting.
  void drain() {
    while (!receive(0).empty()) {
    }
  }
  void send(const Bytes &b) {
    ASSERT_TRUE(knows_client);
    ASSERT_EQ(sendto(fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&client), sizeof client),
              (ssize_t)b.size());
  }
};

// Server datagrams.
inline Bytes welcome(uint32_t slot, uint32_t conn, uint32_t version = 6) {
  return type(PKT_WELCOME) + u32(slot) + u32(conn) + u32(version);
}
inline Bytes track_info(uint32_t race, uint32_t duration, uint32_t laps, uint32_t start,
                        const uint8_t hash[20], const std::string &track) {
  return type(PKT_TRACK_INFO) + u32(race) + u32(duration) + u32(laps) + u32(start) +
         Bytes(hash, hash + 20) + text_bytes(track);
}
inline Bytes rider_info(uint32_t race, uint32_t slot, const std::string &text) {
  return type(PKT_RIDER_INFO) + u32(race) + u32(slot) + text_bytes(text);
}
inline Bytes race_start(uint32_t race, uint32_t gate, const std::string &text) {
  return type(PKT_RACE_START) + u32(race) + u32(gate) + text_bytes(text);
}
inline Bytes clock(uint32_t race, uint32_t tick, uint32_t echo = 0) {
  return type(PKT_CLOCK) + u32(race) + u32(tick) + u32(echo);
}
struct StateRecord {
  uint16_t slot, ping;
  uint32_t tick;
  Bytes frame;
};
inline Bytes states(uint32_t race, uint32_t tick, uint32_t echo, const std::vector<StateRecord> &records,
                    int count = -1) {
  Bytes b = type(PKT_STATES) + u32(race) + u32(tick) + u32(echo) +
            u32(count < 0 ? (uint32_t)records.size() : (uint32_t)count);
  for (const StateRecord &r : records) b = b + u16(r.slot) + u16(r.ping) + u32(r.tick) + r.frame;
  return b;
}
inline Bytes reliable(uint32_t seq, int kind, const Bytes &payload) {
  return type(PKT_RELIABLE) + u32(seq) + Bytes{uint8_t(kind)} + payload;
}
inline Bytes ack(uint32_t seq) { return type(PKT_ACK) + u32(seq); }

// The newest console lines hold one that begins with text.
inline bool console_saw(const char *text, int lines = 40) {
  for (int i = 1; i <= lines; i++) {
    const char *l = g_console_lines[(g_console_next - i + CONSOLE_LINES) % CONSOLE_LINES];
    if (!strncmp(l, text, strlen(text))) return true;
  }
  return false;
}
inline void console_clear() {
  for (auto &l : g_console_lines) l[0] = 0;
}

constexpr uint32_t kSlot = 3, kConn = 0x4433, kRace = 5;
constexpr uint32_t kStartTick = 1664;

struct NetClient : race_test::RaceTrack {
  Peer server;
  char target[64] = {};
  uint8_t hash[20] = {};

  void SetUp() override {
    RaceTrack::SetUp();
    ASSERT_TRUE(grow_init(&g_track_names, (int)sizeof(TrackName)));
    const TrackName t = {"testtrack", "Test Track"};
    ASSERT_TRUE(grow_append(&g_track_names, &t));
    g_fixed_files_ok = 1;
    net_install_hooks();
    demo_hooks_install();   // remote riders follow the state history
    g_game_time = 10.0;
    console_clear();
    server.open();
    snprintf(target, sizeof target, "127.0.0.1:%d", server.port);
  }
  void TearDown() override {
    net_client_reset();
    for (int s = 0; s < NET_SLOTS; s++) g_net_slot_state[s] = g_slot_ping[s] = 0;
    g_net_track_name = nullptr;
    g_erode_send_hook = erode_send_offline;
    erode_queue_reset();
    g_erode_switched_on = 0;
    server.close_socket();
    grow_free(&g_track_names);
    g_fixed_files_ok = 0;
    RaceTrack::TearDown();
  }

  // One client tick: the game time moves on by dt seconds first.
  static void tick(double dt = 1.0 / 128) {
    g_game_time += dt;
    net_update();
  }
  // The datagram reaches the client and one tick handles it.
  void deliver(const Bytes &b, double dt = 1.0 / 128) {
    server.send(b);
    pollfd p = {g_net_socket, POLLIN, 0};
    poll(&p, 1, 500);
    tick(dt);
  }

  // The digest the client will find after loading the test track.
  void learn_track_hash() {
    restart({LINEUP_HUMAN});
    memcpy(hash, g_track_hash, sizeof hash);
  }

  // Hello, welcome and client info: the client waits for the track.
  void contact() {
    net_connect(target);
    tick();
    Bytes hello = server.receive_type(PKT_HELLO);
    ASSERT_EQ(hello.size(), 21u);
    deliver(welcome(kSlot, kConn));
    ASSERT_EQ(g_net_state, NET_CLIENT_INFO);
    ASSERT_FALSE(server.receive_type(PKT_CLIENT_INFO).empty());
  }
  // From hello to racing on the test track: remote riders in slots 1 and
  // 8, this client in slot 3 at start gate 2, the server's clock at 100.
  void start_race(uint32_t gate = 2) {
    learn_track_hash();
    contact();
    deliver(track_info(kRace, 0, 3, kStartTick, hash, "testtrack"));
    ASSERT_EQ(g_net_state, NET_TRACK_ACKED);
    deliver(rider_info(kRace, 1, "yz250f(2017)\n7\nAlice"));
    deliver(rider_info(kRace, 8, "yz250f(2017)\n8\nBea"));
    ASSERT_EQ(g_net_state, NET_RIDERS_ACKED);
    deliver(race_start(kRace, gate, "yz250f(2017)\n12\nMe"));
    ASSERT_EQ(g_net_state, NET_READY);
    deliver(clock(kRace, 100));
    ASSERT_EQ(g_net_state, NET_RACING);
    server.drain();
  }
};

}  // namespace net_test
