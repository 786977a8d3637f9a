// Names kept in a table of their own, found by name in constant time: an open-addressing index of their numbers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace orbix {

// Holds numbers of entries of some table; `name_of(n)` gives the name of entry n
// (a std::string_view or anything that converts to one). Each name is held at
// most once: the first number inserted for it. Four bytes per cell, at most four
// in five of the cells in use (linear probing stays short at that load).
class NameHashIndex {
 public:
  template <class NameOf>
  std::optional<uint32_t> find(std::string_view name, const NameOf& name_of) const {
    if (cells_.empty()) return std::nullopt;
    const size_t mask = cells_.size() - 1;
    for (size_t at = hash(name) & mask;; at = (at + 1) & mask) {
      const uint32_t cell = cells_[at];
      if (cell == free_cell) return std::nullopt;
      if (cell != removed_cell && std::string_view(name_of(cell - 2)) == name) return cell - 2;
    }
  }

  // Adds entry n under its name unless the name is held already; true when added.
  template <class NameOf>
  bool insert(uint32_t n, const NameOf& name_of) {
    const std::string_view name = name_of(n);
    if (find(name, name_of)) return false;
    if (!fits(filled_ + 1, cells_.size())) grow(name_of);
    const size_t mask = cells_.size() - 1;
    size_t at = hash(name) & mask;
    while (cells_[at] != free_cell && cells_[at] != removed_cell) at = (at + 1) & mask;
    if (cells_[at] == free_cell) ++filled_;
    cells_[at] = n + 2;
    ++used_;
    return true;
  }

  // Drops entry n (found under its name, which must not have changed since it was added).
  template <class NameOf>
  void erase(uint32_t n, const NameOf& name_of) {
    if (cells_.empty()) return;
    const std::string_view name = name_of(n);
    const size_t mask = cells_.size() - 1;
    for (size_t at = hash(name) & mask;; at = (at + 1) & mask) {
      const uint32_t cell = cells_[at];
      if (cell == free_cell) return;
      if (cell == n + 2) {
        cells_[at] = removed_cell;
        --used_;
        return;
      }
    }
  }

  // Makes room for `count` numbers at once (one table, not one per doubling).
  template <class NameOf>
  void reserve(size_t count, const NameOf& name_of) {
    if (!fits(count + 1, cells_.size())) grow(name_of, count);
  }

  void clear() {
    cells_.clear();
    used_ = filled_ = 0;
  }
  size_t size() const { return used_; }
  size_t memory_bytes() const { return cells_.capacity() * sizeof(uint32_t); }

 private:
  static constexpr uint32_t free_cell = 0, removed_cell = 1;

  static size_t hash(std::string_view name) { return std::hash<std::string_view>{}(name); }
  // Whether `count` cells in use leave a table of `cells` cells loaded no more than allowed.
  static bool fits(size_t count, size_t cells) { return count * 5 <= cells * 4; }

  template <class NameOf>
  void grow(const NameOf& name_of, size_t room = 0) {
    std::vector<uint32_t> old;
    old.swap(cells_);
    size_t size = 16;
    while (!fits(std::max(used_, room) + 1, size)) size *= 2;
    cells_.assign(size, free_cell);
    used_ = filled_ = 0;
    const size_t mask = size - 1;
    for (uint32_t cell : old) {
      if (cell == free_cell || cell == removed_cell) continue;
      size_t at = hash(std::string_view(name_of(cell - 2))) & mask;
      while (cells_[at] != free_cell) at = (at + 1) & mask;
      cells_[at] = cell;
      ++used_;
      ++filled_;
    }
  }

  std::vector<uint32_t> cells_;
  size_t used_ = 0;    // numbers held
  size_t filled_ = 0;  // cells not free (held or removed)
};

}  // namespace orbix
