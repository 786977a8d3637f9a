// Cross-check of the shipped opcode tables, the disassembler and the assembler against the cc65 assembler and linker.
//
// For every opcode of a table, the disassembler's text is assembled by ca65 and
// linked by ld65 into a raw binary: ca65 must give back the bytes the text was
// made from, and our assembler must give ca65's bytes for the same line. Every
// opcode ca65 knows for the processor must be in the table. The tools come from
// the cc65 package; without them the test is skipped.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "services/assembler.h"
#include "services/disassembler.h"
#include "services/hex_text.h"
#include "services/monitor_fixture.h"

extern char** environ;

namespace orbix {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeClient;

std::string find_tool(const std::string& name) {
  std::vector<std::string> dirs{"/usr/bin"};
  if (const char* path = std::getenv("PATH")) {
    std::stringstream s(path);
    for (std::string d; std::getline(s, d, ':');) dirs.push_back(d);
  }
  for (const std::string& d : dirs) {
    const fs::path p = fs::path(d) / name;
    if (!d.empty() && access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

// Runs a program from an argument vector with its output in `log`; the exit status.
int run(const std::vector<std::string>& argv, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::path(::testing::TempDir()) / "orbix_cc65_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

constexpr uint16_t base_address = 0xC000;
constexpr int slot_size = 4;  // up to three instruction bytes, then ca65's length of it

uint16_t slot_address(size_t i) { return static_cast<uint16_t>(base_address + slot_size * i); }

struct Assembled {
  bool ok = false;
  std::string log;
  std::set<size_t> failed;          // lines ca65 refused
  std::vector<uint8_t> binary;      // from base_address
};

// Assembles each line in its own four-byte slot: the instruction, padding, and
// one byte holding the instruction's length as ca65 counts it.
Assembled assemble_with_cc65(const std::string& cpu, const std::vector<std::string>& lines) {
  Assembled out;
  const std::string ca65 = find_tool("ca65");
  const std::string ld65 = find_tool("ld65");
  TempDir dir;
  if (dir.path.empty()) {
    out.log = "no temporary directory";
    return out;
  }
  const fs::path source = dir.path / "lines.s";
  const fs::path object = dir.path / "lines.o";
  const fs::path config = dir.path / "raw.cfg";
  const fs::path binary = dir.path / "lines.bin";
  const fs::path log = dir.path / "log.txt";
  constexpr int header_lines = 2;
  {
    std::ofstream s(source);
    s << ".segment \"CODE\"\n.org $" << hex_word(base_address) << "\n";
    for (size_t i = 0; i < lines.size(); ++i) {
      s << "s" << i << ": " << lines[i] << "\n";
      s << "e" << i << ": .res 3-(e" << i << "-s" << i << ")\n";
      s << ".byte e" << i << "-s" << i << "\n";
    }
    std::ofstream c(config);
    c << "MEMORY { RAM: start = $" << hex_word(base_address) << ", size = $4000, file = %O; }\n"
      << "SEGMENTS { CODE: load = RAM, type = rw; }\n";
  }
  const int assembled = run({ca65, "--cpu", cpu, "-o", object.string(), source.string()}, log);
  out.log = testing_support::read_text_file(log.string());
  if (assembled != 0) {
    // ca65 names a refused line as "lines.s(N): Error: ...".
    const std::string marker = "): Error";
    for (size_t at = out.log.find(marker); at != std::string::npos; at = out.log.find(marker, at + 1)) {
      size_t digits = at;
      while (digits > 0 && std::isdigit(static_cast<unsigned char>(out.log[digits - 1]))) --digits;
      if (digits == at || digits == 0 || out.log[digits - 1] != '(') continue;
      const long n = std::stol(out.log.substr(digits, at - digits));
      if (n > header_lines) out.failed.insert(static_cast<size_t>((n - header_lines - 1) / 3));
    }
    return out;
  }
  if (run({ld65, "-C", config.string(), "-o", binary.string(), object.string()}, log) != 0) {
    out.log = testing_support::read_text_file(log.string());
    return out;
  }
  const std::string bytes = testing_support::read_text_file(binary.string());
  out.binary.assign(bytes.begin(), bytes.end());
  out.ok = out.binary.size() == lines.size() * slot_size;
  return out;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ca65 names the 16-bit branches "LB.." (BSR has only that form).
std::string cc65_line(const OpcodeEntry& e, const std::string& text) {
  if (e.addressing_mode == mode_relative_word && e.mnemonic != "BSR") return "L" + text;
  return text;
}

// Operand bytes that make each mode's text unambiguous to ca65: 16-bit values
// above page zero, short branches well inside the monitor's 8-bit reach, 16-bit branches far.
std::vector<uint8_t> sample_operand(int mode) {
  switch (mode) {
    case mode_relative: return {0x10};
    case mode_relative_word: return {0x00, 0x02};
    case mode_zero_page_relative: return {0x12, 0x10};
    default: break;
  }
  const int n = mode_layout(mode)->operand_bytes;
  if (n == 1) return {0x12};
  if (n == 2) return {0x34, 0x12};
  return {};
}

struct Cpu {
  const char* cc65_cpu;
  const char* table_path;
};
void PrintTo(const Cpu& c, std::ostream* os) { *os << c.cc65_cpu << " with " << c.table_path; }

class Cc65CrossCheck : public ::testing::TestWithParam<Cpu> {
 protected:
  void SetUp() override {
    if (find_tool("ca65").empty() || find_tool("ld65").empty()) {
      GTEST_SKIP() << "ca65/ld65 not installed (Debian package cc65): cross-check skipped";
    }
    OpcodeLoadResult r;
    table = testing_support::shipped_table(GetParam().table_path, &r);
    ASSERT_TRUE(r.ok) << r.bad_line;
  }
  OpcodeTable table;
};

TEST_P(Cc65CrossCheck, EveryOpcodeReadsBackAndAssemblesAsCc65Does) {
  std::vector<int> opcodes;
  std::vector<std::string> texts;
  std::vector<std::string> lines;
  FakeClient image;
  for (int op = 0; op < 256; ++op) {
    const OpcodeEntry& e = table.entries[static_cast<size_t>(op)];
    if (e.addressing_mode == mode_undefined) continue;
    const uint16_t a = slot_address(opcodes.size());
    image.memory[a] = static_cast<uint8_t>(op);
    uint16_t p = static_cast<uint16_t>(a + 1);
    for (uint8_t b : sample_operand(e.addressing_mode)) image.memory[p++] = b;
    MonitorState m;
    m.monitor_address = a;
    const std::string text = trimmed(disassemble_instruction(table, m, image.access(), ""));
    opcodes.push_back(op);
    texts.push_back(text);
    lines.push_back(cc65_line(e, text));
  }
  const Assembled cc65 = assemble_with_cc65(GetParam().cc65_cpu, lines);
  for (size_t i : cc65.failed) ADD_FAILURE() << "ca65 refuses " << lines.at(i) << " (opcode " << hex_byte(opcodes.at(i)) << ")";
  ASSERT_TRUE(cc65.ok) << cc65.log;

  for (size_t i = 0; i < opcodes.size(); ++i) {
    const uint16_t a = slot_address(i);
    const OpcodeEntry& e = table.entries[static_cast<size_t>(opcodes[i])];
    const size_t length = 1 + static_cast<size_t>(mode_layout(e.addressing_mode)->operand_bytes);
    const auto* slot = &cc65.binary[i * slot_size];
    const std::vector<uint8_t> theirs(slot, slot + slot[3]);
    const std::vector<uint8_t> original(&image.memory[a], &image.memory[a] + length);
    EXPECT_EQ(theirs, original) << "our text " << texts[i] << " of opcode " << hex_byte(opcodes[i]) << " is read back otherwise by ca65";

    FakeClient ours;
    MonitorState m;
    m.monitor_address = a;
    ASSERT_TRUE(assemble_line(table, m, ours.access(), texts[i])) << texts[i];
    const std::vector<uint8_t> written(&ours.memory[a], &ours.memory[a] + static_cast<uint16_t>(m.monitor_address - a));
    if (e.mnemonic == "BRA" && e.addressing_mode == mode_relative) {
      // BRA is always assembled in its 16-bit form, whatever the distance.
      const uint16_t target = static_cast<uint16_t>(a + 2 + static_cast<int8_t>(theirs[1]));
      const auto offset = static_cast<uint16_t>(target - (a + 2));
      EXPECT_EQ(written, (std::vector<uint8_t>{0x83, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)}))
          << texts[i];
    } else {
      EXPECT_EQ(written, theirs) << "our assembler encodes " << texts[i] << " otherwise than ca65";
    }
  }
}

// ca65 takes the 8-bit form wherever the offset reaches; the monitor keeps to
// 8 bits only within 125 bytes of the instruction and uses the 16-bit form (or,
// on a processor without it, refuses the line) from 126 on. Here the monitor's
// rule holds; the disassembler still reads ca65's 8-bit branches back exactly.
TEST_P(Cc65CrossCheck, ShortBranchReachDiffersFromCc65ByDesign) {
  const int distances[] = {125, -125, 126, 129, -126};
  std::vector<std::string> lines;
  for (size_t i = 0; i < std::size(distances); ++i) {
    lines.push_back("BNE $" + hex_word(static_cast<uint16_t>(slot_address(i) + distances[i])));
  }
  const Assembled cc65 = assemble_with_cc65(GetParam().cc65_cpu, lines);
  ASSERT_TRUE(cc65.ok) << cc65.log;
  const bool has_word_branches = table.entries[0xD3].addressing_mode == mode_relative_word;
  for (size_t i = 0; i < lines.size(); ++i) {
    const uint16_t a = slot_address(i);
    const auto* slot = &cc65.binary[i * slot_size];
    ASSERT_EQ(slot[3], 2) << "ca65 gives the 8-bit form for " << lines[i];
    FakeClient readback;
    readback.put(a, {slot[0], slot[1]});
    MonitorState r;
    r.monitor_address = a;
    EXPECT_EQ(trimmed(disassemble_instruction(table, r, readback.access(), "")), lines[i]);

    FakeClient ours;
    MonitorState m;
    m.monitor_address = a;
    const bool ok = assemble_line(table, m, ours.access(), lines[i]);
    const int distance = distances[i];
    if (distance >= -125 && distance <= 125) {
      ASSERT_TRUE(ok) << lines[i];
      EXPECT_EQ(ours.memory[a], slot[0]);
      EXPECT_EQ(ours.memory[a + 1], slot[1]) << lines[i];
    } else if (has_word_branches) {
      ASSERT_TRUE(ok) << lines[i];
      const auto offset = static_cast<uint16_t>(distance - 2);
      EXPECT_EQ(ours.memory[a], 0xD3) << lines[i];
      EXPECT_EQ(ours.memory[a + 1], static_cast<uint8_t>(offset)) << lines[i];
      EXPECT_EQ(ours.memory[a + 2], static_cast<uint8_t>(offset >> 8)) << lines[i];
    } else {
      EXPECT_FALSE(ok) << lines[i];
      EXPECT_EQ(ours.printed, (std::vector<std::string>{"\r? UNAVAILABLE MODE OR BAD OPCODE"}));
    }
  }
}

// Candidate lines: every mnemonic either processor family may have, with every
// operand shape; ca65 refuses those it does not know, the rest are its opcode set.
std::vector<std::string> candidate_mnemonics(const OpcodeTable& a, const OpcodeTable& b) {
  std::set<std::string> names{
      "AUG", "EOM", "MAP", "RTN", "DEA", "INA", "LDQ", "STQ", "ADCQ", "NEG", "ASR", "ASW", "ROW", "INW", "DEW",
      "PHW", "BRA", "BSR", "STZ", "TRB", "TSB", "PHX", "PHY", "PLX", "PLY", "PHZ", "PLZ", "CLE", "SEE", "TSY",
      "TYS", "TAB", "TBA", "TAZ", "TZA", "INZ", "DEZ", "CPZ", "LDZ", "WAI", "STP", "BRL", "JML", "JSL", "RTL",
      "LAX", "SAX", "DCP", "ISC", "SLO", "RLA", "SRE", "RRA", "ANC", "ALR", "ARR", "AXS", "LAS", "TAS", "SHA",
      "SHX", "SHY", "JAM", "KIL", "XAA", "SBX", "DOP", "TOP"};
  for (const char* c : {"CC", "CS", "EQ", "MI", "NE", "PL", "VC", "VS", "RA"}) names.insert(std::string("LB") + c);
  for (int i = 0; i < 8; ++i) {
    for (const char* p : {"RMB", "SMB", "BBR", "BBS"}) names.insert(p + std::to_string(i));
  }
  for (const OpcodeTable* t : {&a, &b}) {
    for (const OpcodeEntry& e : t->entries) {
      if (e.addressing_mode != mode_undefined) names.insert(e.mnemonic);
    }
  }
  return {names.begin(), names.end()};
}

TEST_P(Cc65CrossCheck, EveryOpcodeCc65KnowsIsInTheTable) {
  const std::vector<std::string> operands{
      "",        "A",         "#$12",      "#$1234",    "$12",       "$12,X",      "$12,Y",
      "$12,Z",   "($12,X)",   "($12),Y",   "($12),Z",   "($12)",     "$1234",      "$1234,X",
      "$1234,Y", "$1234,Z",   "($1234)",   "($1234,X)", "($12,SP),Y", "*+$10",     "$12,*+$10",
      "[$12],Z", "[$12]"};
  std::vector<std::string> lines;
  for (const std::string& mnemonic : candidate_mnemonics(testing_support::nmos_table(), testing_support::table_4510())) {
    for (const std::string& operand : operands) lines.push_back(operand.empty() ? mnemonic : mnemonic + " " + operand);
  }
  // Drop what ca65 refuses until the rest assembles.
  Assembled cc65;
  for (int round = 0; round < 10; ++round) {
    cc65 = assemble_with_cc65(GetParam().cc65_cpu, lines);
    if (cc65.ok || cc65.failed.empty()) break;
    std::vector<std::string> kept;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!cc65.failed.count(i)) kept.push_back(lines[i]);
    }
    lines = kept;
  }
  ASSERT_TRUE(cc65.ok) << cc65.log;
  ASSERT_FALSE(lines.empty());

  std::set<int> known;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto* slot = &cc65.binary[i * slot_size];
    const OpcodeEntry& e = table.entries[slot[0]];
    known.insert(slot[0]);
    ASSERT_NE(e.addressing_mode, mode_undefined) << "ca65 knows opcode " << hex_byte(slot[0]) << " (" << lines[i]
                                                 << ") but the table lacks it";
    EXPECT_EQ(slot[3], 1 + mode_layout(e.addressing_mode)->operand_bytes)
        << lines[i] << ": opcode " << hex_byte(slot[0]) << " has another length in the table";
  }
  int defined = 0;
  for (const OpcodeEntry& e : table.entries) defined += e.addressing_mode != mode_undefined;
  EXPECT_EQ(static_cast<int>(known.size()), defined) << "the table defines opcodes ca65 does not know";
}

INSTANTIATE_TEST_SUITE_P(ShippedTables, Cc65CrossCheck,
                         ::testing::Values(Cpu{"6502", "data/ORBIX.OPC"}, Cpu{"4510", "data/opcodes/4510.opc"}),
                         [](const ::testing::TestParamInfo<Cpu>& info) { return std::string("cpu") + info.param.cc65_cpu; });

}  // namespace
}  // namespace orbix
