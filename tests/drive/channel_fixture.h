// A server with the virtual client on port 1 that opens, reads, writes and closes channels request by request.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/dispatcher.h"
#include "drive/command_channel.h"
#include "drive/status_messages.h"
#include "storage/orb_container.h"
#include "vclient/wire_fixture.h"

namespace orbix::testing_drive {

using Bytes = std::vector<uint8_t>;
using testing_wire::bytes_of;
using testing_wire::concat;

struct Answer {
  int data = 0;
  int flag = 0;
  bool operator==(const Answer&) const = default;
};

// An ORB container: header, load-address copy, data.
inline std::string orb_file(const std::string& name, int type_code, const std::string& stream, int security_class = 0) {
  OrbHeader header;
  header.type_code = static_cast<uint8_t>(type_code);
  header.name = name;
  header.security_class = static_cast<uint8_t>(security_class);
  header.length = stream.size() >= 2 ? static_cast<uint32_t>(stream.size() - 2) : 0;
  if (stream.size() >= 2) header.load_address = static_cast<uint16_t>(static_cast<uint8_t>(stream[0]) |
                                                                     (static_cast<uint8_t>(stream[1]) << 8));
  const OrbHeaderBlock block = build_orb_header(header);
  return std::string(block.begin(), block.end()) + stream;
}

struct ChannelFixture : testing_wire::WireFixture {
  ChannelFixture() {
    identify();
    s.clients[1].status_message = status_text(s, Status::power_on);
  }

  // OPEN with the client's current file set as its operating system does; the client error.
  int open(int logical_file, int secondary, const std::string& name) {
    vc::set_current_file(machine, logical_file, vc::device_disk, secondary);
    peer->expect(vc::Expect::commands);
    peer->send(concat({{static_cast<uint8_t>(name.size())}, bytes_of(name), {static_cast<uint8_t>(secondary)}}));
    serve_request(s, 'O');
    return peer->decoder.reply.value_or(-1);
  }
  void channel_request(char kind, int logical_file) {
    peer->expect(vc::Expect::nothing);
    peer->send({static_cast<uint8_t>(logical_file)});
    serve_request(s, kind);
  }
  void talk(int logical_file) { channel_request('D', logical_file); }
  void listen(int logical_file) { channel_request('A', logical_file); }
  void close(int logical_file) {
    channel_request('C', logical_file);
    vc::remove_file_entry(machine, logical_file);
  }
  Answer read() {
    peer->expect(vc::Expect::stream_answer);
    peer->send({'*'});
    serve_request(s, 'R');
    return {peer->decoder.stream_data.value_or(-1), peer->decoder.stream_flag.value_or(-1)};
  }
  void write(uint8_t byte) {
    peer->expect(vc::Expect::nothing);
    peer->send({byte});
    serve_request(s, 'W');
  }
  void write(const std::string& bytes) {
    for (char c : bytes) write(static_cast<uint8_t>(c));
  }
  // Data bytes up to the end of the file (at most `limit`).
  std::string read_all(size_t limit = 100000) {
    std::string bytes;
    while (bytes.size() < limit) {
      const Answer a = read();
      if ((a.flag & 0x02) == 0) bytes.push_back(static_cast<char>(a.data));  // 199 with 194 or 66 is no byte
      if (a.flag != 0) break;                                               // the end mark comes with the last byte
    }
    return bytes;
  }
  // The status read on an open command channel with logical file 15: the text up to CR.
  std::string read_status() {
    talk(15);
    std::string text;
    for (int i = 0; i < 300; ++i) {
      const Answer a = read();
      if (a.flag == 192) break;
      text.push_back(static_cast<char>(a.data));
    }
    return text;
  }
  // OPEN 15 with the command, the status read, CLOSE.
  std::string command(const std::string& text) {
    open(15, 15, text);
    const std::string status = read_status();
    close(15);
    return status;
  }
  std::string host_file(const std::string& name) { return testing_support_read(root / name); }
  static std::string testing_support_read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void host_write(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << bytes;
  }
  std::string& status() { return s.clients[1].status_message; }
  void set_status_text(const std::string& text) { s.clients[1].status_message = text; }
};

}  // namespace orbix::testing_drive
