// Test seams of the loop: QV_QUIT_AFTER_TICKS ends the run after N ticks,
// QV_KEY_SCRIPT presses keys and takes screenshots at given ticks.
#include "frontend/frame_loop.h"

#include "core/font.h"
#include "frontend/camera_control.h"
#include "platform/zapl.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Sizes the array the parser allocates up front, so no entry can make it grow. Once it is full,
// later entries are counted as dropped without being parsed.
constexpr int kMaxScript = 4096;

// A whole decimal number of at least 1, or 0.
long parse_tick(const std::string &text)
{
  // Nine digits keep the value at or below 999999999, which fits even a 32-bit long, so strtol
  // cannot overflow. The digit test also refuses signs and blanks, which strtol would accept.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return strtol(text.c_str(), nullptr, 10);
}

// A pixel coordinate 0..99999, or -1.
long parse_pixel(const std::string &text)
{
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return strtol(text.c_str(), nullptr, 10);
}

int parse_code(ZaplDisplay *display, const std::string &name, uint32_t *code)
{
  // Base 0 lets the code be written in decimal, hex or octal: "#32" and "#0x20" both give 32. A
  // lone "#" is too short for this branch and is looked up as a key name.
  if (name.size() > 1 && name[0] == '#') {
    errno = 0;
    char *end = nullptr;
    unsigned long v = strtoul(name.c_str() + 1, &end, 0);
    if (errno || !end || *end || v > 0xffffffffUL)
      return 0;
    *code = (uint32_t)v;
    return 1;
  }
  return !name.empty() && zapl_key_lookup(display, code, name.c_str());
}

// One "T:name:1", "T:name:0" or "T:shot" entry.
int parse_entry(ZaplDisplay *display, const std::string &item, ScriptEvent *out)
{
  size_t a = item.find(':');
  if (a == std::string::npos)
    return 0;
  *out = ScriptEvent{};
  out->tick = parse_tick(item.substr(0, a));
  if (out->tick < 1)
    return 0;
  std::string rest = item.substr(a + 1);
  if (rest == "shot") {
    out->shot = 1;
    return 1;
  }
  // Must be tested before the split at the last colon, which would read "mouse:10,20" as a key
  // called "mouse" with the state "10,20" and refuse it.
  if (rest.compare(0, 6, "mouse:") == 0) {
    const std::string at = rest.substr(6);
    const size_t comma = at.find(',');
    if (comma == std::string::npos)
      return 0;
    out->mouse = 1;
    out->x = (int)parse_pixel(at.substr(0, comma));
    out->y = (int)parse_pixel(at.substr(comma + 1));
    return out->x >= 0 && out->y >= 0;
  }
  // Splitting at the last colon lets a name hold colons itself: "a:b:1" is the key "a:b", pressed.
  size_t b = rest.rfind(':');
  if (b == std::string::npos)
    return 0;
  std::string state = rest.substr(b + 1);
  if (state != "0" && state != "1")
    return 0;
  out->pressed = state == "1";
  return parse_code(display, rest.substr(0, b), &out->code);
}
} // namespace

int frame_parse_key_script(ZaplDisplay *display, const char *text, ScriptEvent **out)
{
  *out = nullptr;
  if (!text || !*text)
    return 0;
  std::string all(text);
  ScriptEvent *events = (ScriptEvent *)malloc(sizeof(ScriptEvent) * kMaxScript);
  if (!events)
    return 0;
  int n = 0, dropped = 0;
  size_t start = 0;
  // Without a final ';' the last item ends at size() and start becomes size() + 1, which ends the
  // loop. With one, a last pass sees an empty item and skips it.
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos)
      end = all.size();
    std::string item = all.substr(start, end - start);
    if (!item.empty()) {
      // Entries are parsed straight into the next free slot. A bad one leaves n alone, so the next
      // entry overwrites whatever it had filled in.
      if (n == kMaxScript)
        dropped++;
      else if (parse_entry(display, item, &events[n]))
        n++;
      else
        zapl_log("QV_KEY_SCRIPT: skipped \"%.64s\"\n", item.c_str());
    }
    start = end + 1;
  }
  // A test that silently lost its last keys would judge the wrong run.
  if (dropped)
    zapl_log("QV_KEY_SCRIPT: %d entries past the first %d dropped\n", dropped, kMaxScript);
  if (n == 0) {
    free(events);
    return 0;
  }
  // Stability matters: entries with the same tick keep their order in the text, so "5:a:1;5:a:0"
  // still presses before it releases.
  std::stable_sort(events, events + n,
                   [](const ScriptEvent &x, const ScriptEvent &y) { return x.tick < y.tick; });
  *out = events;
  return n;
}

void frame_loop_read_seams(FrameLoop *loop)
{
  loop->seams_read = 1;
  text_record_read_seam();
  camera_view_log_read_seam();
  const char *quit = getenv("QV_QUIT_AFTER_TICKS");
  loop->quit_after_ticks = quit ? parse_tick(quit) : 0;
  // Reading again replaces the old script, so the pointer must be null or come from the parser.
  free(loop->script);
  loop->script_next = 0;
  loop->script_count = frame_parse_key_script(g_display, getenv("QV_KEY_SCRIPT"), &loop->script);
}

void frame_loop_end(FrameLoop *loop)
{
  // The flush comes before the video_stopped test, so it is tried even after capture has stopped;
  // that flag only keeps the message from being logged twice.
  if (loop->record_video && loop->video_out && fflush(loop->video_out) != 0 &&
      !loop->video_stopped) {
    zapl_log("Video capture stopped\n");
    loop->video_stopped = 1;
  }
  free(loop->script);
  loop->script = nullptr;
  loop->script_count = loop->script_next = 0;
  if (g_display)
    capture_free(loop);
}
