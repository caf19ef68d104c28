// The socket layer: address texts, error names, and real datagrams between
// the client's socket and a small test peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "net_fixture.h"
#include "race/net.h"
#include "race/race.h"

namespace {

TEST(NetSock, ResolveSplitsAtTheLastColonOnlyBeforeANumber) {
  struct Case {
    const char *text;
    int result;
    const char *address;   // dotted form when resolved
    int port;              // in the record, resolved or not
  } cases[] = {
      {"127.0.0.1", 1, "127.0.0.1", 19800},
      {"127.0.0.1:20000", 1, "127.0.0.1", 20000},
      {"10.1.2.3:1", 1, "10.1.2.3", 1},
      {"127.0.0.1:85536", 1, "127.0.0.1", 20000},   // low 16 bits of the port
      {"127.0.0.1: 7", 1, "127.0.0.1", 7},          // "%d" skips the space
      {"127.0.0.1:abc", 0, nullptr, 19800},         // looked up whole, colon included
      {"a:127.0.0.1:20000", 0, nullptr, 20000},     // the first colon stays in the host
      {":20000", 0, nullptr, 20000},
      {"", 0, nullptr, 19800},
      {"no such host.invalid", 0, nullptr, 19800},
  };
  for (const Case &c : cases) {
    SockAddress a;
    // Filling the record with 0x5a means that length, family and port can pass the checks only if
    // sock_resolve wrote them. Failed lookups are held to this too.
    memset(&a, 0x5a, sizeof a);
    EXPECT_EQ(sock_resolve(&a, c.text, 19800), c.result) << c.text;
    EXPECT_EQ(a.length, 16) << c.text;
    EXPECT_EQ(a.addr.sin_family, AF_INET) << c.text;
    EXPECT_EQ(ntohs(a.addr.sin_port), c.port) << c.text;
    EXPECT_EQ(g_sock_last_error, nullptr) << c.text << ": a failed lookup reports no socket error";
    if (c.address) {
      char dotted[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &a.addr.sin_addr, dotted, sizeof dotted);
      EXPECT_STREQ(dotted, c.address) << c.text;
    }
  }
  // A null text and a null record both count as a failed lookup and must return 0 without
  // crashing.
  SockAddress a;
  EXPECT_EQ(sock_resolve(&a, nullptr, 19800), 0);
  EXPECT_EQ(sock_resolve(nullptr, "127.0.0.1", 19800), 0);
  EXPECT_EQ(g_sock_started, 1);
}

// Codes with a name give the name and others give their decimal digits, so the gap at 10072 reads
// "10072". The two codes expected as null are interrupted and would-block, which a polling caller
// meets in normal running.
TEST(NetSock, ErrorTextNamesTheCodeOrGivesItsNumber) {
  struct Case {
    int code;
    const char *text;   // null: not reported
  } cases[] = {
      {10060, "WSAETIMEDOUT"},      {10054, "WSAECONNRESET"},
      {997, "WSA_IO_PENDING"},      {11031, "WSA_QOS_RESERVED_PETYPE"},
      {6, "WSA_INVALID_HANDLE"},    {10040, "WSAEMSGSIZE"},
      {10093, "WSANOTINITIALISED"}, {10112, "WSAEREFUSED"},
      {11001, "WSAHOST_NOT_FOUND"}, {11024, "WSA_QOS_EUNKOWNPSOBJ"},
      {12345, "12345"},             {10072, "10072"},
      {-5, "-5"},                   {0, "0"},
      {10004, nullptr},             {10035, nullptr},
  };
  for (const Case &c : cases) {
    // The global keeps its text between rows, so the null rows also prove clearing: 10004 comes
    // straight after 0, which left "0" behind.
    sock_set_error_code(c.code);
    if (c.text) EXPECT_STREQ(g_sock_last_error, c.text) << c.code;
    else EXPECT_EQ(g_sock_last_error, nullptr) << c.code;
  }
  // The operating system's errno goes through its Windows Sockets code.
  struct Errno {
    int error;
    const char *text;
  } errnos[] = {
      {ECONNREFUSED, "WSAECONNREFUSED"}, {EMSGSIZE, "WSAEMSGSIZE"}, {EBADF, "WSAEBADF"},
      {EAGAIN, nullptr},                 {EINTR, nullptr},          {ENOMEM, "WSA_NOT_ENOUGH_MEMORY"},
  };
  for (const Errno &e : errnos) {
    // Set errno immediately before the call that reads it, since a library call in between may
    // overwrite it.
    errno = e.error;
    sock_set_last_error();
    if (e.text) EXPECT_STREQ(g_sock_last_error, e.text) << e.error;
    else EXPECT_EQ(g_sock_last_error, nullptr) << e.error;
  }
  // An errno without a mapping comes back unchanged instead of turning into some general code.
  EXPECT_EQ(sock_code_from_errno(9999), 9999);
}

// ---- Datagrams on 127.0.0.1 ------------------------------------------------------------

// A bound socket playing the server, plain POSIX so it shares nothing with
// the layer under test.
struct Peer {
  int fd = -1;
  sockaddr_in addr{};
  Peer() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0 here, so bind lets the system pick a free one, and getsockname
    // then writes the chosen port back into addr for text() to use. This keeps parallel runs from
    // colliding. On failure fd stays -1, which the tests check because a constructor cannot use
    // ASSERT.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  ~Peer() {
    if (fd >= 0) close(fd);
  }
  std::string text() const { return "127.0.0.1:" + std::to_string(ntohs(addr.sin_port)); }
  // Waits at most 2 s, so a lost datagram fails the test instead of hanging it.
  Bytes receive(sockaddr_in *from) {
    pollfd p{fd, POLLIN, 0};
    // A timeout and a failed read both give an empty result, so callers test the size or the
    // content to notice either.
    if (poll(&p, 1, 2000) != 1) return {};
    uint8_t buf[2048];
    socklen_t len = sizeof *from;
    // The sender's address lands in from. This is how the tests learn where the client socket can
    // be reached.
    const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(from), &len);
    return n < 0 ? Bytes{} : Bytes(buf, buf + n);
  }
  // A failed ASSERT in a helper leaves only the helper. The test itself runs on and then fails at
  // the client's receive, which times out.
  void send(const Bytes &b, const sockaddr_in &to) {
    ASSERT_EQ(sendto(fd, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to),
              ssize_t(b.size()));
  }
};

