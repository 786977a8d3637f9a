// The virtual client's exchanges with the server: the requests a Commodore client sends and what it does with the answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cable.h"
#include "vclient/client_link.h"
#include "vclient/machine.h"
#include "vclient/server_commands.h"

namespace orbix::vc {

inline constexpr int command_channel = 15;

struct LoadResult {
  uint16_t start = 0;  // address of the first block written (the requested address when none)
  uint16_t end = 0;    // the end address the server reported: the address after the last byte
  int error = 0;
};

struct StreamAnswer {
  uint8_t data = 0;
  uint8_t flag = 0;
  bool has_data() const { return (flag & 0x02) == 0; }  // 199 with flag 194 or 66 is no byte
  bool end() const { return (flag & 0x40) != 0; }
};

class VirtualClient {
 public:
  VirtualClient(CableClient& cable, ClientMachine& machine, std::chrono::nanoseconds timeout);

  // One exchange: the request bytes, then the server's answer as `expect` says.
  // Throws ProtocolError when the answer breaks the protocol or the server
  // sends more after its end.
  void exchange(const std::vector<uint8_t>& request, Expect expect);

  int boot();
  LoadResult load(const std::string& name, int secondary, std::optional<uint16_t> address);
  int save(const std::string& name, uint16_t start, const std::vector<uint8_t>& data);
  int open(int logical_file, int secondary, const std::string& name);
  void close(int logical_file);
  void talk(int logical_file);
  void listen(int logical_file);
  StreamAnswer read_stream();
  void write_stream(uint8_t byte);
  // Reads a channel up to its end (at most `limit` bytes).
  std::vector<uint8_t> read_to_end(size_t limit);
  // Sends bytes as they are; the bytes that come back until the server polls
  // again. The server's commands are answered on the way (identification, memory
  // reads, keys), nothing is refused.
  std::vector<uint8_t> raw(const std::vector<uint8_t>& bytes);
  std::string time_text();
  std::vector<uint8_t> client_program();
  // Takes the printer ("X" "O" "L") and sends one print job ("X" "o"); the
  // server's first reply byte of the step that was refused, 0 when printed.
  int print_job(const std::vector<uint8_t>& bytes);

  ClientMachine& machine;
  CommandDecoder decoder;
  ClientLink link;
  std::chrono::nanoseconds timeout;
};

// Thrown when the server sends what the protocol does not allow at that point,
// or anything after the end of an exchange: the message names the bytes.
struct ProtocolError : std::runtime_error {
  explicit ProtocolError(const std::string& what) : std::runtime_error("protocol error: " + what) {}
};

// How long after the end of an exchange a byte from the server still counts as
// part of it (and is then a protocol error).
inline constexpr std::chrono::milliseconds after_end_grace{20};

// Exit statuses of the program besides 0 (done) and 1 (an output file not written).
inline constexpr int exit_usage = 2;
inline constexpr int exit_no_answer = 3;
inline constexpr int exit_protocol_error = 4;

// Runs one command line of the virtual client ("load NAME ...", "dir", ...) and
// prints its result on `out`. Returns the exit status: 0 done, 1 an output file
// not written, exit_usage; throws ServerSilent when the server does not answer
// and ProtocolError when it breaks the protocol.
// With `show_status`, a load or save whose drive status is not "00" also prints
// that status (read from the command channel, as a C64 user would read it).
int run_command(VirtualClient& vc, const std::vector<std::string>& args, std::ostream& out, bool transcript,
                bool show_status = false);

// Splits a script line into words (blanks separate, double quotes group).
std::vector<std::string> split_script_line(const std::string& line);

// The usage text of the program.
const char* usage_text();
// Prints "orbix-vc: WHY (see orbix-vc --help)" on the error stream; returns exit_usage.
int usage_error(const std::string& why);

}  // namespace orbix::vc
