// Whole server datagrams through the network client's receive path: the
// client connects to a loopback socket standing in for the server, the
// server's side of the conversation takes it to the state byte 0 picks
// (contacting, client info sent, track acknowledged, riders acknowledged,
// ready, racing: a race on the test track with riders in slots 1 and 8),
// then every part of the input (the rest of part 0 first) arrives as one
// datagram and one client tick handles it, with a race step once a race
// is on. The client is reset after each input.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/shape.h"
#include "fuzz/fuzz_common.h"
#include "globals/globals.h"
#include "race/net.h"
#include "race/race.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

using Bytes = std::string;

constexpr size_t kDatagramsMax = 32;
constexpr size_t kDatagramBytesMax = NET_DATAGRAM_MAX + 64;   // a little over, so too long is seen
constexpr uint32_t kSlot = 3, kConn = 0x4433, kRace = 5;

Bytes u32(uint32_t v) {
  uint8_t b[4];
  net_put_u32(b, v);
  return Bytes((const char *)b, 4);
}
Bytes type(int t) { return Bytes(1, (char)t); }

// The stand-in server's socket on 127.0.0.1, once per process.
int g_server = -1;
char g_target[64];
sockaddr_in g_client{};

void open_server() {
  if (g_server >= 0) return;
  g_server = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (g_server < 0 || bind(g_server, (sockaddr *)&a, sizeof a) != 0 ||
      getsockname(g_server, (sockaddr *)&a, &n) != 0) {
    std::perror("fuzz server socket");
    std::abort();
  }
  std::snprintf(g_target, sizeof g_target, "127.0.0.1:%d", ntohs(a.sin_port));
}

// Everything the client sent, thrown away; 1 when something came (its
// sender is then the client's address).
bool drain_server(int wait_ms) {
  bool got = false;
  for (;;) {
    pollfd p = {g_server, POLLIN, 0};
    if (poll(&p, 1, got ? 0 : wait_ms) != 1) return got;
    uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t n = sizeof from;
    if (recvfrom(g_server, buffer, sizeof buffer, 0, (sockaddr *)&from, &n) < 0) return got;
    g_client = from;
    got = true;
  }
}

// The track digest the client will find after loading the test track.
const uint8_t *test_track_hash() {
  static uint8_t hash[20];
  static bool known = false;
  if (!known) {
    int lineup[MAX_RIDERS] = {LINEUP_ROBOT};
    race_restart(lineup, 0, 0, 0, 3, 0);
    std::memcpy(hash, g_track_hash, sizeof hash);
    fuzz_race_reset();
    known = true;
  }
  return hash;
}

// One datagram to the client and one client tick (a race step too while racing).
void deliver(const Bytes &b) {
  sendto(g_server, b.data(), b.size(), 0, (const sockaddr *)&g_client, sizeof g_client);
  g_game_time += 1.0 / 128;
  net_update();
  if (g_net_socket != -1 && (g_net_state == NET_READY || g_net_state == NET_RACING)) race_step();
}

// The server's datagrams that take a contacted client one state further
// each: welcome, track info, rider infos of slots 1 and 8, race start at
// gate 2, the first clock.
std::vector<std::vector<Bytes>> conversation(const uint8_t hash[20]) {
  return {
      {type(PKT_WELCOME) + u32(kSlot) + u32(kConn) + u32(NET_PROTOCOL_VERSION)},
      {type(PKT_TRACK_INFO) + u32(kRace) + u32(0) + u32(3) + u32(1664) + Bytes((const char *)hash, 20) +
       "testtrack"},
      {type(PKT_RIDER_INFO) + u32(kRace) + u32(1) + "yz250f(2017)\n7\nAlice",
       type(PKT_RIDER_INFO) + u32(kRace) + u32(8) + "yz250f(2017)\n8\nBea"},
      {type(PKT_RACE_START) + u32(kRace) + u32(2) + "yz250f(2017)\n12\nMe"},
      {type(PKT_CLOCK) + u32(kRace) + u32(100) + u32(0)},
  };
}

void client_reset() {
  net_client_reset();
  for (int s = 0; s < NET_SLOTS; s++) g_net_slot_state[s] = g_slot_ping[s] = 0;
  g_net_track_name = nullptr;
  erode_queue_reset();
  g_erode_switched_on = 0;
  drain_server(0);
}

}  // namespace

QV_FUZZ_TARGET(client) {
  fuzz_race_world_up();
  open_server();
  g_fixed_files_ok = 1;
  net_install_hooks();
  const uint8_t *hash = test_track_hash();
  std::vector<std::string> parts = fuzz_split(data, size);
  const int state = parts[0].empty() ? 0 : (unsigned char)parts[0][0] % 6;
  if (!parts[0].empty()) parts[0].erase(0, 1);
  if (parts.size() > kDatagramsMax) parts.resize(kDatagramsMax);

  g_game_time = 10.0;
  net_connect(g_target);
  g_game_time += 1.0 / 128;
  net_update();   // the hello
  if (g_net_socket != -1 && drain_server(1000)) {
    const std::vector<std::vector<Bytes>> walk = conversation(hash);
    for (int k = 0; k < state; k++)
      for (const Bytes &d : walk[(size_t)k])
        if (g_net_socket != -1) deliver(d);
    for (std::string &d : parts) {
      // A redirect names another server: the input ends before it is looked up.
      if (g_net_socket == -1 || g_net_target != g_target) break;
      if (d.size() > kDatagramBytesMax) d.resize(kDatagramBytesMax);
      deliver(d);
    }
  }
  client_reset();
  fuzz_race_reset();
#ifndef QV_FUZZ_MAIN
  g_erode_send_hook = erode_send_offline;
  g_fixed_files_ok = 0;
  fuzz_race_world_down();
#endif
  return 0;
}