// One datagram for the client socket, waiting at most 2 s for it.
int client_receive(int s, uint8_t *buf, int size, SockAddress *from) {
  pollfd p{s, POLLIN, 0};
  // -2 marks a timeout, to keep it apart from the -1 that sock_recv returns when it fails.
  if (poll(&p, 1, 2000) != 1) return -2;
  return sock_recv(s, buf, size, from);
}

// Each test gets a fresh peer and a fresh client socket. client_addr stays zero until
// server.receive() fills it, so a test must send something from the client before the peer can
// answer.
struct NetLoopback : ::testing::Test {
  Peer server;
  int client = -1;
  SockAddress server_addr{};
  sockaddr_in client_addr{};   // as the peer sees it
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so the tests can rely on both sockets and on
    // server_addr.
    ASSERT_GE(server.fd, 0);
    client = sock_open_udp();
    ASSERT_GE(client, 0);
    ASSERT_EQ(sock_resolve(&server_addr, server.text().c_str(), NET_DEFAULT_PORT), 1);
  }
  void TearDown() override {
    // TearDown runs even after SetUp has failed, when client may still be -1. The socket is closed
    // before the layer is shut down.
    if (client >= 0) sock_close(client);
    sock_cleanup();
  }
};

TEST_F(NetLoopback, HelloAndWelcomeTravelAsRealDatagrams) {
  uint8_t buf[NET_DATAGRAM_MAX];
  SockAddress from;
  // This calls sock_recv directly, without the poll in client_receive, so it also shows that the
  // socket does not block. A blocking socket would hang here.
  EXPECT_EQ(sock_recv(client, buf, sizeof buf, &from), -1) << "nothing waiting";
  EXPECT_EQ(g_sock_last_error, nullptr) << "would-block is not reported";

  const int n = net_build_hello(buf, sizeof buf, 0, 0x0a8bdd89);
  ASSERT_EQ(sock_send(client, buf, n, &server_addr), 21);
  const Bytes hello = server.receive(&client_addr);
  // Numbers travel low byte first: the nonce 0x0a8bdd89 appears as 89 dd 8b 0a. The 21 bytes are
  // one type byte and five 4-byte fields.
  EXPECT_EQ(to_hex(hello),
            to_hex(hex("00 00 00 00 00  00 00 00 00  1a 00 00 00  89 dd 8b 0a  00 00 00 00")));

  // One type byte and three 4-byte fields make 13 bytes: slot 3, connection id 88 77 66 55, which
  // reads back as 0x55667788, and version 6.
  server.send(hex("02 03 00 00 00  88 77 66 55  06 00 00 00"), client_addr);
  ASSERT_EQ(client_receive(client, buf, sizeof buf, &from), 13);
  EXPECT_EQ(from.length, 16);
  EXPECT_TRUE(sock_address_equal(&from, &server_addr)) << "the reply comes from the server";
  NetServerPacket p;
  ASSERT_TRUE(net_parse_server_packet(buf, 13, &p));
  EXPECT_EQ(p.type, PKT_WELCOME);
  EXPECT_EQ(p.slot, 3u);
  EXPECT_EQ(p.conn_id, 0x55667788u);
  EXPECT_EQ(p.version, 6u);
}

