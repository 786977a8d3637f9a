// The exact-name index of a PC directory: made by one search, kept up to date from the server's own changes, made again after others.
#include "storage/directory_index.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "config/text_values.h"
#include "core/server.h"
#include "platform/dos_path.h"
#include "storage/file_info_cache.h"

namespace orbix {

namespace {

// A date as one number: equal dates give equal numbers.
uint32_t packed_date(const DosDate& d) {
  uint64_t v = static_cast<uint64_t>(d.year);
  for (int part : {d.month, d.day, d.hour, d.minute, d.second}) v = v * 61 + static_cast<uint64_t>(part);
  return static_cast<uint32_t>(v ^ (v >> 32));
}

uint32_t clipped_size(uint64_t size) { return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size); }

uint32_t add_to_pool(DirectoryIndex& x, std::string_view text) {
  const auto at = static_cast<uint32_t>(x.pool.size());
  if (x.pool.size() + text.size() > x.pool.capacity()) x.pool.reserve(x.pool.size() + x.pool.size() / 8 + 256);
  x.pool.append(text);
  return at;
}

auto name_of(const DirectoryIndex& x) {
  return [&x](uint32_t n) { return indexed_name(x, x.files[n]); };
}
auto commodore_of(const DirectoryIndex& x) {
  return [&x](uint32_t n) { return indexed_commodore_name(x, x.files[n]); };
}

// Whether file a comes before file b in DOS order (unknown places last).
bool before(const DirectoryIndex& x, uint32_t a, uint32_t b) {
  const uint32_t pa = x.files[a].position, pb = x.files[b].position;
  return pa != pb ? pa < pb : a < b;
}

// Puts an inspected file into the list of its Commodore name, in DOS order.
void link_commodore(DirectoryIndex& x, uint32_t i) {
  const auto of = commodore_of(x);
  x.files[i].next_same = IndexedFile::none;
  const auto head = x.by_commodore.find(of(i), of);
  if (!head) {
    x.by_commodore.insert(i, of);
    return;
  }
  if (before(x, i, *head)) {
    x.by_commodore.erase(*head, of);
    x.files[i].next_same = *head;
    x.by_commodore.insert(i, of);
    return;
  }
  uint32_t at = *head;
  while (x.files[at].next_same != IndexedFile::none && !before(x, i, x.files[at].next_same))
    at = x.files[at].next_same;
  x.files[i].next_same = x.files[at].next_same;
  x.files[at].next_same = i;
}

// Takes an inspected file out of the list of its Commodore name.
void unlink_commodore(DirectoryIndex& x, uint32_t i) {
  const auto of = commodore_of(x);
  const auto head = x.by_commodore.find(of(i), of);
  if (!head) return;
  if (*head == i) {
    x.by_commodore.erase(i, of);
    if (x.files[i].next_same != IndexedFile::none) x.by_commodore.insert(x.files[i].next_same, of);
  } else {
    uint32_t at = *head;
    while (x.files[at].next_same != IndexedFile::none && x.files[at].next_same != i) at = x.files[at].next_same;
    if (x.files[at].next_same == i) x.files[at].next_same = x.files[i].next_same;
  }
  x.files[i].next_same = IndexedFile::none;
}

void set_facts(DirectoryIndex& x, uint32_t i, const FileInfo& info, std::string_view commodore_name) {
  IndexedFile& f = x.files[i];
  f.type_code = static_cast<uint8_t>(info.type_code);
  f.required_class = static_cast<uint8_t>(info.required_class);
  f.kind = static_cast<uint8_t>(info.kind);
  f.length = info.length;
  // Every kind of file gives a 16-bit load address (read signed or not).
  [[maybe_unused]] const bool fits = f.set_load_address(info.load_address);
  assert(fits);
  const std::string_view name = indexed_name(x, f);
  if (commodore_name == name) {
    f.commodore_at = f.name_at;
  } else {
    f.commodore_at = add_to_pool(x, commodore_name.substr(0, 255));
  }
  f.commodore_size = static_cast<uint8_t>(std::min<size_t>(commodore_name.size(), 255));
  if (!f.inspected) --x.uninspected;
  f.inspected = true;
  link_commodore(x, i);
}

void mark_uninspected(DirectoryIndex& x, uint32_t i) {
  IndexedFile& f = x.files[i];
  if (f.gone || !f.inspected) return;
  unlink_commodore(x, i);
  f.inspected = false;
  ++x.uninspected;
}

void drop_file(DirectoryIndex& x, uint32_t i) {
  IndexedFile& f = x.files[i];
  if (f.gone) return;
  if (f.inspected) unlink_commodore(x, i);
  else --x.uninspected;
  if (f.position == IndexedFile::none) --x.unplaced;
  x.by_name.erase(i, name_of(x));
  f.gone = true;
}

uint32_t add_file(DirectoryIndex& x, std::string_view upper_name, uint32_t position) {
  IndexedFile f;
  f.name_at = add_to_pool(x, upper_name.substr(0, 255));
  f.name_size = static_cast<uint8_t>(std::min<size_t>(upper_name.size(), 255));
  f.commodore_at = f.name_at;
  f.position = position;
  // A large index grows by an eighth, not by doubling: a file saved into a
  // directory of 100,000 does not make room (and a copy) for 100,000 more.
  if (x.files.size() == x.files.capacity()) x.files.reserve(x.files.size() + x.files.size() / 8 + 16);
  x.files.push_back(f);
  const auto i = static_cast<uint32_t>(x.files.size() - 1);
  x.by_name.insert(i, name_of(x));
  ++x.uninspected;
  if (position == IndexedFile::none) ++x.unplaced;
  return i;
}

// Makes the index anew from one search of the current directory; facts of files
// whose size and date did not change are taken over from `old`.
DirectoryIndex make_index(Server& s, const std::string& key, const DirectoryStamp& stamp, const DirectoryIndex* old) {
  Dos& dos = *s.platform.dos;
  DirectoryIndex x;
  x.directory = key;
  x.stamp = stamp;
  x.change_count = dos.change_count();
  DosSearch search;
  DosDirEntry e;
  uint32_t position = 0;
  for (bool found = dos.find_first("*.*", search_files, search, e); found; found = dos.find_next(search, e)) {
    if (position == 0 && search.size_hint > 0) {
      x.files.reserve(search.size_hint + search.size_hint / 16 + 16);  // room for some files saved later
      x.pool.reserve(search.size_hint * 24);  // a PC name and a Commodore name each
      x.by_name.reserve(search.size_hint, name_of(x));
    }
    if (e.attributes & attr_directory) continue;
    const uint32_t i = add_file(x, e.name, position++);
    x.files[i].size = clipped_size(e.size);
    x.files[i].date = packed_date(e.date);
    if (!old) continue;
    const auto before_index = old->by_name.find(e.name, name_of(*old));
    if (!before_index) continue;
    const IndexedFile& was = old->files[*before_index];
    if (!was.inspected || was.gone || was.size != x.files[i].size || was.date != x.files[i].date) continue;
    set_facts(x, i, indexed_info(was), indexed_commodore_name(*old, was));
  }
  return x;
}

// Applies the server's own changes to an index.
void apply_changes(Server& s, DirectoryIndex& x, const std::vector<DirectoryChange>& changes) {
  Dos& dos = *s.platform.dos;
  for (const DirectoryChange& c : changes) {
    if (!visible_dos_name(c.name)) continue;
    const std::string upper = dos_upper(c.name);
    const auto i = x.by_name.find(upper, name_of(x));
    if (!c.added) {
      if (i) drop_file(x, *i);
    } else if (i) {
      mark_uninspected(x, *i);  // replaced: new contents in the same place
    } else if (!dos.is_directory(c.name) && dos.exists(c.name)) {
      add_file(x, upper, IndexedFile::none);
    }
  }
}

// Finds the places of files created since the index was made, by one search.
void place_files(Server& s, DirectoryIndex& x) {
  Dos& dos = *s.platform.dos;
  for (auto& f : x.files) f.position = IndexedFile::none;
  DosSearch search;
  DosDirEntry e;
  uint32_t position = 0;
  for (bool found = dos.find_first("*.*", search_files, search, e); found; found = dos.find_next(search, e)) {
    if (e.attributes & attr_directory) continue;
    if (const auto i = x.by_name.find(e.name, name_of(x))) x.files[*i].position = position;
    ++position;
  }
  x.unplaced = 0;
  x.by_commodore.clear();
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < x.files.size(); ++i) {
    IndexedFile& f = x.files[i];
    if (f.gone) continue;
    if (f.position == IndexedFile::none) {  // not there any more
      if (!f.inspected) --x.uninspected;
      x.by_name.erase(i, name_of(x));
      f.gone = true;
      continue;
    }
    if (f.inspected) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return before(x, a, b); });
  for (uint32_t i : order) link_commodore(x, i);
}

