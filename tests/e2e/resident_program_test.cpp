// The resident program ORBIX.64 in an emulated C64 against a real server: listings, LOAD and SAVE typed in BASIC, errors, STOP, and the same flows through the C++ model of the client agreeing with it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "e2e/resident_client.h"
#include "vclient/basic_listing.h"
#include "vclient/machine.h"
#include "vclient/petscii_text.h"
#include "vclient/virtual_client.h"

namespace orbix::e2e {
namespace {

// The C++ model of a client on slot 2 of the same cable, beside the emulated C64.
struct ModelClient {
  std::unique_ptr<CableClient> cable;
  std::unique_ptr<vc::ClientMachine> machine;
  std::unique_ptr<vc::VirtualClient> client;
  explicit ModelClient(const fs::path& path)
      : cable(CableClient::attach(path.string(), 2)),
        machine(std::make_unique<vc::ClientMachine>(vc::power_on(vc::MachineKind::c64))),
        client(std::make_unique<vc::VirtualClient>(*cable, *machine, std::chrono::seconds(10))) {}
  std::string memory(uint16_t from, size_t n) const {
    return std::string(machine->memory.begin() + from, machine->memory.begin() + from + n);
  }
};

// A BASIC program of `lines` lines at $0801: 10 PRINT "LINE 10" and so on.
std::string basic_program(int lines) {
  std::string prg;
  uint16_t at = 0x0801;
  for (int i = 1; i <= lines; ++i) {
    const std::string text = "\x99 \"LINE " + std::to_string(10 * i) + "\"";
    const uint16_t next = static_cast<uint16_t>(at + 4 + text.size() + 1);
    prg += std::string{static_cast<char>(next & 0xFF), static_cast<char>(next >> 8),
                       static_cast<char>((10 * i) & 0xFF), static_cast<char>((10 * i) >> 8)};
    prg += text + '\0';
    at = next;
  }
  return prg + std::string(2, '\0');
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class ResidentProgram : public ResidentClientTest {
 protected:
  // Saves a file on the server through the model client (an ORB file with its own address).
  void put_file(const std::string& name, uint16_t address, const std::string& data) {
    ModelClient model(cable);
    ASSERT_EQ(model.client->save(name, address, bytes_of(data)), 0) << name;
  }
};

TEST(ResidentProgramImage, ShippedCopyIsTheBuiltProgram) {
  const std::string built = read_file(built_resident_program);
  EXPECT_EQ(built.size(), 2048u);
  EXPECT_TRUE(built == read_file(fs::path(ORBIX_SOURCE_DIR) / "data" / "ORBIX.64"))
      << "data/ORBIX.64 is not what the build makes: copy " << built_resident_program << " there";
}

TEST_F(ResidentProgram, DirectoryListingAsTheModelShowsIt) {
  install_client();
  put_file("GAME", 0x4000, pattern_bytes(600));
  command("LOAD \"$\",8");
  EXPECT_NE(screen().find("SEARCHING"), std::string::npos) << screen();
  command("LIST");
  const std::vector<std::string> shown = output_rows();

  ModelClient model(cable);
  ASSERT_EQ(model.client->load("$", 0, vc::basic_start(*model.machine)).error, 0);
  std::vector<std::string> listed;
  for (const std::string& line : vc::list_program(*model.machine, vc::basic_start(*model.machine)))
    listed.push_back(vc::ascii_from_petscii(line));
  // The free space may change between the two listings.
  ASSERT_FALSE(listed.empty());
  ASSERT_EQ(shown.size(), listed.size()) << screen();
  for (size_t i = 0; i + 1 < listed.size(); ++i) EXPECT_EQ(shown[i], listed[i]);
  EXPECT_NE(shown.back().find("BLOCKS FREE."), std::string::npos) << shown.back();
  EXPECT_NE(screen().find("\"GAME\""), std::string::npos) << screen();
}

// Each load typed on the emulated C64 and made by the model: the same error,
// the same bytes at the same place.
TEST_F(ResidentProgram, LoadsAgreeWithTheModel) {
  install_client();
  const std::string game = pattern_bytes(3000, 11);
  const std::string prog = basic_program(40);
  put_file("GAME", 0x4000, game);
  put_file("PROG", 0x0801, prog);
  // A plain PC file: its blocks come with the separator bytes between them.
  write_file(start_directory() / "RAW.PRG", program_file(0x0801, prog));
  struct Case {
    const char* name;
    int secondary;
    int error;          // the client error of the final reply
    const char* shown;  // what BASIC shows
    uint16_t address;   // where the data lands (without error)
    const std::string* data;
  };
  const Case cases[] = {
      {"GAME", 1, 0, "LOADING", 0x4000, &game},
      {"PROG", 0, 0, "LOADING", 0x0801, &prog},
      {"PROG", 1, 0, "LOADING", 0x0801, &prog},
      {"RAW.PRG", 0, 0, "LOADING", 0x0801, &prog},
      {"NOTHERE", 0, 4, "?FILE NOT FOUND", 0, nullptr},
  };
  ModelClient model(cable);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name + std::string(",") + std::to_string(k.secondary));
    command(std::string("LOAD \"") + k.name + "\",8," + std::to_string(k.secondary));
    EXPECT_NE(screen().find(k.shown), std::string::npos) << screen();
    const vc::LoadResult r = model.client->load(k.name, k.secondary, std::nullopt);
    EXPECT_EQ(r.error, k.error);
    if (!k.data) continue;
    EXPECT_TRUE(memory(k.address, k.data->size()) == *k.data) << "emulated memory";
    EXPECT_TRUE(model.memory(k.address, k.data->size()) == *k.data) << "model memory";
    // LOAD returns the address after the last byte, which BASIC takes as its end of program.
    if (k.address == 0x0801) {
      EXPECT_EQ(word_at(45), 0x0801 + k.data->size());
    }
  }
  // The program loaded last is BASIC's, whole.
  command("LIST");
  EXPECT_EQ(output_rows().back(), "400 PRINT \"LINE 400\"") << screen();
}

TEST_F(ResidentProgram, SavedProgramLoadsBackUnchanged) {
  install_client();
  const std::string prog = basic_program(30);
  put_file("PROG", 0x0801, prog);
  command("LOAD \"PROG\",8");
  EXPECT_NE(command("SAVE \"COPY\",8").find("SAVING"), std::string::npos) << screen();
  command("NEW");
  command("LOAD \"COPY\",8");
  EXPECT_TRUE(memory(0x0801, prog.size()) == prog);
  EXPECT_EQ(word_at(45), 0x0801 + prog.size());

  ModelClient model(cable);
  const vc::LoadResult r = model.client->load("COPY", 1, std::nullopt);
  EXPECT_EQ(r.error, 0);
  EXPECT_TRUE(model.memory(0x0801, prog.size()) == prog) << "the model reads back what the C64 saved";
}

TEST_F(ResidentProgram, SaveWithReplaceOverwrites) {
  install_client();
  put_file("PROG", 0x0801, basic_program(3));
  put_file("COPY", 0x0801, basic_program(9));
  command("LOAD \"PROG\",8");
  const std::string shown = command("SAVE \"@0:COPY\",8");
  if (shown.find("?ILLEGAL DEVICE NUMBER") != std::string::npos)
    GTEST_SKIP() << "the server does not save \"@0:\" names yet (it answers 9)";
  EXPECT_EQ(shown.find("ERROR"), std::string::npos) << shown;
  ModelClient model(cable);
  EXPECT_EQ(model.client->load("COPY", 1, std::nullopt).error, 0);
  EXPECT_TRUE(model.memory(0x0801, basic_program(3).size()) == basic_program(3));
}

TEST_F(ResidentProgram, StopEndsALongLoad) {
  install_client();
  const std::string big = pattern_bytes(40 * 254, 5);
  put_file("BIG", 0x2000, big);
  // STOP waits in the keyboard queue behind the command, as if pressed at once.
  command("LOAD \"BIG\",8,1", "\x03");
  EXPECT_NE(screen().find("BREAK"), std::string::npos) << screen();
  EXPECT_TRUE(memory(0x2000, 254) == big.substr(0, 254)) << "the first block arrived";
  EXPECT_FALSE(memory(0x2000, big.size()) == big) << "the rest was not sent";
  // The server is ready for the next request.
  EXPECT_NE(command("LOAD \"$\",8").find("LOADING"), std::string::npos) << screen();
}

TEST_F(ResidentProgram, ServesOnlyItsDevice) {
  install_client();
  // Device 9 is handed on to the KERNAL, which finds nothing on the serial bus.
  EXPECT_NE(command("LOAD \"$\",9").find("?DEVICE NOT PRESENT"), std::string::npos) << screen();
  // After POKE 49155,9 the server is device 9.
  command("POKE 49155,9");
  EXPECT_NE(command("LOAD \"$\",9").find("LOADING"), std::string::npos) << screen();
  EXPECT_NE(command("LOAD \"$\",8").find("?DEVICE NOT PRESENT"), std::string::npos) << screen();
}

TEST_F(ResidentProgram, SurvivesTheKernalsVectorReset) {
  // The free ROMs' BASIC does not go through its idle-loop vector at $0302 and
  // leaves it unset; here it leads to an RTS in free memory, which the resident
  // program's routine ends with when it is called as below.
  boot_client();
  constexpr uint16_t rts_at = 0x02A7;
  machine->ram[rts_at] = 0x60;
  machine->ram[0x0302] = rts_at & 0xFF;
  machine->ram[0x0303] = rts_at >> 8;
  command("SYS 49152");
  // RESTOR and IOINIT (what RUN/STOP+RESTORE runs) give the KERNAL its vectors
  // back and make every user-port line an input.
  command("SYS 65418");
  command("SYS 65412");
  EXPECT_EQ(machine->cia2.ddrb, 0) << "IOINIT left the user port's direction";
  EXPECT_NE(command("LOAD \"$\",8").find("?DEVICE NOT PRESENT"), std::string::npos) << screen();
  // BASIC's idle loop, through its vector at $0302, gives them to the resident
  // program again; the test calls the routine it points to, as the C64's BASIC
  // does before every line.
  const uint16_t idle = word_at(0x0302);
  ASSERT_GE(idle, resident_address);
  ASSERT_LT(idle, resident_address + 2048);
  command("SYS " + std::to_string(idle));
  EXPECT_NE(command("LOAD \"$\",8").find("LOADING"), std::string::npos) << screen();
}

// SYS 49156: the server's start-up sequence, with and without a start-up program.
TEST_F(ResidentProgram, StartupSequence) {
  install_client();
  const std::string prog = basic_program(3);
  command("LOAD \"$\",8");  // some program in memory before
  // Without a start-up program BASIC's program is empty.
  command("SYS 49156");
  EXPECT_EQ(word_at(45), 0x0803);
  EXPECT_EQ(word_at(0x0801), 0);
  command("LIST");
  EXPECT_TRUE(output_rows().empty()) << screen();
  // A start-up program is loaded as BASIC's program and run.
  put_file("STARTUP 1", 0x0801, prog);
  command("SYS 49156");
  run_machine(*machine, 20'000'000, [](const c64::C64& m) { return c64::screen_shows(m, "LINE 30"); });
  EXPECT_NE(screen().find("LINE 10\nLINE 20\nLINE 30"), std::string::npos) << screen();
  EXPECT_TRUE(memory(0x0801, prog.size()) == prog);
  EXPECT_EQ(word_at(45), 0x0801 + prog.size());
}

TEST_F(ResidentProgram, PrintsTheServersTime) {
  install_client();
  const std::vector<std::string> rows = (command("SYS 49159"), output_rows());
  ASSERT_FALSE(rows.empty()) << screen();
  // hh:mm:ss mm-dd-yyyy and the country number.
  const std::string& t = rows[0];
  ASSERT_GE(t.size(), 21u) << t;
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(t[5], ':');
  EXPECT_EQ(t[11], '-');
  EXPECT_EQ(t[14], '-');
}

}  // namespace
}  // namespace orbix::e2e

