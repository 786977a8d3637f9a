// The clients' virtual memory: 256-byte blocks in PC files or mapped onto the mount list's disk images.
#include "services/virtual_memory.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/config_writer.h"
#include "config/text_values.h"
#include "core/server.h"
#include "drive/status_messages.h"
#include "link/link.h"
#include "platform/screen.h"
#include "services/hex_text.h"
#include "services/locks.h"
#include "storage/disk_image.h"
#include "storage/host_gate.h"
#include "storage/orb_container.h"

namespace orbix {

namespace {

constexpr int image_file_number = 77;  // a mapped image, opened for one block
constexpr uint32_t last_partition_block = 255;
constexpr uint32_t first_system_block = 256, last_system_block = 283;
constexpr int64_t first_block_position = 255;  // block n lies at 255 + 256 n

int64_t block_position(uint32_t n) { return first_block_position + 256 * static_cast<int64_t>(n); }

void reply(Server& s, int first) {
  link_send_byte(s, static_cast<uint8_t>(first));
  link_send_byte(s, 0);
}

// --- the mount list as the virtual mounts see it: entries 1..count, entry 0 the spare ---

struct Entry {
  MountListEntry list;
  QuickMountEntry quick;
};

int entry_count(const Server& s) { return static_cast<int>(s.settings.mount_list.size()); }

void fit_tables(Server& s, int count) {
  count = std::clamp(count, 0, mount_list_size);
  s.settings.mount_list.resize(static_cast<size_t>(count));
  if (s.quick_mounts.size() < static_cast<size_t>(count) + 1) s.quick_mounts.resize(static_cast<size_t>(count) + 1);
}

Entry entry(Server& s, int k) {
  Entry e;
  if (k == 0) e.list = s.vm_spare_entry;
  else if (k <= entry_count(s)) e.list = s.settings.mount_list[static_cast<size_t>(k - 1)];
  if (k >= 0 && static_cast<size_t>(k) < s.quick_mounts.size() && (k == 0 || k <= entry_count(s)))
    e.quick = s.quick_mounts[static_cast<size_t>(k)];
  return e;
}

void set_entry(Server& s, int k, const Entry& e) {
  if (k < 0 || k > mount_list_size) return;
  if (k == 0) {
    s.vm_spare_entry = e.list;
  } else {
    if (k > entry_count(s)) fit_tables(s, k);
    s.settings.mount_list[static_cast<size_t>(k - 1)] = e.list;
  }
  if (s.quick_mounts.size() <= static_cast<size_t>(k)) s.quick_mounts.resize(static_cast<size_t>(k) + 1);
  s.quick_mounts[static_cast<size_t>(k)] = e.quick;
}

uint32_t three_bytes(const BlockBuffer& d, size_t at) {
  return d[at] | static_cast<uint32_t>(d[at + 1]) << 8 | static_cast<uint32_t>(d[at + 2]) << 16;
}

void put_three_bytes(BlockBuffer& d, size_t at, uint32_t v) {
  for (size_t i = 0; i < 3; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string label_of(const BlockBuffer& d) { return std::string(d.begin() + 6, d.begin() + 22); }

// A label the configuration file can keep: one that would break its line is
// refused with the client's syntax status, and nothing changes.
bool storable_label(Server& s, const BlockBuffer& d) {
  if (is_storable_value(label_of(d))) return true;
  set_status(s, Status::syntax_error);
  return false;
}

void rewrite_configuration(Server& s) { write_config_file(s); }

// The first entry 1..count+1 (inside the table) whose block range holds position p.
int mapped_entry(Server& s, int64_t p) {
  const int last = std::min(entry_count(s) + 1, static_cast<int>(s.quick_mounts.size()) - 1);
  for (int i = 1; i <= last && i <= entry_count(s); ++i) {
    const QuickMountEntry& q = s.quick_mounts[static_cast<size_t>(i)];
    if (q.first_block <= p && p <= q.last_block) return i;
  }
  return 0;
}

bool is_read_only(Server& s, const std::string& path) {
  const auto attributes = s.platform.dos->get_attributes(path);
  return attributes && (*attributes & attr_read_only);
}

BlockBuffer partition_directory_block(Server& s, int k) {
  BlockBuffer b{};
  if (k > entry_count(s) + 1) return b;
  const Entry e = entry(s, k);
  put_three_bytes(b, 0, static_cast<uint32_t>(e.quick.first_block) / 256);
  put_three_bytes(b, 3, static_cast<uint32_t>(e.quick.last_block) / 256);
  std::string label = e.list.mount_label;
  label.resize(16, ' ');
  std::memcpy(b.data() + 6, label.data(), 16);
  Dos& dos = *s.platform.dos;
  if (!e.quick.pc_path.empty() && dos.exists(e.quick.pc_path)) {
    if (const auto d = dos.file_date(e.quick.pc_path)) {
      b[23] = static_cast<uint8_t>(d->year - 1900);
      b[24] = static_cast<uint8_t>(d->month);
      b[25] = static_cast<uint8_t>(d->day);
      b[26] = static_cast<uint8_t>(d->hour);
      b[27] = static_cast<uint8_t>(d->minute);
    }
    b[127] = is_read_only(s, e.quick.pc_path) ? 1 : 0;
  }
  b[128] = static_cast<uint8_t>(e.quick.image_type);
  return b;
}

BlockBuffer mapped_read(Server& s, int64_t p) {
  BlockBuffer b{};
  const int i = mapped_entry(s, p);
  if (i == 0) return b;
  const QuickMountEntry& q = s.quick_mounts[static_cast<size_t>(i)];
  Dos& dos = *s.platform.dos;
  if (reaches_server_file(s, q.pc_path)) return b;
  if (!dos.exists(q.pc_path) || !dos.open_file(image_file_number, q.pc_path, OpenMode::input)) return b;
  dos.read_at(image_file_number, static_cast<uint64_t>(p - q.first_block + 1), b.data(), b.size());
  dos.close_file(image_file_number);
  return b;
}

void mapped_write(Server& s, int64_t p, const BlockBuffer& data) {
  const int i = mapped_entry(s, p);
  if (i == 0) {
    std::string text = "VM Page Fault at:";
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(p));
    if (!s.background) screen_write(s.screen, 1, 1, text + hex);
    return;
  }
  const QuickMountEntry& q = s.quick_mounts[static_cast<size_t>(i)];
  Dos& dos = *s.platform.dos;
  if (reaches_server_file(s, q.pc_path)) return;
  if (!dos.exists(q.pc_path) || is_read_only(s, q.pc_path)) return;
  if (!dos.open_file(image_file_number, q.pc_path, OpenMode::binary)) return;
  dos.write_at(image_file_number, static_cast<uint64_t>(p - q.first_block + 1), data.data(), data.size());
  dos.close_file(image_file_number);
}

BlockBuffer quick_mount_header_block(Server& s) {
  // A trailing empty entry does not count.
  const int count = entry_count(s);
  if (count > 0 && s.settings.mount_list[static_cast<size_t>(count - 1)].mount_spec < "  ") fit_tables(s, count - 1);
  s.quick_mount_header[0] = static_cast<uint8_t>(entry_count(s));
  BlockBuffer b{};
  std::copy(s.quick_mount_header.begin(), s.quick_mount_header.end(), b.begin());
  return b;
}

void header_write(Server& s, const BlockBuffer& data) {
  std::copy(data.begin(), data.end(), s.quick_mount_header.begin());
  const int count = data[0];
  if (count == entry_count(s)) return;
  if (count != entry_count(s) + 1) fit_tables(s, count);
  rewrite_configuration(s);
}

// The drive number (A: = 1) of a full DOS path.
int drive_number(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return std::toupper(static_cast<unsigned char>(path[0])) - 'A' + 1;
  return 0;
}

QuickMountEntry block_range(uint32_t first, uint32_t last) {
  QuickMountEntry q;
  q.first_block = static_cast<int32_t>(256 * first + 255);
  q.last_block = static_cast<int32_t>(256 * last + 255);
  return q;
}

// Position 32 holds "I": the image named at 131.. (its length at 130) joins entry k.
// The image must be an existing disk image (by the model its name gives) that
// the user may open for writing; a refused attach sets the client's status and
// changes nothing.
void attach_image(Server& s, int k, const BlockBuffer& data) {
  const std::string named(data.begin() + 130, data.begin() + 130 + std::min<size_t>(data[129], 126));
  if (named.empty() || !is_storable_value(named) || named.find(',') != std::string::npos) {
    set_status(s, Status::syntax_error);
    return;
  }
  if (!storable_label(s, data)) return;
  const GateAnswer gate = pass_gate(s, named, GateUse::attach_image);
  if (!gate.allowed) {
    set_status(s, gate.status);
    return;
  }
  if (drive_model_of_name(gate.pc_path) == model_none) {
    set_status(s, Status::file_not_found);
    return;
  }
  const std::string& path = gate.pc_path;
  Entry e;
  e.list.mount_label = label_of(data);
  e.quick = block_range(three_bytes(data, 0), three_bytes(data, 3));
  e.quick.image_type = data[128];
  e.quick.pc_path = path;
  std::string rest = path.size() > 2 ? path.substr(2) : "";
  std::replace(rest.begin(), rest.end(), '\\', '/');
  e.list.mount_spec = "1" + std::to_string(drive_number(path)) + ":" + rest;
  set_entry(s, k, e);
  rewrite_configuration(s);
}

std::string image_extension(int type) { return type == 1 ? ".D71" : type == 2 ? ".D81" : ".D64"; }

// A partition of its own for entry k: the first free \ORBIX\GEOS\GEOS-h image name.
void new_partition(Server& s, int k, const BlockBuffer& data, const QuickMountEntry& range) {
  Dos& dos = *s.platform.dos;
  const std::string drive = s.home_directory.substr(0, 2);  // "C:"
  const std::string directory = drive + "\\ORBIX\\GEOS";
  if (!dos.is_directory(directory)) dos.make_directory(directory);
  const std::string extension = image_extension(data[128]);
  for (unsigned h = 1; h <= 0xFFF; ++h) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%X", h);
    const std::string name = "GEOS-" + std::string(digits) + extension;
    const std::string path = directory + "\\" + name;
    if (dos.exists(path)) continue;
    if (!dos.open_file(image_file_number, path, OpenMode::output)) return;
    dos.close_file(image_file_number);
    Entry e;
    e.list.mount_label = label_of(data);
    e.list.mount_spec = "1" + std::to_string(drive_number(drive)) + ":/ORBIX/GEOS/" + name;
    e.quick = range;
    e.quick.image_type = data[128];
    e.quick.pc_path = path;
    if (k > entry_count(s)) fit_tables(s, k);
    else fit_tables(s, entry_count(s) + 1);
    set_entry(s, k, e);
    rewrite_configuration(s);
    return;
  }
}

// A partition-directory block of entry k: rename, move, the end of a move, or a new partition.
void partition_write(Server& s, int k, const BlockBuffer& data) {
  const QuickMountEntry range = block_range(three_bytes(data, 0), three_bytes(data, 3));
  const int last = std::min(mount_list_size, static_cast<int>(s.quick_mounts.size()) - 1);
  int found = -1;
  for (int i = last; i >= 0; --i) {
    if (i != 0 && i > entry_count(s)) continue;
    const QuickMountEntry& q = s.quick_mounts[static_cast<size_t>(i)];
    if (q.first_block == range.first_block && q.last_block == range.last_block) {
      found = i;
      break;
    }
  }
  if ((found == k || found < 0) && !storable_label(s, data)) return;
  if (found == k) {
    Entry e = entry(s, k);
    e.list.mount_label = label_of(data);
    set_entry(s, k, e);
    rewrite_configuration(s);
  } else if (found >= 1) {
    set_entry(s, 0, entry(s, k));
    set_entry(s, k, entry(s, found));
    s.vm_move_pair = {k, found};
  } else if (found == 0) {
    set_entry(s, k, entry(s, 0));
    rewrite_configuration(s);
    s.vm_move_pair[1] = 0;
  } else {
    new_partition(s, k, data, range);
  }
}

void free_space_reply(Server& s, uint32_t n) {
  const int drive = static_cast<int>(n & 255);
  int64_t free = s.platform.dos->free_space(drive == 0 ? -1 : drive - 1);
  if (free < 0) free = 0;
  const uint32_t v = static_cast<uint32_t>(std::min<int64_t>(free, 0xFFFFFFFF));
  for (int i = 0; i < 4; ++i) link_send_byte(s, static_cast<uint8_t>(v >> (8 * i)));
}

void file_request(Server& s, uint32_t n) {
  if (n == 0) {
    const std::string name = s.current_vm_file >= 1 && s.current_vm_file <= static_cast<int>(s.settings.vm_files.size())
                                 ? s.settings.vm_files[static_cast<size_t>(s.current_vm_file - 1)]
                                 : std::string();
    const std::string sent = name.substr(0, 255);
    link_send_byte(s, static_cast<uint8_t>(s.current_vm_file));
    link_send_byte(s, static_cast<uint8_t>(sent.size()));
    link_send_string(s, sent);
  } else if (n <= s.settings.vm_files.size()) {
    open_vm_file(s, static_cast<int>(n));
  }
}

}  // namespace

bool open_vm_file(Server& s, int n) {
  if (n < 1 || n > static_cast<int>(s.settings.vm_files.size())) return false;
  Dos& dos = *s.platform.dos;
  dos.close_file(virtual_memory_file_number);
  if (!dos.open_file(virtual_memory_file_number, s.settings.vm_files[static_cast<size_t>(n - 1)], OpenMode::binary))
    return false;
  if (dos.file_size(virtual_memory_file_number) == 0) {
    OrbHeader head;
    head.type_code = type_closed_flag | type_usr;
    head.name = "VIRTUAL MEMORY";
    write_orb_header(dos, virtual_memory_file_number, head);
  }
  s.current_vm_file = n;
  return true;
}

namespace {

const VmBlockRange block_ranges[] = {
    {0, 0, "quick mount header", [](Server& s, uint32_t) { return quick_mount_header_block(s); },
     [](Server& s, uint32_t, const BlockBuffer& data) { header_write(s, data); }},
    {1, last_partition_block, "partition directory (rename, move, new partition, attach)",
     [](Server& s, uint32_t n) { return partition_directory_block(s, static_cast<int>(n)); },
     [](Server& s, uint32_t n, const BlockBuffer& data) {
       if (std::memcmp(data.data() + 1, "ORBIX", 5) == 0)
         header_write(s, data);
       else if (data[31] == 'I')
         attach_image(s, static_cast<int>(n), data);
       else
         partition_write(s, static_cast<int>(n), data);
     }},
    {first_system_block, last_system_block, "system blocks",
     [](Server& s, uint32_t n) { return s.vm_system_blocks[n - first_system_block]; },
     [](Server& s, uint32_t n, const BlockBuffer& data) { s.vm_system_blocks[n - first_system_block] = data; }},
    {last_system_block + 1, 0xFFFFFF, "mapped image blocks",
     [](Server& s, uint32_t n) { return mapped_read(s, block_position(n)); },
     [](Server& s, uint32_t n, const BlockBuffer& data) { mapped_write(s, block_position(n), data); }},
};

const VmBlockRange* block_range_of(uint32_t n) {
  for (const VmBlockRange& r : block_ranges)
    if (r.first <= n && n <= r.last) return &r;
  return nullptr;
}

}  // namespace

std::span<const VmBlockRange> vm_block_ranges() { return block_ranges; }

BlockBuffer vm_read_block(Server& s, uint32_t n) {
  BlockBuffer b{};
  if (!s.settings.virtual_mounts) {
    Dos& dos = *s.platform.dos;
    if (dos.is_open(virtual_memory_file_number))
      dos.read_at(virtual_memory_file_number, static_cast<uint64_t>(block_position(n)), b.data(), b.size());
    return b;
  }
  const VmBlockRange* range = block_range_of(n);
  return range ? range->read(s, n) : b;
}

void vm_write_block(Server& s, uint32_t n, const BlockBuffer& data) {
  if (!s.settings.virtual_mounts) {
    Dos& dos = *s.platform.dos;
    if (dos.is_open(virtual_memory_file_number))
      dos.write_at(virtual_memory_file_number, static_cast<uint64_t>(block_position(n)), data.data(), data.size());
    return;
  }
  if (const VmBlockRange* range = block_range_of(n)) range->write(s, n, data);
}

void virtual_memory_request(Server& s) {
  const uint8_t c = link_receive_byte(s);
  uint32_t n = link_receive_byte(s);
  n |= static_cast<uint32_t>(link_receive_byte(s)) << 8;
  n |= static_cast<uint32_t>(link_receive_byte(s)) << 16;
  const int port = s.current_port;
  switch (c) {
    case 'L':
    case 'U':
      if (!lock_free_for(s.vm_lock_owner, port)) return reply(s, s.vm_lock_owner);
      s.vm_lock_owner = c == 'L' ? port : 0;
      return reply(s, 0);
    case 'Q': return reply(s, s.vm_lock_owner);
    case 'R': {
      const BlockBuffer b = vm_read_block(s, n);
      link_send_sector(s, b.data(), s.current_status_register);
      link_send_byte(s, b[254]);
      link_send_byte(s, b[255]);
      link_send_byte(s, 0);
      return;
    }
    case 'W': {
      BlockBuffer b{};
      link_receive_sector(s, b.data(), s.current_status_register);
      if (lock_free_for(s.vm_lock_owner, port)) vm_write_block(s, n, b);
      return;
    }
    case 'S': return free_space_reply(s, n);
    case 'F': return file_request(s, n);
    default: return;
  }
}

}  // namespace orbix
