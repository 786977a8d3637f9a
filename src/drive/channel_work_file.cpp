// The work file of a write channel: opened beside the target, the old head or contents carried over, placed at CLOSE.
#include "drive/channel_work_file.h"

#include <algorithm>
#include <vector>

#include "core/server.h"
#include "drive/channels.h"
#include "drive/status_messages.h"
#include "storage/file_info_cache.h"
#include "storage/pc_save.h"

namespace orbix {

namespace {

constexpr int old_file_number = 3;   // the old file, read while its kept bytes are copied
constexpr size_t copy_piece = 4096;

// "C:\DIR\NAME" -> "C:\DIR"; "C:\NAME" -> "C:\".
std::string directory_of(const std::string& full_path) {
  const size_t separator = full_path.rfind('\\');
  if (separator == std::string::npos) return ".";
  if (separator <= 2) return full_path.substr(0, separator + 1);
  return full_path.substr(0, separator);
}

bool copy_kept_bytes(Dos& dos, int number, const std::string& old_file, uint64_t kept) {
  if (old_file.empty() || kept == 0) return true;
  dos.close_file(old_file_number);
  if (!dos.open_file(old_file_number, old_file, OpenMode::input)) return false;
  std::vector<uint8_t> piece(copy_piece);
  bool ok = true;
  for (uint64_t done = 0; ok && done < kept;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(copy_piece, kept - done));
    const size_t got = dos.read_at(old_file_number, done + 1, piece.data(), want);
    if (got == 0) break;
    ok = dos.write_at(number, done + 1, piece.data(), got);
    done += got;
  }
  dos.close_file(old_file_number);
  return ok;
}

}  // namespace

bool open_channel_work_file(Server& s, int slot, const std::string& target, const std::string& old_file,
                            uint64_t kept) {
  Dos& dos = *s.platform.dos;
  ChannelFile& facts = current_client(s).channel_files[slot];
  const int number = slot_file_number(s, slot);
  facts.work_name = save_work_name(s.current_port, slot);
  facts.work_directory = directory_of(target);
  facts.target = target;
  if (!dos.open_work_file(number, facts.work_name, facts.work_directory)) {
    set_status(s, write_failure_status(dos.last_error()));
    facts.work_name.clear();
    return false;
  }
  if (!copy_kept_bytes(dos, number, old_file, kept)) {
    set_status(s, write_failure_status(dos.last_error()));
    discard_channel_work_file(s, slot);
    return false;
  }
  return true;
}

void fail_channel_write(Server& s, int slot) {
  ChannelFile& facts = current_client(s).channel_files[slot];
  if (!facts.failed) set_status(s, write_failure_status(s.platform.dos->last_error()));
  facts.failed = true;
}

bool place_channel_work_file(Server& s, int slot) {
  Dos& dos = *s.platform.dos;
  ChannelFile& facts = current_client(s).channel_files[slot];
  const int number = slot_file_number(s, slot);
  if (facts.failed || facts.work_name.empty()) {
    discard_channel_work_file(s, slot);
    return false;
  }
  const bool flushed = dos.flush_file(number);
  dos.close_file(number);
  if (!flushed || !dos.place_work_file(facts.work_name, facts.target, facts.work_directory)) {
    set_status(s, write_failure_status(dos.last_error()));
    discard_channel_work_file(s, slot);
    return false;
  }
  forget_files_ending_with(s, open_file_key(s, facts.target));
  facts.work_name.clear();
  return true;
}

void discard_channel_work_file(Server& s, int slot) {
  Dos& dos = *s.platform.dos;
  ChannelFile& facts = current_client(s).channel_files[slot];
  if (facts.work_name.empty()) return;
  dos.close_file(slot_file_number(s, slot));
  dos.remove_work_file(facts.work_name, facts.work_directory);
  facts.work_name.clear();
}

}  // namespace orbix
