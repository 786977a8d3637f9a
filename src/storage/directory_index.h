// The exact-name index of a PC directory: every file's facts, found by PC name or by Commodore name, kept while only the server changes the directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/name_hash.h"
#include "storage/file_kinds.h"

namespace orbix {

struct Server;

// One file of an indexed directory. Names are kept in the index's pool. A
// large directory holds one of these per file, so it is packed into 36 bytes:
// the load address is 16 bits as a file's header gives it, read signed or not
// (-32768 .. 65535), kept as its low 16 bits and a sign.
struct IndexedFile {
  static constexpr uint32_t none = UINT32_MAX;
  uint32_t name_at = 0;       // the PC name as the search shows it (upper case)
  uint32_t commodore_at = 0;  // the Commodore name
  int32_t length = -1;
  uint32_t size = 0;          // size and packed date when last seen: unchanged ones keep their facts
  uint32_t date = 0;
  uint32_t position = none;   // place in DOS order (none: created since, not known)
  uint32_t next_same = none;  // the next file with the same Commodore name, in DOS order
  uint16_t load_low = 0;      // the load address's low 16 bits
  uint8_t name_size = 0, commodore_size = 0;
  uint8_t type_code = 0, required_class = 0, kind = 0;
  bool inspected : 1 = false;      // the facts below are the file's (else not read yet)
  bool gone : 1 = false;           // removed since the index was made
  bool load_negative : 1 = false;  // the load address is below 0

  int32_t load_address() const { return load_negative ? static_cast<int32_t>(load_low) - 65536 : load_low; }
  // True when the address fits (-65536 .. 65535); the headers give 16 bits.
  bool set_load_address(int32_t address) {
    if (address < -65536 || address > 65535) return false;
    load_negative = address < 0;
    load_low = static_cast<uint16_t>(address & 0xFFFF);
    return true;
  }
};
static_assert(sizeof(IndexedFile) == 36);

// The index of one directory.
struct DirectoryIndex {
  std::string directory;  // the cache key of the directory: drive, path and "\"
  DirectoryStamp stamp;
  uint64_t change_count = 0;
  std::string pool;
  std::vector<IndexedFile> files;  // in DOS order, then the ones created since
  NameHashIndex by_name;
  NameHashIndex by_commodore;      // the first in DOS order of each Commodore name
  size_t uninspected = 0;          // files whose facts are still to be read
  size_t unplaced = 0;             // files whose place in DOS order is not known
  uint64_t last_use = 0;
};

// The indexes of the directories used last; the largest total is bounded.
struct DirectoryIndexes {
  std::vector<DirectoryIndex> directories;
  uint64_t use_counter = 0;
};

inline constexpr size_t indexed_directory_count = 8;
inline constexpr size_t indexed_file_limit = 250000;

// The index of the current PC directory, made (by one directory search) or
// brought up to date first when `make` is set; without it only an index that is
// already up to date is returned (no host access while nothing changed). Nothing
// when the DOS layer keeps no directory stamps.
DirectoryIndex* current_directory_index(Server& s, bool make);

// A file of an index by its PC name (any case).
IndexedFile* indexed_file(DirectoryIndex& index, std::string_view pc_name);
std::string_view indexed_name(const DirectoryIndex& index, const IndexedFile& file);
std::string_view indexed_commodore_name(const DirectoryIndex& index, const IndexedFile& file);
FileInfo indexed_info(const IndexedFile& file);

// Reads a file's facts when they are not known yet (a cache miss in the
// statistics); false when the file cannot be read (it is then dropped).
bool inspect_indexed_file(Server& s, DirectoryIndex& index, IndexedFile& file);

// The files whose Commodore name is exactly `name`, in DOS order (every file's
// facts are read first; places unknown are found by searching the directory again).
std::vector<IndexedFile*> files_named(Server& s, DirectoryIndex& index, std::string_view name);

// Makes the next use of a file read its facts again (its header changed).
void forget_indexed_file(Server& s, std::string_view pc_name);
// The same for every file of every index whose cache key ends with `suffix`.
void forget_indexed_files_ending_with(Server& s, std::string_view suffix);

}  // namespace orbix
