// The file-information cache: facts about PC files by key, least recently used replaced first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/directory_index.h"
#include "storage/file_kinds.h"

namespace orbix {

struct Server;

inline constexpr int default_cache_size = 128;
// The file number an inspection opens.
inline constexpr int inspect_file_number = 99;

struct CacheEntry {
  std::string key;             // "" = free
  FileInfo info;
  std::string commodore_name;
};

// Counters the console's statistics line shows.
struct CacheStatistics {
  uint32_t use_counter = 0;    // raised on every hit, miss and forget
  uint32_t cache_hits = 0;
  uint32_t cache_misses = 0;
};

struct FileInfoCache {
  // Entry 0 is a copy of the most recent result; 1..N are the cache proper.
  std::vector<CacheEntry> entries = std::vector<CacheEntry>(default_cache_size + 1);
  CacheStatistics statistics;
  // The directories searched last, every file of each: a file found there needs
  // no entry of its own (a hit, or a miss when its facts are read).
  DirectoryIndexes indexes;
  // Called at the start of every inspection so that the console can refresh its
  // statistics line; nothing when unset.
  void (*statistics_hook)(Server& s) = nullptr;
};

class Dos;
// Reads the first bytes of a file of the current PC directory; false when it is
// missing, a directory or cannot be opened (looking at a file never creates it).
bool read_file_head(Dos& dos, std::string_view name, std::array<uint8_t, inspect_size>& head, size_t& count);

// Empties the cache and gives it entries 0..size.
void create_file_info_cache(Server& s, int size);

// The key of a PC name in the current PC directory: the current drive's number
// with its leading blank (" 2" for C:), the directory, a "\" and the name.
std::string cache_key(Server& s, std::string_view name);

// Inspects (or finds in the cache) a PC file of the current PC directory and
// makes it the current result (entry 0); returns its kind. An empty name returns
// kind 0 and changes nothing; a name that cannot be opened gives the facts of an
// empty plain file and is not cached.
int get_file_info(Server& s, std::string_view name);

// When the current PC directory holds more files than the cache has entries,
// inspects its first files in DOS order until the cache is full and returns
// true; otherwise does nothing and returns false.
bool fill_cache_from_directory(Server& s);

// Facts of the current result after `get_file_info(name)`.
int file_kind(Server& s, std::string_view name);
int32_t data_start(Server& s, std::string_view name);
int file_type_code(Server& s, std::string_view name);
int file_class(Server& s, std::string_view name);
int32_t file_length(Server& s, std::string_view name);
int32_t file_load_address(Server& s, std::string_view name);
int32_t file_end_address(Server& s, std::string_view name);
std::string kind_name(Server& s, std::string_view name);
std::string commodore_name(Server& s, std::string_view name);

// The current result itself (entry 0).
const CacheEntry& current_file_info(const Server& s);

// Drops every entry of a file (entry 0 included), after its header changed.
void forget_file(Server& s, std::string_view name);
// Drops every entry whose key ends with `suffix` (the image conversion's rule);
// returns the keys dropped.
std::vector<std::string> forget_files_ending_with(Server& s, std::string_view suffix);
// The same for many suffixes at once, in one pass over the cache.
std::vector<std::string> forget_files_ending_with_any(Server& s, const std::vector<std::string>& suffixes);

// The statistics line: "Cache Hits:     ##########    Cache Misses: ##########    (###% hits)".
std::string cache_statistics_line(const CacheStatistics& statistics);

}  // namespace orbix
