// The cable document and the wiring table the emulated C64 is wired by say the same, row by row.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "c64/user_port_wiring.h"

namespace orbix::c64 {
namespace {

std::string wiring_doc() {
  std::ifstream in(ORBIX_SOURCE_DIR "/docs/wiring.md");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A wire as the document's table row shows it.
std::string doc_row(const UserPortWire& w) {
  const bool ground = w.direction == WireDirection::ground;
  std::string reg = "-";
  if (!ground) {
    reg = std::string(w.direction == WireDirection::to_c64 ? "data" : "status") + " bit " +
          std::to_string(w.pc_register_bit);
    if (w.inverted_at_pc) reg += ", shown inverted";
  }
  const char* direction = ground ? "ground" : w.direction == WireDirection::to_c64 ? "to the C64" : "to the PC";
  return std::string("| ") + w.pc_pins + " | " + w.pc_signal + " | " + reg + " | " + w.user_port_pins + " | " +
         w.c64_signal + " | " + (ground ? "-" : std::to_string(w.port_b_bit)) + " | " + direction + " | " + w.use +
         " |";
}

// The rows between the document's table markers, header and rule left out.
std::vector<std::string> doc_table_rows(const std::string& doc) {
  const size_t begin = doc.find("<!-- wiring table");
  const size_t end = doc.find("<!-- end of wiring table -->");
  std::vector<std::string> rows;
  if (begin == std::string::npos || end == std::string::npos) return rows;
  size_t at = doc.find('\n', begin) + 1;
  while (at < end) {
    const size_t eol = doc.find('\n', at);
    rows.push_back(doc.substr(at, eol - at));
    at = eol + 1;
  }
  if (rows.size() >= 2) rows.erase(rows.begin(), rows.begin() + 2);
  return rows;
}

TEST(WiringDoc, TableMatchesTheEmulatorsWiring) {
  const std::vector<std::string> rows = doc_table_rows(wiring_doc());
  ASSERT_EQ(rows.size(), std::size(user_port_wiring)) << "the document's table has another number of wires";
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], doc_row(user_port_wiring[i])) << "wire " << i + 1;
}

TEST(WiringDoc, NamesTheUnconnectedLines) {
  const std::string doc = wiring_doc();
  EXPECT_NE(doc.find(std::string("Not connected on the PC side: ") + pc_pins_not_connected + "."), std::string::npos);
  EXPECT_NE(doc.find(std::string("Not connected on the user port: ") + user_port_pins_not_connected + "."),
            std::string::npos);
}

}  // namespace
}  // namespace orbix::c64
