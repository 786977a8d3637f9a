// The message table: 105 numbered texts, built in or read from a language file.
#pragma once

#include <array>
#include <string>

namespace orbix {

struct Server;

inline constexpr int message_count = 105;

struct MessageTable {
  std::array<std::string, message_count + 1> texts{};  // 1..105; 0 unused
};

// Message n (1..105); "" for a number outside the table.
const std::string& message(const Server& s, int n);

// Fills the table: the language file "ORBIXMSG." + country code in the start
// directory when it exists, else the built-in English texts; prints its console lines.
void load_messages(Server& s);

// The built-in English text of message n.
const std::string& builtin_message(int n);

}  // namespace orbix