TEST_F(NetLoopback, StrangersAreToldApartFromTheServer) {
  uint8_t buf[NET_DATAGRAM_MAX];
  const int n = net_build_hello(buf, sizeof buf, 0, 1);
  // The content does not matter here. The packet is sent so that the peer learns the client's
  // address, which the stranger then uses.
  ASSERT_EQ(sock_send(client, buf, n, &server_addr), n);
  ASSERT_FALSE(server.receive(&client_addr).empty());

  Peer stranger;
  ASSERT_GE(stranger.fd, 0);
  stranger.send(hex("0f"), client_addr);
  SockAddress from;
  ASSERT_EQ(client_receive(client, buf, sizeof buf, &from), 1);
  EXPECT_FALSE(sock_address_equal(&from, &server_addr)) << "another port on the same host";

  SockAddress other_host = server_addr;
  other_host.addr.sin_addr.s_addr = htonl(0x7f000002);
  EXPECT_FALSE(sock_address_equal(&other_host, &server_addr));
  EXPECT_TRUE(sock_address_equal(&server_addr, &server_addr));
  EXPECT_FALSE(sock_address_equal(nullptr, &server_addr));
}

TEST_F(NetLoopback, OversizedDatagramIsRefusedAndTheNextOneArrivesWhole) {
  uint8_t buf[NET_DATAGRAM_MAX];
  const int n = net_build_disconnect(buf, sizeof buf, 3, 9);
  ASSERT_EQ(sock_send(client, buf, n, &server_addr), 9);
  ASSERT_EQ(server.receive(&client_addr).size(), 9u);

  // 1500 bytes that would read as a states packet if cut to 1023.
  Bytes big = hex("0b 00 00 00 00  00 00 00 00  00 00 00 00  1e 00 00 00") + zeros(1500 - 17);
  // Both datagrams are queued before the client reads, so the second must survive the refusal of
  // the first.
  server.send(big, client_addr);
  server.send(hex("0a 01 00 00 00  00 02 00 00  00 00 00 00"), client_addr);
  SockAddress from;
  EXPECT_EQ(client_receive(client, buf, sizeof buf, &from), -1);
  EXPECT_STREQ(g_sock_last_error, "WSAEMSGSIZE");
  // The refused datagram has to be consumed by the failing read, or this read would meet it again.
  // A successful read also clears the error text left by the refusal.
  ASSERT_EQ(client_receive(client, buf, sizeof buf, &from), 13);
  EXPECT_EQ(g_sock_last_error, nullptr);
  EXPECT_EQ(buf[0], PKT_CLOCK);
  // The queue must now be empty: no tail of the 1500 bytes may turn up as a datagram of its own.
  EXPECT_EQ(sock_recv(client, buf, sizeof buf, &from), -1);
  EXPECT_EQ(g_sock_last_error, nullptr);
}

TEST_F(NetLoopback, ReliableChatArrivesCutToItsLimit) {
  const std::string line(500, 'c');
  uint8_t buf[NET_DATAGRAM_MAX];
  // net_chat_length does the cutting, so the builder is handed a length already within the limit.
  // Of the 500 characters 466 remain, and with the 14 bytes in front of them the datagram is 480
  // bytes long.
  const int n = net_build_reliable(buf, sizeof buf, 3, 9, 0, MSG_CHAT, line.data(),
                                   net_chat_length(line.c_str()));
  ASSERT_EQ(n, NET_RELIABLE_HEAD + NET_CHAT_MAX);
  ASSERT_EQ(sock_send(client, buf, n, &server_addr), n);
  const Bytes got = server.receive(&client_addr);
  ASSERT_EQ(got.size(), size_t(n));
  EXPECT_EQ(got[13], MSG_CHAT);
  EXPECT_EQ(std::string(got.begin() + 14, got.end()), line.substr(0, 466));
}

