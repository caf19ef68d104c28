// The race-server wire format against bytes written out by hand from the
// packet layouts: every client packet, every server packet the client reads,
// truncated and hostile datagrams, the text commands and the rider-info text.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>

#include "net_fixture.h"
#include "race/net.h"
#include "race/race.h"

namespace {

// Slot 5, connection 0x11223344, race 0xa1b2c3d4: every byte differs, so a
// swapped or misplaced field shows.
constexpr uint32_t kSlot = 5, kConn = 0x11223344, kRace = 0xa1b2c3d4;
// Macros rather than constants, so that the compiler joins them with the string literals around
// them. Both are written low byte first. Some uses join HEAD and RACE with no space, giving
// "11d4", so hex() has to pair digits rather than split at spaces.
#define HEAD "05 00 00 00  44 33 22 11"
#define RACE "d4 c3 b2 a1"

// build gets a buffer and its room and returns the packet's length, or 0 when it refuses. expected
// is the whole packet, type byte included.
struct Built {
  const char *name;
  std::function<int(uint8_t *, int)> build;
  Bytes expected;
};

std::vector<Built> client_packets() {
  // Static because the state lambda uses it without a capture and runs after this function has
  // returned.
  static const Bytes frame = counting_frame();
  return {
      {"hello with password", [](uint8_t *o, int n) { return net_build_hello(o, n, 1, 0x01020304); },
       hex("00 01 00 00 00  00 00 00 00  1a 00 00 00  04 03 02 01  00 00 00 00")},
      {"hello without password",
       [](uint8_t *o, int n) { return net_build_hello(o, n, 0, 0xfffffffe); },
       hex("00 00 00 00 00  00 00 00 00  1a 00 00 00  fe ff ff ff  00 00 00 00")},
      {"client info",
       [](uint8_t *o, int n) {
         // 0xdeadbeef lands at offset 9 and 0x01020304 at 17, with four zero bytes between them.
         // Twenty more zero bytes follow, so the text starts at offset 41.
         return net_build_client_info(o, n, kSlot, kConn, 0xdeadbeef, 0x01020304, "ab\ncd", 5);
       },
       hex("03 " HEAD " ef be ad de  00 00 00 00  04 03 02 01") + zeros(20) +
           text_bytes("ab\ncd")},
      {"track ack", [](uint8_t *o, int n) { return net_build_track_ack(o, n, kSlot, kConn, kRace); },
       hex("05 " HEAD RACE)},
      {"rider ack, none yet",
       [](uint8_t *o, int n) { return net_build_rider_ack(o, n, kSlot, kConn, kRace, 160); },
       hex("07 " HEAD RACE "a0 00 00 00")},
      {"ready", [](uint8_t *o, int n) { return net_build_ready(o, n, kSlot, kConn, kRace); },
       hex("09 " HEAD RACE)},
      {"state",
       [](uint8_t *o, int n) {
         // The head is 21 bytes: type, slot, connection, race and two ticks. With the 39-byte
         // frame the packet is 60 bytes long.
         return net_build_state(o, n, kSlot, kConn, kRace, 0x100, 0x12345678, frame.data());
       },
       hex("0b " HEAD RACE "00 01 00 00  78 56 34 12") + frame},
      {"restart vote", [](uint8_t *o, int n) { return net_build_restart_vote(o, n, kSlot, kConn); },
       hex("0d " HEAD "01 00 00 00")},
      {"restart", [](uint8_t *o, int n) { return net_build_restart(o, n, kSlot, kConn, kRace); },
       hex("0e " HEAD RACE)},
      {"disconnect", [](uint8_t *o, int n) { return net_build_disconnect(o, n, kSlot, kConn); },
       hex("0f " HEAD)},
      {"ack", [](uint8_t *o, int n) { return net_build_ack(o, n, kSlot, kConn, 0x0102); },
       hex("12 " HEAD "02 01 00 00")},
      {"reliable chat",
       [](uint8_t *o, int n) { return net_build_reliable(o, n, kSlot, kConn, 2, MSG_CHAT, "hi", 2); },
       hex("11 " HEAD "02 00 00 00  13") + text_bytes("hi")},
      {"reliable, no payload",
       [](uint8_t *o, int n) {
         // A null payload is fine as long as its length is 0; the packet is then just the 14-byte
         // head. The limits test below shows the same null refused with length 3.
         return net_build_reliable(o, n, kSlot, kConn, 0, MSG_TEXT, nullptr, 0);
       },
       hex("11 " HEAD "00 00 00 00  18")},
  };
}

TEST(NetProtocol, ClientPacketsMatchTheirLayoutsByteForByte) {
  for (const Built &c : client_packets()) {
    uint8_t out[NET_DATAGRAM_MAX];
    memset(out, 0xcc, sizeof out);   // reserved fields must be written as zeros
    const int n = c.build(out, sizeof out);
    // An ASSERT, because the comparison that follows reads n bytes of out and needs n to be right.
    ASSERT_EQ(n, int(c.expected.size())) << c.name;
    EXPECT_EQ(to_hex(Bytes(out, out + n)), to_hex(c.expected)) << c.name;
    // One byte short of room: refused, and nothing written past the room.
    Bytes small(c.expected.size() - 1, 0xcc);
    // The vector is exactly one byte too small. The builder must return 0 rather than a shortened
    // packet; a write past the vector's end would show only in a sanitizer build.
    EXPECT_EQ(c.build(small.data(), int(small.size())), 0) << c.name << " without room";
  }
}

TEST(NetProtocol, ClientPacketsKeepToTheDatagramAndReliableLimits) {
  uint8_t out[1100];
  const std::string big(2000, 'x');
  // Rider text that is too long is cut to fit, unlike a reliable payload, which is refused whole
  // when it is one byte over.
  EXPECT_EQ(net_build_client_info(out, sizeof out, 0, 0, 0, 0, big.c_str(), 2000), NET_DATAGRAM_MAX)
      << "rider text cut to the datagram";
  EXPECT_EQ(net_build_client_info(out, sizeof out, 0, 0, 0, 0, big.c_str(), -4), 41)
      << "negative text length";
  // The reliable head takes 14 bytes: type, slot, connection, sequence and kind. 14 + 470 = 484 is
  // the largest packet allowed, although out has room for far more.
  EXPECT_EQ(net_build_reliable(out, sizeof out, 0, 0, 0, MSG_CHAT, big.data(), 470), 484);
  EXPECT_EQ(net_build_reliable(out, sizeof out, 0, 0, 0, MSG_CHAT, big.data(), 471), 0)
      << "one byte over 484";
  EXPECT_EQ(net_build_reliable(out, sizeof out, 0, 0, 0, MSG_CHAT, nullptr, 3), 0);
  EXPECT_EQ(net_build_state(out, sizeof out, 0, 0, 0, 0, 0, nullptr), 0);
  // The claimed room of 100 does not help: a null buffer is refused before anything is written.
  EXPECT_EQ(net_build_hello(nullptr, 100, 0, 0), 0);
}

TEST(NetProtocol, MessagePayloads) {
  uint8_t out[600];
  // -1 goes out in two's complement as ff ff ff ff. Three 32-bit fields make 12 bytes, so the room
  // of 11 tried below is the largest that must fail.
  ASSERT_EQ(net_msg_laps(out, sizeof out, kRace, -1, 0x010203), 12);
  EXPECT_EQ(to_hex(Bytes(out, out + 12)), to_hex(hex(RACE "ff ff ff ff  03 02 01 00")));
  EXPECT_EQ(net_msg_laps(out, 11, kRace, 0, 0), 0);

  const Bytes erode = hex("01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14");
  // The erode packet is copied unchanged behind the 4-byte race id: 4 + 20 = 24, and a room of 23
  // is refused rather than filled with a cut packet.
  ASSERT_EQ(net_msg_erosion(out, sizeof out, kRace, erode.data(), 20), 24);
  EXPECT_EQ(to_hex(Bytes(out, out + 24)), to_hex(hex(RACE) + erode));
  EXPECT_EQ(net_msg_erosion(out, 23, kRace, erode.data(), 20), 0);

  // Chat: a 500-character line goes out as its first 466 bytes.
  const std::string line(500, 'c');
  EXPECT_EQ(net_chat_length(line.c_str()), NET_CHAT_MAX);
  EXPECT_EQ(net_chat_length("hello"), 5);
  EXPECT_EQ(net_chat_length(""), 0);
  EXPECT_EQ(net_chat_length(nullptr), 0);

  // Upload chunks carry any byte values, 256 at most.
  Bytes chunk(256);
  for (int i = 0; i < 256; ++i) chunk[i] = uint8_t(i);
  // The prefix "sendpart -" is 10 characters, so 256 data bytes give 266. The chunk begins with a
  // zero byte, so the length has to come from the return value and never from strlen.
  ASSERT_EQ(net_msg_sendpart(out, sizeof out, chunk.data(), 256), 266);
  EXPECT_EQ(to_hex(Bytes(out, out + 266)), to_hex(text_bytes("sendpart -") + chunk));
  EXPECT_EQ(net_msg_sendpart(out, sizeof out, chunk.data(), 257), 0);
  // An empty chunk is not an error: the bare 10-byte prefix is built. A result of 0 is kept for
  // refusal, as with the 257 bytes above.
  EXPECT_EQ(net_msg_sendpart(out, sizeof out, chunk.data(), 0), 10);
}

// ---- Server to client ---------------------------------------------------------------

struct Parsed {
  const char *name;
  Bytes bytes;
  int fixed;   // shortest datagram that carries the fixed fields
  std::function<void(const NetServerPacket &, const char *)> check;
};

// The text in a packet has no terminator, so data_length alone marks its end. data points into the
// datagram, which therefore has to outlive the NetServerPacket.
std::string text_of(const NetServerPacket &p) {
  return std::string(reinterpret_cast<const char *>(p.data), size_t(p.data_length));
}

std::vector<Parsed> server_packets() {
  static const Bytes frame = counting_frame();
  // Static for the same reason as frame: the track info check names it without capturing it and
  // runs later.
  static const Bytes hash = hex("00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff 01 02 03 04");
  return {
      {"server full", hex("01"), 1,
       [](const NetServerPacket &p, const char *) { EXPECT_EQ(p.type, PKT_SERVER_FULL); }},
      {"welcome", hex("02 " HEAD "06 00 00 00"), 13,
       [](const NetServerPacket &p, const char *w) {
         EXPECT_EQ(p.slot, kSlot) << w;
         EXPECT_EQ(p.conn_id, kConn) << w;
         EXPECT_EQ(p.version, 6u) << w;
       }},
      {"welcome version 262 (low byte 6)", hex("02 " HEAD "06 01 00 00"), 13,
       [](const NetServerPacket &p, const char *w) { EXPECT_EQ(p.version, 262u) << w; }},
      {"track info",
       hex("04 " RACE "00 3c 00 00  02 00 00 00  80 02 00 00") + hash + text_bytes("mx_park"), 37,
       [](const NetServerPacket &p, const char *w) {
         // The fields take 1 + 4 * 4 + 20 = 37 bytes, the shortest track info accepted. The
         // track's name is whatever follows, with no length field of its own.
         EXPECT_EQ(p.race_id, kRace) << w;
         EXPECT_EQ(p.duration, 0x3c00u) << w;
         EXPECT_EQ(p.extra_laps, 2u) << w;
         EXPECT_EQ(p.start_tick, 640u) << w;
         EXPECT_EQ(to_hex(Bytes(p.track_hash, p.track_hash + 20)), to_hex(hash)) << w;
         EXPECT_EQ(text_of(p), "mx_park") << w;
       }},
      {"rider info", hex("06 " RACE "09 00 00 00") + text_bytes("kx125\n7\nBo"), 9,
       [](const NetServerPacket &p, const char *w) {
         EXPECT_EQ(p.race_id, kRace) << w;
         EXPECT_EQ(p.slot, 9u) << w;
         EXPECT_EQ(text_of(p), "kx125\n7\nBo") << w;
       }},
      {"race start, watching", hex("08 " RACE "a0 00 00 00") + text_bytes("m\n1\nMe"), 9,
       [](const NetServerPacket &p, const char *w) {
         // 160 is one past the last gate, 159, and here marks a client that only watches. The
         // parser passes the value on as it stands, so range checks belong to the caller.
         EXPECT_EQ(p.start_gate, 160u) << w;
         EXPECT_EQ(text_of(p), "m\n1\nMe") << w;
       }},
      {"clock", hex("0a " RACE "00 10 00 00  fc 0f 00 00  ee ee"), 13,
       [](const NetServerPacket &p, const char *w) {
         // The two ee bytes after the 13 fixed ones are ignored: a longer datagram than needed is
         // still a valid clock.
         EXPECT_EQ(p.server_tick, 0x1000u) << w;
         EXPECT_EQ(p.echo, 0xffcu) << w;
       }},
      {"states, two records",
       hex("0b " RACE "00 10 00 00  00 00 00 00  02 00 00 00") + hex("03 00 0c 00 f0 0f 00 00") +
           frame + hex("9f 00 01 01 f4 0f 00 00") + frame,
       17,
       [](const NetServerPacket &p, const char *w) {
         // The head is 17 bytes and a record 47: slot and ping of 16 bits each, a 32-bit tick and
         // a 39-byte frame. Record 1 thus starts at offset 17 + 47 = 64, and reading that one
         // checks the step from record to record.
         EXPECT_EQ(p.state_count, 2u) << w;
         EXPECT_EQ(p.states_fit, 2) << w;
         EXPECT_EQ(p.states_short, 0) << w;
         NetStateRecord r;
         ASSERT_TRUE(net_state_record(&p, 1, &r)) << w;
         EXPECT_EQ(r.slot, 159u) << w;
         EXPECT_EQ(r.ping, 257u) << w;
         EXPECT_EQ(r.tick, 0xff4u) << w;
         EXPECT_EQ(to_hex(Bytes(r.frame, r.frame + 39)), to_hex(frame)) << w;
       }},
      {"restart vote", hex("0d 01 00 00 00"), 5,
       [](const NetServerPacket &p, const char *w) { EXPECT_EQ(p.value, 1u) << w; }},
      {"restart", hex("0e " RACE), 5,
       [](const NetServerPacket &p, const char *w) { EXPECT_EQ(p.race_id, kRace) << w; }},
      {"disconnect", hex("0f"), 1,
       [](const NetServerPacket &p, const char *w) { EXPECT_EQ(p.type, PKT_DISCONNECT) << w; }},
      {"kick", hex("10") + text_bytes("Bye"), 1,
       [](const NetServerPacket &p, const char *w) { EXPECT_EQ(text_of(p), "Bye") << w; }},
      {"reliable text", hex("11 03 00 00 00 18") + text_bytes("no_arcade"), 6,
       [](const NetServerPacket &p, const char *w) {
         // The sequence and the kind byte follow the type directly: no slot or connection id comes
         // from the server here, unlike in the client's own reliable packet.
         EXPECT_EQ(p.sequence, 3u) << w;
         EXPECT_EQ(p.kind, MSG_TEXT) << w;
         EXPECT_EQ(text_of(p), "no_arcade") << w;
       }},
      {"ack", hex("12 04 03 02 01"), 5,
       [](const NetServerPacket &p, const char *w) { EXPECT_EQ(p.sequence, 0x01020304u) << w; }},
      {"redirect", hex("19 04 03 02 01") + text_bytes("other.host:20000"), 5,
       [](const NetServerPacket &p, const char *w) {
         EXPECT_EQ(p.value, 0x01020304u) << w;
         EXPECT_EQ(text_of(p), "other.host:20000") << w;
       }},
  };
}

TEST(NetProtocol, ServerPacketsReadFieldByField) {
  for (const Parsed &c : server_packets()) {
    NetServerPacket p;
    // An ASSERT, since check would otherwise look at fields the parser never filled.
    ASSERT_TRUE(net_parse_server_packet(c.bytes.data(), int(c.bytes.size()), &p)) << c.name;
    EXPECT_EQ(p.type, c.bytes[0]) << c.name;
    c.check(p, c.name);
  }
}

TEST(NetProtocol, TruncatedServerPacketsAreRefusedWithoutReadingPastTheirEnd) {
  for (const Parsed &c : server_packets()) {
    for (size_t n = 0; n <= c.bytes.size(); ++n) {
      // An exact-size copy: the sanitizer build catches a read past it.
      Bytes cut(c.bytes.begin(), c.bytes.begin() + long(n));
      NetServerPacket p;
      const int ok = net_parse_server_packet(cut.data(), int(n), &p);
      // Only the fixed part is required. Track info for "mx_park" is 44 bytes long: cuts to 0
      // through 36 are refused, while 37 through 44 are accepted with a shorter name.
      EXPECT_EQ(ok, int(n) >= c.fixed ? 1 : 0) << c.name << " cut to " << n;
      if (ok && p.data) {
        EXPECT_LE(p.data + p.data_length, cut.data() + n) << c.name << " " << n;
      }
      NetStateRecord r;
      // states_fit must follow the bytes that are there, not the count field. A states packet cut
      // to 100 bytes has 83 after its head, room for one record of 47, though its count still says
      // 2.
      for (int i = 0; ok && i < p.states_fit; ++i) ASSERT_TRUE(net_state_record(&p, i, &r));
      // Also runs for refused datagrams, so it relies on states_fit having a defined value and on
      // net_state_record() refusing even then.
      EXPECT_FALSE(net_state_record(&p, p.states_fit, &r)) << c.name << " " << n;
    }
  }
}

TEST(NetProtocol, StatesPacketWithRecordsThatDoNotFit) {
  const Bytes frame = counting_frame();
  const Bytes head = hex("0b " RACE "00 10 00 00  00 00 00 00");
  const Bytes record = hex("01 00 02 00 03 00 00 00") + frame;
  // fit is the number of whole records that can be read. is_short is 1 when the count promises
  // more than that; bytes left over after the counted records do not set it.
  struct Case {
    const char *name;
    Bytes bytes;
    int fit, is_short;
  } cases[] = {
      {"last record cut by one byte",
       head + hex("03 00 00 00") + record + record + Bytes(record.begin(), record.end() - 1), 2, 1},
      {"count far beyond the datagram", head + hex("ff ff ff ff") + record, 1, 1},
      {"count beyond 2^31", head + hex("00 00 00 80") + record, 1, 1},
      {"no records", head + hex("00 00 00 00"), 0, 0},
      {"extra bytes after the counted records", head + hex("01 00 00 00") + record + record, 1, 0},
  };
  for (const Case &c : cases) {
    NetServerPacket p;
    // A packet with missing records is still accepted, so its whole ones can be used. Counts this
    // large also test the size arithmetic: 0xffffffff times 47 wraps to -47 in 32 bits, which a
    // careless signed comparison would let through.
    ASSERT_TRUE(net_parse_server_packet(c.bytes.data(), int(c.bytes.size()), &p)) << c.name;
    EXPECT_EQ(p.states_fit, c.fit) << c.name;
    EXPECT_EQ(p.states_short, c.is_short) << c.name;
  }
}

TEST(NetProtocol, UnknownTypesAndClientOnlyTypesAreIgnored) {
  for (int type = 0; type < 256; ++type) {
    // The types a server may send. Chat (19) and text (24) are kinds carried inside a reliable
    // packet, so as packet types they are refused like the client's own 0, 3, 5, 7 and 9.
    const bool known = type == 1 || type == 2 || type == 4 || type == 6 || type == 8 ||
                       type == 10 || type == 11 || type == 13 || type == 14 || type == 15 ||
                       type == 16 || type == 17 || type == 18 || type == 25;
    // 64 bytes are more than the longest fixed part, 37, so a refusal here can only be due to the
    // type.
    Bytes b(64, 0);
    b[0] = uint8_t(type);
    NetServerPacket p;
    EXPECT_EQ(net_parse_server_packet(b.data(), int(b.size()), &p), known ? 1 : 0) << type;
  }
  NetServerPacket p;
  EXPECT_EQ(net_parse_server_packet(nullptr, 10, &p), 0);
  const uint8_t one = 2;
  // The byte is a valid type, the welcome's, so the negative length alone must cause the refusal.
  EXPECT_EQ(net_parse_server_packet(&one, -1, &p), 0);
}

// Random datagrams of every type through every reader: no read past the end.
TEST(NetProtocol, RandomDatagramsNeverOverrun) {
  // A fixed seed gives the same datagrams on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  // Kept across all rounds, so each parse writes over whatever fields the earlier ones left
  // behind.
  RiderInfo info{};
  for (int round = 0; round < 20000; ++round) {
    const int n = int(rng() % 80);
    Bytes b(static_cast<size_t>(n), 0);
    for (uint8_t &c : b) c = uint8_t(rng());
    // Odd rounds pick a type from 0 to 25. A fully random byte would seldom be a known type, and
    // most datagrams would never get past the first check.
    if (n && round % 2) b[0] = uint8_t(rng() % 26);
    // Bytes 13 to 16 are the record count of a states packet. Setting it to 0, 1 or 2 every fourth
    // round covers believable counts, where random bytes would nearly always give a huge one. The
    // length test keeps b[16] inside the vector.
    if (n > 16 && round % 4 == 1) b[13] = uint8_t(rng() % 3), b[14] = b[15] = b[16] = 0;
    NetServerPacket p;
    if (net_parse_server_packet(b.data(), n, &p)) {
      NetStateRecord r;
      for (int i = 0; i < p.states_fit; ++i) ASSERT_TRUE(net_state_record(&p, i, &r));
      // The data goes to each reader regardless of the packet's type: no reader may count on
      // getting the text it was meant for.
      if (p.data) {
        NetLapsMessage laps;
        if (net_parse_laps(p.data, p.data_length, &laps)) {
          uint32_t s;
          int32_t g, t;
          // The values are thrown away; the calls are there so that a sanitizer build can notice a
          // bad read.
          for (int i = 0; i < laps.fit; ++i) net_laps_entry(&laps, i, &s, &g, &t);
        }
        NetCommand cmd;
        net_parse_command(p.data, p.data_length, &cmd);
        net_rider_info_parse(&info, reinterpret_cast<const char *>(p.data), p.data_length);
        char redirect[NET_REDIRECT_MAX + 1];
        net_redirect_text(&p, redirect);
      }
    }
  }
}

TEST(NetProtocol, LapsAndErosionMessagesFromTheServer) {
  // An 8-byte head with race id and count, then entries of 12 bytes each: slot, gate and tick. The
  // second entry has slot 160 on purpose.
  const Bytes laps = hex(RACE "02 00 00 00  07 00 00 00 0b 00 00 00 00 02 00 00"
                              "a0 00 00 00 01 00 00 00 00 01 00 00");
  NetLapsMessage m;
  ASSERT_TRUE(net_parse_laps(laps.data(), int(laps.size()), &m));
  EXPECT_EQ(m.race_id, kRace);
  EXPECT_EQ(m.fit, 2);
  uint32_t slot;
  int32_t gate, tick;
  net_laps_entry(&m, 0, &slot, &gate, &tick);
  EXPECT_EQ(slot, 7u);
  EXPECT_EQ(gate, 11);
  EXPECT_EQ(tick, 512);
  net_laps_entry(&m, 1, &slot, &gate, &tick);
  // Slot 160 lies outside the table of 0 to 159 and is still handed over as sent, so whoever uses
  // an entry has to check its slot.
  EXPECT_EQ(slot, 160u);
  net_laps_entry(&m, 2, &slot, &gate, &tick);
  EXPECT_EQ(slot, 160u) << "past the entries: no slot";
  EXPECT_EQ(gate, 0);

  // A count larger than the entries sent: only whole entries are read.
  const Bytes cut(laps.begin(), laps.end() - 1);
  // Of the 31 bytes left, 23 follow the head and hold one whole entry. count keeps the number the
  // server claimed, and loops must run to fit instead.
  ASSERT_TRUE(net_parse_laps(cut.data(), int(cut.size()), &m));
  EXPECT_EQ(m.count, 2u);
  EXPECT_EQ(m.fit, 1);
  EXPECT_FALSE(net_parse_laps(laps.data(), 7, &m));

  const Bytes erosion = hex(RACE "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10");
  uint32_t race = 0;
  const uint8_t *packet = nullptr;
  int length = -1;
  ASSERT_TRUE(net_parse_erosion(erosion.data(), int(erosion.size()), &race, &packet, &length));
  EXPECT_EQ(race, kRace);
  // The erode packet is not copied: the pointer leads into the message and is good only as long as
  // the message's bytes are.
  EXPECT_EQ(packet, erosion.data() + 4);
  EXPECT_EQ(length, 16);
  EXPECT_FALSE(net_parse_erosion(erosion.data(), 3, &race, &packet, &length));
}

// ---- Text commands ------------------------------------------------------------------

TEST(NetProtocol, ServerTextCommands) {
  // The checks compare every field for every command, so the ones a command does not use must come
  // back as 0. That includes a malformed erode, which reports no half-read race id or strength.
  struct Case {
    const char *text;
    int kind;
    float value;
    uint32_t race_id;
    int strength;
  } cases[] = {
      {"no_arcade", NET_CMD_NO_ARCADE, 0, 0, 0},
      {"no_arcade now", NET_CMD_OTHER, 0, 0, 0},
      {"sendready", NET_CMD_SENDREADY, 0, 0, 0},
      {"sendready ", NET_CMD_OTHER, 0, 0, 0},
      {"senddenied", NET_CMD_SENDDENIED, 0, 0, 0},
      {"senddenied too big", NET_CMD_SENDDENIED, 0, 0, 0},
      {"senddeniedx", NET_CMD_OTHER, 0, 0, 0},
      {"off_course_bias 12.5", NET_CMD_OFF_COURSE_BIAS, 12.5f, 0, 0},
      {"off_course_scale\t2", NET_CMD_OFF_COURSE_SCALE, 2.0f, 0, 0},
      {"off_course_bias", NET_CMD_OTHER, 0, 0, 0},
      {"off_course_bias x", NET_CMD_OTHER, 0, 0, 0},
      {"off_course_bias nan", NET_CMD_OTHER, 0, 0, 0},
      {"off_course_scale inf", NET_CMD_OTHER, 0, 0, 0},
      {"off_course_biased 3", NET_CMD_OTHER, 0, 0, 0},
      {"erode 7 3", NET_CMD_ERODE, 0, 7, 3},
      {"erode 7 0", NET_CMD_ERODE, 0, 7, 0},
      {"erode -1 5", NET_CMD_ERODE, 0, 0xffffffffu, 5},
      {"erode 4294967295 1", NET_CMD_ERODE, 0, 0xffffffffu, 1},
      {"erode 7", NET_CMD_ERODE_MALFORMED, 0, 0, 0},
      {"erode", NET_CMD_ERODE_MALFORMED, 0, 0, 0},
      {"erode x 3", NET_CMD_ERODE_MALFORMED, 0, 0, 0},
      {"erode 99999999999 1", NET_CMD_ERODE_MALFORMED, 0, 0, 0},
      {"erode 1 99999999999", NET_CMD_ERODE_MALFORMED, 0, 0, 0},
      {"eroded 1 2", NET_CMD_OTHER, 0, 0, 0},
      {"hello there", NET_CMD_OTHER, 0, 0, 0},
      {"", NET_CMD_OTHER, 0, 0, 0},
  };
  for (const Case &c : cases) {
    const Bytes b = text_bytes(c.text);
    NetCommand cmd;
    // The bytes are passed without a terminator. "senddenied" may be followed by a space and a
    // reason, while "no_arcade" and "sendready" must match to the last byte: one trailing space
    // makes them other text.
    net_parse_command(b.data(), int(b.size()), &cmd);
    EXPECT_EQ(cmd.kind, c.kind) << "'" << c.text << "'";
    EXPECT_EQ(cmd.value, c.value) << "'" << c.text << "'";
    // The race id takes both spellings of the same 32 bits, so "-1" and "4294967295" both give
    // 0xffffffff. 99999999999 does not fit in 32 bits and makes the command malformed instead of
    // wrapping.
    EXPECT_EQ(cmd.race_id, c.race_id) << "'" << c.text << "'";
    EXPECT_EQ(cmd.strength, c.strength) << "'" << c.text << "'";
  }
  // Longer than any reliable packet carries: not a command, and no overrun.
  const Bytes big = text_bytes("no_arcade") + Bytes(600, ' ');
  NetCommand cmd;
  // At 609 bytes the text is over the 484 a whole reliable packet may have.
  net_parse_command(big.data(), int(big.size()), &cmd);
  EXPECT_EQ(cmd.kind, NET_CMD_OTHER);
}

TEST(NetProtocol, KnockoutFillsSixteenClampedEntries) {
  struct Case {
    const char *text;
    std::vector<int> head;   // the leading entries; the last repeats to 16
  } cases[] = {
      {"knockout 10 20", {10, 20}},
      {"knockout", {0}},
      {"knockout 999999", {460800}},
      {"knockout -5 7", {0, 7}},
      {"knockout 1 x 3", {1}},   // reading stops at the first non-number
      {"knockout 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"knockout 99999999999999999999999", {460800}},
  };
  for (const Case &c : cases) {
    const Bytes b = text_bytes(c.text);
    NetCommand cmd;
    net_parse_command(b.data(), int(b.size()), &cmd);
    ASSERT_EQ(cmd.kind, NET_CMD_KNOCKOUT) << c.text;
    for (int i = 0; i < NET_KNOCKOUT_COUNT; ++i) {
      // The last number read fills the rest: "knockout 10 20" gives 10 once and 20 fifteen times,
      // and a bare "knockout" gives sixteen zeros. Values are clamped to 0 through 460800, also
      // when the number is too large for an integer, and a seventeenth number is ignored.
      const int want = i < int(c.head.size()) ? c.head[i] : c.head.back();
      EXPECT_EQ(cmd.knockout[i], want) << c.text << " entry " << i;
    }
  }
  NetCommand cmd;
  // The command word needs a separator behind it; without one this is a different word, not a
  // knockout of 5.
  const Bytes glued = text_bytes("knockout5");
  net_parse_command(glued.data(), int(glued.size()), &cmd);
  EXPECT_EQ(cmd.kind, NET_CMD_OTHER);
}

// ---- Rider-info text ------------------------------------------------------------------

RiderInfo rider(const char *model, const char *number, const char *name, const char *gear,
                const char *bike, const char *wheels, const char *helmet) {
  // Starting from zeros leaves no stray bytes behind the strings. snprintf cuts each value to its
  // field and terminates it, so the number "1234" is stored as "123".
  RiderInfo r{};
  snprintf(r.model, sizeof r.model, "%s", model);
  snprintf(r.number, sizeof r.number, "%s", number);
  snprintf(r.name, sizeof r.name, "%s", name);
  snprintf(r.body, sizeof r.body, "%s", gear);
  snprintf(r.bike, sizeof r.bike, "%s", bike);
  snprintf(r.wheels, sizeof r.wheels, "%s", wheels);
  snprintf(r.helmet, sizeof r.helmet, "%s", helmet);
  return r;
}

// Each field gets a value of its own, so the parser tests can tell a field that was left alone
// from one that was emptied or filled from the wrong place.
RiderInfo previous_rider() {
  return rider("old_model", "999", "Old Name", "old_gear", "old_bike", "old_wheels", "old_helmet");
}

TEST(NetProtocol, RiderInfoTextIsReadFieldByField) {
  const std::string long_name(100, 'n');
  // The longest name the "Name" setting holds, each character distinct from its neighbours.
  std::string full_name;
  // The letters run from A to Z and round again, so a dropped or shifted character shows, which it
  // would not in a row of equal ones.
  for (int i = 0; i < 63; i++) full_name += char('A' + i % 26);
  // A null rider stands for the name cut to 63 characters. A field expected as "old_..." must be
  // untouched: "m" alone keeps the old textures, but "m||||" names four empty ones and clears
  // them.
  struct Case {
    const char *name;
    std::string text;
    const char *model, *gear, *bike, *wheels, *helmet, *number, *rider;
  } cases[] = {
      {"full form", "yz250f(2017)|g.png|b.png|w.png|h.png\n42\nAnna", "yz250f(2017)", "g.png",
       "b.png", "w.png", "h.png", "42", "Anna"},
      {"short form keeps the textures", "kx125\n7\nBob", "kx125", "old_gear", "old_bike",
       "old_wheels", "old_helmet", "7", "Bob"},
      {"four-digit number keeps three", "m\n1234\nC", "m", "old_gear", "old_bike", "old_wheels",
       "old_helmet", "123", "C"},
      {"empty texture fields", "m||||\n5\nD", "m", "", "", "", "", "5", "D"},
      {"helmet ends at a further bar", "m|g|b|w|h|extra\n5\nE", "m", "g", "b", "w", "h", "5", "E"},
      {"name ends at a further line", "m\n5\nF\nmore\n", "m", "old_gear", "old_bike", "old_wheels",
       "old_helmet", "5", "F"},
      {"model line only", "cr250", "cr250", "old_gear", "old_bike", "old_wheels", "old_helmet",
       "999", "Old Name"},
      {"model and number only", "cr250|g\n8", "cr250", "g", "old_bike", "old_wheels", "old_helmet",
       "8", "Old Name"},
      {"long name cut to 63 characters", "m\n1\n" + long_name, "m", "old_gear", "old_bike",
       "old_wheels", "old_helmet", "1", nullptr},
      {"63-character name kept whole", "m\n1\n" + full_name, "m", "old_gear", "old_bike",
       "old_wheels", "old_helmet", "1", full_name.c_str()},
      {"NUL ends the text", std::string("m|g\0|x\n1\nZ", 11), "m", "g", "old_bike", "old_wheels",
       "old_helmet", "999", "Old Name"},
  };
  for (const Case &c : cases) {
    RiderInfo r = previous_rider();
    // Held at its exact size, not terminated, as it sits in a datagram.
    const Bytes b = text_bytes(c.text);
    // The explicit length is the only end the parser gets, so a read beyond it leaves the vector
    // and shows in a sanitizer build. A NUL before that ends the text early, and the fields after
    // it keep their old values.
    net_rider_info_parse(&r, reinterpret_cast<const char *>(b.data()), int(b.size()));
    EXPECT_STREQ(r.model, c.model) << c.name;
    EXPECT_STREQ(r.body, c.gear) << c.name;
    EXPECT_STREQ(r.bike, c.bike) << c.name;
    EXPECT_STREQ(r.wheels, c.wheels) << c.name;
    EXPECT_STREQ(r.helmet, c.helmet) << c.name;
    EXPECT_STREQ(r.number, c.number) << c.name;
    if (c.rider) EXPECT_STREQ(r.name, c.rider) << c.name;
    else EXPECT_EQ(std::string(r.name), long_name.substr(0, 63)) << c.name;
  }
  // A shorter number is padded with zero bytes over the old one.
  RiderInfo r = previous_rider();
  net_rider_info_parse(&r, "m\n7\nX", 5);
  // Compares all four bytes because a string comparison would stop at the first zero and miss a 9
  // left over from "999".
  EXPECT_EQ(memcmp(r.number, "7\0\0\0", 4), 0);
  // Nothing to read: nothing changes.
  net_rider_info_parse(&r, "zzz", 0);
  EXPECT_STREQ(r.model, "m");
}

TEST(NetProtocol, RiderInfoTextIsBuiltInFullOrShortForm) {
  const RiderInfo r = rider("yz250f(2017)", "1234", "Anna", "gear/red.png", "bike/blue.png",
                            "wheels/black.png", "");
  const std::string full = "yz250f(2017)|gear/red.png|bike/blue.png|wheels/black.png|\n123\nAnna";
  const std::string brief = "yz250f(2017)\n123\nAnna";
  // The seven fields (number cut to 3) sum to full.size() - 6.
  const int sum = int(full.size()) - 6;
  char out[1024];
  struct Case {
    int size;
    const std::string *want;
  } cases[] = {{982, &full}, {sum + 7, &full}, {sum + 6, &brief}, {sum, &brief}};
  for (const Case &c : cases) {
    const int n = net_rider_info_build(&r, out, c.size);
    EXPECT_EQ(std::string(out), *c.want) << "room " << c.size;
    // The result counts the characters without the terminator, so it can be passed on directly as
    // a text length.
    EXPECT_EQ(n, int(c.want->size())) << "room " << c.size;
  }
  // Too small even for the short form: cut, still terminated.
  memset(out, 'x', sizeof out);
  // A room of 5 holds four characters and the terminator. The short form is the last resort, and
  // it is cut instead of refused.
  EXPECT_EQ(net_rider_info_build(&r, out, 5), 4);
  EXPECT_STREQ(out, "yz25");
  EXPECT_EQ(net_rider_info_build(&r, out, 0), 0);

  // What one side builds the other reads back.
  RiderInfo back = previous_rider();
  // back starts out with old values in each field, so one that the text failed to carry would
  // still show them.
  const int n = net_rider_info_build(&r, out, NET_CLIENT_INFO_TEXT);
  net_rider_info_parse(&back, out, n);
  EXPECT_STREQ(back.model, r.model);
  EXPECT_STREQ(back.body, r.body);
  EXPECT_STREQ(back.bike, r.bike);
  EXPECT_STREQ(back.wheels, r.wheels);
  // An empty helmet still has its bar in the full form, so the reader clears "old_helmet" rather
  // than keeping it.
  EXPECT_STREQ(back.helmet, "");
  EXPECT_STREQ(back.number, "123");
  EXPECT_STREQ(back.name, r.name);
}

// ---- Password proof, nonce, redirect --------------------------------------------------

TEST(NetProtocol, PasswordProofTakesTheFirstFourDigestBytesReversed) {
  // "message di" + connection id bytes "gest" is the message "message digest",
  // whose RIPEMD-160 begins 5d 06 89 ef.
  const uint32_t proof = net_password_proof("message di", 0x74736567);
  uint8_t out[64];
  ASSERT_EQ(net_build_client_info(out, sizeof out, 0, 0, proof, 0, nullptr, 0), 41);
  // The proof is the number 0x5d0689ef, the digest's first four bytes read high byte first. The
  // packet writes numbers low byte first, so they appear at offset 9 in reverse.
  EXPECT_EQ(to_hex(Bytes(out + 9, out + 13)), to_hex(hex("ef 89 06 5d")));
  // Without a password the proof is simply 0, whatever the connection id.
  EXPECT_EQ(net_password_proof(nullptr, 0x74736567), 0u);
  EXPECT_NE(net_password_proof("message di", 0x74736568), proof) << "the id takes part";
}

// Only the fraction of the second counts: 12.25 gives 250000 microseconds, while 7.0 and -1.0 give
// 0 and so the bare increment 12345. The product is meant to wrap at 32 bits, which unsigned
// arithmetic does by definition.
TEST(NetProtocol, NonceIsOneGeneratorStepFromTheMicroseconds) {
  struct Case {
    double time;
    uint32_t nonce;
  } cases[] = {
      {0.0, 12345u},
      {12.25, 250000u * 1103515245u + 12345u},   // 0x0a8bdd89
      {7.0, 12345u},
      {-1.0, 12345u},
  };
  for (const Case &c : cases) EXPECT_EQ(net_nonce(c.time), c.nonce) << c.time;
  // The literal checks the wrapped result independently of the formula in the table.
  EXPECT_EQ(net_nonce(12.25), 0x0a8bdd89u);
  // Converting a NaN to an integer is undefined in C++, so the function has to catch it before the
  // conversion.
  EXPECT_EQ(net_nonce(std::nan("")), 12345u) << "no time: s = 0";
}

TEST(NetProtocol, RedirectAddressIsCutTo127Characters) {
  const std::string host(200, 'h');
  struct Case {
    const char *name;
    Bytes bytes;
    std::string want;
  } cases[] = {
      {"plain", hex("19 01 00 00 00") + text_bytes("example.net:20001"), "example.net:20001"},
      {"too long", hex("19 01 00 00 00") + text_bytes(host), host.substr(0, 127)},
      {"NUL inside", hex("19 01 00 00 00") + text_bytes("ab") + hex("00") + text_bytes("cd"), "ab"},
      {"empty", hex("19 01 00 00 00"), ""},
  };
  for (const Case &c : cases) {
    NetServerPacket p;
    ASSERT_TRUE(net_parse_server_packet(c.bytes.data(), int(c.bytes.size()), &p)) << c.name;
    // The text can take up all NET_REDIRECT_MAX characters, and the extra byte is for the
    // terminator.
    char out[NET_REDIRECT_MAX + 1];
    net_redirect_text(&p, out);
    // An address may also end at a NUL inside it ("ab" above), and an empty one is a valid result
    // that the caller has to expect.
    EXPECT_EQ(std::string(out), c.want) << c.name;
  }
}

}  // namespace
