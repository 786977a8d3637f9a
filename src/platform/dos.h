// DOS files over host directories: drives, paths, numbered files, directory search.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbix {

// DOS attribute bits.
inline constexpr uint8_t attr_read_only = 0x01;
inline constexpr uint8_t attr_hidden = 0x02;
inline constexpr uint8_t attr_system = 0x04;
inline constexpr uint8_t attr_volume = 0x08;
inline constexpr uint8_t attr_directory = 0x10;
inline constexpr uint8_t attr_archive = 0x20;

// Attribute masks of a directory search: files (with read-only, hidden, system),
// and the same with subdirectories.
inline constexpr uint8_t search_files = 0x07;
inline constexpr uint8_t search_files_and_dirs = 0x17;

inline constexpr int first_file_number = 1;
inline constexpr int last_file_number = 110;

struct DosDate {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// The local date and time of a host time.
DosDate local_dos_date(time_t t);

struct DosDirEntry {
  std::string name;          // as DOS shows it: upper case
  uint64_t size = 0;
  uint8_t attributes = 0;
  DosDate date;
};

enum class OpenMode {
  binary,  // read and write at any position; a missing file is created empty
  input,   // read only (sequential text)
  output,  // created or truncated
  append,  // created when missing, written at the end
  existing,  // like binary, but a missing file is not created (the open fails)
};

// State of one "find first / find next" search.
struct DosSearch {
  std::vector<DosDirEntry> entries;  // matches, in DOS order
  size_t next = 0;
};

// The DOS services the server uses. Drives are 0 = A: .. 25 = Z:. Paths use "\"
// as separator, may start with "X:" and are relative to the current directory of
// their drive unless they start with "\". Names are matched without regard to case.
// No path ever resolves outside the host directory its drive is mapped to.
class Dos {
 public:
  virtual ~Dos() = default;

  // Drives and the current directory.
  virtual bool drive_ready(int drive) = 0;
  virtual int current_drive() = 0;
  virtual bool set_current_drive(int drive) = 0;
  // Current directory of a drive (-1 = current drive), "\" or "\ORBIX\TEMP" form,
  // without the drive letter and without a trailing backslash (except the root).
  virtual std::string current_directory(int drive = -1) = 0;
  virtual bool change_directory(const std::string& path) = 0;

  // Directories and files by name.
  virtual bool exists(const std::string& path) = 0;
  virtual bool is_directory(const std::string& path) = 0;
  virtual bool make_directory(const std::string& path) = 0;
  virtual bool remove_directory(const std::string& path) = 0;
  virtual bool remove_file(const std::string& path) = 0;
  virtual bool rename_file(const std::string& from, const std::string& to) = 0;
  virtual std::optional<uint8_t> get_attributes(const std::string& path) = 0;
  virtual bool set_attributes(const std::string& path, uint8_t attributes) = 0;
  virtual std::optional<DosDate> file_date(const std::string& path) = 0;
  virtual bool set_file_date(const std::string& path, const DosDate& date) = 0;
  // Free bytes on a drive (-1 = current drive); -1 when unknown.
  virtual int64_t free_space(int drive = -1) = 0;

  // Directory search: `pattern` is a DOS pattern ("*.*", "X:\DIR\*.ORB", "NAME.EXT"
  // with "?" and "*"). Returns false when nothing matches.
  virtual bool find_first(const std::string& pattern, uint8_t attribute_mask, DosSearch& search,
                          DosDirEntry& entry) = 0;
  virtual bool find_next(DosSearch& search, DosDirEntry& entry) = 0;

  // Numbered files 1..110. `open_file` closes the number first if it is open. A
  // relative name is made absolute by prefixing the current directory and a
  // backslash unless its second character is a colon; the open-file table records
  // the full path.
  virtual bool open_file(int number, const std::string& name, OpenMode mode) = 0;
  virtual void close_file(int number) = 0;
  virtual bool is_open(int number) = 0;
  // Full DOS path recorded for a number ("" when never opened or closed).
  virtual std::string open_path(int number) = 0;
  // Closes every file; the table keeps the paths for `reopen_all`.
  virtual void close_all() = 0;
  // Reopens every recorded file in binary mode under its old number.
  virtual void reopen_all() = 0;
  // Closes every file and forgets every recorded path (a "close all" that reopens nothing).
  virtual void forget_all() = 0;

