// The clients' virtual memory: 256-byte blocks in PC files or mapped onto the mount list's disk images.
#pragma once

#include <cstdint>
#include <span>

#include "drive/channel_record.h"

namespace orbix {

struct Server;

inline constexpr int virtual_memory_file_number = 75;

// Opens entry n (1-based) of the configured virtual-memory files as the current
// one; a missing file is created with the container head. False when it cannot be opened.
bool open_vm_file(Server& s, int n);

// "X" "L" with its sub-command and the three bytes of a block number.
void virtual_memory_request(Server& s);

// The blocks with virtual mounts on, by their numbers: each range is read and
// written by its own part; every block read or write goes through this table,
// so it lists every way a block reaches the server (the audits read it).
struct VmBlockRange {
  uint32_t first, last;
  const char* what;
  BlockBuffer (*read)(Server& s, uint32_t n);
  void (*write)(Server& s, uint32_t n, const BlockBuffer& data);
};
std::span<const VmBlockRange> vm_block_ranges();

BlockBuffer vm_read_block(Server& s, uint32_t n);
void vm_write_block(Server& s, uint32_t n, const BlockBuffer& data);

}  // namespace orbix