size_t indexed_total(const DirectoryIndexes& all) {
  size_t total = 0;
  for (const auto& x : all.directories) total += x.files.size();
  return total;
}

// Room for an index of about `files` files: the least recently used go first.
void make_room(DirectoryIndexes& all, size_t files) {
  while (!all.directories.empty() &&
         (all.directories.size() >= indexed_directory_count || indexed_total(all) + files > indexed_file_limit)) {
    auto oldest = std::min_element(all.directories.begin(), all.directories.end(),
                                   [](const DirectoryIndex& a, const DirectoryIndex& b) { return a.last_use < b.last_use; });
    all.directories.erase(oldest);
  }
}

}  // namespace

std::string_view indexed_name(const DirectoryIndex& index, const IndexedFile& file) {
  return std::string_view(index.pool).substr(file.name_at, file.name_size);
}

std::string_view indexed_commodore_name(const DirectoryIndex& index, const IndexedFile& file) {
  return std::string_view(index.pool).substr(file.commodore_at, file.commodore_size);
}

FileInfo indexed_info(const IndexedFile& file) {
  FileInfo info;
  info.type_code = file.type_code;
  info.required_class = file.required_class;
  info.kind = file.kind;
  info.length = file.length;
  info.load_address = file.load_address();
  info.end_address = file.length + info.load_address - 1;
  return info;
}

