// The Multiplayer screen: the server history, and connecting, leaving and
// asking for a restart through the real network client against a fake
// server on the loopback address.
#include "frontend/console_commands.h"
#include "frontend/menu.h"
#include "frontend/menu_multiplayer.h"
#include "race/net_server_fixture.h"

namespace {

using net_test::console_saw;

// Settings and history put back after each test.
struct MultiplayerState {
  // Must have the same dimensions as g_server_history, since both memcpy calls take their length
  // from an array of this shape.
  char history[SERVER_HISTORY_SIZE][SERVER_TEXT_SIZE];
  int pos, menu, selected, changed;
  std::string text;
  int caret;
  MultiplayerState()
  {
    memcpy(history, g_server_history, sizeof history);
    pos = g_server_history_pos;
    menu = g_menu_id, selected = g_menu_selected, changed = g_menu_changed;
    // Copied into a string of its own, because the tests write over the field's buffer in place.
    text = server_name.text;
    caret = server_name.caret;
  }
  ~MultiplayerState()
  {
    memcpy(g_server_history, history, sizeof history);
    g_server_history_pos = pos;
    g_menu_id = menu, g_menu_selected = selected, g_menu_changed = changed;
    // The buffer holds max_length characters plus the terminator, hence the + 1 in the size.
    snprintf(server_name.text, (size_t)server_name.max_length + 1, "%s", text.c_str());
    server_name.caret = caret;
  }
};

// The text must fit in max_length: the caret comes from the length of the argument, not of the
// stored copy, so a cut text would leave it past the end.
void set_field(const char *text)
{
  snprintf(server_name.text, (size_t)server_name.max_length + 1, "%s", text);
  server_name.caret = (int)strlen(text);
}

void set_history(std::initializer_list<const char *> entries)
{
  // Clears the whole table first, so entries after the given ones are empty strings.
  memset(g_server_history, 0, sizeof g_server_history);
  int i = 0;
  for (const char *e : entries)
    snprintf(g_server_history[i++], SERVER_TEXT_SIZE, "%s", e);
  // -1 means that no history entry is being browsed.
  g_server_history_pos = -1;
}

void press(int code)
{
  g_menu_changed = 0;
  menu_handle_key(code);
}

// Activates item on the open Multiplayer screen.
void activate(int item)
{
  // Sets the selection directly, so a test does not depend on how the arrow keys move through the
  // screen.
  g_menu_selected = item;
  press(g_key_codes[KC_ENTER]);
}

TEST(MultiplayerMenu, PageKeysBrowseTheServerHistory)
{
  // Constructed before anything is changed. Its destructor also runs when a failed ASSERT leaves
  // the test early.
  MultiplayerState kept;
  set_history({"a", "b", "c"});
  set_field("a");
  g_menu_id = MENU_MULTIPLAYER;
  const int up = g_key_codes[KC_PAGE_UP], down = g_key_codes[KC_PAGE_DOWN];
  // The field already shows entry 0, so the first Page Up goes on to entry 1. Browsing stops at 2,
  // the last filled entry. Page Down from entry 0 leaves the history at -1 but keeps the text "a".
  struct Step {
    int key;
    const char *text;
    int pos;
  } steps[] = {{up, "b", 1}, {up, "c", 2}, {up, "c", 2}, {down, "b", 1},
               {down, "a", 0}, {down, "a", -1}, {down, "a", -1}};
  int n = 0;
  for (const Step &s : steps) {
    g_menu_selected = 3;
    press(s.key);
    EXPECT_STREQ(server_name.text, s.text) << "step " << n;
    EXPECT_EQ(g_server_history_pos, s.pos) << "step " << n;
    EXPECT_LE(server_name.caret, (int)strlen(server_name.text)) << "step " << n;
    n++;
  }
  // Other keys edit the field.
  g_menu_selected = 3;
  // The result "az" also shows that browsing left the caret behind the "a", not in front of it.
  press('z');
  EXPECT_STREQ(server_name.text, "az");
}

TEST(MultiplayerMenu, ConnectRemembersTheAddressAndSetsTheTarget)
{
  MultiplayerState kept;
  // MultiplayerState does not cover the target, so this test keeps it and puts it back by hand.
  const char *const old_target = g_net_target;
  set_history({"a", "b"});
  set_field("a");
  g_menu_id = MENU_MULTIPLAYER;
  EXPECT_STREQ(menu_multiplayer_connect_label(), "Connect");
  activate(1);
  EXPECT_EQ(g_menu_id, MENU_NONE);
  // Compares pointers, not text: the target must be the client's own buffer, so that later typing
  // in the field cannot change it.
  EXPECT_EQ(g_net_target, g_net_target_text);
  EXPECT_STREQ(g_net_target, "a");
  EXPECT_STREQ(g_server_history[1], "b") << "the address already first leaves the history";

  g_net_target = nullptr;
  set_history({});
  for (int i = 0; i < SERVER_HISTORY_SIZE; i++)
    snprintf(g_server_history[i], SERVER_TEXT_SIZE, "h%d", i);
  // A browsing position in mid-list, to show that connecting resets it to -1.
  g_server_history_pos = 4;
  set_field("new.host:2000");
  g_menu_id = MENU_MULTIPLAYER;
  activate(1);
  EXPECT_STREQ(g_server_history[0], "new.host:2000");
  EXPECT_STREQ(g_server_history[1], "h0");
  // Each old entry has moved down by one, so h14 is now at 15.
  EXPECT_STREQ(g_server_history[15], "h14");
  EXPECT_EQ(g_server_history_pos, -1);

  // An empty field still sets an (empty) target for the client to refuse.
  set_field("");
  g_menu_id = MENU_MULTIPLAYER;
  activate(1);
  EXPECT_STREQ(g_net_target, "");
  // The empty address was not put in front of the history.
  EXPECT_STREQ(g_server_history[0], "new.host:2000");
  g_net_target = old_target;

  // Back, and Request Restart offline: only the menu changes.
  g_menu_id = MENU_MULTIPLAYER;
  activate(2);
  EXPECT_EQ(g_menu_id, MENU_NONE);
  g_menu_id = MENU_MULTIPLAYER;
  activate(0);
  EXPECT_EQ(g_menu_id, MENU_MAIN);
}

TEST(MultiplayerMenu, PingInMilliseconds)
{
  EXPECT_EQ(menu_multiplayer_ping_ms(0), 0);
  // 128 ticks make a second: 13 * 1000 / 128 = 101.56, cut to 101.
  EXPECT_EQ(menu_multiplayer_ping_ms(13), 101);
  EXPECT_EQ(menu_multiplayer_ping_ms(64), 500);
  // -1 is read as 4294967295 ticks; times 1000 / 128 that is 33554431992, which needs 64 bits.
  EXPECT_EQ(menu_multiplayer_ping_ms(-1), 33554431992LL) << "the unsigned tick count";
}

struct MultiplayerOnline : net_test::NetClient {
  MultiplayerState kept;
  // The field gets the fixture's target, so Connect goes to the fake server.
  void open_menu()
  {
    g_menu_id = MENU_MULTIPLAYER;
    set_field(target);
  }
};

TEST_F(MultiplayerOnline, ConnectThenDisconnectWhileStillContacting)
{
  open_menu();
  activate(1);
  EXPECT_EQ(g_menu_id, MENU_NONE);
  tick();
  ASSERT_NE(g_net_socket, -1);
  EXPECT_EQ(server.receive_type(PKT_HELLO).size(), 21u);
  EXPECT_EQ(g_net_state, NET_CONTACTING);
  EXPECT_STREQ(menu_multiplayer_connect_label(), "Disconnect");

  // Connect closed the menu, so it is opened again by hand. With no connection made yet,
  // Disconnect closes the socket at once instead of passing through NET_DISCONNECTING.
  g_menu_id = MENU_MULTIPLAYER;
  activate(1);
  EXPECT_TRUE(console_saw("Disconnected"));
  EXPECT_EQ(g_net_socket, -1);
  EXPECT_EQ(g_menu_id, MENU_MULTIPLAYER) << "the menu stays open";
  EXPECT_STREQ(menu_multiplayer_connect_label(), "Connect");
}

TEST_F(MultiplayerOnline, RestartVoteAndDisconnectWhileRacing)
{
  start_race();
  open_menu();
  activate(2);
  EXPECT_EQ(g_menu_id, MENU_NONE);
  const Bytes vote = server.receive_type(PKT_RESTART_VOTE);
  // One type byte and three 32-bit words: 1 + 3 * 4 = 13.
  ASSERT_EQ(vote.size(), 13u);
  EXPECT_EQ(net_get_u32(vote.data() + 1), net_test::kSlot);
  EXPECT_EQ(net_get_u32(vote.data() + 5), net_test::kConn);
  EXPECT_EQ(net_get_u32(vote.data() + 9), 1u);
  EXPECT_TRUE(console_saw("Requesting restart"));

  open_menu();
  activate(1);
  EXPECT_EQ(g_net_state, NET_DISCONNECTING);
  EXPECT_EQ(g_menu_id, MENU_MULTIPLAYER);
  tick(1.0);
  EXPECT_FALSE(server.receive_type(PKT_DISCONNECT).empty());

  // The server never answers: 5 s after Disconnect the client gives up,
  // the label is back and a server can be joined again.
  tick(3.5);
  // 1.0 + 3.5 = 4.5 s have passed, still within the 5 s; the next half second reaches them.
  EXPECT_STREQ(menu_multiplayer_connect_label(), "Disconnect");
  tick(0.5);
  EXPECT_STREQ(menu_multiplayer_connect_label(), "Connect");
  EXPECT_TRUE(console_saw("Server did not answer - disconnected"));
  // No open_menu() is needed: the screen stayed open and its field still holds the target.
  activate(1);
  tick();
  EXPECT_EQ(server.receive_type(PKT_HELLO).size(), 21u);
}

// Chat lines and "sendfile" go out as reliable messages while online.
TEST_F(MultiplayerOnline, ChatAndSendFileQueueReliableMessages)
{
  start_race();
  // The reliable message of that kind, acknowledging the others on the way.
  auto message_of_kind = [this](int kind) {
    // At most 40 steps of 0.25 s, so 10 s of client time, before giving up.
    for (int i = 0; i < 40; i++) {
      tick(0.25);
      const Bytes m = server.receive_type(PKT_RELIABLE, 50);
      // The kind is byte 13, so a shorter packet, or an empty result, has none to read.
      if (m.size() < 14)
        continue;
      deliver(net_test::ack(net_get_u32(m.data() + 9)));
      if (m[13] == kind)
        return std::string(m.begin() + 14, m.end());
    }
    return std::string("<none>");
  };
  const double kept_chat = g_net_last_chat_time;
  g_net_last_chat_time = 0;
  EXPECT_EQ(cmd_execute("hello riders"), 1);
  EXPECT_EQ(message_of_kind(MSG_CHAT), "hello riders");

  fixtures::write_file(home() + "/Quorvex/outgoing/lap.txt", "lap data");
  EXPECT_EQ(cmd_execute("/sendfile lap.txt"), 1);
  EXPECT_TRUE(console_saw("Sending file"));
  EXPECT_STREQ(g_net_upload_end, "namefile lap.txt");
  EXPECT_EQ(message_of_kind(MSG_TEXT), "sendfile");
  // The upload is never finished here, so its file is closed and the globals cleared before
  // another test runs the client.
  if (g_net_upload)
    vfs_close(g_net_upload);
  g_net_upload = nullptr;
  g_net_upload_end[0] = 0;
  g_net_last_chat_time = kept_chat;
}

}  // namespace
