// Archivers: the configured unpacking programs, run as argument vectors in a private directory.
#include "storage/archivers.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>

#include <fstream>
#include <filesystem>
#include <system_error>

#include "config/text_values.h"
#include "console/console.h"
#include "console/console_lines.h"
#include "core/server.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "storage/access_rules.h"
#include "storage/disk_image.h"

namespace orbix {

namespace fs = std::filesystem;

namespace {

constexpr int copy_file_number = 2;

std::string replace_marks(const std::string& word, const std::string& archive, const std::string& directory) {
  std::string out;
  for (char c : word) {
    if (c == '@') out += archive;
    else if (c == '%') out += directory;
    else out += c;
  }
  return out;
}

// A fresh directory of the server's own for one run; nothing when it cannot be made.
std::optional<fs::path> make_private_directory() {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "orbix-archive-XXXXXX").string();
  if (ec || ::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return fs::path(pattern);
}

// Copies one host file into the drive through the DOS layer (which keeps it
// inside the drive's root).
void bring_into_drive(Dos& dos, const fs::path& host_file, const std::string& dos_name) {
  std::ifstream in(host_file, std::ios::binary);
  if (!in || !dos.open_file(copy_file_number, dos_name, OpenMode::output)) return;
  std::vector<uint8_t> chunk(65536);
  while (in) {
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0 || !dos.write(copy_file_number, chunk.data(), got)) break;
  }
  dos.close_file(copy_file_number);
}

// The member name as the console shows it: control bytes and bytes above 0x7E as \xNN.
std::string shown_name(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x20 || c > 0x7E) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The regular files the archiver left in the top level of the private directory.
// A host file name is one name there, but the DOS layer reads "\" and "/" as
// separators, ":" as a drive and ".." as the directory above: only a name that
// stays one plain name inside the work directory is brought in.
void bring_unpacked_files(Server& s, const fs::path& directory, const std::string& work_directory) {
  Dos& dos = *s.platform.dos;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec)) {
    const fs::file_status status = entry.symlink_status(ec);
    if (ec || !fs::is_regular_file(status)) continue;
    const std::string name = entry.path().filename().string();
    if (!is_plain_member_name(name)) {
      print_text_line(s, " ! Archive member skipped (not a plain name): " + shown_name(name));
      continue;
    }
    bring_into_drive(dos, entry.path(), work_directory + name);
  }
}

void wait_in_debug_mode(Server& s) {
  if (s.settings.debug_mode && s.platform.keyboard) s.platform.keyboard->wait_key();
}

}  // namespace

bool is_plain_member_name(const std::string& name) {
  if (!is_plain_pc_name(name) || name.front() == '.') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

std::string archive_extension(const std::string& name) {
  const size_t slash = name.find_last_of("\\:");
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = last.find('.');
  return dot == std::string::npos ? "" : upper_case(last.substr(dot + 1));
}

const Archiver* find_archiver(const Server& s, const std::string& extension) {
  for (const Archiver& entry : s.settings.archivers)
    if (upper_case(entry.extension) == extension) return &entry;
  return nullptr;
}

std::vector<std::string> expand_archiver_template(const std::string& command_template, const std::string& archive,
                                                  const std::string& directory) {
  std::vector<std::string> words;
  std::string word;
  for (char c : command_template + " ") {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(replace_marks(word, archive, directory));
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

void run_archiver(Server& s, const std::string& archive, const std::string& work_directory) {
  show_status(s, "Mounting Archive");
  const Archiver* archiver = find_archiver(s, archive_extension(archive));
  if (archiver == nullptr || s.platform.shell == nullptr) return;
  Dos& dos = *s.platform.dos;
  const auto host_archive = dos.host_path(archive);
  if (!host_archive) return;
  const auto directory = make_private_directory();
  if (!directory) return;
  const std::vector<std::string> argv =
      expand_archiver_template(archiver->command, host_archive->string(), directory->string());

  std::string shown;
  for (const std::string& word : argv) shown += (shown.empty() ? "" : " ") + word;
  if (!s.background) {
    screen_clear(s.screen);
    screen_print(s.screen, shown + "\r\n");
    if (s.settings.debug_mode) screen_print(s.screen, "Press any key...");
  }
  if (s.headless) print_text_line(s, shown);
  wait_in_debug_mode(s);
  if (!argv.empty()) s.platform.shell->run_program(argv, *directory);
  wait_in_debug_mode(s);
  bring_unpacked_files(s, *directory, work_directory);
  std::error_code ec;
  fs::remove_all(*directory, ec);
  if (!s.background) {
    draw_console_frame(s);
    draw_page(s);
  }
}

}  // namespace orbix