DirectoryIndex* current_directory_index(Server& s, bool make) {
  Dos& dos = *s.platform.dos;
  DirectoryIndexes& all = s.file_info_cache.indexes;
  const std::string key = cache_key(s, "");
  auto found = std::find_if(all.directories.begin(), all.directories.end(),
                            [&](const DirectoryIndex& x) { return x.directory == key; });
  DirectoryIndex* x = found == all.directories.end() ? nullptr : &*found;
  const uint64_t count = dos.change_count();
  if (x && !make && count == x->change_count) {
    x->last_use = ++all.use_counter;
    return x;
  }
  const auto stamp = dos.directory_stamp(".");
  if (!stamp) {
    if (x) all.directories.erase(found);
    return nullptr;
  }
  if (x) {
    if (count == x->change_count && *stamp == x->stamp) {
      x->last_use = ++all.use_counter;
      return x;
    }
    if (auto changes = dos.changes_since(".", x->stamp, x->change_count)) {
      apply_changes(s, *x, changes->changes);
      x->stamp = *stamp;
      x->change_count = changes->last_change;
      x->last_use = ++all.use_counter;
      return x;
    }
    if (!make) return nullptr;  // changed from outside: made again by the next search
    DirectoryIndex fresh = make_index(s, key, *stamp, x);
    *x = std::move(fresh);
    x->last_use = ++all.use_counter;
    return x;
  }
  if (!make) return nullptr;
  DirectoryIndex fresh = make_index(s, key, *stamp, nullptr);
  make_room(all, fresh.files.size());
  fresh.last_use = ++all.use_counter;
  all.directories.push_back(std::move(fresh));
  return &all.directories.back();
}

