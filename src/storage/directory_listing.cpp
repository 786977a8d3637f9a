// PC directory listings: the program and screen forms for LOAD, the listing file for channels and start-up.
#include "storage/directory_listing.h"

#include <array>

#include "config/messages.h"
#include "link/client_protocol.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "link/link.h"
#include "link/transfer.h"
#include "storage/file_info_cache.h"
#include "storage/file_search.h"
#include "storage/image_layout.h"
#include "storage/orb_container.h"
#include "storage/wildcards.h"

namespace orbix {

namespace {

constexpr int listing_file_number = 9;
constexpr int message_entry_progress = 11;  // "Loading Directory Entry"
constexpr int message_blocks_listed = 13;
constexpr int message_blocks_free = 14;
constexpr int32_t c64_program_start = 2049;
constexpr int32_t c128_program_offset = 5120;
constexpr const char* default_temporary_directory = "C:\\ORBIX\\TEMP\\";
constexpr uint8_t key_cursor_down = 17;
constexpr int32_t c64_memory_top_pointer = 55;      // MEMSIZ
constexpr int32_t c128_memory_top_pointer = 0x1212;  // the top of BASIC text in bank 0
constexpr int64_t largest_address = 65535;
constexpr int64_t largest_count = 999999999999;  // room for any count the footers show
constexpr int64_t end_marker_bytes = 3;          // the zero bytes after the last line

// The header of a converted volume: its disk name and ID field.
struct VolumeHeader {
  bool present = false;
  std::string name;
  std::string id;
};

VolumeHeader read_volume_header(Server& s) {
  VolumeHeader volume;
  Dos& dos = *s.platform.dos;
  const std::string file_name(volume::file_name);
  if (!dos.exists(file_name)) return volume;
  volume.present = true;
  std::array<uint8_t, volume::header_size> bytes{};
  dos.close_file(listing_file_number);
  if (dos.open_file(listing_file_number, file_name, OpenMode::input)) {
    dos.read_at(listing_file_number, 1, bytes.data(), bytes.size());
    dos.close_file(listing_file_number);
  }
  // Each drive model keeps the name and ID at its own places; a byte the header
  // lacks (a short or unreadable file) and a zero byte show as blanks, as a zero
  // byte would end the client's line.
  const HeaderPlaces places = header_places_of(bytes);
  const auto shown = [](uint8_t b) { return static_cast<char>(b == 0 ? ' ' : b); };
  for (size_t i = 0; i < volume::disk_name_size; ++i) volume.name += shown(bytes[places.name + i]);
  for (size_t i = 0; i < volume::id_size; ++i) {
    uint8_t b = bytes[places.id_field + i];
    volume.id += b == shifted_space ? ' ' : shown(b);
  }
  return volume;
}

std::string trimmed_entry_name(std::string name) {
  if (!name.empty() && name.back() == '\0') name.pop_back();
  size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// Images, archives and Zip-Code sets show as volumes in the listings a user reads.
bool listed_as_volume(const Server& s, const std::string& pc_name, int type) {
  const bool plain = (type & 15) == type_ibm;
  if (plain && (pc_name.ends_with(".D64") || pc_name.starts_with("1!"))) return true;
  if (pc_name.size() < 3) return false;
  const std::string last_three = pc_name.substr(pc_name.size() - 3);
  for (const Archiver& a : s.settings.archivers)
    if (a.extension == last_three) return true;
  return false;
}

bool passes_request(Server& s, const ListingEntry& entry) {
  const RequestValues& r = s.request;
  if (!r.type_filter[entry.type & 15]) return false;
  return match_patterns(r.request_name, entry.commodore_name) != 0;
}

void show_entry_progress(Server& s) {
  static constexpr char sequence[] = {'/', '|', '\\', '-'};
  show_operation(s, message(s, message_entry_progress) + sequence[s.listing_progress % 4]);
  s.listing_progress = (s.listing_progress + 1) % 4;
}

void send_line(Server& s, const ListingLine& line) {
  send_basic_line(s, static_cast<int>(line.number & 0xFFFF), line.text);
}

// Makes every missing level of a DOS directory path ("C:\A\B\" or "\A\B\").
void make_directories(Dos& dos, const std::string& path) {
  size_t first = path.size() > 1 && path[1] == ':' ? 3 : 1;
  for (size_t i = first; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') {
      std::string level = path.substr(0, i);
      if (i > first && !dos.is_directory(level)) dos.make_directory(level);
    }
  }
}

// Opens the client's listing file as file number 9 and writes the load address.
ListingFile open_listing_file(Server& s) {
  Dos& dos = *s.platform.dos;
  ListingFile file;
  std::string directory = temporary_directory(s);
  make_directories(dos, directory);
  file.path = listing_file_path(s, s.current_port);
  dos.close_file(listing_file_number);
  if (!dos.open_file(listing_file_number, file.path, OpenMode::output)) return file;
  const uint8_t load_address[2] = {0x01, 0x08};
  dos.write(listing_file_number, load_address, sizeof load_address);
  file.written = true;
  file.end_pointer = program_start(s);
  return file;
}

void write_listing_line(Server& s, ListingFile& file, const ListingLine& line) {
  std::string bytes = encode_program_line(file.end_pointer, line.number, line.text);
  s.platform.dos->write(listing_file_number, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The blocks-free line ends with the program's end marker inside its text; its
// link points at that marker, so a client that follows the links stops there.
void write_last_listing_line(Server& s, ListingFile& file, const ListingLine& line) {
  const int64_t line_address = file.end_pointer;
  std::string bytes = encode_program_line(file.end_pointer, line.number, line.text);
  const size_t terminator = line.text.find('\0');
  if (terminator != std::string::npos) {
    const int64_t marker = line_address + 4 + static_cast<int64_t>(terminator) + 1;
    bytes[0] = static_cast<char>(marker & 0xFF);
    bytes[1] = static_cast<char>((marker >> 8) & 0xFF);
  }
  s.platform.dos->write(listing_file_number, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The top of the client's BASIC memory, read from the client as the BASIC
// start is; a value at or below the start (a client that keeps none) leaves the
// whole address space.
int64_t client_memory_top(Server& s) {
  const int32_t pointer = s.request.client_in_c128_mode ? c128_memory_top_pointer : c64_memory_top_pointer;
  const int64_t top = client_peek_word(s, pointer);
  return top > client_basic_start(s) ? top : largest_address + 1;
}

std::string listing_title_of_current_directory(Server& s) {
  return listing_title(normalize_directory(s.platform.dos->current_directory()));
}

int64_t free_blocks_of_current_drive(Server& s) { return blocks_free(s.platform.dos->free_space(-1)); }

}  // namespace

bool screen_listing_continues(bool& step_mode, const std::function<uint8_t()>& poll_key) {
  uint8_t key = poll_key();
  if (key == client_stop_key) return false;
  if (key == key_cursor_down) {
    step_mode = true;
    return true;
  }
  if (key == 'P' || key == ' ' || key == petscii_return || step_mode) {
    step_mode = false;
    if (key < ' ' && key != petscii_return) {
      // Waiting for a key: a printable key or RETURN runs on, cursor-down steps.
      for (;;) {
        key = poll_key();
        if (key == client_stop_key) return false;
        if (key == key_cursor_down) {
          step_mode = true;
          break;
        }
        if (key >= ' ' || key == petscii_return) break;
      }
    }
  }
  return true;
}

int32_t program_start(const Server& s) {
  return c64_program_start + (s.request.client_in_c128_mode ? c128_program_offset : 0);
}

std::string temporary_directory(const Server& s) {
  std::string path = s.settings.temp_path.empty() ? default_temporary_directory : s.settings.temp_path;
  if (path.back() != '\\') path += '\\';
  return path;
}

std::string listing_file_path(const Server& s, int port) {
  return temporary_directory(s) + "SEQDIR" + std::string(1, static_cast<char>('0' + port)) + ".TMP";
}

std::vector<ListingEntry> listing_entries(Server& s, ListingForm form) {
  std::vector<ListingEntry> entries;
  Dos& dos = *s.platform.dos;
  DosSearch search;
  DosDirEntry found;
  for (bool more = dos.find_first("*.*", search_files_and_dirs, search, found); more;
       more = dos.find_next(search, found)) {
    ListingEntry entry;
    entry.pc_name = trimmed_entry_name(found.name);
    if (entry.pc_name.empty() || entry.pc_name == "." || entry.pc_name == "..") continue;
    if (found.attributes & attr_directory) {
      entry.blocks = 0;
      entry.type = type_closed_flag | type_dir;
      entry.commodore_name = entry.pc_name;
    } else {
      get_file_info(s, entry.pc_name);
      const CacheEntry& info = current_file_info(s);
      entry.commodore_name = info.commodore_name;
      entry.type = info.info.type_code;
      entry.blocks = block_count(info.info.length >= 0 ? info.info.length
                                                       : static_cast<int64_t>(found.size));
    }
    if (found.attributes & attr_read_only) entry.type |= type_locked_flag;
    if (form != ListingForm::file && listed_as_volume(s, entry.pc_name, entry.type))
      entry.type = type_closed_flag | type_vol;
    entries.push_back(std::move(entry));
  }
  return entries;
}

void send_directory_listing(Server& s) {
  Dos& dos = *s.platform.dos;
  RequestValues& r = s.request;
  const ClientState& client = current_client(s);
  const ListingForm form = r.secondary_address == 0 ? ListingForm::program : ListingForm::screen;
  VolumeHeader volume = read_volume_header(s);
  notify_loading(s);
  dos.change_directory(normalize_directory(dos.current_directory()));
  r.program_pointer = client_basic_start(s);
  const int drive = dos.current_drive();
  const std::string title = volume.present ? volume.name : listing_title_of_current_directory(s);

  if (form == ListingForm::program) {
    send_line(s, header_line(volume.present, title, volume.id, drive));
  } else {
    std::string label = client.partition_name.empty() ? std::to_string(drive + 1) : client.partition_name;
    client_print(s, screen_header_text(volume.present, title, volume.id, label));
  }

  int64_t total = 0;
  bool step_mode = false;
  bool stopped = false;
  // The program form stays below the top of the client's BASIC memory: room is
  // kept for the footer lines and the end marker, and entries that would pass
  // it are counted instead of sent.
  const int64_t free_blocks = free_blocks_of_current_drive(s);
  const ListingLine free_line = footer_free_line(form, free_blocks, message(s, message_blocks_free));
  const int64_t top = client_memory_top(s);
  const int64_t footer_room = program_line_bytes(footer_listed_line(form, largest_count, message(s, message_blocks_listed))) +
                              program_line_bytes(footer_left_out_line(largest_count)) +
                              program_line_bytes(free_line) + end_marker_bytes;
  int64_t left_out = 0;
  for (const ListingEntry& entry : listing_entries(s, form)) {
    if (!passes_request(s, entry)) continue;
    show_entry_progress(s);
    if (form == ListingForm::program) {
      const ListingLine line{entry_line_number(form, entry), entry_line_text(form, entry)};
      if (left_out > 0 || r.program_pointer + program_line_bytes(line) + footer_room > top) {
        ++left_out;
        continue;
      }
      total += entry.blocks;
      send_line(s, line);
    } else {
      total += entry.blocks;
      client_print(s, screen_entry_text(entry));
      // A listing that waits for a key waits for a person: bounded by the idle limit.
      const KeyPrompt prompt = begin_key_prompt(s);
      if (!screen_listing_continues(step_mode, [&] { return client_key_at_prompt(s, prompt); })) {
        stopped = true;
        break;
      }
    }
  }

  if (form == ListingForm::program) {
    send_line(s, footer_listed_line(form, total, message(s, message_blocks_listed)));
    if (left_out > 0) send_line(s, footer_left_out_line(left_out));
    send_line(s, free_line);
    finish_listing(s);
    return;
  }
  if (!stopped) {
    client_print(s, screen_footer_listed_text(total, message(s, message_blocks_listed)));
    client_print(s, screen_footer_free_text(free_blocks, message(s, message_blocks_free)));
  }
  queue_client_text(s, "");
  // Also after STOP the program in the client's memory stays as it was: the
  // load reports the current end of its BASIC program.
  r.program_pointer = client_basic_end(s) + 2;
  finish_load(s);
}

ListingFile write_directory_file(Server& s) {
  Dos& dos = *s.platform.dos;
  const RequestValues& r = s.request;
  if (r.request_name.rfind("=P", 0) == 0 || r.request_name == "=") return write_drive_list(s);
  VolumeHeader volume = read_volume_header(s);
  ListingFile file = open_listing_file(s);
  if (!file.written) return file;
  dos.change_directory(normalize_directory(dos.current_directory()));
  const std::string title = volume.present ? volume.name : listing_title_of_current_directory(s);
  write_listing_line(s, file, header_line(volume.present, title, volume.id, dos.current_drive()));
  int64_t total = 0;
  for (const ListingEntry& entry : listing_entries(s, ListingForm::file)) {
    if (!passes_request(s, entry)) continue;
    show_entry_progress(s);
    total += entry.blocks;
    write_listing_line(s, file, {entry_line_number(ListingForm::file, entry),
                                 entry_line_text(ListingForm::file, entry)});
  }
  write_listing_line(s, file, footer_listed_line(ListingForm::file, total, message(s, message_blocks_listed)));
  write_last_listing_line(s, file, footer_free_line(ListingForm::file, free_blocks_of_current_drive(s),
                                                    message(s, message_blocks_free)));
  dos.close_file(listing_file_number);
  file.length = file.end_pointer - (program_start(s) - 1);
  return file;
}

ListingFile write_drive_list(Server& s) {
  ListingFile file = open_listing_file(s);
  if (!file.written) return file;
  write_listing_line(s, file, {255, drive_list_header_text()});
  write_listing_line(s, file, {0, drive_list_system_text()});
  for (int n = 1; n <= 26; ++n) write_listing_line(s, file, {n, drive_list_drive_text(n)});
  // The end of the program, so that a client lists exactly these lines, and
  // one byte more: a channel reads all but the last byte of a listing file (as
  // the directory listing, whose last line carries its end marker), so that it
  // delivers the last line's zero byte and the end marker.
  const uint8_t end_marker[3] = {0, 0, 0};
  s.platform.dos->write(listing_file_number, end_marker, sizeof end_marker);
  s.platform.dos->close_file(listing_file_number);
  file.end_pointer += sizeof end_marker;
  file.length = file.end_pointer - (program_start(s) - 1);
  return file;
}

void fill_cache_with_listing(Server& s) {
  Dos& dos = *s.platform.dos;
  RequestValues saved = s.request;
  const int drive = dos.current_drive();
  const std::string directory = dos.current_directory();
  if (s.home_directory.size() >= 2 && s.home_directory[1] == ':')
    dos.set_current_drive(s.home_directory[0] - 'A');
  dos.change_directory(s.server_directory);
  s.request.request_name = "";
  s.request.type_filter.fill(true);
  write_directory_file(s);
  dos.set_current_drive(drive);
  dos.change_directory(directory);
  s.request = saved;
}

}  // namespace orbix