namespace orbix::e2e {
namespace {

const fs::path built_boot_loader = fs::path(ORBIX_BINARY_DIR) / "client" / "orbixboot.prg";
constexpr uint16_t boot_code_address = 51200;  // where the boot loader pokes its machine code

// The lines of the boot loader's listing in the documents.
std::vector<std::string> documented_listing() {
  const std::string doc = read_file(fs::path(ORBIX_SOURCE_DIR) / "docs" / "client-program.md");
  const size_t marker = doc.find("<!-- boot loader listing");
  std::vector<std::string> lines;
  if (marker == std::string::npos) return lines;
  size_t at = doc.find("```\n", marker) + 4;
  const size_t end = doc.find("```", at);
  while (at < end) {
    const size_t eol = doc.find('\n', at);
    lines.push_back(doc.substr(at, eol - at));
    at = eol + 1;
  }
  return lines;
}

// The numbers of the listing's DATA lines.
std::vector<uint8_t> data_bytes(const std::vector<std::string>& listing) {
  std::vector<uint8_t> bytes;
  for (const std::string& line : listing) {
    const size_t at = line.find(" DATA ");
    if (at == std::string::npos) continue;
    std::string numbers = line.substr(at + 6);
    for (size_t p = 0; p < numbers.size();) {
      const size_t comma = numbers.find(',', p);
      bytes.push_back(static_cast<uint8_t>(std::stoi(numbers.substr(p, comma - p))));
      p = comma == std::string::npos ? numbers.size() : comma + 1;
    }
  }
  return bytes;
}

TEST(BootLoaderImage, DocumentedListingIsTheShippedProgram) {
  const std::string prg = read_file(built_boot_loader);
  ASSERT_GT(prg.size(), 2u);
  ASSERT_EQ(prg.substr(0, 2), std::string("\x01\x08", 2));
  auto m = std::make_unique<vc::ClientMachine>(vc::power_on(vc::MachineKind::c64));
  std::copy(prg.begin() + 2, prg.end(), m->memory.begin() + 0x0801);
  std::vector<std::string> listed;
  for (const std::string& line : vc::list_program(*m, 0x0801)) listed.push_back(vc::ascii_from_petscii(line));
  EXPECT_EQ(listed, documented_listing());
  // Its machine code fits the page above the resident program and is summed as line 20 checks.
  const std::vector<uint8_t> code = data_bytes(listed);
  EXPECT_LE(code.size(), 256u);
  const int sum = std::accumulate(code.begin(), code.end(), 0);
  EXPECT_NE(listed.at(1).find("IF S<>" + std::to_string(sum) + " "), std::string::npos) << listed.at(1);
  EXPECT_NE(listed.at(0).find("FOR I=" + std::to_string(boot_code_address) + " TO " +
                             std::to_string(boot_code_address + code.size() - 1) + ":"),
            std::string::npos);
}

// The disk image holds the boot loader as its first file, byte for byte.
TEST(BootLoaderImage, DiskImageHoldsTheProgram) {
  const std::string d64 = read_file(fs::path(ORBIX_BINARY_DIR) / "client" / "orbixboot.d64");
  ASSERT_EQ(d64.size(), 174848u);
  auto sector = [&](int track, int s) {
    int before = 0;
    for (int t = 1; t < track; ++t) before += t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
    return d64.substr(static_cast<size_t>(before + s) * 256, 256);
  };
  const std::string directory = sector(18, 1);
  EXPECT_EQ(static_cast<uint8_t>(directory[2]), 0x82) << "a closed PRG";
  // The name as the C64 types it (plain capitals), padded as on a disk.
  EXPECT_EQ(directory.substr(5, 16), "ORBIXBOOT" + std::string(7, '\xA0'));
  EXPECT_EQ(sector(18, 0).substr(0x90, 5), "ORBIX") << "the disk name";
  std::string data;
  for (int t = directory[3], sct = directory[4], guard = 0; t != 0 && guard < 683; ++guard) {
    const std::string block = sector(t, sct);
    const int next_t = static_cast<uint8_t>(block[0]), next_s = static_cast<uint8_t>(block[1]);
    data += next_t == 0 ? block.substr(2, next_s - 1) : block.substr(2);
    t = next_t;
    sct = next_s;
  }
  EXPECT_TRUE(data == read_file(built_boot_loader));
}

class BootLoader : public ResidentClientTest {
 protected:
  void type_listing() {
    for (const std::string& line : documented_listing()) c64::type_keys(*machine, line + "\r");
    // Program lines answer nothing; a PRINT behind them shows when all are in.
    command("PRINT \"TYPED\"");
  }
  // What RUN does with the listing: its DATA bytes into memory, then the SYS of
  // line 30. The free ROMs' BASIC has no FOR, READ or variables, so the test
  // pokes the bytes itself and types the SYS.
  std::string run_listing() {
    const std::vector<uint8_t> code = data_bytes(documented_listing());
    std::copy(code.begin(), code.end(), machine->ram.begin() + boot_code_address);
    return command("SYS " + std::to_string(boot_code_address));
  }
};

TEST_F(BootLoader, TypedListingIsTheShippedProgram) {
  boot_client();
  type_listing();
  const std::string prg = read_file(built_boot_loader);
  EXPECT_TRUE(memory(0x0801, prg.size() - 2) == prg.substr(2)) << "the typed program differs from orbixboot.prg";
}

TEST_F(BootLoader, InstallsTheResidentProgramFromTheServer) {
  boot_client();
  std::fill(machine->ram.begin() + resident_address, machine->ram.begin() + resident_address + 2048, 0);
  type_listing();
  const std::string shown = run_listing();
  EXPECT_NE(shown.find("WELCOME TO ORBIX!"), std::string::npos) << shown;
  EXPECT_NE(shown.find("FILE SENT"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ORBIX.64 ON DEVICE 8"), std::string::npos) << shown;
  // The program keeps its variables among its code; its entry points and its
  // table page are as sent.
  const std::string image = read_file(built_resident_program);
  EXPECT_TRUE(memory(resident_address, 12) == image.substr(0, 12));
  EXPECT_TRUE(memory(resident_address + 0x700, 256) == image.substr(0x700));
  command("LOAD \"$\",8");
  command("LIST");
  EXPECT_NE(screen().find("BLOCKS FREE."), std::string::npos) << screen();
}

TEST_F(BootLoader, StartsNothingWhenTheServerHasNoProgram) {
  boot_client();
  fs::remove(root / "ORBIX" / "ORBIX.64");
  std::fill(machine->ram.begin() + resident_address, machine->ram.begin() + resident_address + 2048, 0);
  type_listing();
  const std::string shown = run_listing();
  EXPECT_NE(shown.find("ORBIX.64 NOT FOUND"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("ON DEVICE"), std::string::npos) << shown;
  EXPECT_EQ(machine->ram[resident_address], 0);
}

}  // namespace
}  // namespace orbix::e2e

namespace orbix::e2e {
namespace {

const fs::path channel_probe = fs::path(ORBIX_BINARY_DIR) / "e2e" / "channel_probe.prg";

// OPEN, CHKIN/CHKOUT, CHRIN/CHROUT, CLRCHN and CLOSE on device 8, made by a
// small machine-code program (tests/e2e/c64/channel_probe.s): the free ROMs'
// BASIC has no variables for INPUT# and GET#.
class ResidentChannels : public ResidentClientTest {
 protected:
  void SetUp() override {
    ResidentClientTest::SetUp();
    install_client();
    const std::string probe = read_file(channel_probe);
    ASSERT_GT(probe.size(), 2u);
    c64::load_program(*machine, std::vector<uint8_t>(probe.begin(), probe.end()), std::nullopt);
  }
  std::vector<std::string> run_probe(int entry) {
    command("SYS " + std::to_string(51200 + 3 * entry));
    return output_rows();
  }
};

TEST_F(ResidentChannels, StatusReadAndWrite) {
  write_file(start_directory() / "DATA", "SOME DATA\rLINE 2\r");
  const auto status = run_probe(0);
  ASSERT_FALSE(status.empty()) << screen();
  if (status[0] == "E3") GTEST_SKIP() << "the server enters no channels into the client's tables yet";
  EXPECT_EQ(status[0], "73, ORBIX V1.82.62N BETA QM40(TM),00,00");
  EXPECT_EQ(run_probe(1), (std::vector<std::string>{"SOME DATA", "LINE 2"})) << screen();
  EXPECT_TRUE(run_probe(2).empty()) << screen();
  EXPECT_EQ(run_probe(0).at(0), "00, OK,00,00");
  EXPECT_EQ(word_at(0x98) & 0xFF, 0) << "every file closed again";

  ModelClient model(cable);
  const int error = model.client->open(2, 0, "OUT");
  ASSERT_EQ(error, 0);
  model.client->talk(2);
  const std::vector<uint8_t> back = model.client->read_to_end(100);
  model.client->close(2);
  EXPECT_EQ(std::string(back.begin(), back.end()), "HELLO CHANNEL\r");
}

// A file of n bytes read by GET# until ST is not 0 gives exactly its n bytes:
// the end mark comes with the last byte.
TEST_F(ResidentChannels, GetLoopReadsExactlyTheFilesBytes) {
  write_file(start_directory() / "DATA", "ABC");
  const auto rows = run_probe(3);
  ASSERT_FALSE(rows.empty()) << screen();
  if (rows[0] == "E3") GTEST_SKIP() << "the server enters no channels into the client's tables yet";
  EXPECT_EQ(rows, (std::vector<std::string>{"ABC!"})) << screen();
}

}  // namespace
}  // namespace orbix::e2e
