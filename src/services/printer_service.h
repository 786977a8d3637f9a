// The shared printer: its lock commands, single bytes and print jobs of the clients.
#pragma once

#include <cstdint>
#include <string>

namespace orbix {

struct Server;

// "X" "O" with its sub-letter: "L" lock, "U" unlock, "P" print one byte.
void printer_request(Server& s);
// "X" "o": a print job (count low, high, the bytes, one more byte).
void print_job_request(Server& s);
// Prints bytes on the configured printer: LPT1..LPT4 or the spool file.
void print_bytes(Server& s, const std::string& bytes);
// Called while the server is idle: single bytes followed by a pause of two
// seconds form one job for the printer.
void printer_idle(Server& s);

}  // namespace orbix