IndexedFile* indexed_file(DirectoryIndex& index, std::string_view pc_name) {
  const auto i = index.by_name.find(dos_upper(pc_name), name_of(index));
  return i ? &index.files[*i] : nullptr;
}

bool inspect_indexed_file(Server& s, DirectoryIndex& index, IndexedFile& file) {
  if (file.inspected) return true;
  if (file.gone) return false;
  const auto i = static_cast<uint32_t>(&file - index.files.data());
  std::array<uint8_t, inspect_size> head{};
  size_t count = 0;
  const std::string name(indexed_name(index, file));
  // Facts the cache proper holds already are taken over (a hit).
  CacheStatistics& stats = s.file_info_cache.statistics;
  const std::string key = index.directory + name;
  const auto& entries = s.file_info_cache.entries;
  for (size_t e = 1; e < entries.size(); ++e) {
    if (entries[e].key != key) continue;
    ++stats.use_counter;
    ++stats.cache_hits;
    set_facts(index, i, entries[e].info, entries[e].commodore_name);
    return true;
  }
  if (!read_file_head(*s.platform.dos, name, head, count)) {
    drop_file(index, i);
    return false;
  }
  ++stats.use_counter;
  ++stats.cache_misses;
  const FileFacts facts = classify_file(head.data(), count, name);
  set_facts(index, i, facts.info, facts.commodore_name);
  return true;
}

std::vector<IndexedFile*> files_named(Server& s, DirectoryIndex& index, std::string_view name) {
  if (index.uninspected > 0) {
    for (size_t i = 0; i < index.files.size(); ++i) {
      IndexedFile& f = index.files[i];
      if (!f.gone && !f.inspected) inspect_indexed_file(s, index, f);
    }
    index.uninspected = 0;
  }
  std::vector<IndexedFile*> named;
  const auto of = commodore_of(index);
  const auto head = index.by_commodore.find(name, of);
  for (uint32_t i = head ? *head : IndexedFile::none; i != IndexedFile::none; i = index.files[i].next_same)
    named.push_back(&index.files[i]);
  const bool unknown_place = std::any_of(named.begin(), named.end(),
                                         [](const IndexedFile* f) { return f->position == IndexedFile::none; });
  if (named.size() > 1 && unknown_place) {
    place_files(s, index);
    return files_named(s, index, name);
  }
  return named;
}

void forget_indexed_file(Server& s, std::string_view pc_name) {
  if (pc_name.empty() || pc_name.find_first_of("\\:") != std::string_view::npos) return;
  const std::string key = cache_key(s, "");
  for (DirectoryIndex& x : s.file_info_cache.indexes.directories) {
    if (x.directory != key) continue;
    if (const auto i = x.by_name.find(dos_upper(pc_name), name_of(x))) mark_uninspected(x, *i);
  }
}

void forget_indexed_files_ending_with(Server& s, std::string_view suffix) {
  for (DirectoryIndex& x : s.file_info_cache.indexes.directories) {
    for (uint32_t i = 0; i < x.files.size(); ++i) {
      const IndexedFile& f = x.files[i];
      if (f.gone || !f.inspected) continue;
      // The key (directory, then name) ends with the suffix.
      const std::string_view name = indexed_name(x, f);
      const bool ends = suffix.size() <= name.size()
                            ? name.ends_with(suffix)
                            : suffix.ends_with(name) &&
                                  std::string_view(x.directory).ends_with(suffix.substr(0, suffix.size() - name.size()));
      if (ends) mark_uninspected(x, i);
    }
  }
}

}  // namespace orbix
