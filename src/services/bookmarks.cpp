// The monitor's bookmark table: setting, finding and clearing named addresses.
#include "services/bookmarks.h"

namespace orbix {

void set_bookmark(BookmarkTable& t, uint16_t address, std::string_view name) {
  for (Bookmark& b : t.entries) {
    if (b.address == address) {
      b.name = std::string(name);
      return;
    }
  }
  t.bookmark_index = t.bookmark_index >= last_bookmark ? 0 : t.bookmark_index + 1;
  t.entries[static_cast<size_t>(t.bookmark_index)] = Bookmark{std::string(name), address};
}

const Bookmark* find_bookmark(const BookmarkTable& t, uint16_t address) {
  for (const Bookmark& b : t.entries) {
    if (b.address == address) return &b;
  }
  return nullptr;
}

void clear_bookmarks(BookmarkTable& t) {
  for (Bookmark& b : t.entries) b = Bookmark{};
  t.bookmark_index = 0;
}

}  // namespace orbix
