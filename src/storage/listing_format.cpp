// The line layouts of a PC directory listing: block counts, the number split, titles, entry, header and footer lines.
#include "storage/listing_format.h"

#include <algorithm>

#include "config/text_values.h"
#include "storage/file_kinds.h"
#include "storage/orb_container.h"

namespace orbix {

namespace {

constexpr int64_t block_bytes = 254;
constexpr size_t title_width = 16;
constexpr size_t name_width = 16;
constexpr size_t longest_sent_text = 249;  // a program line's text as one write command carries it
constexpr const char* left_out_text = "ENTRIES NOT LISTED.";

std::string blanks(int64_t n) { return std::string(n > 0 ? static_cast<size_t>(n) : 0, ' '); }

// A number as BASIC's STR$ writes it: a blank (or the minus sign) and the digits.
std::string number_text(int64_t n) { return n < 0 ? std::to_string(n) : " " + std::to_string(n); }

// A name between quotes; a zero byte in it would end the client's line early.
std::string quoted(const std::string& text) { return listing_quote + without_zero_bytes(text) + listing_quote; }

void put_word(std::string& out, int64_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

int64_t block_count(int64_t bytes) {
  if (bytes <= 0) return 0;
  return bytes / block_bytes + (bytes % block_bytes != 0 ? 1 : 0);
}

std::string SplitNumber::prefix() const {
  if (tail.empty()) return "";
  return std::string(1, listing_delete) + tail + " ";
}

SplitNumber split_number(int64_t count) {
  SplitNumber split{count, ""};
  if (count <= largest_line_number) return split;
  std::string digits = std::to_string(count);
  size_t keep = digits.size();
  while (keep > 0 && std::stoll(digits.substr(0, keep)) > largest_line_number) --keep;
  split.number = std::stoll(digits.substr(0, keep));
  split.tail = digits.substr(keep);
  return split;
}

int64_t blocks_free(int64_t free_bytes) {
  int64_t q = free_bytes / block_bytes;
  if (free_bytes % block_bytes != 0 && free_bytes < 0) --q;
  return q;
}

std::string listing_type_text(int type) {
  std::string_view text = type_text(type);
  return text.empty() ? "???" : std::string(text);
}

std::string listing_title(const std::string& directory) {
  std::string title = directory.empty() ? "\\" : directory;
  if (title.size() > 1 && title.back() == '\\') title.pop_back();
  if (title.size() < title_width) {
    title += blanks(static_cast<int64_t>(title_width - title.size()));
  } else {
    title = ".." + title.substr(title.size() - (title_width - 2));
  }
  std::replace(title.begin(), title.end(), '\\', '/');
  return title;
}

ListingLine header_line(bool volume, const std::string& name, const std::string& id, int drive) {
  if (volume) return {0, listing_reverse_on + quoted(name) + " " + id};
  return {drive + 1, listing_reverse_on + quoted(name) + "  ORBIX"};
}

std::string screen_header_text(bool volume, const std::string& name, const std::string& id,
                               const std::string& label) {
  if (volume) return "\r0 " + (listing_reverse_on + quoted(name)) + " " + id;
  return "\r" + label + " " + listing_reverse_on + quoted(name) + "  ORBIX";
}

std::string entry_line_text(ListingForm form, const ListingEntry& entry) {
  const std::string& name = entry.commodore_name;
  std::string text = blanks(5 - static_cast<int64_t>(number_text(entry.blocks).size()));
  if (form == ListingForm::file) {
    text += quoted(name) + blanks(static_cast<int64_t>(name_width) - static_cast<int64_t>(name.size()));
  } else {
    text += split_number(entry.blocks).prefix() + quoted(name) + ":" +
            blanks(static_cast<int64_t>(name_width) - static_cast<int64_t>(name.size()));
  }
  text += (entry.type & type_closed_flag) ? ' ' : '*';
  text += listing_type_text(entry.type);
  if (entry.type & type_locked_flag) text += '<';
  return text;
}

int64_t entry_line_number(ListingForm form, const ListingEntry& entry) {
  if (form == ListingForm::file) return std::min(entry.blocks, largest_line_number);
  return split_number(entry.blocks).number;
}

std::string screen_entry_text(const ListingEntry& entry) {
  return "\r" + std::to_string(entry_line_number(ListingForm::screen, entry)) + " " +
         entry_line_text(ListingForm::screen, entry);
}

ListingLine footer_listed_line(ListingForm form, int64_t total, const std::string& listed_text) {
  std::string pad = blanks(6 - static_cast<int64_t>(number_text(total).size()));
  if (form == ListingForm::file) return {std::min(total, largest_line_number), pad + listed_text};
  SplitNumber split = split_number(total);
  return {split.number, pad + split.prefix() + listed_text};
}

ListingLine footer_free_line(ListingForm form, int64_t free_blocks, const std::string& free_text) {
  if (form == ListingForm::file)
    return {std::min(free_blocks, largest_line_number), free_text + std::string(3, '\0')};
  SplitNumber split = split_number(free_blocks);
  return {split.number, split.prefix() + free_text};
}

ListingLine footer_left_out_line(int64_t left_out) {
  SplitNumber split = split_number(left_out);
  return {split.number, blanks(6 - static_cast<int64_t>(number_text(left_out).size())) + split.prefix() +
                            left_out_text};
}

int64_t program_line_bytes(const ListingLine& line) {
  return static_cast<int64_t>(std::min(line.text.size(), longest_sent_text)) + 5;
}

// The screen footers print the whole number: no line number limits it, so it
// is not split (a split would leave the digits doubled on the client's screen).
std::string screen_footer_listed_text(int64_t total, const std::string& listed_text) {
  const std::string count = std::to_string(total);
  return "\r" + count + blanks(std::max<int64_t>(1, 6 - static_cast<int64_t>(count.size()))) + listed_text;
}

std::string screen_footer_free_text(int64_t free_blocks, const std::string& free_text) {
  return "\r" + std::to_string(free_blocks) + " " + free_text;
}

std::string drive_list_header_text() {
  return listing_reverse_on + quoted("ORBIX DOS DRIVES") + " ORBIX";
}

std::string drive_list_system_text() { return "    " + quoted("SYSTEM") + "           SYS\x01"; }

std::string drive_list_drive_text(int n) {
  std::string drive = "DOS " + std::string(1, static_cast<char>(64 + n)) + " DRIVE";
  return blanks(n > 9 ? 3 : 4) + quoted(drive) + "      NAT";
}

std::string encode_program_line(int64_t& pointer, int64_t number, const std::string& text) {
  pointer += static_cast<int64_t>(text.size()) + 5;
  std::string out;
  put_word(out, pointer);
  put_word(out, number);
  out += text;
  out += '\0';
  return out;
}

}  // namespace orbix
