// PC directory listings: the program and screen forms for LOAD, the listing file for channels and start-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/listing_format.h"

namespace orbix {

struct Server;

// The program start of the client's mode: 2049, or 7169 (2049 + 5120) in C128 mode.
int32_t program_start(const Server& s);

// The temporary directory ("TEMP PATH=", default C:\ORBIX\TEMP\), ending in "\".
std::string temporary_directory(const Server& s);
// The listing file of a client port: temporary directory + "SEQDIR" + digit + ".TMP".
std::string listing_file_path(const Server& s, int port);

// The listing of the current PC directory for a LOAD of "$": the program form
// with secondary address 0, the screen form otherwise.
void send_directory_listing(Server& s);

// What a written listing file holds.
struct ListingFile {
  std::string path;         // full DOS path
  bool written = false;     // false when the file could not be created
  int64_t end_pointer = 0;  // the final pointer: after the last line, the end marker and one zero byte
  // The bytes a channel reads from position 1: the final pointer minus the
  // byte before the program start (the final pointer minus 2048 on a C64; on a
  // C128, whose lines are linked from 7169, the same length, not 5120 more).
  int64_t length = 0;
};

// The file form: writes the listing (or, for a name beginning "=P" or "=", the
// drive list) of the current PC directory into the client's listing file.
ListingFile write_directory_file(Server& s);
ListingFile write_drive_list(Server& s);

// The screen form's key handling after a line, with the client's current key
// from `poll_key`: STOP (3) ends the listing, cursor-down (17) enters step mode,
// in which the next line waits for a printable key or RETURN. False ends the
// listing.
bool screen_listing_continues(bool& step_mode, const std::function<uint8_t()>& poll_key);

// Start-up: writes one listing of the server directory, so that the
// file-information cache holds its files (when it has more files than the
// cache holds, the cache takes the first ones and no listing is written).
void fill_cache_with_listing(Server& s);

// The entries of the current PC directory in DOS order, as the given form
// lists them, before the type filter and the pattern are applied.
std::vector<ListingEntry> listing_entries(Server& s, ListingForm form);
// The same, one at a time as the search reaches them (nothing is gathered);
// `visit` returns false to stop.
void for_each_listing_entry(Server& s, ListingForm form, const std::function<bool(ListingEntry&)>& visit);

}  // namespace orbix
