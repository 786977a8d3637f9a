// Archivers: the configured unpacking programs, run as argument vectors in a private directory.
#pragma once

#include <string>
#include <vector>

namespace orbix {

struct Server;
struct Archiver;

// The text after the first "." of a file name (of the last part of a path), upper-cased.
std::string archive_extension(const std::string& name);
// The first archiver for that extension; nullptr when none.
const Archiver* find_archiver(const Server& s, const std::string& extension);

// The argument vector of a command template: the template is split into words at
// blanks first, then every "@" inside a word becomes `archive` and every "%"
// `directory`, so no file name can add, remove or change a word.
std::vector<std::string> expand_archiver_template(const std::string& command_template, const std::string& archive,
                                                  const std::string& directory);

// Whether a host file name an archiver left is one plain DOS name: not empty,
// not "." or "..", no "\", "/" or ":", no control byte, not hidden (".X").
bool is_plain_member_name(const std::string& name);

// Unpacks `archive` (a DOS path) with the first archiver whose extension is the
// text after the archive's first "."; does nothing when none matches. The
// program runs without a shell in a fresh private host directory ("%"), and the
// regular files it leaves there are copied into `work_directory` (a DOS path
// ending in "\") through the DOS layer; any other name is skipped with a console
// line. The exit status is not examined.
void run_archiver(Server& s, const std::string& archive, const std::string& work_directory);

}  // namespace orbix
