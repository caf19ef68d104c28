// Textures by name: part 0 is "@fz/a", the texture asked for (an alias file,
// a PNG or any other texture file), part 1 its ".info" side file, parts 2
// and 3 "@fz/b" and its side file (another texture an alias may name) and
// part 4 "@colors/white.png", the fallback of alias files. A second request
// gets the texture of the first, with the '!' mark too; a PNG texture's
// info text ends with its side file.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/texture.h"
#include "fuzz/fuzz_common.h"

namespace {

const char *const kFiles[] = {"fz/a", "fz/a.info", "fz/b", "fz/b.info", "colors/white.png"};

std::string part(const std::vector<std::string> &parts, size_t i) { return i < parts.size() ? parts[i] : ""; }

// What a texture's entry says of its side file, for the two files that have one.
void check_info(unsigned id, const std::vector<std::string> &parts) {
  const char *name = tex_get_name(id);
  FUZZ_CHECK(name != nullptr, "a texture handed out without an entry");
  if (!name) return;
  size_t file;
  if (strcmp(name, "@fz/a") == 0)
    file = 0;
  else if (strcmp(name, "@fz/b") == 0)
    file = 2;
  else
    return;
  const std::string bytes = part(parts, file), side = part(parts, file + 1);
  const bool png = bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0;
  if (!png || side.empty() || side.find('\0') != std::string::npos) return;
  const char *info = tex_get_info(id);
  const std::string text = info ? info : "";
  FUZZ_CHECK(text.size() >= side.size() && text.compare(text.size() - side.size(), side.size(), side) == 0,
             std::string(name) + " info '" + text.substr(0, 200) + "'");
}

}  // namespace

QV_FUZZ_TARGET(texture) {
  const std::vector<std::string> parts = fuzz_split(data, size);
  for (size_t i = 0; i < parts.size() && i < std::size(kFiles); i++) fuzz_put(kFiles[i], parts[i]);
  fuzz_textures_up();
  const unsigned first = tex_load("@fz/a");
  const unsigned again = tex_load("@fz/a");
  if (first) {
    FUZZ_CHECK(again == first, "a second request changed the texture");
    FUZZ_CHECK(tex_load("!@fz/a") == first, "the full-detail mark changed the texture");
    check_info(first, parts);
  }
  if (again) check_info(again, parts);
  fuzz_textures_down();
  return 0;
}
