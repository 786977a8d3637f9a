// File kinds: signature detection and the facts of each kind.
#include "storage/file_kinds.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "storage/orb_container.h"

namespace orbix {

namespace {

constexpr std::string_view directory_marker_signature = "DIRECTORY/SQUIDGE/FOOB";
// Tape archives: the two short forms, and the form real archives begin with.
constexpr std::string_view tape_signatures[] = {"C64S tape file", "C64 tape", "C64S tape image file"};
constexpr std::string_view p00_signature{"C64File\0", 8};

bool starts_with(const uint8_t* head, size_t count, std::string_view signature) {
  return count >= signature.size() && std::memcmp(head, signature.data(), signature.size()) == 0;
}

// A name field with the trailing padding removed: zero bytes always, and the
// bytes of `padding` too (P00 files keep the 0xA0 bytes a disk directory pads
// with; tape archives pad with blanks or 0xA0).
std::string name_field(const uint8_t* field, size_t size, std::string_view padding = {}) {
  std::string name(reinterpret_cast<const char*>(field), size);
  while (!name.empty() && (name.back() == '\0' || padding.find(name.back()) != std::string_view::npos)) {
    name.pop_back();
  }
  return name;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string strip_trailing_zeros(std::string name) {
  while (!name.empty() && name.back() == '\0') name.pop_back();
  return name;
}

}  // namespace

int detect_file_kind(const uint8_t* head, size_t count) {
  if (starts_with(head, count, directory_marker_signature)) return kind_directory_marker;
  if (has_orb_signature(head, count)) return kind_orb;
  if (count >= 2 && head[0] == 0x01 && (head[1] == 0x08 || head[1] == 0x1C)) return kind_raw_program;
  for (std::string_view signature : tape_signatures) {
    if (starts_with(head, count, signature)) return kind_tape;
  }
  if (starts_with(head, count, p00_signature)) return kind_p00;
  return kind_plain;
}

FileFacts classify_file(const uint8_t* bytes, size_t count, std::string_view pc_name) {
  std::array<uint8_t, inspect_size> head{};
  size_t have = std::min(count, head.size());
  std::memcpy(head.data(), bytes, have);

  FileFacts facts;
  FileInfo& info = facts.info;
  info.kind = detect_file_kind(head.data(), have);
  // A host file named "….PRG" is a Commodore program with its own load address
  // (machine-code programs rarely begin at $0801).
  const bool named_program = pc_name.size() > 4 && have >= 2 &&
                             upper_ascii(pc_name.substr(pc_name.size() - 4)) == ".PRG";
  if (info.kind == kind_plain && named_program) {
    info.kind = kind_raw_program;
    info.type_code = type_closed_flag | type_prg;
    info.length = -1;
    info.load_address = read_le16(&head[0]);
    facts.commodore_name = std::string(pc_name);
    info.end_address = static_cast<int32_t>(int64_t{info.length} + info.load_address - 1);
    return facts;
  }
  switch (info.kind) {
    case kind_orb: {
      OrbHeader header = *parse_orb_header(head.data(), have);
      info.type_code = header.type_code;
      info.required_class = header.security_class;
      info.length = static_cast<int32_t>(header.length);
      info.load_address = header.load_address;
      facts.commodore_name = header.name;
      break;
    }
    case kind_tape: {
      info.type_code = type_closed_flag | type_prg;
      info.load_address = read_le16(&head[tape::start_address_offset]);
      info.length = static_cast<int32_t>(int64_t{read_le32(&head[tape::end_address_offset])} -
                                         info.load_address + 1);
      facts.commodore_name = name_field(&head[tape::name_offset], tape::name_size);
      if (facts.commodore_name == "FILE            ") {
        facts.commodore_name = std::string(pc_name.substr(0, pc_name.size() >= 4 ? pc_name.size() - 4 : 0));
      } else {
        facts.commodore_name = name_field(&head[tape::name_offset], tape::name_size, " \xA0");
      }
      break;
    }
    case kind_raw_program:
      info.type_code = type_closed_flag | type_prg;
      info.length = -1;
      info.load_address = 2049;
      facts.commodore_name = std::string(pc_name);
      break;
    case kind_p00:
      info.type_code = type_closed_flag | type_prg;
      info.length = -1;
      info.load_address = read_le16(&head[p00::load_address_offset]);
      facts.commodore_name = name_field(&head[p00::name_offset], p00::name_size, "\xA0");
      break;
    case kind_directory_marker:
      info.type_code = type_closed_flag | type_dir;
      info.length = 0;
      info.load_address = 0;
      facts.commodore_name = std::string(pc_name);
      break;
    default:
      info.type_code = type_closed_flag | type_ibm;
      info.length = -1;
      info.load_address = static_cast<int16_t>(read_le16(&head[0]));
      facts.commodore_name = std::string(pc_name);
      break;
  }
  facts.commodore_name = strip_trailing_zeros(std::move(facts.commodore_name));
  info.end_address = static_cast<int32_t>(int64_t{info.length} + info.load_address - 1);
  return facts;
}

int32_t kind_data_start(int kind) {
  switch (kind) {
    case kind_plain:
    case kind_raw_program:
      return 3;
    case kind_p00:
      return static_cast<int32_t>(p00::data_position);
    case kind_orb:
      return static_cast<int32_t>(orb::load_copy_position);
    case kind_tape:
      return static_cast<int32_t>(tape::data_position);
    default:
      return 0;
  }
}

std::string_view kind_display_name(int kind) {
  switch (kind) {
    case kind_plain: return "PC-DOS";
    case kind_orb: return "ORBIX";
    case kind_tape: return "C64S Tape";
    case kind_raw_program: return "CBM Raw";
    case kind_p00: return "C64NEU/MC64 Programme";
    default: return "Unknown";
  }
}

std::string_view type_text(int type_code) {
  static constexpr std::string_view texts[] = {"DEL", "SEQ", "PRG", "USR", "REL", "IBM", "DIR", "VOL"};
  int index = type_code & 15;
  return index < 8 ? texts[index] : std::string_view{};
}

}  // namespace orbix
