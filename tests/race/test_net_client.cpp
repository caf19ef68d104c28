// The network client against a fake server over loopback UDP: the
// conversation from hello to a running race on the test track, remote
// riders moved by the server's states, the clock catching up, chat, lap
// progress, erosion, a new race and leaving.
#include <ode/ode.h>

#include <algorithm>
#include <functional>
#include <map>

#include "frontend/frame_loop.h"
#include "race/demo_fixture.h"
#include "race/net_server_fixture.h"

namespace {

using namespace net_test;

TEST_F(NetClient, ConnectsAndIsGivenASlotAndJoinsTheRace) {
  learn_track_hash();
  net_connect(target);
  tick();
  ASSERT_NE(g_net_socket, -1);
  const Bytes hello = server.receive_type(PKT_HELLO);
  ASSERT_EQ(hello.size(), 21u);
  EXPECT_EQ(net_get_u32(hello.data() + 13), g_net_nonce);
  EXPECT_EQ(hello[1], 0) << "no password";

  // Welcome: the slot, and the client info in the same tick.
  deliver(welcome(kSlot, kConn));
  EXPECT_EQ(g_net_local_slot, (int)kSlot);
  EXPECT_EQ(g_net_state, NET_CLIENT_INFO);
  const Bytes info = server.receive_type(PKT_CLIENT_INFO);
  ASSERT_GE(info.size(), 41u);
  EXPECT_EQ(net_get_u32(info.data() + 1), kSlot);
  EXPECT_EQ(net_get_u32(info.data() + 5), kConn);
  EXPECT_EQ(net_get_u32(info.data() + 17), g_net_nonce);

  deliver(track_info(kRace, 0, 3, kStartTick, hash, "testtrack"));
  EXPECT_EQ(g_net_state, NET_TRACK_ACKED);
  EXPECT_STREQ(g_net_track_name, "testtrack");
  const Bytes track_ack = server.receive_type(PKT_TRACK_ACK);
  ASSERT_EQ(track_ack.size(), 13u);
  EXPECT_EQ(net_get_u32(track_ack.data() + 9), kRace);

  // Rider infos for 4, 2, 9: 2 is not above 4 and is ignored.
  deliver(rider_info(kRace, 4, "yz250f(2017)\n44\nDee"));
  deliver(rider_info(kRace, 2, "yz250f(2017)\n22\nTwo"));
  deliver(rider_info(kRace, 9, "yz250f(2017)|||||\n9999\nNina"));
  EXPECT_EQ(g_net_slot_state[2], 0);
  EXPECT_EQ(g_net_slot_state[4], NET_SLOT_RIDER);
  EXPECT_EQ(g_net_slot_state[9], NET_SLOT_RIDER);
  EXPECT_STREQ(g_slot_rider_info[9].number, "999");
  EXPECT_STREQ(g_slot_rider_info[9].name, "Nina");
  g_game_time += 1.5;   // the acknowledgment after the rider info of 9
  tick();
  Bytes rider_ack;
  for (Bytes b; !(b = server.receive_type(PKT_RIDER_ACK, 100)).empty();) rider_ack = b;
  ASSERT_EQ(rider_ack.size(), 17u);
  EXPECT_EQ(net_get_u32(rider_ack.data() + 13), 9u) << "names the highest slot";

  deliver(race_start(kRace, 2, "yz250f(2017)\n12\nMe"));
  EXPECT_EQ(g_net_state, NET_READY);
  EXPECT_EQ(g_net_start_gate, 2);
  ASSERT_NE(g_riders[kSlot], nullptr);
  EXPECT_EQ(g_rider_kind[kSlot], RIDER_LOCAL);
  EXPECT_STREQ(g_slot_rider_info[kSlot].name, "Me");
  for (int s : {4, 9}) {
    ASSERT_NE(g_riders[s], nullptr) << s;
    EXPECT_EQ(g_rider_kind[s], RIDER_REPLAYED) << s;
  }
  EXPECT_EQ(g_riders[2], nullptr);
  EXPECT_EQ(g_race_start_tick, (int)kStartTick);
  EXPECT_FALSE(server.receive_type(PKT_READY).empty());

  // The first clock sets the race clock and announces the race.
  EXPECT_EQ(g_net_server_tick, 0);
  deliver(clock(kRace, 100));
  EXPECT_EQ(g_net_state, NET_RACING);
  EXPECT_EQ(g_tick, 100);
  EXPECT_EQ(g_net_server_tick, 100);
  EXPECT_TRUE(console_saw("3 laps"));
}

TEST_F(NetClient, RemoteRidersMoveFromTheServersStatesAndOursGoesEveryFourthTick) {
  start_race();
  Bike *remote = g_riders[1];
  ASSERT_NE(remote, nullptr);
  const double x0 = dBodyGetPosition(remote->bodies[FRAME_BODY])[0];
  // Two states of slot 1: where it stands and 12 ft along x.
  Bytes a(FRAME_SIZE), b(FRAME_SIZE);
  frame_pack(remote, a.data());
  bike_translate(remote, 12, 0, 0);
  frame_pack(remote, b.data());
  bike_translate(remote, -12, 0, 0);
  deliver(states(kRace, 104, 0, {{1, 9, 100, a}, {1, 9, 104, b}, {8, 3, 104, b}}));
  EXPECT_EQ(g_slot_last_state_tick[1], 104u);
  EXPECT_EQ(g_slot_ping[1], 9);
  EXPECT_EQ(g_net_server_tick, 104);
  EXPECT_EQ(g_history_ticks[1][g_history_head[1]], 104);

  // An older state than the newest is not taken.
  deliver(states(kRace, 105, 0, {{1, 1, 102, a}}));
  EXPECT_EQ(g_slot_ping[1], 9);

  g_tick = 104;
  race_step();
  EXPECT_NEAR(dBodyGetPosition(remote->bodies[FRAME_BODY])[0], x0 + 12, 0.5)
      << "the remote rider stands where the server's newest state put it";

  // The own state: at ticks that are multiples of 4, with the newest
  // server tick and our tick.
  server.drain();
  g_tick = 108;
  tick();
  const Bytes st = server.receive_type(PKT_STATE);
  ASSERT_EQ(st.size(), 60u);
  EXPECT_EQ(net_get_u32(st.data() + 1), kSlot);
  EXPECT_EQ(net_get_u32(st.data() + 9), kRace);
  EXPECT_EQ(net_get_u32(st.data() + 13), 105u);
  EXPECT_EQ(net_get_u32(st.data() + 17), 108u);
  g_tick = 109;
  tick();
  EXPECT_TRUE(server.receive_type(PKT_STATE, 50).empty());
  // A tick whose race step did not run (a paused or loading frame) does
  // not send its state a second time.
  g_tick = 108;
  tick();
  EXPECT_TRUE(server.receive_type(PKT_STATE, 50).empty()) << "tick 108 again";

  // The server echoes our tick: the own ping.
  g_tick = 120;
  deliver(clock(kRace, 130, 108));
  EXPECT_EQ(g_slot_ping[kSlot], 12);
}

TEST_F(NetClient, AWatchingClientSendsNoStates) {
  start_race(NET_NO_SLOT);
  EXPECT_EQ(g_net_start_gate, NET_NO_SLOT);
  g_tick = 200;
  tick();
  EXPECT_TRUE(server.receive_type(PKT_STATE, 50).empty());
}

// The frame loop's clock factor with the client's estimate of the server's
// tick: starting 300 ticks behind before the gate drop, the local clock
// runs fast until it is in step, then keeps there.
TEST_F(NetClient, TheClockCatchesUpWithTheServersAndStaysInStep) {
  start_race();
  g_tick = 100;
  double server_time = 400.0 / 128;   // the server is 300 ticks ahead
  double owed = 0;
  int worst_late = 0;
  for (int frame = 0; frame < 600; frame++) {
    const double real = 1.0 / 60;
    server_time += real;
    if (frame % 8 == 0) {
      // Handled by the first tick of the frame, as in the game.
      server.send(clock(kRace, (uint32_t)(server_time * 128)));
      pollfd p = {g_net_socket, POLLIN, 0};
      poll(&p, 1, 500);
    }
    owed += real * frame_online_factor(g_net_server_tick, g_tick, g_race_start_tick);
    while (owed >= 1.0 / 128) {
      owed -= 1.0 / 128;
      tick(0);
      g_tick++;
    }
    if (frame >= 300) {
      const int late = (int)(server_time * 128) - g_tick;
      worst_late = std::max(worst_late, std::abs(late));
    }
  }
  EXPECT_LE(worst_late, 8) << "within 1/16 s once caught up";
}

TEST_F(NetClient, ChatGoesOutReliablyAndComesInInOrder) {
  start_race();
  // Out: a 500-character line is sent as its first 466 bytes, again every
  // half second until acknowledged; the next message waits for the ack.
  const std::string line(500, 'x');
  ASSERT_TRUE(net_send_chat(line.c_str()));
  ASSERT_TRUE(net_send_chat("second"));
  tick();
  Bytes m = server.receive_type(PKT_RELIABLE);
  ASSERT_EQ(m.size(), 14u + 466u);
  EXPECT_EQ(net_get_u32(m.data() + 9), 0u);
  EXPECT_EQ(m[13], MSG_CHAT);
  tick();
  EXPECT_TRUE(server.receive_type(PKT_RELIABLE, 50).empty()) << "not again before half a second";
  g_game_time += 0.6;
  tick();
  m = server.receive_type(PKT_RELIABLE);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(net_get_u32(m.data() + 9), 0u) << "resent";
  deliver(ack(0));
  tick();
  m = server.receive_type(PKT_RELIABLE);
  ASSERT_EQ(m.size(), 14u + 6u);
  EXPECT_EQ(net_get_u32(m.data() + 9), 1u);
  EXPECT_EQ(std::string(m.begin() + 14, m.end()), "second");

  // In: sequence 1 before 0 is held; 0 delivers both in order; a second
  // copy is acknowledged and dropped.
  server.drain();
  deliver(reliable(1, MSG_CHAT, text_bytes("world")));
  EXPECT_FALSE(console_saw("world"));
  Bytes a = server.receive_type(PKT_ACK);
  ASSERT_EQ(a.size(), 13u);
  EXPECT_EQ(net_get_u32(a.data() + 9), 1u);
  deliver(reliable(0, MSG_CHAT, text_bytes("hello")));
  EXPECT_TRUE(console_saw("hello"));
  EXPECT_TRUE(console_saw("world"));
  EXPECT_EQ(g_net_in_seq, 2u);
  EXPECT_EQ(g_net_inbox, nullptr);
  console_clear();
  server.drain();
  deliver(reliable(1, MSG_CHAT, text_bytes("world")));
  EXPECT_FALSE(console_saw("world"));
  EXPECT_FALSE(server.receive_type(PKT_ACK).empty());

  // Offline nothing is queued.
  net_client_reset();
  EXPECT_FALSE(net_send_chat("nobody hears"));
}

TEST_F(NetClient, LapProgressIsReportedAndTakenForOtherRiders) {
  start_race();
  Bike *own = g_riders[kSlot];
  bike_gate_set_tick(own, 0, 777);
  bike_gate_set_index(own, 1);
  tick();   // queued
  tick();   // sent
  const Bytes m = server.receive_type(PKT_RELIABLE);
  ASSERT_EQ(m.size(), 14u + 12u);
  EXPECT_EQ(m[13], MSG_LAPS);
  EXPECT_EQ(net_get_u32(m.data() + 14), kRace);
  EXPECT_EQ(net_get_u32(m.data() + 18), 0u) << "the last gate passed";
  EXPECT_EQ(net_get_u32(m.data() + 22), 777u);
  EXPECT_EQ(g_net_gates_sent, 1);

  // The server's progress: slot 1 is taken; our own slot, a slot beyond
  // the table and an absurd gate are not.
  const Bytes entries = u32(1) + u32(2) + u32(900) + u32(kSlot) + u32(40) + u32(5) + u32(500) +
                        u32(1) + u32(1) + u32(8) + u32(0x7fffffff) + u32(1);
  deliver(reliable(0, MSG_LAPS, u32(kRace) + u32(4) + entries));
  EXPECT_EQ(bike_gate_get_index(g_riders[1]), 3);
  EXPECT_EQ(bike_gate_get_tick(g_riders[1], 2), 900);
  EXPECT_EQ(bike_gate_get_index(own), 1);
  EXPECT_EQ(bike_gate_get_index(g_riders[8]), 0);
  // Another race's progress is not.
  deliver(reliable(1, MSG_LAPS, u32(kRace + 1) + u32(1) + u32(1) + u32(7) + u32(1000)));
  EXPECT_EQ(bike_gate_get_index(g_riders[1]), 3);
}

TEST_F(NetClient, ErosionGoesToTheServerOnlineAndTheServersIsDug) {
  // Offline an erode packet goes straight into the queue.
  learn_track_hash();
  const Bytes packet = zeros(16) + zeros(8);   // three samples
  g_erode_send_hook(packet.data(), (int)packet.size());
  EXPECT_EQ(g_erode_count, 3);
  erode_queue_reset();

  start_race();
  g_erode_send_hook(packet.data(), (int)packet.size());
  EXPECT_EQ(g_erode_count, 0);
  tick();
  const Bytes m = server.receive_type(PKT_RELIABLE);
  ASSERT_EQ(m.size(), 14u + 4u + packet.size());
  EXPECT_EQ(m[13], MSG_EROSION);
  EXPECT_EQ(net_get_u32(m.data() + 14), kRace);

  // The server's: this race's is queued, another race's is not.
  deliver(reliable(0, MSG_EROSION, u32(kRace) + packet));
  EXPECT_EQ(g_erode_count, 3);
  deliver(reliable(1, MSG_EROSION, u32(kRace + 1) + packet));
  EXPECT_EQ(g_erode_count, 3);

  // The erode command: strength 0 over -1 only settles; 3 turns it on,
  // goes into the demo and reloads the track at the next race; another
  // race's changes nothing.
  demo_record_start();
  ASSERT_NE(g_demo_rec_file, nullptr);
  EXPECT_EQ(g_erode_strength, -1);
  deliver(reliable(2, MSG_TEXT, text_bytes("erode 5 0")));
  EXPECT_EQ(g_erode_strength, 0);
  EXPECT_EQ(g_erode_switched_on, 0);
  deliver(reliable(3, MSG_TEXT, text_bytes("erode 5 3")));
  EXPECT_EQ(g_erode_strength, 3);
  EXPECT_EQ(g_erode_switched_on, 1);
  deliver(reliable(4, MSG_TEXT, text_bytes("erode 6 9")));
  EXPECT_EQ(g_erode_strength, 3);
  deliver(reliable(5, MSG_TEXT, text_bytes("erode five")));
  EXPECT_TRUE(console_saw("Malformed erode command received"));
  demo_record_stop();
  const demo_test::DemoFile d =
      demo_test::walk_demo(fixtures::read_file(home() + "/Quorvex/demos/default.qvdemo"), 3);
  std::vector<std::string> commands;
  for (const demo_test::Packet &p : d.packets)
    if (p.type == DEMO_PACKET_ERODE_COMMAND) commands.push_back(p.payload);
  EXPECT_EQ(commands, std::vector<std::string>{"erode 3"});
}

TEST_F(NetClient, ServerCommandsSetTheRaceRules) {
  start_race();
  deliver(reliable(0, MSG_TEXT, text_bytes("off_course_bias 4.5")));
  deliver(reliable(1, MSG_TEXT, text_bytes("off_course_scale 2")));
  deliver(reliable(2, MSG_TEXT, text_bytes("knockout 10 20")));
  // No arcade: off on our own bike at once, said when the setting asked
  // for it; a remote rider's bike is the server's business.
  bike_set_arcade(g_riders[kSlot], 1);
  bike_set_arcade(g_riders[1], 1);
  const int kept_arcade = arcade.selected;
  arcade.selected = 1;
  deliver(reliable(3, MSG_TEXT, text_bytes("no_arcade")));
  arcade.selected = kept_arcade;
  EXPECT_EQ(bike_get_arcade(g_riders[kSlot]), 0);
  EXPECT_EQ(bike_get_arcade(g_riders[1]), 1);
  EXPECT_TRUE(console_saw("Arcade physics disabled"));
  EXPECT_FLOAT_EQ(g_off_course_bias, 4.5f);
  EXPECT_FLOAT_EQ(g_off_course_scale, 2.0f);
  EXPECT_EQ(g_crash_delay[0], 10);
  EXPECT_EQ(g_crash_delay[15], 20);
  EXPECT_EQ(g_net_no_arcade, 1);
  for (int &d : g_crash_delay) d = 0;
  // The reset puts the rules back.
  net_client_reset();
  EXPECT_FLOAT_EQ(g_off_course_bias, 10.0f);
  EXPECT_FLOAT_EQ(g_off_course_scale, 1.5f);
  EXPECT_EQ(g_net_no_arcade, 0);
}

TEST_F(NetClient, ANewRaceIdRestartsTheConversationAtTheTrack) {
  start_race();
  ASSERT_TRUE(net_send_restart_vote());
  const Bytes vote = server.receive_type(PKT_RESTART_VOTE);
  ASSERT_EQ(vote.size(), 13u);
  EXPECT_EQ(net_get_u32(vote.data() + 1), kSlot);
  EXPECT_EQ(net_get_u32(vote.data() + 9), 1u);
  EXPECT_TRUE(console_saw("Requesting restart"));
  deliver(type(PKT_RESTART) + u32(kRace + 1));
  EXPECT_EQ(g_net_state, NET_RESTARTING);
  g_game_time += 1.5;
  tick();
  const Bytes r = server.receive_type(PKT_RESTART);
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(net_get_u32(r.data() + 9), kRace + 1);
  deliver(track_info(kRace, 0, 3, kStartTick, hash, "testtrack"));
  EXPECT_EQ(g_net_state, NET_RESTARTING) << "the old race's track info is ignored";
  deliver(track_info(kRace + 1, 128 * 60 * 5, 2, kStartTick, hash, "testtrack"));
  EXPECT_EQ(g_net_state, NET_TRACK_ACKED);
  EXPECT_EQ(g_net_server_tick, 0);
  EXPECT_EQ(g_net_slot_state[1], 0);
  deliver(race_start(kRace + 1, 0, "yz250f(2017)\n12\nMe"));
  deliver(clock(kRace + 1, 50));
  EXPECT_EQ(g_net_state, NET_RACING);
  EXPECT_TRUE(console_saw("5 minutes + 2 laps"));
  EXPECT_EQ(g_race_duration_ticks, 128 * 60 * 5);
}

TEST_F(NetClient, LeavingSendsDisconnectsUntilTheServerAnswers) {
  start_race();
  net_disconnect();
  EXPECT_EQ(g_net_state, NET_DISCONNECTING);
  g_game_time += 1.5;
  tick();
  const Bytes d = server.receive_type(PKT_DISCONNECT);
  ASSERT_EQ(d.size(), 9u);
  EXPECT_EQ(net_get_u32(d.data() + 1), kSlot);
  EXPECT_EQ(net_get_u32(d.data() + 5), kConn);
  EXPECT_TRUE(console_saw("Disconnecting"));
  g_game_time += 1.5;
  tick();
  EXPECT_FALSE(server.receive_type(PKT_DISCONNECT).empty()) << "again a second later";
  deliver(type(PKT_DISCONNECT));
  EXPECT_EQ(g_net_socket, -1);
  EXPECT_EQ(g_net_target, nullptr);
  EXPECT_EQ(g_net_local_slot, NET_NO_SLOT);
  EXPECT_TRUE(console_saw("Disconnected"));

  // Program exit: one packet, then offline at once.
  server.drain();
  contact();
  net_leave();
  EXPECT_EQ(server.receive_type(PKT_DISCONNECT).size(), 9u);
  EXPECT_EQ(g_net_socket, -1);
  // Still contacting: the menu's Disconnect resets at once.
  net_connect(target);
  tick();
  net_disconnect();
  EXPECT_EQ(g_net_socket, -1);
}

// Client ticks of 1/128 s until done() holds, for 30 s at most; the game
// time that took, or -1.
double seconds_until(const std::function<bool()> &done) {
  const double from = g_game_time;
  for (int i = 0; i < 128 * 30; i++) {
    NetClient::tick();
    if (done()) return g_game_time - from;
  }
  return -1.0;
}

// A server that vanishes: each wait is bounded, measured on the client's
// own clock from the moment it began, and ends with the client idle again.
TEST_F(NetClient, AServerThatStopsAnsweringIsGivenUpOn) {
  struct Case {
    const char *name;
    std::function<void(NetClient &)> provoke;   // then the server says nothing
    double wait;                                  // seconds until the client disconnects
    const char *message;
  } cases[] = {
      {"the menu's Disconnect", [](NetClient &) { net_disconnect(); }, 0, nullptr},
      {"silent in the race after a clock 6 s in",
       [&](NetClient &t) {
         seconds_until([] { return g_game_time >= 16.0; });
         t.deliver(clock(kRace, 900));
       },
       12.0, "Server not responding - disconnecting"},
      {"a restart never confirmed",
       [](NetClient &t) {
         t.deliver(type(PKT_RESTART) + u32(kRace + 1));
         ASSERT_EQ(g_net_state, NET_RESTARTING);
       },
       10.0, "Server did not confirm the restart - disconnecting"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_game_time = 10.0;
    start_race();
    c.provoke(*this);
    if (c.message) {
      EXPECT_EQ(seconds_until([] { return g_net_state == NET_DISCONNECTING; }), c.wait);
      EXPECT_TRUE(console_saw(c.message));
      EXPECT_EQ(server.receive_type(PKT_DISCONNECT).size(), 9u) << "at once";
    }
    // Disconnect packets every second, then idle 5 s after the first.
    EXPECT_EQ(seconds_until([] { return g_net_socket == -1; }), 5.0);
    EXPECT_TRUE(console_saw("Server did not answer - disconnected"));
    EXPECT_EQ(g_net_target, nullptr);
    int sent = 0;
    for (Bytes b; !(b = server.receive_type(PKT_DISCONNECT, 50)).empty();) sent++;
    EXPECT_GE(sent, 4);
    EXPECT_LE(sent, 6);
    tick(2.0);
    EXPECT_TRUE(server.receive_type(PKT_DISCONNECT, 50).empty()) << "nothing once idle";
    console_clear();
  }
}

// The datagrams waiting at the server, counted by type.
std::map<int, int> count_received(Peer &server) {
  std::map<int, int> n;
  for (Bytes b; !(b = server.receive(50)).empty();) n[b[0]]++;
  return n;
}

// A server that falls silent while the connection is set up: the client
// sends once a second as before and gives up after the same silence as in
// a race; a server that keeps answering within it keeps the client there,
// and the silence counts from its last answer.
TEST_F(NetClient, AServerSilentDuringTheSetUpIsGivenUpOn) {
  struct Case {
    const char *name;
    int state;
    int sent;                                       // what the state sends every second
    std::function<void(NetClient &)> reach;         // from offline into the state
    std::function<Bytes(NetClient &)> answer;       // a live server's repeat: changes nothing
  } cases[] = {
      {"contacting", NET_CONTACTING, PKT_HELLO,
       [](NetClient &t) {
         net_connect(t.target);
         tick();
       },
       [](NetClient &) { return type(PKT_SERVER_FULL); }},
      {"sending client info", NET_CLIENT_INFO, PKT_CLIENT_INFO, [](NetClient &t) { t.contact(); },
       [](NetClient &) { return welcome(kSlot, kConn); }},
      {"track acknowledged", NET_TRACK_ACKED, PKT_TRACK_ACK,
       [](NetClient &t) {
         t.contact();
         t.deliver(track_info(kRace, 0, 3, kStartTick, t.hash, "testtrack"));
       },
       [](NetClient &t) { return track_info(kRace, 0, 3, kStartTick, t.hash, "testtrack"); }},
      {"rider infos acknowledged", NET_RIDERS_ACKED, PKT_RIDER_ACK,
       [](NetClient &t) {
         t.contact();
         t.deliver(track_info(kRace, 0, 3, kStartTick, t.hash, "testtrack"));
         t.deliver(rider_info(kRace, 1, "yz250f(2017)\n7\nAlice"));
       },
       [](NetClient &) { return rider_info(kRace, 1, "yz250f(2017)\n7\nAlice"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int state = c.state;
    auto left = [state] { return g_net_state != state || g_net_socket == -1; };

    // Silent from the moment the state began: a send at every whole second,
    // then the give-up at 12 s.
    g_game_time = 10.0;
    console_clear();
    c.reach(*this);
    ASSERT_EQ(g_net_state, c.state);
    server.drain();
    const double from = g_game_time;
    std::vector<double> sends;
    double last = g_net_last_send_time;
    EXPECT_EQ(seconds_until([&] {
                if (left()) return true;
                if (g_net_last_send_time != last) sends.push_back((last = g_net_last_send_time) - from);
                return false;
              }),
              12.0);
    EXPECT_EQ(sends, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(console_saw("Server not responding - disconnecting"));
    std::map<int, int> got = count_received(server);
    EXPECT_EQ(got[c.sent], 11);
    if (c.state == NET_CONTACTING) {
      // Never welcomed: nothing to disconnect from, idle at once as after
      // the menu's Disconnect.
      EXPECT_EQ(g_net_socket, -1);
      EXPECT_EQ(g_net_target, nullptr);
      EXPECT_TRUE(console_saw("Disconnected"));
      EXPECT_EQ(got[PKT_DISCONNECT], 0);
    } else {
      EXPECT_EQ(g_net_state, NET_DISCONNECTING);
      EXPECT_EQ(got[PKT_DISCONNECT], 1) << "a disconnect at once";
      EXPECT_EQ(seconds_until([] { return g_net_socket == -1; }), 5.0);
      EXPECT_TRUE(console_saw("Server did not answer - disconnected"));
      EXPECT_EQ(g_net_target, nullptr);
    }
    net_client_reset();
    server.drain();

    // Answered every 11 s three times: still there, still sending every
    // second; then silent, it gives up 12 s after the last answer.
    console_clear();
    g_game_time = 10.0;
    c.reach(*this);
    server.drain();
    const double begun = g_game_time;
    for (int i = 1; i <= 3; i++) {
      const double answer_at = begun + 11.0 * i;
      seconds_until([&] { return left() || g_game_time >= answer_at - 1.0 / 128; });
      deliver(c.answer(*this));
      EXPECT_EQ(g_game_time, answer_at);
      EXPECT_EQ(g_net_state, c.state) << "answer " << i;
      EXPECT_NE(g_net_socket, -1) << "answer " << i;
    }
    EXPECT_FALSE(console_saw("Server not responding"));
    EXPECT_EQ(seconds_until(left), 12.0);
    EXPECT_TRUE(console_saw("Server not responding - disconnecting"));
    EXPECT_EQ(count_received(server)[c.sent], 44) << "one a second for 45 s";
    net_client_reset();
    server.drain();
  }
}

TEST_F(NetClient, AKickOrAMismatchEndsTheConnection) {
  struct Case {
    const char *name;
    std::function<void(NetClient &)> provoke;
    const char *message;
  } cases[] = {
      {"version 262 (low byte 6)", [](NetClient &t) { t.deliver(welcome(kSlot, kConn, 262)); },
       "Server version does not match client version"},
      {"track not installed",
       [](NetClient &t) {
         t.deliver(welcome(kSlot, kConn));
         t.deliver(track_info(kRace, 0, 3, 1, t.hash, "nowhere"));
       },
       "Can't find track 'nowhere'"},
      {"kick",
       [](NetClient &t) {
         t.deliver(welcome(kSlot, kConn));
         t.deliver(type(PKT_KICK) + text_bytes("Go away\n"));
       },
       "Go away"},
  };
  for (const Case &c : cases) {
    console_clear();
    net_connect(target);
    tick();
    ASSERT_FALSE(server.receive_type(PKT_HELLO).empty()) << c.name;
    c.provoke(*this);
    EXPECT_EQ(g_net_state, NET_DISCONNECTING) << c.name;
    EXPECT_TRUE(console_saw(c.message)) << c.name;
    EXPECT_FALSE(server.receive_type(PKT_DISCONNECT).empty()) << c.name << ": disconnects at once";
    net_client_reset();
    server.drain();
  }
}

TEST_F(NetClient, ARedirectEchoingTheNonceMovesToTheOtherServer) {
  Peer other;
  other.open();
  net_connect(target);
  tick();
  ASSERT_FALSE(server.receive_type(PKT_HELLO).empty());
  const std::string there = "127.0.0.1:" + std::to_string(other.port);
  deliver(type(PKT_REDIRECT) + u32(g_net_nonce + 1) + text_bytes(there));
  EXPECT_NE(g_net_socket, -1) << "a redirect without our nonce is ignored";
  deliver(type(PKT_REDIRECT) + u32(g_net_nonce) + text_bytes(there));
  EXPECT_EQ(g_net_socket, -1);
  EXPECT_STREQ(g_net_target, there.c_str());
  tick();
  EXPECT_EQ(other.receive_type(PKT_HELLO).size(), 21u);
  other.close_socket();
}

}  // namespace

namespace {

using namespace net_test;

TEST_F(NetClient, APasswordIsProvedAndNeverSent) {
  const char *password = "hunter22";
  g_server_password = password;
  net_connect(target);
  tick();
  const Bytes hello = server.receive_type(PKT_HELLO);
  ASSERT_EQ(hello.size(), 21u);
  EXPECT_EQ(hello[1], 1);
  deliver(welcome(kSlot, kConn));
  const Bytes info = server.receive_type(PKT_CLIENT_INFO);
  g_server_password = nullptr;
  ASSERT_GE(info.size(), 41u);
  EXPECT_EQ(net_get_u32(info.data() + 9), net_password_proof(password, kConn));
  const std::string all(info.begin(), info.end());
  EXPECT_EQ(all.find(password), std::string::npos);
}

TEST_F(NetClient, ChangedRiderSettingsAreSentOnceTheSetupMenusAreClosed) {
  start_race();
  // The longest name the setting holds goes out whole.
  const std::string kept = name.text;
  const std::string long_name = "Maximilian Alexander Bartholomew-Featherstonehaugh of Kirkcaldy";
  ASSERT_EQ(long_name.size(), 63u);
  snprintf(name.text, size_t(name.max_length) + 1, "%s", long_name.c_str());
  net_rider_info_touched();
  g_menu_id = 7;   // bike setup: still choosing
  tick();
  tick();
  EXPECT_TRUE(server.receive_type(PKT_RELIABLE, 50).empty());
  g_menu_id = -1;
  tick();
  tick();
  snprintf(name.text, size_t(name.max_length) + 1, "%s", kept.c_str());
  const Bytes m = server.receive_type(PKT_RELIABLE);
  ASSERT_GT(m.size(), 14u);
  EXPECT_EQ(m[13], MSG_RIDER_INFO);
  const std::string text(m.begin() + 14, m.end());
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), long_name);
  EXPECT_EQ(g_net_rider_info_changed, 0);
}

// A 600-byte "up.bin" in the outgoing folder, open as the upload the way
// the console's sendfile leaves it.
void open_upload(const std::string &home) {
  const std::string dir = home + "/Quorvex/outgoing";
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  {
    FILE *f = fopen((dir + "/up.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 600; i++) fputc(i & 255, f);
    fclose(f);
  }
  g_net_upload = vfs_open("@outgoing/up.bin", "rb");
  ASSERT_NE(g_net_upload, nullptr);
  snprintf(g_net_upload_end, sizeof g_net_upload_end, "namefile up.bin");
  g_net_upload_next = 0;
}

TEST_F(NetClient, AFileUploadGoesInChunksAfterTheServerAccepts) {
  start_race();
  open_upload(home());
  ASSERT_TRUE(net_send_text("sendfile", 8));
  tick();
  Bytes m = server.receive_type(PKT_RELIABLE);
  ASSERT_EQ(std::string(m.begin() + 14, m.end()), "sendfile");
  deliver(ack(0));
  deliver(reliable(0, MSG_TEXT, text_bytes("sendready")));
  std::vector<size_t> chunks;
  std::string last;
  for (int i = 0; i < 40 && last.rfind("namefile", 0) != 0; i++) {
    g_game_time += 0.13;
    tick();
    for (Bytes b; !(b = server.receive_type(PKT_RELIABLE, 20)).empty();) {
      const uint32_t seq = net_get_u32(b.data() + 9);
      last.assign(b.begin() + 14, b.end());
      if (last.rfind("sendpart -", 0) == 0) chunks.push_back(last.size() - 10);
      deliver(ack(seq), 0);
    }
  }
  EXPECT_EQ(chunks, (std::vector<size_t>{256, 256, 88}));
  EXPECT_EQ(last, "namefile up.bin");
  EXPECT_EQ(g_net_upload, nullptr);
  g_net_send_ready = 0;
}

// The chunks are queued a quarter second apart from the tick that took
// "sendready", the end of the file a quarter second after the last one.
TEST_F(NetClient, UploadChunksAreAQuarterSecondApart) {
  start_race();
  open_upload(home());
  deliver(reliable(0, MSG_TEXT, text_bytes("sendready")));
  const double ready = g_game_time;
  std::vector<double> queued = {ready};   // that tick queued the first chunk
  ASSERT_EQ(g_net_out_seq, 1u);
  for (int i = 0; i < 128 * 2 && g_net_upload; i++) {
    const uint32_t before = g_net_out_seq;
    tick();
    if (g_net_out_seq != before) queued.push_back(g_game_time);
  }
  for (double &t : queued) t -= ready;
  EXPECT_EQ(queued, (std::vector<double>{0, 0.25, 0.5, 0.75}));
  g_net_send_ready = 0;
}

TEST_F(NetClient, TheSimulatedNetworkDelaysAndLoses) {
  contact();
  g_fake_lag = 0.25;
  server.send(type(PKT_SERVER_FULL));
  pollfd p = {g_net_socket, POLLIN, 0};
  poll(&p, 1, 500);
  console_clear();
  tick(0.1);   // taken in and held
  EXPECT_FALSE(console_saw("Server is full")) << "held for the lag";
  tick(0.2);
  EXPECT_FALSE(console_saw("Server is full")) << "0.2 s after it came";
  tick(0.1);
  EXPECT_TRUE(console_saw("Server is full"));

  g_fake_lag = 0;
  g_fake_loss = 100;
  srand(1);
  console_clear();
  for (int i = 0; i < 50; i++) server.send(type(PKT_SERVER_FULL));
  poll(&p, 1, 500);
  tick(0.1);
  int seen = 0;
  for (int i = 1; i <= 50; i++)
    seen += !strncmp(g_console_lines[(g_console_next - i + CONSOLE_LINES) % CONSOLE_LINES], "Server is full", 14);
  EXPECT_LE(seen, 2) << "all but about 0.2 percent are lost";
  g_fake_loss = 0;
}

}  // namespace
