// The printer, virtual-memory and record-transfer services on the wire: their reply bytes and what they change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>

#include "core/dispatcher.h"
#include "drive/status_messages.h"
#include "link/link.h"
#include "services/locks.h"
#include "services/virtual_memory.h"
#include "storage/orb_container.h"
#include "vclient/wire_fixture.h"

namespace orbix {
namespace {

using testing_wire::bytes_of;
using testing_wire::concat;
using testing_wire::WireFixture;
using Bytes = std::vector<uint8_t>;

struct ServiceFixture : WireFixture {
  ServiceFixture() {
    s.clients[1].status_message = "00, OK,00,00";
    peer->decode = false;
  }
  // An "X" request whose letter and bytes the client sends; returns what the server sent.
  Bytes serve_x(const Bytes& rest) {
    const size_t from = peer->received.size();
    peer->send(rest);
    serve_request(s, 'X');
    return sent(from);
  }
  std::string host_file(const std::string& name) const {
    std::ifstream in(root / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

Bytes block_request(char c, uint32_t n) {
  return {'L', static_cast<uint8_t>(c), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
          static_cast<uint8_t>(n >> 16)};
}

struct ReplyCase {
  const char* what;
  int printer_owner, vm_owner;
  Bytes request;
  Bytes reply;
  int printer_owner_after, vm_owner_after;
};

class ServiceReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ServiceReplies, AnswerAndLockOwners) {
  const ReplyCase& c = GetParam();
  ServiceFixture f;
  f.s.printer_lock_owner = c.printer_owner;
  f.s.vm_lock_owner = c.vm_owner;
  EXPECT_EQ(f.serve_x(c.request), c.reply) << c.what;
  EXPECT_EQ(f.s.printer_lock_owner, c.printer_owner_after) << c.what;
  EXPECT_EQ(f.s.vm_lock_owner, c.vm_owner_after) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Locks, ServiceReplies,
    ::testing::Values(ReplyCase{"vm lock by its owner again", 0, 1, block_request('L', 0), {0, 0}, 0, 1},
                      ReplyCase{"vm lock held by port 3", 0, 3, block_request('L', 0), {3, 0}, 0, 3},
                      ReplyCase{"vm unlock when free", 0, 0, block_request('U', 0), {0, 0}, 0, 0},
                      ReplyCase{"vm unlock of another's lock", 0, 2, block_request('U', 0), {2, 0}, 0, 2},
                      ReplyCase{"vm query", 0, 4, block_request('Q', 0), {4, 0}, 0, 4},
                      ReplyCase{"printer lock when free", 0, 0, {'O', 'L'}, {0, 0}, 1, 0},
                      ReplyCase{"printer lock held by port 2", 2, 0, {'O', 'L'}, {0xFF, 0}, 2, 0},
                      ReplyCase{"printer unlock when free", 0, 0, {'O', 'U'}, {0xFF, 0}, 0, 0},
                      ReplyCase{"printer unlock by owner", 1, 0, {'O', 'U'}, {0, 0}, 0, 0},
                      ReplyCase{"printer byte by another", 2, 0, {'O', 'P'}, {0xFF, 0}, 2, 0},
                      ReplyCase{"print job by another", 3, 0, {'o'}, {0xFF, 0}, 3, 0}));

TEST(SharedServices, PrinterBytesAndJobsLandInTheSpoolFile) {
  ServiceFixture f;
  f.s.settings.printer_number = -1;
  f.s.settings.printer_device = "C:\\SPOOL.PRN";
  f.s.printer_lock_owner = 1;
  EXPECT_EQ(f.serve_x({'O', 'P', 'A', 0x99}), Bytes{0});
  std::string job(300, 'x');
  for (size_t i = 0; i < job.size(); ++i) job[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(f.serve_x(concat({{'o', 44, 1}, bytes_of(job), {0x77}})), Bytes{0});
  EXPECT_EQ(f.host_file("SPOOL.PRN"), "A" + job);
}

TEST(SharedServices, APrinterThatCannotBeUsedDropsTheBytesAndSaysSo) {
  ServiceFixture f;
  f.s.settings.printer_number = -1;
  f.s.settings.printer_device = "";
  f.s.printer_lock_owner = 1;
  EXPECT_EQ(f.serve_x({'O', 'P', 'A', 0}), Bytes{0});
  const auto& lines = f.text.lines;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("Printer") != std::string::npos; }),
            1);
}

struct VmFiles : ServiceFixture {
  VmFiles() {
    s.settings.vm_files = {"C:\\VM1.ORB", "C:\\VM2.ORB"};
    EXPECT_TRUE(open_vm_file(s, 1));
  }
};

TEST(SharedServices, BlocksWrittenAreReadBackAndTheFileKeepsTheContainerLayout) {
  VmFiles f;
  f.s.vm_lock_owner = 1;
  Bytes block(256);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(f.serve_x(concat({block_request('W', 0x010203), block})), Bytes{});
  EXPECT_EQ(f.serve_x(block_request('R', 0x010203)), concat({block, {0}}));
  const std::string file = f.host_file("VM1.ORB");
  EXPECT_TRUE(has_orb_signature(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
  ASSERT_EQ(file.size(), 255 + 256u * 0x010203 - 1 + 256);
  EXPECT_EQ(static_cast<uint8_t>(file[254 + 256 * 0x010203]), 0);
  EXPECT_EQ(static_cast<uint8_t>(file[254 + 256 * 0x010203 + 1]), 7);
}

TEST(SharedServices, AWriteWithoutTheLockIsDiscarded) {
  VmFiles f;
  f.s.vm_lock_owner = 2;
  EXPECT_EQ(f.serve_x(concat({block_request('W', 1), Bytes(256, 0x55)})), Bytes{});
  EXPECT_EQ(f.serve_x(block_request('R', 1)), Bytes(257, 0));
}

TEST(SharedServices, FileSelectionAndReport) {
  VmFiles f;
  EXPECT_EQ(f.serve_x(block_request('F', 2)), Bytes{});
  EXPECT_EQ(f.serve_x(block_request('F', 0)), concat({{2, 10}, bytes_of("C:\\VM2.ORB")}));
  EXPECT_EQ(f.serve_x(block_request('F', 7)), Bytes{});
  EXPECT_EQ(f.s.current_vm_file, 2);
}

TEST(SharedServices, FreeSpaceOfAnInvalidDriveIsZero) {
  VmFiles f;
  EXPECT_EQ(f.serve_x(block_request('S', 20)), Bytes(4, 0));
  EXPECT_NE(f.serve_x(block_request('S', 0)), Bytes(4, 0));
}

TEST(SharedServices, LockReleaseTellsTheClientAboutEachLock) {
  ServiceFixture f;
  f.s.printer_lock_owner = 1;
  f.s.vm_lock_owner = 1;
  lock_release(f.s);
  EXPECT_EQ(f.sent(), concat({{0xFD}, bytes_of("RELEASING PRINTER LOCK.\r"), {0x00, 0xFD},
                              bytes_of("RELEASING VM LOCK.\r"), {0x00}}));
  EXPECT_EQ(f.s.printer_lock_owner, 0);
  EXPECT_EQ(f.s.vm_lock_owner, 0);
  f.s.vm_lock_owner = 2;
  lock_release(f.s);
  EXPECT_EQ(f.s.vm_lock_owner, 2);
}

// --- record transfers ---

std::string vmr_name(uint16_t record, uint16_t address, uint8_t file) {
  return std::string{'V', 'M', 'R', ';', static_cast<char>(record & 255), static_cast<char>(record >> 8), ';',
                     static_cast<char>(address & 255), static_cast<char>(address >> 8), ';',
                     static_cast<char>(file)};
}

struct RecordFixture : ServiceFixture {
  // Channel slot 1 of client 1: logical file 5 on PC file 11, an ORB file with `data` from position 255.
  void open_channel(uint8_t type, uint16_t record_length, const Bytes& data) {
    OrbHeader head;
    head.type_code = static_cast<uint8_t>(type_closed_flag | type);
    head.record_length = static_cast<uint8_t>(record_length);
    head.length = static_cast<uint32_t>(data.size());
    const OrbHeaderBlock block = build_orb_header(head);
    Bytes file(block.begin(), block.end());
    file.resize(254, 0);  // the data from position 255 on
    file.insert(file.end(), data.begin(), data.end());
    write_host_file("REC.ORB", file);
    ASSERT_TRUE(dos->open_file(11, "C:\\REC.ORB", OpenMode::binary));
    ChannelRecord& ch = s.clients[1].channels[1];
    ch = ChannelRecord{};
    ch.pc_file_number = 11;
    ch.mode = type == type_rel ? 2 : 0;
    ch.type_code = type;
    ch.logical_file = 5;
    ch.length = static_cast<int32_t>(254 + data.size());
    ch.record_length = record_length;
    ch.in_use = 1;
  }
  // A LOAD or SAVE of `name`, with the virtual client answering the server's commands.
  Bytes serve_named(char kind, const std::string& name) {
    peer->decode = true;
    peer->expect(vc::Expect::commands);
    const size_t from = peer->received.size();
    peer->send(concat({{static_cast<uint8_t>(name.size())}, bytes_of(name), {0}}));
    serve_request(s, kind);
    return sent(from);
  }
};

TEST(SharedServices, RecordTransferNamesOfAnyOtherFormAreASyntaxError) {
  for (const std::string& name : std::vector<std::string>{vmr_name(1, 2, 5).substr(0, 10), vmr_name(1, 2, 5) + "X"}) {
    RecordFixture f;
    f.serve_named('L', name);
    EXPECT_EQ(f.s.clients[1].status_message, "31, SYNTAX ERROR,00,00") << name.size();
  }
}

TEST(SharedServices, RecordReadOfASequentialChannelUses128WithoutChangingTheChannel) {
  RecordFixture f;
  Bytes data(400);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  f.open_channel(type_seq, 0, data);
  const Bytes out = f.serve_named('L', vmr_name(2, 0xC000, 5));
  const Bytes head{0xFF, 0x01, 129, 0x00, 0xC0};
  ASSERT_GE(out.size(), head.size() + 129);
  const auto at = std::search(out.begin(), out.end(), head.begin(), head.end());
  ASSERT_NE(at, out.end());
  EXPECT_EQ(Bytes(at + 5, at + 5 + 128), Bytes(data.begin() + 256, data.begin() + 384));
  EXPECT_EQ(at[5 + 128], 0);
  EXPECT_EQ(f.s.clients[1].channels[1].record_length, 0);
}

TEST(SharedServices, RecordWriteBeyondTheDataGrowsTheFile) {
  RecordFixture f;
  f.open_channel(type_rel, 10, Bytes(20, 0xAA));
  Bytes record(10);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(0x10 + i);
  std::copy(record.begin(), record.end(), f.machine.memory.begin() + 0x1234);
  const Bytes out = f.serve_named('S', vmr_name(5, 0x1234, 5));
  const Bytes head{0xFF, 0x02, 11, 0x34, 0x12, 0x00};
  EXPECT_NE(std::search(out.begin(), out.end(), head.begin(), head.end()), out.end());
  EXPECT_EQ(f.s.clients[1].status_message, "50,RECORD NOT PRESENT,00,00");
  EXPECT_EQ(f.s.clients[1].channels[1].length, 10 * 5 + 254);
  f.dos->close_file(11);
  const std::string file = f.host_file("REC.ORB");
  EXPECT_EQ(file.substr(254 + 50, 10), std::string(record.begin(), record.end()));
  EXPECT_EQ(read_le32(reinterpret_cast<const uint8_t*>(file.data()) + 7), 10u * 5 + 254);
}

TEST(SharedServices, RecordWriteNeedsARelativeChannel) {
  RecordFixture f;
  f.open_channel(type_seq, 0, Bytes(20, 0));
  f.serve_named('S', vmr_name(0, 0x1234, 5));
  EXPECT_EQ(f.s.clients[1].status_message, "70,NO CHANNEL,00,00");
}

// --- virtual mounts ---

struct VirtualMounts : ServiceFixture {
  VirtualMounts() {
    s.settings.virtual_mounts = true;
    s.settings.mount_list = {{"1C:\\A.D64", "FIRST"}, {"1C:\\B.D81", "SECOND"}};
    s.quick_mounts.resize(3);
    s.quick_mounts[1] = QuickMountEntry{"C:\\A.D64", 0, 256 * 284 + 255, 256 * (284 + 683) + 255};
    s.quick_mounts[2] = QuickMountEntry{"C:\\B.D81", 2, 256 * 968 + 255, 256 * (968 + 3200) + 255};
    s.quick_mount_header[1] = 'O';
    s.vm_lock_owner = 1;
  }
};

TEST(SharedServices, VirtualMountHeaderReportsTheEntryCount) {
  VirtualMounts f;
  const Bytes block = f.serve_x(block_request('R', 0));
  ASSERT_EQ(block.size(), 257u);
  EXPECT_EQ(block[0], 2);
  EXPECT_EQ(block[1], 'O');
}

TEST(SharedServices, PartitionDirectoryBlockDescribesTheEntry) {
  VirtualMounts f;
  f.write_host_file("B.D81", Bytes(10, 0));
  const Bytes block = f.serve_x(block_request('R', 2));
  ASSERT_EQ(block.size(), 257u);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 6), (Bytes{968 & 255, 968 >> 8, 0, 4168 & 255, 4168 >> 8, 0}));
  EXPECT_EQ(std::string(block.begin() + 6, block.begin() + 22), "SECOND          ");
  EXPECT_EQ(block[128], 2);
  EXPECT_GT(block[23], 100);  // the image's year - 1900
}

TEST(SharedServices, MappedBlocksReadAndWriteTheImageAndAPageFaultIsShown) {
  VirtualMounts f;
  f.s.background = false;
  Bytes image(683 * 256, 0);
  image[256 * 5 + 1] = 0x42;
  f.write_host_file("A.D64", image);
  const Bytes block = f.serve_x(block_request('R', 284 + 5));
  EXPECT_EQ(block[1], 0x42);
  Bytes data(256, 0x33);
  f.serve_x(concat({block_request('W', 284 + 6), data}));
  EXPECT_EQ(static_cast<uint8_t>(f.host_file("A.D64")[256 * 6]), 0x33);
  f.serve_x(concat({block_request('W', 60000), data}));
  std::string row;
  for (int c = 0; c < 17; ++c) row.push_back(static_cast<char>(f.s.screen.cells[static_cast<size_t>(c)].character));
  EXPECT_EQ(row, "VM Page Fault at:");
}

TEST(SharedServices, PartitionDirectoryWriteOfAnotherEntrysRangeMovesTheEntries) {
  VirtualMounts f;
  Bytes data(256, 0);
  data[0] = 968 & 255;
  data[1] = 968 >> 8;
  data[3] = 4168 & 255;
  data[4] = 4168 >> 8;
  f.serve_x(concat({block_request('W', 1), data}));
  EXPECT_EQ(f.s.settings.mount_list[0].mount_label, "SECOND");
  EXPECT_EQ(f.s.vm_spare_entry.mount_label, "FIRST");
  EXPECT_EQ(f.s.vm_move_pair, (std::array<int, 2>{1, 2}));
}

TEST(SharedServices, SystemBlocksStayInMemory) {
  VirtualMounts f;
  f.serve_x(concat({block_request('W', 270), Bytes(256, 9)}));
  EXPECT_EQ(f.serve_x(block_request('R', 270)), concat({Bytes(256, 9), {0}}));
}

}  // namespace
}  // namespace orbix
