// The line layouts of a PC directory listing: block counts, the number split, titles, entry, header and footer lines.
#pragma once

#include <cstdint>
#include <string>

namespace orbix {

// The three forms of a listing: a BASIC program loaded into the client, lines
// printed on the client's screen, and a program file for a data channel.
enum class ListingForm { program, screen, file };

// One listed directory entry.
struct ListingEntry {
  std::string pc_name;
  std::string commodore_name;
  int64_t blocks = 0;
  int type = 0;  // type byte: low 4 bits the type, +128 closed, +64 locked
};

// One line of a program or file listing: a BASIC line number and its text.
struct ListingLine {
  int64_t number = 0;
  std::string text;
};

inline constexpr char listing_reverse_on = 18;  // the client's reverse-on character
inline constexpr char listing_delete = 20;      // the client's delete character
inline constexpr char listing_quote = 34;
inline constexpr int64_t largest_line_number = 65535;

// Blocks of 254 bytes, rounded up; a negative size counts 0.
int64_t block_count(int64_t bytes);

// A count split for a BASIC line number: `number` is the count with as few of
// its last digits removed as make it at most 65535; `tail` holds the removed
// digits. `prefix()` is what the line text starts with: nothing without a tail,
// else the delete character, the tail and a blank.
struct SplitNumber {
  int64_t number = 0;
  std::string tail;
  std::string prefix() const;
};
SplitNumber split_number(int64_t count);

// Blocks free from free bytes: floor(free / 254), so an unknown -1 gives -1.
int64_t blocks_free(int64_t free_bytes);

// The type text of a type byte ("DEL", "SEQ", ..., "VOL"; "???" above 7).
std::string listing_type_text(int type);

// The title of a PC directory ("\GAMES\C64" -> "/GAMES/C64" padded to 16;
// 16 characters or more -> ".." and the last 14). The directory is already
// normalised; a trailing "\" is dropped except for the root.
std::string listing_title(const std::string& directory);

// The header line: a volume header (`volume` true, `name` the disk name and `id`
// the five-character ID field) or a directory header (`name` the title) for the
// program and file forms; `drive` is the DOS drive number (A: = 0).
ListingLine header_line(bool volume, const std::string& name, const std::string& id, int drive);
// The screen form of the header, starting with CR; `label` is the partition
// name or the drive number text.
std::string screen_header_text(bool volume, const std::string& name, const std::string& id,
                               const std::string& label);

// The text of an entry line (line number: `entry_line_number`).
std::string entry_line_text(ListingForm form, const ListingEntry& entry);
int64_t entry_line_number(ListingForm form, const ListingEntry& entry);
// What the screen form prints for an entry: CR, the line number, a blank, the text.
std::string screen_entry_text(const ListingEntry& entry);

// The two footer lines (program and file forms) with the message texts of
// "BLOCKS LISTED." and "BLOCKS FREE.".
ListingLine footer_listed_line(ListingForm form, int64_t total, const std::string& listed_text);
ListingLine footer_free_line(ListingForm form, int64_t free_blocks, const std::string& free_text);
// The line that ends a program-form listing cut short at the client's memory
// top: the number of entries left out, split as the footers' numbers are.
ListingLine footer_left_out_line(int64_t left_out);
// The bytes a line takes in a program in the client's memory (link, number,
// text as sent, the zero byte).
int64_t program_line_bytes(const ListingLine& line);
// The screen form's footer: two texts, each starting with CR.
std::string screen_footer_listed_text(int64_t total, const std::string& listed_text);
std::string screen_footer_free_text(int64_t free_blocks, const std::string& free_text);

// The lines of the DOS drive list (file form only; it has no footer).
std::string drive_list_header_text();  // line 255
std::string drive_list_system_text();  // line 0
std::string drive_list_drive_text(int n);  // lines 1..26

// A line as it is stored in a Commodore program: the link (address of the
// next line), the line number (both little-endian), the text and a zero byte.
// `pointer` is the line's own address and is advanced to the link.
std::string encode_program_line(int64_t& pointer, int64_t number, const std::string& text);

}  // namespace orbix
