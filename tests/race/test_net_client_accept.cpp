// The real game joins a fake race server that this test runs on loopback:
// hello to race start on the sample track, a remote rider fed by the
// server's states, the game's states every fourth tick with its clock kept
// in step with the server's, the server's chat and the disconnect at exit;
// a server that vanishes mid-race, left through the Multiplayer screen; and
// one that falls silent after its welcome.
// Judged by what the server receives, by the game's log, by the demo it
// records of the race and by the texts of its screenshots.
#include <chrono>
#include <cmath>

#include <functional>
#include <map>

#include "frontend/game_run_fixture.h"
#include "frontend/menu_accept_fixture.h"
#include "race/demo_fixture.h"
#include "race/net_server_fixture.h"

namespace {

using namespace net_test;

// The race starts 6 s after the game's ready: a busy machine can stall the
// first frames after the track's load for seconds, and before the start the
// game makes up lost time at up to four times the pace, in the race only at
// an eighth more. Then the game runs 6 s of race (7 s in the slower
// sanitized build).
constexpr uint32_t kStartTick = 64 + 128 * 6;
#if defined(__SANITIZE_ADDRESS__)
constexpr int kGameTicks = kStartTick + 128 * 7;
#else
constexpr int kGameTicks = kStartTick + 128 * 6;
#endif
constexpr uint32_t kAcceptSlot = 2, kAcceptConn = 99, kAcceptRace = 1, kRemote = 5;
// Names as long as the "Name" setting holds (63 characters): they reach the
// server, come back from it and go into the demo whole.
const std::string kMe = "Theodora Evangeline Whitcombe-Ashbury, Lower Wychwood Motocross";
const std::string kGhost = "Ghostly Rider From The Far Side Of The Hill Beyond The Old Mill";

struct Seen {
  int hello = 0, client_info = 0, track_ack = 0, rider_ack = 0, ready = 0, disconnect = 0;
  std::vector<uint32_t> state_ticks;   // the client's tick in each PKT_STATE
  std::vector<int> lag;                // server tick minus the client's, per state
  std::string rider_text, chat;
  std::map<uint32_t, Bytes> remote_frames;   // the remote rider's states sent, by tick
  bool bad_header = false;             // a packet without our slot and connection id
};

struct NetAccept : NetClient {
  std::string game_home;
  Seen seen;
  int status = -1;                // the game's exit status
  bool vanished = false;          // the server has fallen silent

  void SetUp() override {
    NetClient::SetUp();
    if (!video_available()) GTEST_SKIP() << "no display";
    if (access(game_run::game_binary().c_str(), X_OK) != 0) GTEST_SKIP() << "no game binary";
    learn_track_hash();
    game_home = root() + "/gamehome";
    ASSERT_EQ(std::system(("mkdir -p '" + game_home + "/Quorvex'").c_str()), 0);
    ASSERT_EQ(kMe.size(), 63u);
    ASSERT_EQ(kGhost.size(), 63u);
    fixtures::write_file(game_home + "/Quorvex/config",
                         "video_mode=Windowed\nname=" + kMe + "\nnumber=42\nrecord=Yes\n");
  }
  std::string home_file(const std::string &name) const { return game_home + "/Quorvex/" + name; }

