// The three text areas of the console frame (status, current operation, current client) and plain output lines.
#pragma once

#include <string>

namespace orbix {

struct Server;

// Row 5, column 6: `text` padded or cut to 30 characters, colour 9. Nothing in
// background mode.
void show_status(Server& s, const std::string& text);
// The same at row 11, column 6.
void show_operation(Server& s, const std::string& text);
// Row 11: blanks 32 cells from column 44, then `text` centred on column 60,
// colour 9. Nothing in background mode.
void show_client_label(Server& s, const std::string& text);

// A plain line on the operator's text output; nothing when there is none or
// while the console is drawn on the terminal.
void print_text_line(Server& s, const std::string& text);

// A server path as a person on the PC reads it: the DOS form and, when the drive
// is a host directory, the host path beside it ("C:\ORBIX\ORBIX.INI
// (/home/you/c64/ORBIX/ORBIX.INI)").
std::string with_host_path(Server& s, const std::string& dos_path);

}  // namespace orbix
