// The network client against hostile and broken datagrams: another sender,
// slots and gates beyond the tables, ticks that would overflow the clock,
// packets cut short, oversize datagrams and a flood of reliable packets.
// Each is dropped or reported and the connection carries on; the
// sanitizer build sees any read or write past a table or a datagram.
#include <functional>

#include "race/net_server_fixture.h"

namespace {

using namespace net_test;

// The stranger's welcome carries the same slot and connection id as the server's own one further
// down, so the sender's address is the only thing that can make the client drop it.
TEST_F(NetClient, DatagramsFromAnyoneButTheServerAreDropped) {
  net_connect(target);
  tick();
  ASSERT_FALSE(server.receive_type(PKT_HELLO).empty());
  Peer stranger;
  stranger.open();
  stranger.client = server.client;   // the client's own address
  stranger.knows_client = true;
  stranger.send(welcome(kSlot, kConn));
  // Waits up to 500 ms for the stranger's datagram to reach the client's socket. Without this,
  // tick() could run with nothing to read, and the checks below would pass without testing
  // anything.
  pollfd p = {g_net_socket, POLLIN, 0};
  poll(&p, 1, 500);
  tick();
  EXPECT_EQ(g_net_state, NET_CONTACTING);
  EXPECT_EQ(g_net_local_slot, NET_NO_SLOT);
  stranger.close_socket();
  // The server's own welcome still counts.
  deliver(welcome(kSlot, kConn));
  EXPECT_EQ(g_net_state, NET_CLIENT_INFO);
}

TEST_F(NetClient, AWelcomeWithASlotOutsideTheTableIsDropped) {
  net_connect(target);
  tick();
  ASSERT_FALSE(server.receive_type(PKT_HELLO).empty());
  // 160 is the first slot past the table, and 0xffffffff would turn into -1 in a signed int and
  // slip under a plain "less than 160" test.
  for (uint32_t slot : {160u, 161u, 0xffffffffu}) {
    deliver(welcome(slot, kConn));
    EXPECT_EQ(g_net_state, NET_CONTACTING) << slot;
    EXPECT_EQ(g_net_local_slot, NET_NO_SLOT) << slot;
  }
  Bytes cut = welcome(kSlot, kConn);
  cut.pop_back();
  deliver(cut);
  EXPECT_EQ(g_net_state, NET_CONTACTING) << "a welcome one byte short";
  // 159 is the last slot in the table. Its acceptance puts the limit exactly between 159 and 160
  // and shows that the dropped welcomes left the client able to take a good one.
  deliver(welcome(159, kConn));
  EXPECT_EQ(g_net_local_slot, 159);
}

TEST_F(NetClient, BeforeTheRaceBadSlotsGatesAndTicksAreDropped) {
  learn_track_hash();
  contact();
  Bytes cut = track_info(kRace, 0, 3, kStartTick, hash, "testtrack");
  // The fixed part of track info is 37 bytes: type, four 32-bit fields and a 20-byte digest.
  // Keeping 36 leaves the digest one byte short.
  deliver(Bytes(cut.begin(), cut.begin() + 36));
  EXPECT_EQ(g_net_state, NET_CLIENT_INFO) << "track info cut inside the digest";
  deliver(track_info(kRace, 0xffffffffu, 3, kStartTick, hash, "testtrack"));
  EXPECT_EQ(g_net_state, NET_CLIENT_INFO) << "a duration past the clock";
  // The explicit length of 11 keeps the NUL and the 'x' in the string; built from the literal
  // alone it would end after "testtrack". The packet itself is well formed, so it is the track
  // lookup that fails, and the client disconnects instead of ignoring it.
  deliver(track_info(kRace, 0, 3, kStartTick, hash, std::string("testtrack\0x", 11)));
  EXPECT_EQ(g_net_state, NET_DISCONNECTING) << "a NUL inside the name names no folder";
  EXPECT_TRUE(console_saw("Can't find track 'testtrack'"));

  // The case above ended the first connection, so the rest needs a fresh one. Draining removes
  // packets still queued at the server, which could otherwise be taken for answers of the new
  // connection.
  net_client_reset();
  server.drain();
  contact();
  deliver(track_info(kRace, 0, 3, kStartTick, hash, "testtrack"));
  for (uint32_t slot : {160u, 400u, 0x80000000u}) {
    deliver(rider_info(kRace, slot, "yz250f(2017)\n1\nX"));
    EXPECT_EQ(g_net_last_rider_info_slot, NET_NO_SLOT) << slot;
  }
  EXPECT_EQ(g_net_state, NET_TRACK_ACKED);
  deliver(race_start(kRace, 161, "yz250f(2017)\n12\nMe"));
  EXPECT_EQ(g_net_state, NET_TRACK_ACKED) << "a start gate past the table";
  deliver(race_start(kRace + 7, 1, "yz250f(2017)\n12\nMe"));
  EXPECT_EQ(g_net_state, NET_TRACK_ACKED) << "another race's start";
  deliver(race_start(kRace, 1, "yz250f(2017)\n12\nMe"));
  EXPECT_EQ(g_net_state, NET_READY);
  // 0xfffffff0 is 16 below the 32-bit wrap and reads as -16 when signed, so it must be refused
  // before any arithmetic is done with it.
  deliver(clock(kRace, 0xfffffff0u));
  EXPECT_EQ(g_net_server_tick, 0) << "a server tick that would overflow the clock";
  EXPECT_EQ(g_net_state, NET_READY);
}

// The cases share one connection and run in table order. The reliable ones use up sequences 0 to
// 5, and rider 1's state tick stays 0 until the cut states packet, so moving or inserting a case
// changes what later ones expect.
TEST_F(NetClient, WhileRacingHostileDatagramsAreDroppedAndTheRaceGoesOn) {
  start_race();
  Bytes frame(FRAME_SIZE);
  frame_pack(g_riders[1], frame.data());
  // One whole state record: slot 1, ping 5, tick 120, then the packed frame.
  const Bytes record = u16(1) + u16(5) + u32(120) + frame;
  struct Case {
    const char *name;
    Bytes datagram;
    std::function<void()> check;
  } cases[] = {
      {"empty datagram", {}, [] {}},
      {"unknown type", type(99) + zeros(40), [] {}},
      {"state of slot 500", states(kRace, 110, 0, {{500, 1, 110, frame}}), [] {}},
      {"state of slot 160", states(kRace, 110, 0, {{160, 1, 110, frame}}), [] {}},
      {"state of our own slot", states(kRace, 110, 0, {{(uint16_t)kSlot, 1, 110, frame}}),
       [] { EXPECT_EQ(g_slot_last_state_tick[kSlot], 0u); }},
      {"state of an empty slot", states(kRace, 110, 0, {{77, 1, 110, frame}}),
       [] { EXPECT_EQ(g_slot_last_state_tick[77], 0u); }},
      {"state tick past the clock", states(kRace, 110, 0, {{1, 1, 0xfffffff0u, frame}}),
       [] { EXPECT_EQ(g_slot_last_state_tick[1], 0u); }},
      {"another race's states", states(kRace + 1, 115, 0, {{1, 1, 115, frame}}),
       [] { EXPECT_EQ(g_slot_last_state_tick[1], 0u); }},
      {"states packet cut inside its second record",
       type(PKT_STATES) + u32(kRace) + u32(140) + u32(0) + u32(2) + record +
           Bytes(record.begin(), record.begin() + 20),
       [] {
         // The packet announces two records but carries one and 20 bytes of the next. Rider 1
         // therefore moves to tick 120, and cases that expect its tick to be 0 have to stand above
         // this one.
         EXPECT_EQ(g_slot_last_state_tick[1], 120u) << "the whole record is used";
         EXPECT_LT(g_net_last_server_tick, 140u) << "the clock of a short packet is not";
         EXPECT_TRUE(console_saw("State packet too small"));
       }},
      {"record count far past the datagram",
       type(PKT_STATES) + u32(kRace) + u32(150) + u32(0) + u32(0xffffffffu) + record,
       [] { EXPECT_LT(g_net_last_server_tick, 150u); }},
      {"clock one byte short", Bytes(type(PKT_CLOCK) + u32(kRace) + u32(300) + zeros(3)),
       [] { EXPECT_LT(g_net_last_server_tick, 300u); }},
      {"laps counting more entries than it holds",
       reliable(0, MSG_LAPS, u32(kRace) + u32(1000) + u32(1) + u32(2) + u32(50) + zeros(7)),
       [] {
         // The count says 1000, yet only one 12-byte entry is whole: slot 1, gate 2, tick 50. It
         // is applied, and the 7 bytes after it are not read as an entry.
         EXPECT_EQ(bike_gate_get_index(g_riders[1]), 3);
         // Even a malformed reliable message uses up its sequence number. If it did not, the
         // client would go on waiting for 0 and the later reliable cases would be held instead of
         // handled.
         EXPECT_EQ(g_net_in_seq, 1u);
       }},
      {"laps shorter than its head", reliable(1, MSG_LAPS, zeros(5)), [] { EXPECT_EQ(g_net_in_seq, 2u); }},
      {"erosion shorter than its race id", reliable(2, MSG_EROSION, zeros(3)),
       [] { EXPECT_EQ(g_erode_count, 0); }},
      {"erosion with a cut erode packet", reliable(3, MSG_EROSION, u32(kRace) + zeros(15)),
       [] { EXPECT_EQ(g_erode_count, 0); }},
      {"an erode strength far past the option's", reliable(4, MSG_TEXT, text_bytes("erode 5 2000000000")),
       [] { EXPECT_EQ(g_erode_strength, 100 * 1024); }},
      {"a chat as long as a datagram", reliable(5, MSG_CHAT, Bytes(1017, 'c')),
       [] { EXPECT_EQ(g_net_in_seq, 6u); }},
      {"a reliable cut before its kind", type(PKT_RELIABLE) + u32(6), [] { EXPECT_EQ(g_net_in_seq, 6u); }},
      {"an ack for nothing sent", ack(12345), [] {}},
      {"a second welcome", welcome(9, 1), [] { EXPECT_EQ(g_net_conn_id, kConn); }},
      {"a kick text with a NUL", type(PKT_KICK) + text_bytes(std::string("bye\0zz", 6)),
       [] {
         // The kick is genuine, so the client does start to disconnect, and the text it prints
         // ends at the NUL. The state is set back by hand because the loop expects NET_RACING
         // after each case.
         EXPECT_TRUE(console_saw("bye"));
         EXPECT_EQ(g_net_state, NET_DISCONNECTING);
         g_net_state = NET_RACING;   // carry on with the other cases
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.datagram.empty()) {
      // UDP allows a datagram of zero bytes, and the read then returns 0. On a stream socket that
      // would mean the peer has closed, so the client must not end the connection over it.
      ASSERT_EQ(sendto(server.fd, "", 0, 0, reinterpret_cast<sockaddr *>(&server.client), sizeof server.client), 0);
      tick();
    } else {
      deliver(c.datagram);
    }
    // Runs before the shared checks because the kick case restores the racing state in here.
    c.check();
    EXPECT_NE(g_net_socket, -1);
    EXPECT_EQ(g_net_state, NET_RACING);
    EXPECT_EQ(g_net_local_slot, (int)kSlot);
  }
  // The connection still works: a good state packet is taken.
  deliver(states(kRace, 400, 0, {{1, 2, 200, frame}}));
  // Tick 200 lies above the 120 left by the cut packet, and server tick 400 above those sent in
  // the table, so neither value can come from an earlier case.
  EXPECT_EQ(g_slot_last_state_tick[1], 200u);
  EXPECT_EQ(g_net_last_server_tick, 400u);
}

TEST_F(NetClient, AnOversizeDatagramIsRefusedAndTheNextOneIsRead) {
  start_race();
  // Each byte is PKT_CLOCK, so a datagram cut to the buffer's size would still begin like a clock
  // packet. It has to be refused as a whole.
  deliver(Bytes(1500, PKT_CLOCK));
  EXPECT_TRUE(console_saw("WSAEMSGSIZE"));
  EXPECT_EQ(g_net_state, NET_RACING);
  deliver(clock(kRace, 500));
  EXPECT_EQ(g_net_last_server_tick, 500u);
}

TEST_F(NetClient, AFloodOfReliablePacketsAheadOfSequenceIsBounded) {
  start_race();
  // Held up to the limit and acknowledged; beyond it neither, so the
  // server sends them again later.
  int acks = 0;
  // Starts at 1 while the client still waits for 0, so each packet is ahead of sequence and can
  // only be held or dropped.
  for (uint32_t q = 1; q <= NET_INBOX_MAX + 20; q++) {
    server.send(reliable(q, MSG_CHAT, text_bytes("x")));
    // Sending in batches of 32 keeps the socket's buffer from overflowing, which would lose
    // packets silently and spoil the counts. The second condition handles the remainder after the
    // last full batch.
    if (q % 32 == 0 || q == NET_INBOX_MAX + 20) {
      pollfd p = {g_net_socket, POLLIN, 0};
      poll(&p, 1, 500);
      tick();
      for (Bytes b; !(b = server.receive_type(PKT_ACK, 20)).empty();) acks++;
    }
  }
  int held = 0;
  for (ReliableMessage *m = g_net_inbox; m; m = m->next) held++;
  EXPECT_EQ(held, NET_INBOX_MAX);
  EXPECT_EQ(acks, NET_INBOX_MAX);
  // A held packet that passes the size a held message can take is not kept.
  deliver(reliable(NET_INBOX_MAX + 100, MSG_CHAT, Bytes(600, 'y')));
  EXPECT_TRUE(server.receive_type(PKT_ACK, 50).empty());
  // The missing first one delivers the held run in order.
  console_clear();
  deliver(reliable(0, MSG_CHAT, text_bytes("first")));
  // Packet 0 releases the held 1 to NET_INBOX_MAX in one go, so the next sequence wanted is the
  // first one that was turned away for lack of room.
  EXPECT_EQ(g_net_in_seq, (uint32_t)NET_INBOX_MAX + 1);
  EXPECT_EQ(g_net_inbox, nullptr);
}

}  // namespace
