// Users and security classes: the class scale, the user file and the password check.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbix {

struct Server;

inline constexpr int max_users = 100;
inline constexpr int max_logon_attempts = 3;

// One line of the user file.
struct UserRecord {
  std::string name;        // as written; compared without regard to case
  std::string password;    // plain text (compared exactly) or a crypt(3) hash
  std::string class_name;  // given to the client on logon, as written
};

// The level of a class text: NONE 0, VISITOR 1, LOW 2, HIGH 4, MASTER 8, compared
// after upper-casing. Any other text, the empty text included, is 0: a class the
// server does not know opens nothing.
int user_class_level(std::string_view class_text);

// Reads \ORBIX\ORBIX.USR into the user table (records in file order, at most 100;
// a missing file gives no users).
void load_user_file(Server& s);

// True when a typed password matches a stored one. A stored password in the
// crypt(3) form ("$id$salt$hash", as `openssl passwd -6` writes it) is checked
// with the system's crypt library and never compared as text; any other stored
// text must equal the typed one exactly. An empty stored password never matches.
bool password_matches(const std::string& stored, const std::string& typed);

// The first record (0-based index) whose password matches `typed` and, when
// `name` is given, whose name equals it after both are upper-cased; -1 for none.
int find_user(const Server& s, const std::string* name, const std::string& typed);

}  // namespace orbix