  // Runs the game for `ticks` joined to this fake server, which walks it to
  // a race, then sends the clock and the remote rider's states every 1/32 s
  // and one chat line. Once vanish(seen) holds the server sends nothing
  // more, but still counts what arrives.
  void play(int ticks, const game_run::Env &more_env, const std::function<bool(const Seen &)> &vanish) {
    // The remote rider's frames: the test's own bike, carried along x.
    Bike *model = g_riders[0];
    ASSERT_NE(model, nullptr);

    const std::string target = "127.0.0.1:" + std::to_string(server.port);
    const std::string quit = std::to_string(ticks), data = game();
    game_run::Env env = {{"XDG_DATA_HOME", game_home.c_str()},
                         {"QV_HOME", data.c_str()},
                         {"QV_NO_MESSAGE_BOX", "1"},
                         {"QV_QUIT_AFTER_TICKS", quit.c_str()}};
    env.insert(env.end(), more_env.begin(), more_env.end());
    const std::string work = root();
    pid_t pid = game_run::spawn_child({game_run::game_binary(), "--nosound", "--connect", target}, work,
                                      work + "/stdout.bin", work + "/stderr.txt", env);
    ASSERT_GT(pid, 0);

    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    auto since = [&](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    Clock::time_point race_clock;
    bool racing = false, chatted = false;
    uint32_t out_seq = 0;
    double next_states = 0;
    auto server_tick = [&] { return (uint32_t)(64 + since(race_clock) * 128); };
    auto send = [&](const Bytes &b) {
      if (!vanished) server.send(b);
    };
    while (since(begin) < 80) {
      int st;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      const Bytes b = server.receive(10);
      if (!b.empty()) {
        const bool header = b.size() >= 9 && net_get_u32(b.data() + 1) == kAcceptSlot &&
                            net_get_u32(b.data() + 5) == kAcceptConn;
        switch (b[0]) {
          case PKT_HELLO:
            seen.hello++;
            send(welcome(kAcceptSlot, kAcceptConn));
            break;
          case PKT_CLIENT_INFO:
            seen.client_info++;
            seen.bad_header |= !header;
            if (b.size() > 41) seen.rider_text.assign(b.begin() + 41, b.end());
            send(track_info(kAcceptRace, 0, 2, kStartTick, hash, "testtrack"));
            break;
          case PKT_TRACK_ACK:
            seen.track_ack++;
            send(rider_info(kAcceptRace, kRemote, "yz250f(2017)\n55\n" + kGhost));
            break;
          case PKT_RIDER_ACK:
            seen.rider_ack++;
            if (b.size() == 17 && net_get_u32(b.data() + 13) == kRemote)
              send(race_start(kAcceptRace, 0, "yz250f(2017)\n42\n" + kMe));
            break;
          case PKT_READY:
            seen.ready++;
            if (!racing) race_clock = Clock::now();
            racing = true;
            send(clock(kAcceptRace, server_tick()));
            break;
          case PKT_STATE:
            if (b.size() == 60) {
              seen.bad_header |= !header;
              const uint32_t t = net_get_u32(b.data() + 17);
              seen.state_ticks.push_back(t);
              seen.lag.push_back((int)server_tick() - (int)t);
            }
            break;
          case PKT_RELIABLE:
            if (b.size() >= 14) {
              send(ack(net_get_u32(b.data() + 9)));
              if (b[13] == MSG_CHAT) seen.chat.assign(b.begin() + 14, b.end());
            }
            break;
          case PKT_DISCONNECT:
            seen.disconnect++;
            seen.bad_header |= !header;
            break;
          default: break;
        }
      }
      vanished = vanished || vanish(seen);
      if (racing && !vanished && since(race_clock) >= next_states) {
        // Every 1/32 s: the clock and the remote rider 4 ft further along.
        next_states += 1.0 / 32;
        const uint32_t t = server_tick();
        Bytes frame(FRAME_SIZE);
        bike_translate(model, 0.5f, 0, 0);
        frame_pack(model, frame.data());
        seen.remote_frames[t] = frame;
        send(states(kAcceptRace, t, seen.state_ticks.empty() ? 0 : seen.state_ticks.back(),
                    {{(uint16_t)kRemote, 3, t, frame}}));
        if (!chatted && since(race_clock) > 1.0) {
          chatted = true;
          send(reliable(out_seq++, MSG_CHAT, text_bytes("Welcome to the fake server")));
        }
      }
    }
    if (status < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      FAIL() << "the game did not end";
    }
    // A disconnect may still be on its way.
    for (Bytes b; !(b = server.receive(200)).empty();)
      if (b[0] == PKT_DISCONNECT) seen.disconnect++;
  }
};

TEST_F(NetAccept, TheGameRacesOnAFakeServerAndLeavesIt) {
  play(kGameTicks, {}, [](const Seen &) { return false; });
  if (HasFatalFailure()) return;
  const std::string log = fixtures::read_file(game_home + "/Quorvex/lastlog.txt");
  EXPECT_EQ(status, 0);
  EXPECT_GE(seen.hello, 1);
  EXPECT_GE(seen.client_info, 1);
  EXPECT_EQ(seen.rider_text.substr(seen.rider_text.find('\n')), "\n42\n" + kMe) << seen.rider_text;
  EXPECT_GE(seen.track_ack, 1);
  EXPECT_GE(seen.rider_ack, 1);
  EXPECT_GE(seen.ready, 1);
  EXPECT_FALSE(seen.bad_header);
  for (const char *line : {"Sending client info", "Sending track acknowledgment",
                           "Sending bike acknowledgment 5", "2 laps", "Welcome to the fake server",
                           "Disconnecting"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(seen.disconnect, 1);

  // States every fourth tick, in order, for seconds of racing.
  ASSERT_GE(seen.state_ticks.size(), 100u);
  for (size_t i = 0; i < seen.state_ticks.size(); i++) {
    EXPECT_EQ(seen.state_ticks[i] % 4, 0u) << i;
    if (i) {
      EXPECT_GT(seen.state_ticks[i], seen.state_ticks[i - 1]) << i;
    }
  }
  // The recorded demo holds the remote rider's states as the server sent
  // them, and the server's chat.
  const std::string demo = fixtures::read_file(game_home + "/Quorvex/demos/default.qvdemo");
  const demo_test::DemoFile d = demo_test::walk_demo(demo, 2);
  ASSERT_EQ(d.header.size(), 10u);
  EXPECT_EQ(d.header[0], "QV06 2 0 2 " + std::to_string(kStartTick));
  EXPECT_EQ(d.header[1], "testtrack");
  EXPECT_EQ(d.header[4], kMe) << "the own slot's block comes first";
  EXPECT_EQ(d.header[8], kGhost);
  size_t matched = 0;
  bool chat_recorded = false;
  for (const demo_test::Packet &p : d.packets) {
    if (p.type == DEMO_PACKET_TEXT && p.payload == "Welcome to the fake server") chat_recorded = true;
    if (p.type != DEMO_PACKET_STATES) continue;
    for (size_t at = 0; at + DEMO_ENTRY_BYTES <= p.payload.size(); at += DEMO_ENTRY_BYTES) {
      const auto f = seen.remote_frames.find(demo_test::get_u32(p.payload, at + 1));
      if (f == seen.remote_frames.end()) continue;
      const std::string sent(f->second.begin(), f->second.end());
      matched += p.payload.compare(at + 5, FRAME_SIZE, sent) == 0;
    }
  }
  EXPECT_TRUE(chat_recorded);
  EXPECT_GE(matched, seen.remote_frames.size() / 2) << "of " << seen.remote_frames.size() << " states sent";

  // In the race the client's clock stays near the server's. Both run on
  // the wall clock, so a loaded machine stalling the game for a frame or two
  // shows as a single late state: nearly all stay close, none drifts far.
  int worst = 0, far = 0, count = 0;
  for (size_t i = 0; i < seen.lag.size(); i++) {
    if (seen.state_ticks[i] < kStartTick) continue;
    count++;
    worst = std::max(worst, std::abs(seen.lag[i]));
    far += std::abs(seen.lag[i]) > 16;
  }
  ASSERT_GE(count, 100) << "states in the race";
  EXPECT_LE(worst, 96) << "ticks apart in the race";
  EXPECT_LE(far * 10, count) << far << " of " << count << " states over 16 ticks apart";
}

// The server vanishes mid-race; the player opens the Multiplayer screen
// and picks Disconnect. Nobody answers, so 5 s later the client gives up:
// the label reads "Connect" again and no more disconnects go out.
TEST_F(NetAccept, DisconnectFromAVanishedServerEndsAndTheLabelReturns) {
  // Keys of a frame that changed the menu are dropped, and a loaded
  // machine runs up to 32 ticks a frame: each key after a menu change
  // comes 40 ticks later.
  constexpr int kEsc = 1400, kDown = kEsc + 40, kMultiplayer = kDown + 16, kDisconnect = kMultiplayer + 44;
  std::string script = std::to_string(kEsc) + ":esc:1;";
  for (int i = 0; i < 4; i++) script += std::to_string(kDown + 4 * i) + ":down:1;";
  script += std::to_string(kMultiplayer) + ":enter:1;" + std::to_string(kDisconnect - 4) + ":down:1;" +
            std::to_string(kDisconnect) + ":enter:1;" + std::to_string(kDisconnect + 48) + ":shot;" +
            std::to_string(kDisconnect + 640 + 48) + ":shot";
  play(kDisconnect + 640 + 96, {{"QV_KEY_SCRIPT", script.c_str()}, {"QV_TEXT_DUMP", "1"}},
       [](const Seen &s) { return s.state_ticks.size() >= 64 || s.disconnect > 0; });
  if (HasFatalFailure()) return;
  const std::string log = fixtures::read_file(home_file("lastlog.txt"));
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(vanished);
  EXPECT_GE(seen.state_ticks.size(), 64u) << "the race ran before the server vanished";

  const menu_accept::Record waiting = menu_accept::parse_record(fixtures::read_file(home_file("screenshot001.txt")));
  ASSERT_TRUE(waiting.read);
  EXPECT_TRUE(waiting.find("Multiplayer"));
  EXPECT_TRUE(waiting.find("Disconnect")) << "still waiting for an answer";
  EXPECT_FALSE(waiting.find("Connect"));
  const menu_accept::Record idle = menu_accept::parse_record(fixtures::read_file(home_file("screenshot002.txt")));
  ASSERT_TRUE(idle.read);
  EXPECT_TRUE(idle.find("Connect"));
  EXPECT_FALSE(idle.find("Disconnect"));

  EXPECT_NE(log.find("Server did not answer - disconnected"), std::string::npos) << log;
  EXPECT_EQ(log.find("Server not responding"), std::string::npos) << log;
  int lines = 0;
  for (size_t at = 0; (at = log.find("Disconnecting", at)) != std::string::npos; at++) lines++;
  EXPECT_GE(lines, 4) << log;
  EXPECT_LE(lines, 6) << log;
  EXPECT_EQ(seen.disconnect, lines) << "one packet a line, none after giving up nor at exit";
}

// A server that answers the hello with its welcome and then says nothing:
// the game sends its client info once a second, and 12 s after the
// welcome gives up with the race's message and starts disconnecting.
TEST_F(NetAccept, AServerThatOnlyWelcomesIsGivenUpOnAfterItsSilence) {
  play(128 * 15, {}, [](const Seen &s) { return s.hello > 0; });
  if (HasFatalFailure()) return;
  const std::string log = fixtures::read_file(home_file("lastlog.txt"));
  EXPECT_EQ(status, 0);
  EXPECT_GE(seen.hello, 1);
  EXPECT_GE(seen.client_info, 11) << "one a second";
  EXPECT_LE(seen.client_info, 12) << "none after the 12 s";
  EXPECT_EQ(seen.track_ack, 0);
  EXPECT_FALSE(seen.bad_header);
  auto count = [&](const char *line) {
    int n = 0;
    for (size_t at = 0; (at = log.find(line, at)) != std::string::npos; at++) n++;
    return n;
  };
  EXPECT_EQ(count("Sending client info"), seen.client_info) << log;
  const size_t gave_up = log.find("Server not responding - disconnecting");
  ASSERT_NE(gave_up, std::string::npos) << log;
  EXPECT_GT(gave_up, log.rfind("Sending client info")) << log;
  EXPECT_LT(gave_up, log.find("Disconnecting")) << log;
  EXPECT_LT(gave_up, log.find("Quit after")) << log;
  EXPECT_GE(seen.disconnect, 2) << "at once, and at exit";
  EXPECT_EQ(count("Disconnecting"), seen.disconnect) << log;
}

}  // namespace
