// The monitor's bookmarks: named client addresses set by the assembler and shown by the disassembler.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbix {

inline constexpr int last_bookmark = 50;             // entries 0..50
inline constexpr uint32_t bookmark_free = 65536;     // the address of a free entry

struct Bookmark {
  std::string name;
  uint32_t address = bookmark_free;
};

struct BookmarkTable {
  std::array<Bookmark, last_bookmark + 1> entries{};
  int bookmark_index = 0;  // the entry used last
};

// Names `address`: an entry that already has this address gets the new name;
// otherwise `bookmark_index` advances (after 50 back to 0) and that entry is
// overwritten with the name and the address.
void set_bookmark(BookmarkTable& t, uint16_t address, std::string_view name);
// The first entry with this address; nullptr when none.
const Bookmark* find_bookmark(const BookmarkTable& t, uint16_t address);
// Frees every entry and sets `bookmark_index` to 0.
void clear_bookmarks(BookmarkTable& t);

}  // namespace orbix
