// The file commands of the command channel: scratch, rename, copy, lock toggle and the directory commands.
#pragma once

#include <string>

namespace orbix {

struct Server;

// Each takes the text after its command word.
void scratch_command(Server& s, const std::string& names);           // "S" names
void rename_command(Server& s, const std::string& arguments);        // "R"/"RENAME" new "=" old
void copy_command(Server& s, const std::string& arguments);          // "C"/"COPY" new "=" old1 "," ...
void lock_command(Server& s, const std::string& name);               // "L" name
void change_directory_command(Server& s, const std::string& path);   // "CD" path
void select_partition_command(Server& s, const std::string& name);   // "CP" name
void partition_directory_command(Server& s, const std::string& path);  // "/" path
void make_directory_command(Server& s, const std::string& name);     // "MD" name
void remove_directory_command(Server& s, const std::string& name);   // "RD" name

}  // namespace orbix
