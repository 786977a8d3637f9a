// The file-information cache: inspection of a file's head, lookup by key, LRU replacement.
#include "storage/file_info_cache.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <unordered_set>

#include "config/text_values.h"
#include "core/server.h"
#include "platform/dos.h"

namespace orbix {

namespace {

CacheEntry& result_entry(Server& s) {
  auto& entries = s.file_info_cache.entries;
  if (entries.empty()) entries.resize(1);
  return entries[0];
}

// The entry a miss fills: the first free one, else the least recently used.
size_t entry_to_fill(const std::vector<CacheEntry>& entries) {
  size_t chosen = 0;
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].key.empty()) return i;
    if (chosen == 0 || entries[i].info.stamp < entries[chosen].info.stamp) chosen = i;
  }
  return chosen;
}

void clear_entry(CacheEntry& entry) {
  entry.key.clear();
  entry.commodore_name.clear();
  entry.info.stamp = 0;
}

}  // namespace

bool read_file_head(Dos& dos, std::string_view name, std::array<uint8_t, inspect_size>& head, size_t& count) {
  if (!dos.open_file(inspect_file_number, std::string(name), OpenMode::existing)) return false;
  count = dos.read_at(inspect_file_number, 1, head.data(), head.size());
  dos.close_file(inspect_file_number);
  return true;
}

void create_file_info_cache(Server& s, int size) {
  if (size < 0) size = 0;
  s.file_info_cache.entries.assign(static_cast<size_t>(size) + 1, CacheEntry{});
  s.file_info_cache.statistics = CacheStatistics{};
  s.file_info_cache.indexes = DirectoryIndexes{};
}

std::string cache_key(Server& s, std::string_view name) {
  Dos& dos = *s.platform.dos;
  std::string key = " " + std::to_string(dos.current_drive());
  std::string directory = dos.current_directory();
  key += directory;
  // The separator keeps "\GAME" + "SX" apart from "\GAMES" + "X".
  if (directory.empty() || directory.back() != '\\') key += '\\';
  key += name;
  return upper_case(key);
}

int get_file_info(Server& s, std::string_view name) {
  FileInfoCache& cache = s.file_info_cache;
  if (cache.statistics_hook != nullptr) cache.statistics_hook(s);
  if (name.empty()) return kind_plain;
  CacheEntry& result = result_entry(s);
  std::string key = cache_key(s, name);
  CacheStatistics& stats = cache.statistics;

  // A file of the current directory's index: a hit, or a miss that reads it once.
  if (name.find_first_of("\\:") == std::string_view::npos) {
    if (DirectoryIndex* index = current_directory_index(s, false)) {
      if (IndexedFile* file = indexed_file(*index, name)) {
        const bool known = file->inspected;
        if (inspect_indexed_file(s, *index, *file)) {
          if (known) {
            ++stats.use_counter;
            ++stats.cache_hits;
          }
          result.key = std::move(key);
          result.info = indexed_info(*file);
          result.info.stamp = stats.use_counter;
          result.commodore_name = indexed_commodore_name(*index, *file);
          return result.info.kind;
        }
      }
    }
  }

  // A hit refreshes the entry of the cache proper (entry 0 is only a copy). The
  // counter is raised before it is stamped, so a hit is newer than every earlier
  // miss and the least recently used entry is the one replaced.
  for (size_t i = 1; i < cache.entries.size(); ++i) {
    CacheEntry& entry = cache.entries[i];
    if (entry.key != key) continue;
    ++stats.use_counter;
    ++stats.cache_hits;
    entry.info.stamp = stats.use_counter;
    result = entry;
    return entry.info.kind;
  }
  if (result.key == key) {  // a cache without entries of its own
    ++stats.use_counter;
    ++stats.cache_hits;
    result.info.stamp = stats.use_counter;
    return result.info.kind;
  }

  std::array<uint8_t, inspect_size> head{};
  size_t count = 0;
  if (!read_file_head(*s.platform.dos, name, head, count)) {
    FileFacts facts = classify_file(head.data(), 0, name);
    result = CacheEntry{"", facts.info, facts.commodore_name};
    return facts.info.kind;
  }

  ++stats.use_counter;
  ++stats.cache_misses;
  FileFacts facts = classify_file(head.data(), count, name);
  facts.info.stamp = stats.use_counter;
  size_t slot = entry_to_fill(cache.entries);
  CacheEntry filled{key, facts.info, facts.commodore_name};
  if (slot != 0) cache.entries[slot] = filled;
  result = filled;
  return facts.info.kind;
}

