// The mount selection screen: the operator picks a mount-list entry for one client with the cursor keys.
#include <algorithm>
#include <cctype>
#include <string>

#include "console/console.h"
#include "core/server.h"
#include "storage/disk_mount.h"

namespace orbix {

namespace {

constexpr int list_lines = 10, list_first_row = 9, list_column = 10;
constexpr size_t label_width = 60;
constexpr int hint_colour = 15;

struct MountChoice {
  int selection = 1;
  int top = 1;
};

int entry_count(const Server& s) { return static_cast<int>(s.settings.mount_list.size()); }

// Entry n (1-based) of the mount list; an entry that does not exist is blank.
const MountListEntry& mount_entry(const Server& s, int n) {
  static const MountListEntry none;
  return n >= 1 && n <= entry_count(s) ? s.settings.mount_list[static_cast<size_t>(n - 1)] : none;
}

// Shown in an empty list: where its entries come from.
constexpr const char* empty_list_hint = "The mount list is empty: see [MOUNT LIST] in ORBIX.INI";

void draw_list(Server& s, const MountChoice& c) {
  for (int i = 1; i <= list_lines; ++i) {
    const int n = c.top + i - 1;
    const bool exists = n >= 1 && n <= entry_count(s);
    std::string label = exists ? mount_entry(s, n).mount_label : entry_count(s) == 0 && i == 1 ? empty_list_hint : "";
    label.resize(label_width, ' ');
    if (exists && n == c.selection) screen_set_colour(s.screen, 14, 1);
    else screen_set_colour(s.screen, 7, 0);
    screen_write(s.screen, list_first_row + i - 1, list_column, label);
  }
}

void draw_selection_screen(Server& s) {
  draw_box(s, 6, 4, 74, 20, "Select Mount", false);
  screen_set_colour(s.screen, hint_colour, 0);
  screen_write(s.screen, 5, 20, "Use cursor keys or + & - to select mount");
  screen_write(s.screen, 6, 18, "Then Press RETURN to mount, or ESC to abort");
  draw_box(s, 9, 8, 71, 19, "Mount List", false);
}

enum class Move { none, up, down, take, leave };

Move move_of(const Key& key) {
  if (key.extended()) {
    if (key.scan == scan_up) return Move::up;
    if (key.scan == scan_down) return Move::down;
    return Move::none;
  }
  switch (std::toupper(key.ascii)) {
    case '-': case 'U': return Move::up;
    case '+': case 'D': return Move::down;
    case key_escape: return Move::leave;
    case ' ': case key_enter: case 'M': return Move::take;
    default: return Move::none;
  }
}

}  // namespace

std::optional<std::string> choose_mount(Server& s) {
  MountChoice c;
  draw_selection_screen(s);
  draw_list(s, c);
  for (;;) {
    const Move move = move_of(wait_operator_key(s));
    if (move == Move::leave || move == Move::take) {
      draw_console_frame(s);
      draw_page(s);
      if (move == Move::leave) return std::nullopt;
      return "M" + mount_entry(s, c.selection).mount_spec;
    }
    if (move == Move::none) continue;
    // Up stops at 1, down at the number of entries (0 for an empty list).
    if (move == Move::up) c.selection = std::max(c.selection - 1, 1);
    if (move == Move::down) c.selection = std::min(c.selection + 1, entry_count(s));
    if (c.top > c.selection) c.top = c.selection;
    if (c.selection > c.top + list_lines - 1) c.top = c.selection - (list_lines - 1);
    draw_list(s, c);
  }
}

void mount_selection_screen(Server& s) {
  if (const auto command = choose_mount(s)) mount_command(s, *command);
}

}  // namespace orbix
