// Load and save block transfers on the wire: framing, progress texts, BREAK, generated lines, the client program.
#include <gtest/gtest.h>

#include <algorithm>

#include "link/client_protocol.h"
#include "link/link.h"
#include "link/transfer.h"
#include "vclient/wire_fixture.h"

namespace orbix {
namespace {

using testing_wire::bytes_of;
using testing_wire::concat;
using testing_wire::WireFixture;
using Bytes = std::vector<uint8_t>;

// The step of 7 is odd, so the values run through 256 different bytes before they repeat. Blocks
// of 254 bytes therefore never begin alike one after the other, and a block sent twice or skipped
// shows up in the comparison. Position 1 gives 10, position 3 gives 24.
uint8_t file_byte(int64_t position) { return static_cast<uint8_t>((position * 7 + 3) & 0xFF); }

// The first argument is a file position counted from 1, the way LoadPlan counts, so file_bytes(3,
// n) is what remains after the first two bytes of the file.
Bytes file_bytes(int64_t from, size_t count) {
  Bytes b;
  for (size_t i = 0; i < count; ++i) b.push_back(file_byte(from + static_cast<int64_t>(i)));
  return b;
}

// A write command as the server sends it: header, then the data.
Bytes write_cmd(uint8_t count, uint16_t address, const Bytes& data) {
  // The count on the wire is one more than the number of data bytes: 0xFF goes with 254 bytes,
  // 0x02 with one. It is passed in rather than derived from the data, so a caller has to keep the
  // two in step. The address goes low byte first.
  return concat({{0xFF, 0x01, count, static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(address >> 8)}, data});
}

// The end of a file load: the address after the last byte handed back, nothing
// written past the data.
Bytes end_address_bytes(uint16_t end) {
  // Two address bytes make the count 3. The closing 0 lies outside the write command and is not
  // stored in client memory.
  return concat({write_cmd(0x03, 0xC3, {static_cast<uint8_t>(end & 0xFF), static_cast<uint8_t>(end >> 8)}), {0}});
}

// The end of a generated program, in contrast to a file load, writes three zeros at the pointer
// and hands back an address two lower: pointer 2056 puts zeros at 2056 to 2058 and 2054 in
// 0xC3/0xC4.
Bytes finish_bytes(uint16_t pointer) {
  const uint16_t end = static_cast<uint16_t>(pointer - 2);
  return concat({write_cmd(0x04, pointer, {0, 0, 0}), {0, 0},
                 write_cmd(0x03, 0xC3, {static_cast<uint8_t>(end & 0xFF), static_cast<uint8_t>(end >> 8)}), {0}});
}

// Code 157 is cursor left in PETSCII. Percentage texts are five characters wide, so five of these
// return the cursor to where the text began and the next one overwrites it.
const std::string left5(5, static_cast<char>(157));

// PLAN.BIN starts at position 1 of the pattern, so the byte at file position p is file_byte(p).
// The tests need it open as file 1 before a load starts. A constructor cannot use the ASSERT
// macros, which return from the function, hence the EXPECT.
struct TransferFixture : WireFixture {
  TransferFixture() {
    identify();
    peer->expect(vc::Expect::commands);
    write_host_file("PLAN.BIN", file_bytes(1, 4000));
    EXPECT_TRUE(dos->open_file(1, "PLAN.BIN", OpenMode::binary));
  }
};

// Both ends of the range are included, so 2049 to 3047 is 999 bytes: three blocks of 254 make 762
// and leave 237. The last block thus starts at 2049 + 762 = 2811 and at file position 3 + 762 =
// 765, with count 237 + 1 = 0xEE.
TEST(LoadTransfer, PlanFrom2049To3047SendsThreeFullBlocksAndTheRestFromPosition765) {
  TransferFixture f;
  // A marker just behind the range, which a block one byte too long or a terminating zero would
  // overwrite.
  f.machine.memory[3048] = 0xEE;
  run_load_transfer(f.s, LoadPlan{1, 2049, 3047, 3, "", false});
  const Bytes expected = concat({
      {0x00}, write_cmd(0xFF, 2049, file_bytes(3, 254)),
      {0x00}, write_cmd(0xFF, 2303, file_bytes(257, 254)),
      {0x00}, write_cmd(0xFF, 2557, file_bytes(511, 254)),
      {0x20, 0x20, 0x20}, write_cmd(0xEE, 2811, file_bytes(765, 237)),
      end_address_bytes(3048),
  });
  EXPECT_EQ(f.sent(), expected);
  EXPECT_TRUE(std::equal(f.machine.memory.begin() + 2049, f.machine.memory.begin() + 3048, file_bytes(3, 999).begin()));
  EXPECT_EQ(f.machine.memory[3048], 0xEE) << "the byte after the program is left alone";
  EXPECT_FALSE(f.dos->is_open(1));
  // Three full blocks and the partial one are counted alike.
  EXPECT_EQ(f.s.transfer.block_counter, 4);
}

struct FramingCase {
  const char* name;
  int32_t length;
  bool orb;
  Bytes expected;  // from the first byte of the transfer up to the finish
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class LoadFraming : public ::testing::TestWithParam<FramingCase> {};

// The length is turned into an inclusive end for the plan, start + length - 1, while the address
// handed back is start + length. Length 254 loads 0x1000 to 0x10FD and reports 0x10FE.
TEST_P(LoadFraming, BlocksFollowTheRuleOfTheRemainingLength) {
  const FramingCase& c = GetParam();
  TransferFixture f;
  LoadPlan plan{1, 0x1000, 0x1000 + c.length - 1, 1, "", c.orb};
  run_load_transfer(f.s, plan);
  EXPECT_EQ(f.sent(), concat({c.expected, end_address_bytes(static_cast<uint16_t>(0x1000 + c.length))}));
}

// An ORB load tells the client its end (the address after the last byte) first.
const uint16_t e254 = 0x1000 + 254, e255 = 0x1000 + 255;
// The lengths sit on either side of the block limit. With 255 bytes the plain load sends a full
// block after 0x00, then one byte at 0x10FE after three blanks. An ORB load never uses the blanks:
// its 0x00 comes once, before the first block, and 0xF9 0x08 follows each block, the last
// included.
INSTANTIATE_TEST_SUITE_P(
    Ranges, LoadFraming,
    ::testing::Values(
        // 254 bytes leave end - a = 253: the last stretch, with the partial-block prefix.
        FramingCase{"pc_254", 254, false, concat({{0x20, 0x20, 0x20}, write_cmd(0xFF, 0x1000, file_bytes(1, 254))})},
        FramingCase{"pc_255", 255, false,
                    concat({{0x00}, write_cmd(0xFF, 0x1000, file_bytes(1, 254)), {0x20, 0x20, 0x20},
                            write_cmd(0x02, 0x10FE, file_bytes(255, 1))})},
        FramingCase{"orb_255", 255, true,
                    concat({write_cmd(0x02, 0xC3, {static_cast<uint8_t>(e255 & 0xFF)}),
                            write_cmd(0x02, 0xC4, {static_cast<uint8_t>(e255 >> 8)}), {0x00},
                            write_cmd(0xFF, 0x1000, file_bytes(1, 254)), {0xF9, 0x08},
                            write_cmd(0x02, 0x10FE, file_bytes(255, 1)), {0xF9, 0x08}})},
        FramingCase{"orb_254", 254, true,
                    concat({write_cmd(0x02, 0xC3, {static_cast<uint8_t>(e254 & 0xFF)}),
                            write_cmd(0x02, 0xC4, {static_cast<uint8_t>(e254 >> 8)}), {0x00},
                            write_cmd(0xFF, 0x1000, file_bytes(1, 254)), {0xF9, 0x08}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadTransfer, ProgressTextsOfTheFirstAndLastBlock) {
  TransferFixture f;
  f.s.settings.percentage_display = true;
  f.s.settings.address_display = true;
  run_load_transfer(f.s, LoadPlan{1, 2049, 3047, 3, "", false});
  const std::string screen = f.machine.screen;
  // The address text " $0801-$0801" is twelve characters, so it takes twelve cursor-left codes to
  // step back over it. The percentage comes first, then the addresses.
  const std::string first = "   0%" + left5 + " $0801-$0801" + std::string(12, static_cast<char>(157));
  EXPECT_EQ(screen.substr(0, first.size()), first);
  EXPECT_EQ(load_percentage_text(2049, 3047, 2049), "   0%" + left5);
  // After the partial block the address shown is end + 1, and " 100%" closes.
  EXPECT_NE(screen.find(" $0801-$0BE8"), std::string::npos);
  EXPECT_EQ(screen.substr(screen.size() - 10), " 100%" + left5);
}

// The percentage is the distance from the start divided by end minus start. A one-byte range would
// divide by zero and is given as 100. With two bytes, an address one past the end is 2 / 1, and
// the 200 is shown without a cap.
TEST(LoadTransfer, PercentageOfARangeOfOneByteIsComplete) {
  EXPECT_EQ(load_percentage_text(0x1000, 0x1000, 0x1001), " 100%" + left5);
  EXPECT_EQ(load_percentage_text(0x1000, 0x1001, 0x1002), " 200%" + left5);
}

// The percentages are exact where the quotient is a whole number (a floating-point
// quotient times 100 falls just short of it for these ranges).
TEST(LoadTransfer, PercentagesAreExactAtWholeNumbers) {
  // 36830 of 63500 is exactly 58 percent. In the save case the address passed is the start of a
  // block and its last byte, 253 further on, is what counts: 37845 of 65250 bytes is again exactly
  // 58.
  EXPECT_EQ(load_percentage_text(0x0100, 0x0100 + 63500, 0x0100 + 36830), "  58%" + left5);
  EXPECT_EQ(save_percentage_text(SaveRange{0x0100, 0x0100 + 65249, 1}, 0x0100 + 37845 - 253), "  58%" + left5);
}

TEST(LoadTransfer, BytesPastTheEndOfTheFileAreZero) {
  TransferFixture f;
  f.write_host_file("SHORT.BIN", file_bytes(1, 10));
  ASSERT_TRUE(f.dos->open_file(1, "SHORT.BIN", OpenMode::binary));
  // Filling with 0xEE first proves that the zeros are written by the load and were not there
  // before. The range holds 20 bytes: ten from the file, then ten zeros up to 0x1013.
  std::fill(f.machine.memory.begin() + 0x1000, f.machine.memory.begin() + 0x1020, 0xEE);
  run_load_transfer(f.s, LoadPlan{1, 0x1000, 0x1013, 1, "", false});
  EXPECT_TRUE(std::equal(f.machine.memory.begin() + 0x1000, f.machine.memory.begin() + 0x100A, file_bytes(1, 10).begin()));
  EXPECT_TRUE(std::all_of(f.machine.memory.begin() + 0x100A, f.machine.memory.begin() + 0x1014, [](uint8_t b) { return b == 0; }));
}

TEST(LoadTransfer, BreakStopsAnOrbLoadAfterTheBlockAndStillFinishes) {
  TransferFixture f;
  f.machine.keys.push_back(3);  // STOP held during the first block
  run_load_transfer(f.s, LoadPlan{1, 2049, 3047, 3, "", true});
  // The key is noticed at the 0xF9 0x08 exchange after the first block, and no further block goes
  // out. The end address is still that of the whole plan, 3048, and not the place where loading
  // stopped.
  const Bytes expected = concat({
      write_cmd(0x02, 0xC3, {3048 & 0xFF}), write_cmd(0x02, 0xC4, {3048 >> 8}), {0x00},
      write_cmd(0xFF, 2049, file_bytes(3, 254)), {0xF9, 0x08},
      {0xFD}, bytes_of("\rBREAK"), {0x00},
      end_address_bytes(3048),
  });
  EXPECT_EQ(f.sent(), expected);
  // The second block would have put file_byte(257), which is 10, at 2303, so a zero there shows
  // that it was never stored.
  EXPECT_EQ(f.machine.memory[2303], 0);
  EXPECT_FALSE(f.dos->is_open(1));
}

// Each patch is an address, an AND mask and an OR mask. Going fast turns 0x3C into (0x3C & 0xF0) |
// 0x01 = 0x31, and the end of the load turns that into (0x31 & 0x0F) | 0x80 = 0x81. The percentage
// setting is switched off for the burst and restored before the closing text.
TEST(LoadTransfer, BurstLoadingPatchesTheClientAndLeavesOrbBlocksWithoutProgress) {
  TransferFixture f;
  f.s.settings.burst_loading = true;
  f.s.settings.percentage_display = true;
  MachineDefinition& d = f.s.machines.slots[f.s.clients[1].machine];
  d.fast_patch[1] = {0x0300, 0xF0, 0x01};
  d.slow_patch[2] = {0x0300, 0x0F, 0x80};
  f.machine.memory[0x0300] = 0x3C;
  burst_on(f.s);
  EXPECT_EQ(f.machine.memory[0x0300], 0x31);
  EXPECT_FALSE(f.s.settings.percentage_display);
  // Marks where the load begins in the record, leaving out the bytes that burst_on sent for its
  // patch.
  const size_t before = f.sent().size();
  run_load_transfer(f.s, LoadPlan{1, 0x1000, 0x1000 + 299, 1, "", true});
  EXPECT_EQ(f.machine.memory[0x0300], 0x81);
  EXPECT_TRUE(f.s.settings.percentage_display);
  const Bytes during = f.sent(before);
  // No BREAK query and no progress text between the blocks; " 100%" at the end.
  EXPECT_EQ(std::search(during.begin(), during.end(), Bytes{0xF9, 0x08}.begin(), Bytes{0xF9, 0x08}.end()), during.end());
  EXPECT_EQ(f.machine.screen, " 100%" + left5);
}

TEST(LoadTransfer, ClientThatStopsInMidTransferLeavesNoFileOpen) {
  TransferFixture f;
  f.s.settings.burst_loading = true;
  burst_on(f.s);
  // The limit counts from the start of the record, so the bytes already sent are added. Twenty
  // more end inside the data of the first block, and the exception must still close the file and
  // end the burst.
  f.peer->stop_after = f.sent().size() + 20;
  EXPECT_THROW(run_load_transfer(f.s, LoadPlan{1, 2049, 3047, 3, "", false}), LinkStalled);
  EXPECT_FALSE(f.dos->is_open(1));
  EXPECT_FALSE(f.s.transfer.burst_active);
}

TEST(GeneratedPrograms, BasicLineAt2049) {
  WireFixture f;
  f.identify();
  f.peer->expect(vc::Expect::commands);
  f.s.request.program_pointer = 2049;
  send_basic_line(f.s, 3, "AB");
  // Seven bytes are stored, so the count is 8: the address of the next line (0x0808 = 2049 + 7),
  // line number 3, the text and its zero. The pointer moves on to that next address, ready for
  // another line. The final 0x00 belongs to the wire, not to the line.
  EXPECT_EQ(f.sent(), (Bytes{0xFF, 0x01, 0x08, 0x01, 0x08, 0x08, 0x08, 0x03, 0x00, 0x41, 0x42, 0x00, 0x00}));
  EXPECT_EQ(f.s.request.program_pointer, 2056);
  EXPECT_EQ(Bytes(f.machine.memory.begin() + 2049, f.machine.memory.begin() + 2056),
            (Bytes{0x08, 0x08, 0x03, 0x00, 0x41, 0x42, 0x00}));
}

TEST(GeneratedPrograms, FinishLoadAfterAutoRunQueuesRunBeforeTheEndAddress) {
  WireFixture f;
  f.identify();
  f.peer->expect(vc::Expect::commands);
  f.s.request.auto_run = true;
  f.s.request.program_pointer = 2056;
  finish_load(f.s);
  // The number of waiting keys, 5, goes to 0xC6 before the five characters of "RUN:" and return,
  // each in a write command of its own.
  const Bytes queue = concat({write_cmd(0x02, 0xC6, {5}), write_cmd(0x02, 0x277, {'R'}), write_cmd(0x02, 0x278, {'U'}),
                              write_cmd(0x02, 0x279, {'N'}), write_cmd(0x02, 0x27A, {':'}),
                              write_cmd(0x02, 0x27B, {'\r'})});
  EXPECT_EQ(f.sent(), concat({queue, finish_bytes(2056)}));
  EXPECT_FALSE(f.s.request.auto_run);
  EXPECT_EQ(f.s.request.program_pointer, 2054);
  EXPECT_EQ(f.machine.memory[0xC3] | (f.machine.memory[0xC4] << 8), 2054);
}

TEST(GeneratedPrograms, FinishListingEndsTheProgramTwoBytesOn) {
  WireFixture f;
  f.identify();
  f.peer->expect(vc::Expect::commands);
  f.s.request.program_pointer = 2056;
  finish_listing(f.s);
  // The pointer goes up by two, from 2056 to 2058, before the closing zeros are written. The
  // address handed back is 2058 itself (0x080A), whereas finish_bytes(2058) would expect 2056, so
  // the bytes are spelled out here.
  const Bytes pokes = concat({write_cmd(0x02, 2056, {0}), write_cmd(0x02, 2057, {0}), write_cmd(0x02, 2058, {0})});
  EXPECT_EQ(f.sent(), concat({pokes, write_cmd(0x04, 2058, {0, 0, 0}), {0, 0}, write_cmd(0x03, 0xC3, {0x0A, 0x08}), {0}}));
}

TEST(SaveTransfer, FetchesABlockAndShowsProgress) {
  WireFixture f;
  f.identify();
  f.peer->expect(vc::Expect::commands);
  for (int i = 0; i < 254; ++i) f.machine.memory[0x1000 + i] = static_cast<uint8_t>(i ^ 0x5A);
  const auto block = fetch_client_block(f.s, 0x1000);
  for (int i = 0; i < 254; ++i) ASSERT_EQ(block[i], static_cast<uint8_t>(i ^ 0x5A));
  f.s.settings.percentage_display = true;
  const SaveRange range{0x1000, 0x1000 + 507, 1};
  show_save_progress(f.s, range, 1, 0x1000);
  end_save_progress(f.s);
  // The read command carries the same count as a full write, 0xFF for 254 bytes, and the address
  // low byte first. Progress after the first block is 253 of 508, or 49.8 percent, cut to 49 and
  // not rounded.
  EXPECT_EQ(f.sent(), concat({{0xFF, 0x02, 0xFF, 0x00, 0x10, 0x00}, {0xFD}, bytes_of("  49%" + left5), {0x00}, {0x00},
                              {0xFD}, bytes_of(" 100%" + left5), {0x00}}));
}

TEST(ClientProgram, SendsTheGreetingTheProgramWithDotsAndTheEnd) {
  WireFixture f;
  f.peer->expect(vc::Expect::boot_program);
  Bytes program(2048);
  for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 13);
  f.write_host_file("ORBIX/ORBIX.64", program);
  transfer_client_program(f.s);
  EXPECT_TRUE(f.peer->decoder.done());
  EXPECT_EQ(f.peer->decoder.program, program);
  // 2048 bytes with 32 dots is one dot for each 64 bytes.
  EXPECT_EQ(f.machine.screen, "WELCOME TO ORBIX!\rTRANSFER OF ORBIX.64 WILL NOW BEGIN\r" + std::string(32, '.') +
                                  "\rFILE SENT\r");
  EXPECT_FALSE(f.dos->is_open(1));
}

TEST(ClientProgram, MissingOrShortProgramIsReportedAndTheExchangeEnds) {
  // Size 0 stands for a file that is not created at all, 100 for one that is too short. Both must
  // still bring the client's boot exchange to its end, with no program bytes delivered.
  for (size_t size : {size_t{0}, size_t{100}}) {
    WireFixture f;
    f.peer->expect(vc::Expect::boot_program);
    if (size) f.write_host_file("ORBIX/ORBIX.64", Bytes(size, 1));
    transfer_client_program(f.s);
    EXPECT_TRUE(f.peer->decoder.done());
    EXPECT_TRUE(f.peer->decoder.program.empty());
    EXPECT_NE(f.machine.screen.find(size ? "ORBIX.64 IS TOO SHORT" : "ORBIX.64 NOT FOUND"), std::string::npos);
    // This matters for the missing file: trying to open it must not leave an empty one behind. For
    // size 100 the condition holds by itself.
    EXPECT_FALSE(f.dos->exists("\\ORBIX\\ORBIX.64") && size == 0);
  }
}

}  // namespace
}  // namespace orbix