bool fill_cache_from_directory(Server& s) {
  Dos& dos = *s.platform.dos;
  const size_t room = s.file_info_cache.entries.size() > 0 ? s.file_info_cache.entries.size() - 1 : 0;
  std::vector<std::string> first;
  DosSearch search;
  DosDirEntry e;
  for (bool found = dos.find_first("*.*", search_files, search, e); found && first.size() <= room;
       found = dos.find_next(search, e)) {
    if (!(e.attributes & attr_directory)) first.push_back(e.name);
  }
  if (first.size() <= room) return false;
  first.pop_back();
  for (const std::string& name : first) get_file_info(s, name);
  return true;
}

const CacheEntry& current_file_info(const Server& s) {
  static const CacheEntry none;
  return s.file_info_cache.entries.empty() ? none : s.file_info_cache.entries[0];
}

int file_kind(Server& s, std::string_view name) { return get_file_info(s, name); }

int32_t data_start(Server& s, std::string_view name) {
  return kind_data_start(get_file_info(s, name));
}

int file_type_code(Server& s, std::string_view name) {
  get_file_info(s, name);
  return current_file_info(s).info.type_code;
}

int file_class(Server& s, std::string_view name) {
  get_file_info(s, name);
  return current_file_info(s).info.required_class;
}

int32_t file_length(Server& s, std::string_view name) {
  get_file_info(s, name);
  return current_file_info(s).info.length;
}

int32_t file_load_address(Server& s, std::string_view name) {
  get_file_info(s, name);
  return current_file_info(s).info.load_address;
}

int32_t file_end_address(Server& s, std::string_view name) {
  get_file_info(s, name);
  return current_file_info(s).info.end_address;
}

std::string kind_name(Server& s, std::string_view name) {
  return std::string(kind_display_name(get_file_info(s, name)));
}

std::string commodore_name(Server& s, std::string_view name) {
  get_file_info(s, name);
  return current_file_info(s).commodore_name;
}

void forget_file(Server& s, std::string_view name) {
  if (name.empty()) return;
  std::string key = cache_key(s, name);
  for (CacheEntry& entry : s.file_info_cache.entries) {
    if (entry.key == key) clear_entry(entry);
  }
  forget_indexed_file(s, name);
  ++s.file_info_cache.statistics.use_counter;
}

std::vector<std::string> forget_files_ending_with(Server& s, std::string_view suffix) {
  forget_indexed_files_ending_with(s, suffix);
  std::vector<std::string> dropped;
  for (CacheEntry& entry : s.file_info_cache.entries) {
    if (entry.key.empty() || !entry.key.ends_with(suffix)) continue;
    if (std::find(dropped.begin(), dropped.end(), entry.key) == dropped.end()) dropped.push_back(entry.key);
    clear_entry(entry);
  }
  return dropped;
}

std::vector<std::string> forget_files_ending_with_any(Server& s, const std::vector<std::string>& suffixes) {
  for (const std::string& suffix : suffixes) forget_indexed_files_ending_with(s, suffix);
  const std::unordered_set<std::string> wanted(suffixes.begin(), suffixes.end());
  std::set<size_t> lengths;
  for (const std::string& suffix : suffixes) lengths.insert(suffix.size());
  std::vector<std::string> dropped;
  std::unordered_set<std::string> seen;
  for (CacheEntry& entry : s.file_info_cache.entries) {
    if (entry.key.empty()) continue;
    const std::string_view key = entry.key;
    const bool match = std::any_of(lengths.begin(), lengths.end(), [&](size_t n) {
      return n <= key.size() && wanted.count(std::string(key.substr(key.size() - n)));
    });
    if (!match) continue;
    if (seen.insert(entry.key).second) dropped.push_back(entry.key);
    clear_entry(entry);
  }
  return dropped;
}

std::string cache_statistics_line(const CacheStatistics& statistics) {
  uint64_t total = uint64_t{statistics.cache_hits} + statistics.cache_misses;
  // The share is shown rounded to the nearest whole percent, as formatted printing does.
  unsigned percent =
      total == 0 ? 0 : static_cast<unsigned>((200 * uint64_t{statistics.cache_hits} + total) / (2 * total));
  char line[96];
  std::snprintf(line, sizeof line, "Cache Hits:     %10u    Cache Misses: %10u    (%3u%% hits)",
                statistics.cache_hits, statistics.cache_misses, percent);
  return line;
}

}  // namespace orbix