// A whole conversation in the normal order: each client packet reaches the
// peer as built, and each answer reads back as the type the client expects.
TEST_F(NetLoopback, ConnectionRunsThroughEveryStage) {
  // The canned answers below repeat these values low byte first, for instance race as 0d 0c 0b 0a,
  // so a change here must be made there too. The four bytes of conn and of race all differ, which
  // exposes a wrong byte order.
  const uint32_t slot = 3, conn = 0x55667788, race = 0x0a0b0c0d;
  const Bytes frame = counting_frame();
  RiderInfo me{};
  strcpy(me.model, "kx125");
  strcpy(me.number, "7");
  strcpy(me.name, "Bob");
  char text[NET_CLIENT_INFO_TEXT];
  const int text_length = net_rider_info_build(&me, text, sizeof text);
  const uint32_t nonce = net_nonce(3.5);
  using Build = std::function<int(uint8_t *, int)>;
  // One exchange: send builds the client's packet into the given buffer and returns its length,
  // and answer holds the bytes the peer sends back, whatever it received.
  struct Stage {
    const char *name;
    Build send;
    int sent_type, sent_length;
    Bytes answer;
    int answer_type;
  } stages[] = {
      {"hello", [&](uint8_t *o, int n) { return net_build_hello(o, n, 1, nonce); }, PKT_HELLO, 21,
       hex("02 03 00 00 00  88 77 66 55  06 00 00 00"), PKT_WELCOME},
      {"client info",
       [&](uint8_t *o, int n) {
         // The proof is computed from the password and the connection id, so a client can build it
         // only after the welcome has given it that id. The nonce is the same one the hello
         // carried.
         return net_build_client_info(o, n, slot, conn, net_password_proof("pw", conn), nonce, text,
                                      text_length);
       },
       PKT_CLIENT_INFO, 41 + text_length,
       hex("04 0d 0c 0b 0a  00 00 00 00  00 00 00 00  80 02 00 00") + zeros(20) +
           text_bytes("valley"),
       PKT_TRACK_INFO},
      {"track ack", [&](uint8_t *o, int n) { return net_build_track_ack(o, n, slot, conn, race); },
       PKT_TRACK_ACK, 13, hex("06 0d 0c 0b 0a  00 00 00 00") + text_bytes("cr250\n1\nAl"),
       PKT_RIDER_INFO},
      {"rider ack",
       [&](uint8_t *o, int n) { return net_build_rider_ack(o, n, slot, conn, race, 0); },
       PKT_RIDER_ACK, 17, hex("08 0d 0c 0b 0a  01 00 00 00") + text_bytes(text), PKT_RACE_START},
      {"ready", [&](uint8_t *o, int n) { return net_build_ready(o, n, slot, conn, race); },
       PKT_READY, 13, hex("0a 0d 0c 0b 0a  00 04 00 00  00 00 00 00"), PKT_CLOCK},
      {"state",
       [&](uint8_t *o, int n) {
         return net_build_state(o, n, slot, conn, race, 0x400, 0x404, frame.data());
       },
       PKT_STATE, 60,
       hex("0b 0d 0c 0b 0a  08 04 00 00  04 04 00 00  01 00 00 00  00 00 02 00 00 04 00 00") +
           frame,
       PKT_STATES},
      {"restart", [&](uint8_t *o, int n) { return net_build_restart(o, n, slot, conn, race + 1); },
       PKT_RESTART, 13, hex("0f"), PKT_DISCONNECT},
  };
  // The stages share the sockets but pass no parsed values on. Slot, connection id and race come
  // from the constants above, so a wrong answer in one stage does not alter the next packet.
  for (const Stage &st : stages) {
    uint8_t buf[NET_DATAGRAM_MAX];
    const int n = st.send(buf, sizeof buf);
    ASSERT_EQ(n, st.sent_length) << st.name;
    ASSERT_EQ(sock_send(client, buf, n, &server_addr), n) << st.name;
    const Bytes got = server.receive(&client_addr);
    ASSERT_EQ(got.size(), size_t(n)) << st.name;
    EXPECT_EQ(got[0], st.sent_type) << st.name;
    // The hello goes out before the client has a slot or a connection id. The later packets carry
    // the slot at byte 1 and the id at byte 5.
    if (st.sent_type != PKT_HELLO) {
      EXPECT_EQ(net_get_u32(got.data() + 1), slot) << st.name;
      EXPECT_EQ(net_get_u32(got.data() + 5), conn) << st.name;
    }

    server.send(st.answer, client_addr);
    SockAddress from;
    // The answer overwrites the packet just sent in buf, which is why the checks on the outgoing
    // bytes use the peer's copy.
    const int m = client_receive(client, buf, sizeof buf, &from);
    ASSERT_EQ(m, int(st.answer.size())) << st.name;
    ASSERT_TRUE(sock_address_equal(&from, &server_addr)) << st.name;
    NetServerPacket p;
    ASSERT_TRUE(net_parse_server_packet(buf, m, &p)) << st.name;
    EXPECT_EQ(p.type, st.answer_type) << st.name;
    if (p.type == PKT_TRACK_INFO || p.type == PKT_RIDER_INFO || p.type == PKT_CLOCK) {
      EXPECT_EQ(p.race_id, race) << st.name;
    }
    // This answer carries the client's own rider text after nine bytes of header, so getting "Bob"
    // back takes net_rider_info_build, the trip over the socket and net_rider_info_parse together.
    if (p.type == PKT_RACE_START) {
      RiderInfo back{};
      net_rider_info_parse(&back, reinterpret_cast<const char *>(p.data), p.data_length);
      EXPECT_STREQ(back.name, "Bob");
      EXPECT_EQ(p.start_gate, 1u);
    }
    if (p.type == PKT_STATES) {
      NetStateRecord r;
      // Index 0 is the only record in the answer. Its tick bytes 00 04 00 00 read as 0x400, the
      // tick the client had just sent.
      ASSERT_TRUE(net_state_record(&p, 0, &r));
      EXPECT_EQ(r.slot, 0u);
      EXPECT_EQ(r.ping, 2u);
      EXPECT_EQ(r.tick, 0x400u);
    }
  }
}

