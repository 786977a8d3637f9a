// The load plan of an ordinary file: addresses, lengths and first positions by kind, and the refusals.
#include "storage/pc_load.h"

#include "load_save_fixture.h"

namespace orbix::load_save_testing {
namespace {

std::string bytes_of(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

std::string p00_file(uint16_t load_address, const std::string& data) {
  std::string head = std::string("C64File", 7) + '\0' + "HELLO" + std::string(11, '\0') + std::string(2, '\0');
  head += static_cast<char>(load_address & 0xFF);
  head += static_cast<char>(load_address >> 8);
  return head + data;
}

class LoadPlanTest : public LoadSaveTest {
 protected:
  std::optional<LoadPlan> plan(const std::string& name, const std::string& bytes, int secondary_address,
                               int32_t requested) {
    put(name, bytes);
    s.request.resolved_name = name;
    s.request.secondary_address = secondary_address;
    s.request.client_error = 0;
    EXPECT_TRUE(dos->open_file(1, name, OpenMode::binary));
    auto result = plan_file_load(s, requested);
    dos->close_file(1);
    return result;
  }
};

TEST_F(LoadPlanTest, AddressesAndPositionsByKind) {
  struct Case {
    const char* what;
    std::string name, bytes;
    int secondary_address;
    int32_t requested;
    int32_t load, end;
    int64_t first_position;
    bool orb;
  };
  const std::string data(10, 'D');
  const Case cases[] = {
      {"ORB at the client's address", "A.ORB", orb_file_bytes("A", 0x82, 0x1000, 10, data), 0, 2049,
       2049, 2058, 257, true},
      {"ORB at its own address for 65535", "A.ORB", orb_file_bytes("A", 0x82, 0x1000, 10, data), 0, 65535,
       4096, 4105, 257, true},
      {"ORB at its own address with secondary address 1", "A.ORB",
       orb_file_bytes("A", 0x82, 0x1000, 10, data), 1, 2049, 4096, 4105, 257, true},
      {"plain file at its first two bytes", "PLAIN.BIN", bytes_of({0x00, 0x20}) + data, 1, 2049,
       8192, 8201, 3, false},
      {"plain file at the client's address", "PLAIN.BIN", bytes_of({0x00, 0x20}) + data, 0, 2049,
       2049, 2058, 3, false},
      {"raw program", "RAW.PRG", bytes_of({0x01, 0x08}) + data, 1, 4096, 2049, 2058, 3, false},
      // The P00 length is its data alone, not the file size minus two.
      {"P00 file", "HELLO.P00", p00_file(0x0C00, data), 1, 2049, 0x0C00, 0x0C00 + 9, 29, false},
      // A negative 16-bit address becomes positive.
      {"plain file at a high address", "HIGH.BIN", bytes_of({0x00, 0xC0}) + data, 1, 2049,
       49152, 49161, 3, false},
      // The end address is the last byte filled: a range may end at the top of memory.
      {"plain file up to the top of memory", "TOP.BIN", bytes_of({0xF6, 0xFF}) + data, 1, 2049,
       65526, 65535, 3, false},
  };
  for (const Case& c : cases) {
    auto p = plan(c.name, c.bytes, c.secondary_address, c.requested);
    ASSERT_TRUE(p) << c.what;
    EXPECT_EQ(p->load_address, c.load) << c.what;
    EXPECT_EQ(p->end_address, c.end) << c.what;
    EXPECT_EQ(p->first_position, c.first_position) << c.what;
    EXPECT_EQ(p->orb_file, c.orb) << c.what;
    EXPECT_EQ(p->format_text, message(s, c.orb ? 46 : 48)) << c.what;
    EXPECT_EQ(s.request.client_error, 0) << c.what;
  }
}

TEST_F(LoadPlanTest, TapeArchivesUseTheirRecordedLength) {
  std::string tape(1024, '\0');
  tape.replace(0, 14, "C64S tape file");
  tape[66] = 0x01; tape[67] = 0x08;            // start 2049
  tape[68] = 0x0A; tape[69] = 0x08;            // end 2058
  tape.replace(80, 4, "GAME");
  auto p = plan("GAME.T64", tape + std::string(10, 'T'), 1, 0);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->load_address, 2049);
  EXPECT_EQ(p->end_address, 2049 + 9) << "ten bytes: the last at 2058";
  EXPECT_EQ(p->first_position, 1025);
}

TEST_F(LoadPlanTest, RangesPastTheTopOfMemoryAreRefused) {
  struct Case { const char* what; std::string name, bytes; int secondary_address; int32_t requested; };
  const Case cases[] = {
      {"65,000-byte plain file at 2049", "BIG.BIN", std::string(65000, 'x'), 0, 2049},
      {"plain file at 65535", "SMALL.BIN", std::string(10, 'x'), 0, 65535},
      {"ORB whose length runs past 65535", "HUGE.ORB", orb_file_bytes("H", 0x82, 0xF000, 0x20000, ""), 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(plan(c.name, c.bytes, c.secondary_address, c.requested)) << c.what;
    EXPECT_EQ(s.request.client_error, 6) << c.what;
  }
}

TEST_F(LoadPlanTest, OrbAboveTheUsersClassIsRefusedWithAStatus) {
  current_client(s).user_class = "LOW";
  EXPECT_FALSE(plan("SECRET.ORB", orb_file_bytes("SECRET", 0x82, 2049, 1, "x", 4), 0, 2049));
  EXPECT_EQ(s.request.client_error, 0);
  EXPECT_EQ(current_client(s).status_message, "09," + message(s, 25) + ",05,00");
  current_client(s).user_class = "HIGH";
  EXPECT_TRUE(plan("SECRET.ORB", orb_file_bytes("SECRET", 0x82, 2049, 1, "x", 4), 0, 2049));
  // The level comparison upper-cases the class; an unknown class opens nothing.
  current_client(s).user_class = "master";
  EXPECT_TRUE(plan("TOP.ORB", orb_file_bytes("TOP", 0x82, 2049, 1, "x", 8), 0, 2049));
  current_client(s).user_class = "MASTRE";
  EXPECT_FALSE(plan("ANY.ORB", orb_file_bytes("ANY", 0x82, 2049, 1, "x", 1), 0, 2049));
}

TEST(DirectoryLine, PathInUpperCaseWithSlashes) {
  EXPECT_EQ(directory_line_text("\\games\\C64"), std::string("\x14:/GAMES/C64\0\0\0\0\0", 17));
}

}  // namespace
}  // namespace orbix::load_save_testing
