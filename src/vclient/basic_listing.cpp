// LIST of a BASIC program in the virtual client's memory: line links, numbers and spelled-out keywords.
#include "vclient/basic_listing.h"

namespace orbix::vc {

namespace {

// The keywords of BASIC 2.0, token 0x80 onwards.
const char* const keywords[] = {
    "END",  "FOR",  "NEXT", "DATA", "INPUT#", "INPUT",  "DIM",   "READ",   "LET",  "GOTO",  "RUN",  "IF",
    "RESTORE", "GOSUB", "RETURN", "REM", "STOP", "ON", "WAIT", "LOAD", "SAVE", "VERIFY", "DEF", "POKE",
    "PRINT#", "PRINT", "CONT", "LIST", "CLR", "CMD", "SYS", "OPEN", "CLOSE", "GET", "NEW", "TAB(", "TO",
    "FN", "SPC(", "THEN", "NOT", "STEP", "+", "-", "*", "/", "^", "AND", "OR", ">", "=", "<", "SGN",
    "INT", "ABS", "USR", "FRE", "POS", "SQR", "RND", "LOG", "EXP", "COS", "SIN", "TAN", "ATN", "PEEK",
    "LEN", "STR$", "VAL", "ASC", "CHR$", "LEFT$", "RIGHT$", "MID$", "GO"};
constexpr int keyword_count = sizeof keywords / sizeof keywords[0];
constexpr uint8_t petscii_delete = 20;

}  // namespace

std::vector<std::string> list_program(const ClientMachine& m, uint16_t start) {
  std::vector<std::string> lines;
  uint16_t at = start;
  while (lines.size() < 10000) {
    const uint16_t link = peek_word(m, at);
    if (link == 0) break;
    const uint16_t number = peek_word(m, static_cast<uint16_t>(at + 2));
    std::string line = std::to_string(number) + " ";
    bool quoted = false;
    for (uint16_t p = static_cast<uint16_t>(at + 4); m.memory[p] != 0 && p != 0xFFFF; ++p) {
      const uint8_t c = m.memory[p];
      if (c == '"') quoted = !quoted;
      if (!quoted && c == petscii_delete) {
        // Printed outside quotes it deletes the character before it (the number
        // split of a listing uses this to join a long count back together).
        if (!line.empty()) line.pop_back();
      } else if (!quoted && c >= 0x80 && c < 0x80 + keyword_count)
        line += keywords[c - 0x80];
      else
        line.push_back(static_cast<char>(c));
    }
    lines.push_back(line);
    if (link <= at) break;  // a link backwards would loop for ever
    at = link;
  }
  return lines;
}

}  // namespace orbix::vc