TEST(NetSock, BadHandlesAndRecordsFailWithAReportedError) {
  uint8_t buf[16] = {};
  SockAddress to{};
  // The address is valid, so the failures that follow come from the handle or the null arguments
  // and not from the record.
  ASSERT_EQ(sock_resolve(&to, "127.0.0.1:9", 19800), 1);
  EXPECT_EQ(sock_send(-1, buf, 4, &to), -1);
  EXPECT_STREQ(g_sock_last_error, "WSAEBADF");
  EXPECT_EQ(sock_recv(-1, buf, sizeof buf, &to), -1);
  EXPECT_STREQ(g_sock_last_error, "WSAEBADF");
  EXPECT_EQ(sock_send(-1, nullptr, 4, &to), -1);
  EXPECT_EQ(sock_send(-1, buf, 4, nullptr), -1);
  EXPECT_EQ(sock_recv(-1, nullptr, 4, &to), -1);
  EXPECT_NE(g_sock_last_error, nullptr);

  // A record whose length field says more than it holds sends from its own
  // address only.
  const int s = sock_open_udp();
  ASSERT_GE(s, 0);
  to.length = 1 << 20;
  // An unconnected UDP send succeeds whether or not anyone listens on port 9, so 4 means only that
  // the bytes were handed to the system.
  EXPECT_EQ(sock_send(s, buf, 4, &to), 4);
  // A negative length is refused, while one that is too large is tolerated.
  to.length = -3;
  EXPECT_EQ(sock_send(s, buf, 4, &to), -1);
  sock_close(s);
}

TEST(NetSock, CleanupClearsTheStartedFlagOnce) {
  const int s = sock_open_udp();
  ASSERT_GE(s, 0);
  EXPECT_EQ(g_sock_started, 1);
  sock_close(s);
  sock_cleanup();
  EXPECT_EQ(g_sock_started, 0);
  // A second cleanup with nothing started must leave the flag at 0 and not count below it.
  sock_cleanup();
  EXPECT_EQ(g_sock_started, 0);
  // The next use starts it again.
  SockAddress a;
  EXPECT_EQ(sock_resolve(&a, "127.0.0.1", 19800), 1);
  EXPECT_EQ(g_sock_started, 1);
  // Cleaning up again leaves the flag down for whichever test runs next in this process.
  sock_cleanup();
}

}  // namespace
