// Block and buffer commands: U1/U2 on a mounted image through a buffer channel, B-P, and the extended drive services.
#include <gtest/gtest.h>

#include "drive/block_commands.h"
#include "drive/extended_drive.h"
#include "drive/status_messages.h"
#include "storage/disk_image.h"
#include "storage/disk_mount.h"
#include "storage/image_fixture.h"
#include "storage/orb_container.h"

namespace orbix {
namespace {

using image_testing::Bytes;
using image_testing::ImageFixture;
using image_testing::program_bytes;
using image_testing::read_bytes;
using testing_wire::bytes_of;
using testing_wire::concat;
namespace fs = std::filesystem;

struct BlockFixture : ::testing::Test {
  ImageFixture f;
  Bytes image;

  void SetUp() override {
    f.make_image(f.root / "DISK.D64", {{"ONE", program_bytes(700, 1), {}}, {"TWO", program_bytes(90, 2), {}}});
    image = read_bytes(f.root / "DISK.D64");
    open_buffer_channel(3, 2, 5);
  }
  // A "#" channel: slot, secondary address, buffer number.
  void open_buffer_channel(int slot, int secondary, int buffer) {
    ChannelRecord& c = f.s.clients[1].channels[static_cast<size_t>(slot)];
    c.mode = -1;
    c.in_use = 1;
    c.logical_file = static_cast<uint16_t>(secondary);
    c.secondary_address = static_cast<uint16_t>(secondary);
    c.record_length = static_cast<uint16_t>(buffer);
    c.record_offset = 0;
  }
  void mount(const std::string& command = "M0DISK.D64") {
    mount_command(f.s, command);
    ASSERT_EQ(f.status(), "00,MOUNT SUCCESSFUL,00,00");
    f.s.clients[1].status_message = "00, OK,00,00";
  }
  Bytes buffer(int n) const {
    const auto& b = f.s.clients[1].block_buffers[static_cast<size_t>(n)];
    return Bytes(b.begin(), b.end());
  }
  Bytes image_sector(int track, int sector) const {
    const size_t at = static_cast<size_t>(sector_position(1541, track, sector) - 1);
    return Bytes(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + 256));
  }
};

TEST(BlockArguments, ParsedAsTheDriveDoes) {
  struct Case {
    std::string text;
    int channel, drive, track, sector;
  };
  const Case cases[] = {
      {"U1 2 0 18 0", 2, 0, 18, 0},
      {"U1:2,0,18,1", 2, 0, 18, 1},
      {"U2 13 0 35 16 ", 13, 0, 35, 16},
      {"U1 2 0 18", -1, 0, 18, 0},   // the text ends before the sector
      {"U1 2 0 18 ", -1, 0, 18, 0},
      {"U1", -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const BlockArguments a = parse_block_arguments(c.text);
    EXPECT_EQ(a.channel, c.channel) << c.text;
    if (a.channel < 0) continue;
    EXPECT_EQ(a.drive, c.drive) << c.text;
    EXPECT_EQ(a.track, c.track) << c.text;
    EXPECT_EQ(a.sector, c.sector) << c.text;
  }
}

TEST_F(BlockFixture, BlockReadAndItsErrors) {
  block_command(f.s, "U1 2 0 18 0");
  EXPECT_EQ(f.status(), "78, NO SECTOR MOUNT,00,00");
  mount();
  block_command(f.s, "U1 2 0 18 0");
  EXPECT_EQ(f.status(), "00, OK,00,00");
  EXPECT_EQ(buffer(5), image_sector(18, 0));
  block_command(f.s, "U1 2 0 17 20\r");
  EXPECT_EQ(buffer(5), image_sector(17, 20));

  const std::pair<std::string, std::string> errors[] = {
      {"U1 2 0 18 30", "66, ILLEGAL TRACK AND SECTOR,18,30"},
      {"U1 2 0 36 0", "66, ILLEGAL TRACK AND SECTOR,36,00"},
      {"U1 2 0 0 0", "66, ILLEGAL TRACK AND SECTOR,00,00"},
      {"U1 2 0 200 100", "66, ILLEGAL TRACK AND SECTOR,200,100"},
      {"U1 4 0 18 0", "70, NO CHANNEL,00,00"},
      {"U1 2 0 18", "70, NO CHANNEL,00,00"},
  };
  for (const auto& [command, status] : errors) {
    f.s.clients[1].status_message = "00, OK,00,00";
    block_command(f.s, command);
    EXPECT_EQ(f.status(), status) << command;
  }
}

TEST_F(BlockFixture, BlockWriteHonoursProtectionAndClass) {
  mount();
  auto& b = f.s.clients[1].block_buffers[5];
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 3);
  const Bytes written(b.begin(), b.end());
  block_command(f.s, "U2 2 0 1 3");
  EXPECT_EQ(f.status(), "00, OK,00,00");
  Bytes now = read_bytes(f.root / "DISK.D64");
  EXPECT_TRUE(std::equal(written.begin(), written.end(), now.begin() + 256 * 3));
  EXPECT_EQ(now.size(), image.size());

  f.s.clients[1].user_class = "VISITOR";
  block_command(f.s, "U2 2 0 1 4");
  EXPECT_EQ(f.status(), "09,PRIVELIGE ERROR,02,00");
  f.s.clients[1].user_class = "HIGH";

  mount("M4DISK.D64");  // forced write protection
  block_command(f.s, "U2 2 0 1 4");
  EXPECT_EQ(f.status(), "26,WRITE PROTECT ON,00,00");
  fs::permissions(f.root / "DISK.D64", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  mount();  // a read-only image
  block_command(f.s, "U2 2 0 1 4");
  EXPECT_EQ(f.status(), "26,WRITE PROTECT ON,00,00");
  EXPECT_EQ(read_bytes(f.root / "DISK.D64"), now);

  // After a failed mount no write reaches the image mounted before.
  fs::permissions(f.root / "DISK.D64", fs::perms::owner_write, fs::perm_options::add);
  mount();
  mount_command(f.s, "M0MISSING.D64");
  block_command(f.s, "U2 2 0 1 4");
  EXPECT_EQ(f.status(), "78, NO SECTOR MOUNT,00,00");
  EXPECT_EQ(read_bytes(f.root / "DISK.D64"), now);
}

TEST_F(BlockFixture, BufferPointer) {
  const std::pair<std::string, std::string> cases[] = {
      {"B-P 2 0", "00, OK,00,00"},
      {"B-P 2 255", "00, OK,00,00"},
      {"BUFFER-POINTER 2,17", "00, OK,00,00"},
      {"B-P 2 256", "79,BAD BUFFER POINTER,00,00"},
      {"B-P 2", "79,BAD BUFFER POINTER,00,00"},
      {"B-P 9 1", "79,BAD BUFFER POINTER,00,00"},
      {"B-P", "79,BAD BUFFER POINTER,00,00"},
      {"B-R 2 0 18 0", "31, SYNTAX ERROR,00,00"},
      {"B-A 0 18 1", "31, SYNTAX ERROR,00,00"},
  };
  for (const auto& [command, status] : cases) {
    f.s.clients[1].status_message = "00, OK,00,00";
    block_command(f.s, command);
    EXPECT_EQ(f.status(), status) << command;
  }
  EXPECT_EQ(f.s.clients[1].channels[3].record_offset, 17);
}

// The extended requests on the wire, the client's bytes queued before the server reads them.
struct ExtendedFixture : BlockFixture {
  Bytes exchange(char letter, const Bytes& from_client) {
    f.peer->decode = false;
    const size_t before = f.peer->received.size();
    f.peer->send(from_client);
    serve_extended_drive(f.s, letter);
    return Bytes(f.peer->received.begin() + static_cast<long>(before), f.peer->received.end());
  }
};

TEST_F(ExtendedFixture, AskNumberVersionAndStatus) {
  f.s.clients[1].status_message = status_text(f.s, Status::power_on);
  const Bytes status = exchange('D', {'R'});
  const std::string power_on = "73, ORBIX V1.82.62N BETA QM40(TM),00,00";
  EXPECT_EQ(status, concat({{39}, bytes_of(power_on), {0}}));
  EXPECT_EQ(f.status(), "00, OK,00,00");
  // A status longer than the length byte can say is cut to fit it.
  f.s.clients[1].status_message = std::string(300, 'T');
  EXPECT_EQ(exchange('D', {'R'}), concat({{255}, Bytes(255, 'T'), {0}}));

  // A command for the command channel arrives with its length and runs at once.
  EXPECT_TRUE(exchange('D', concat({{'W', 9}, bytes_of("U1 2 0 18")})).empty());
  EXPECT_EQ(f.s.clients[1].command_buffer, "");
  EXPECT_EQ(f.status(), "78, NO SECTOR MOUNT,00,00");  // nothing mounted for sector access

  EXPECT_EQ(exchange('A', {}), (Bytes{1, 0}));
  // The dispatcher hands the letter over and adds nothing.
  const size_t before = f.peer->received.size();
  f.peer->send({'A'});
  serve_request(f.s, 'X');
  EXPECT_EQ(Bytes(f.peer->received.begin() + static_cast<long>(before), f.peer->received.end()), (Bytes{1, 0}));
  EXPECT_EQ(exchange('V', {}), (Bytes{1, 83, 0}));
  EXPECT_EQ(version_bytes("V2.10.49X"), (std::pair<int, int>{2, 10}));
  EXPECT_EQ(f.s.diagnostic_table_a[1], 3u);  // "D" three times
  EXPECT_EQ(f.s.diagnostic_table_a[4], 2u);  // "A"
}

TEST_F(ExtendedFixture, SectorsAndBuffers) {
  exchange('S', {'R', 18, 0, 1});
  EXPECT_EQ(f.status(), "78, NO SECTOR MOUNT,00,00");
  mount();
  exchange('S', {'R', 18, 0, 8});
  EXPECT_EQ(f.status(), "70, NO CHANNEL,00,00");
  f.s.clients[1].status_message = "00, OK,00,00";
  exchange('S', {'R', 18, 19, 1});
  EXPECT_EQ(f.status(), "66, ILLEGAL TRACK AND SECTOR,18,19");
  exchange('S', {'X', 18, 0, 1});
  EXPECT_EQ(f.status(), "39, SYNTAX ERROR,00,00");
  EXPECT_EQ(f.s.diagnostic_table_b[2], 4u);
  f.s.clients[1].status_message = "00, OK,00,00";
  exchange('S', {'R', 18, 0, 1});
  EXPECT_EQ(f.status(), "00, OK,00,00");
  const Bytes header = image_sector(18, 0);
  EXPECT_EQ(exchange('B', {1, 'R'}), concat({header, {0}}));
  EXPECT_EQ(exchange('B', {9, 'R'}), concat({Bytes(256, 0), {0}}));

  Bytes incoming(256);
  for (size_t i = 0; i < incoming.size(); ++i) incoming[i] = static_cast<uint8_t>(255 - i);
  EXPECT_TRUE(exchange('B', concat({{2, 'W'}, incoming, {0x99}})).empty());
  EXPECT_EQ(buffer(2), incoming);
  EXPECT_TRUE(exchange('B', concat({{8, 'W'}, incoming, {0x99}})).empty());  // taken and dropped
  exchange('S', {'W', 1, 0, 2});
  EXPECT_EQ(f.status(), "00, OK,00,00");
  const Bytes now = read_bytes(f.root / "DISK.D64");
  EXPECT_TRUE(std::equal(incoming.begin(), incoming.end(), now.begin()));

  f.s.clients[1].user_class = "VISITOR";
  exchange('S', {'W', 1, 1, 2});
  EXPECT_EQ(f.status(), "09,PRIVELIGE ERROR,02,00");
  f.s.clients[1].user_class = "HIGH";
  mount("M4DISK.D64");
  exchange('S', {'W', 1, 1, 2});
  EXPECT_EQ(f.status(), "26,WRITE PROTECT ON,00,00");
  EXPECT_EQ(read_bytes(f.root / "DISK.D64"), now);
}

// Streams between client memory and a talk or listen channel's file.
TEST_F(ExtendedFixture, StreamsReadAndWriteExactlyTheirRange) {
  // An ORB file open on slot 4 as the talk channel and on slot 5 as the listen channel.
  std::string data(600, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  OrbHeader h;
  h.length = 600;
  const OrbHeaderBlock block = build_orb_header(h);
  image_testing::write_bytes(f.root / "FILE.ORB",
                             concat({Bytes(block.begin(), block.end()), {0, 0}, bytes_of(data)}));
  ASSERT_TRUE(f.dos->open_file(14, "C:\\FILE.ORB", OpenMode::binary));
  auto& client = f.s.clients[1];
  client.channels[4] = ChannelRecord{};
  client.channels[4].pc_file_number = 14;
  client.channels[4].in_use = 1;
  client.channels[4].type_code = 2;
  client.channels[5] = client.channels[4];
  client.talk_slot = 4;
  client.listen_slot = 5;

  EXPECT_EQ(exchange('P', {'I', 1, 0, 0}), (Bytes{254, 0}));
  EXPECT_EQ(client.channels[4].position, 255);
  exchange('P', {'O', 3, 0, 0});
  EXPECT_EQ(client.channels[5].position, 257);

  // 255 bytes from 0x1000: one full block and one of one byte.
  const Bytes sent = exchange('R', {0x00, 0x10, 0xFE, 0x10});
  Bytes file_bytes = read_bytes(f.root / "FILE.ORB");
  const Bytes first(file_bytes.begin() + 254, file_bytes.begin() + 254 + 254);
  const Bytes expected = concat({{0x00, 0xFF, 0x01, 0xFF, 0x00, 0x10}, first,
                                 bytes_of("   "), {0xFF, 0x01, 0x02, 0xFE, 0x10, file_bytes[254 + 254]},
                                 {254, 0}});
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(client.channels[4].position, 255 + 255);

  // 10 bytes written from 0x2000 to the file's position 257: exactly ten bytes change.
  Bytes memory(254, 0x5A);
  const Bytes answer = exchange('W', concat({{0x00, 0x20, 0x09, 0x20}, memory}));
  EXPECT_EQ(answer, (Bytes{0xFF, 0x02, 0xFF, 0x00, 0x20, 0x00, 0x00, 254, 0}));
  const Bytes after = read_bytes(f.root / "FILE.ORB");
  ASSERT_EQ(after.size(), file_bytes.size());
  for (size_t i = 256; i < after.size(); ++i)
    EXPECT_EQ(after[i], i < 266 ? 0x5A : file_bytes[i]) << i;
  EXPECT_EQ(client.channels[5].position, 267);
  EXPECT_EQ(read_le32(after.data() + 7), 267u - 256u);

  // A visitor's stream write completes its exchange and writes nothing.
  client.user_class = "VISITOR";
  EXPECT_EQ(exchange('W', concat({{0x00, 0x20, 0x09, 0x20}, Bytes(254, 0x11)})),
            (Bytes{0xFF, 0x02, 0xFF, 0x00, 0x20, 0x00, 0x00, 254, 0}));
  EXPECT_EQ(f.status(), "09,PRIVELIGE ERROR,02,00");
  EXPECT_EQ(read_bytes(f.root / "FILE.ORB"), after);
  EXPECT_EQ(client.channels[5].position, 267);
}

TEST_F(ExtendedFixture, StreamsWithoutChannelsCompleteTheExchange) {
  auto& client = f.s.clients[1];
  client.talk_slot = 0;
  client.listen_slot = 0;
  EXPECT_EQ(exchange('R', {0x00, 0x10, 0x02, 0x10}),
            concat({bytes_of("   "), {0xFF, 0x01, 0x04, 0x00, 0x10, 0, 0, 0}, {254, 0}}));
  EXPECT_EQ(exchange('W', concat({{0x00, 0x20, 0x02, 0x20}, Bytes(254, 1)})),
            (Bytes{0xFF, 0x02, 0xFF, 0x00, 0x20, 0x00, 0x00, 254, 0}));
  EXPECT_EQ(exchange('P', {'I', 1, 0, 0}), (Bytes{254, 0}));
  EXPECT_EQ(client.channels[0].position, 0);
}

}  // namespace
}  // namespace orbix
