// Race-server packet costs: building the state packet sent every fourth
// tick, reading a full states packet (21 records fill a datagram), the
// rider-info text and a knockout command, and one state datagram sent and
// received on 127.0.0.1.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <unistd.h>

#include "race/net.h"
#include "race/race.h"

namespace {

void BM_NetBuildState(benchmark::State &state) {
  uint8_t frame[39] = {};
  uint8_t out[NET_DATAGRAM_MAX];
  uint32_t tick = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(net_build_state(out, sizeof out, 3, 77, 9, tick, tick + 1, frame));
    benchmark::ClobberMemory();
    tick += 4;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetBuildState);

void BM_NetParseStates(benchmark::State &state) {
  constexpr int records = (NET_DATAGRAM_MAX - 17) / NET_STATE_RECORD_SIZE;
  uint8_t packet[NET_DATAGRAM_MAX] = {PKT_STATES};
  net_put_u32(packet + 13, records);
  for (int i = 0; i < records; ++i) {
    uint8_t *r = packet + 17 + NET_STATE_RECORD_SIZE * i;
    r[0] = uint8_t(i);
    net_put_u32(r + 4, uint32_t(1000 + i));
  }
  const int n = 17 + NET_STATE_RECORD_SIZE * records;
  for (auto _ : state) {
    NetServerPacket p;
    net_parse_server_packet(packet, n, &p);
    uint32_t sum = 0;
    NetStateRecord rec;
    for (int i = 0; net_state_record(&p, i, &rec); ++i) sum += rec.tick + rec.frame[0];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["records"] = records;
}
BENCHMARK(BM_NetParseStates);

void BM_NetRiderInfoText(benchmark::State &state) {
  RiderInfo info{};
  strcpy(info.model, "yz250f(2017)");
  strcpy(info.number, "42");
  strcpy(info.name, "Anna Example");
  strcpy(info.body, "gear/red.png");
  strcpy(info.bike, "bike/blue.png");
  strcpy(info.wheels, "wheels/black.png");
  strcpy(info.helmet, "helmet/white.png");
  char text[NET_CLIENT_INFO_TEXT];
  RiderInfo back{};
  for (auto _ : state) {
    const int n = net_rider_info_build(&info, text, sizeof text);
    net_rider_info_parse(&back, text, n);
    benchmark::DoNotOptimize(back.name[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetRiderInfoText);

void BM_NetParseCommand(benchmark::State &state) {
  const std::string text = "knockout 0 128 256 512 1024 2048 4096 8192 16384 32768";
  for (auto _ : state) {
    NetCommand cmd;
    net_parse_command(reinterpret_cast<const uint8_t *>(text.data()), int(text.size()), &cmd);
    benchmark::DoNotOptimize(cmd.knockout[15]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetParseCommand);

// One 60-byte state packet from one socket to another and back out of the
// receive queue: the system-call cost of a racing client's send.
void BM_NetLoopbackStateDatagram(benchmark::State &state) {
  const int a = sock_open_udp(), b = sock_open_udp();
  sockaddr_in bind_to{};
  bind_to.sin_family = AF_INET;
  bind_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof bind_to;
  if (a < 0 || b < 0 || bind(b, reinterpret_cast<sockaddr *>(&bind_to), sizeof bind_to) != 0 ||
      getsockname(b, reinterpret_cast<sockaddr *>(&bind_to), &len) != 0) {
    state.SkipWithError("no loopback socket");
    if (a >= 0) sock_close(a);
    if (b >= 0) sock_close(b);
    return;
  }
  SockAddress to{};
  to.length = sizeof bind_to;
  to.addr = bind_to;
  uint8_t frame[39] = {}, out[NET_DATAGRAM_MAX], in[NET_DATAGRAM_MAX];
  const int n = net_build_state(out, sizeof out, 1, 2, 3, 4, 5, frame);
  SockAddress from;
  for (auto _ : state) {
    sock_send(a, out, n, &to);
    // Loopback delivery is immediate; the bound only keeps a lost datagram
    // from spinning forever.
    int got = -1;
    for (int tries = 0; got < 0 && tries < 1000000; ++tries)
      got = sock_recv(b, in, sizeof in, &from);
    if (got < 0) {
      state.SkipWithError("datagram lost");
      break;
    }
  }
  sock_close(a);
  sock_close(b);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetLoopbackStateDatagram);

}  // namespace