  // Positioned access, positions 1-based. Reads return the number of bytes read
  // (short at the end of the file).
  virtual size_t read_at(int number, uint64_t position, uint8_t* buffer, size_t count) = 0;
  virtual bool write_at(int number, uint64_t position, const uint8_t* buffer, size_t count) = 0;
  // Sequential access from the file's own position (input, output, append; also binary).
  virtual size_t read(int number, uint8_t* buffer, size_t count) = 0;
  virtual bool write(int number, const uint8_t* buffer, size_t count) = 0;
  // Reads one text line (CR LF, LF or CR ended; the end is not returned). False at end of file.
  virtual bool read_line(int number, std::string& line) = 0;
  virtual bool at_end(int number) = 0;
  virtual int64_t file_size(int number) = 0;
  // Cuts an open file (opened for writing) to `size` bytes; false when it cannot.
  virtual bool truncate_file(int number, uint64_t size) = 0;
  // Size of a file by name; -1 when it does not exist.
  virtual int64_t file_size(const std::string& path) = 0;

  // The host error (an errno value) of the last write or flush that failed; 0
  // when none failed yet. ENOSPC is a full disk.
  virtual int last_error() { return 0; }
  // Puts a numbered file's written bytes on the disk; false when they could not
  // all be kept (last_error tells why).
  virtual bool flush_file(int number) { return is_open(number); }

  // Work files of the server: hidden names (beginning with "."), which no client
  // name and no search can reach, in `directory` (a DOS directory path; "." is
  // the current directory of the current drive). `open_work_file` creates one
  // empty (replacing a leftover) in binary mode; `place_work_file` renames it
  // over `target` (a name in the same directory, which must not be read-only);
  // `remove_work_file` deletes it.
  virtual bool open_work_file(int /*number*/, const std::string& /*work_name*/,
                              const std::string& /*directory*/ = ".") {
    return false;
  }
  virtual bool place_work_file(const std::string& /*work_name*/, const std::string& /*target*/,
                               const std::string& /*directory*/ = ".") {
    return false;
  }
  virtual bool remove_work_file(const std::string& /*work_name*/, const std::string& /*directory*/ = ".") {
    return false;
  }
  // Removes, in every directory of every drive, the work files named `prefix` +
  // a process number + anything, whose process no longer runs (leftovers of a
  // server that stopped in the middle of a save).
  virtual void remove_stale_work_files(const std::string& /*prefix*/) {}

  // Host path of a DOS path (for child programs such as archivers); nothing when
  // the drive is not mapped or the path would leave the drive's root.
  virtual std::optional<std::filesystem::path> host_path(const std::string& path) = 0;
  // Full DOS path ("C:\DIR\NAME") of a name, resolved like `open_file` does.
  virtual std::string full_path(const std::string& name) = 0;
};

// Drive letter to host directory, e.g. {2, "/home/u/.local/share/orbix/C"}.
using DriveMap = std::map<int, std::filesystem::path>;

// The Linux implementation over host directories. Drive C: is the current drive at
// start, with "\" as its current directory. Missing mapped directories make that
// drive not ready.
//
// Fault injection for tests: when the environment variable ORBIX_WRITE_FAULT
// names a host file, every write and flush fails with ENOSPC (a full disk) for
// as long as that file exists.
std::unique_ptr<Dos> make_host_dos(const DriveMap& drives, int start_drive = 2);

// The default host directory of drive C: ($ORBIX_ROOT, else $XDG_DATA_HOME/orbix/C,
// else ~/.local/share/orbix/C).
std::filesystem::path default_root_directory();

}  // namespace orbix
