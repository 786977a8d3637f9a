// The virtual client's requests: boot, LOAD, SAVE, OPEN/CLOSE/TALK/LISTEN, byte streams, raw bytes, and the command lines.
#include "vclient/virtual_client.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/host.h"
#include "services/hex_text.h"
#include "vclient/basic_listing.h"
#include "vclient/channel_commands.h"
#include "vclient/petscii_text.h"

namespace orbix::vc {

namespace {

constexpr size_t max_name_bytes = 255;
constexpr int save_secondary = 1;

std::vector<uint8_t> header(char kind, const std::string& name, int secondary) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(kind)};
  const std::string n = name.substr(0, max_name_bytes);
  bytes.push_back(static_cast<uint8_t>(n.size()));
  bytes.insert(bytes.end(), n.begin(), n.end());
  bytes.push_back(static_cast<uint8_t>(secondary));
  return bytes;
}

std::optional<long> parse_number(const std::string& text, int base) {
  if (text.empty()) return std::nullopt;
  std::string t = text;
  if (base == 16 && (t[0] == '$')) t = t.substr(1);
  if (base == 16 && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, base);
  if (t.empty() || *end != '\0') return std::nullopt;
  return v;
}

}  // namespace

VirtualClient::VirtualClient(CableClient& cable, ClientMachine& m, std::chrono::nanoseconds t)
    : machine(m), decoder(m), link(cable, t), timeout(t) {}

void VirtualClient::exchange(const std::vector<uint8_t>& request, Expect expect) {
  decoder.begin(expect);
  for (size_t i = 0; i < request.size(); ++i) link.send_byte(request[i], i == 0);
  while (!decoder.done()) {
    if (!decoder.to_server.empty()) {
      const uint8_t b = decoder.to_server.front();
      decoder.to_server.pop_front();
      link.send_byte(b);
    } else {
      decoder.feed(link.receive_byte());
    }
  }
  if (decoder.protocol_error) throw ProtocolError(*decoder.protocol_error);
  // Answers due when the exchange ended (none in a well-formed exchange).
  while (!decoder.to_server.empty()) {
    link.send_byte(decoder.to_server.front());
    decoder.to_server.pop_front();
  }
  // The server goes back to polling: anything it still sends is a fault.
  std::vector<uint8_t> extra;
  while (extra.size() < 64) {
    const auto b = link.receive_if_any(after_end_grace);
    if (!b) break;
    extra.push_back(*b);
  }
  if (!extra.empty()) {
    std::string bytes;
    for (uint8_t b : extra) bytes += " " + hex_byte(b);
    throw ProtocolError("the server sent more after the end of the exchange:" + bytes);
  }
}

int VirtualClient::boot() {
  exchange(header('B', "", 0), Expect::commands);
  return decoder.reply.value_or(0);
}

LoadResult VirtualClient::load(const std::string& name, int secondary, std::optional<uint16_t> address) {
  ClientMachine& m = machine;
  const uint16_t requested = address.value_or(basic_start(m));
  m.memory[m.layout.x_return] = static_cast<uint8_t>(requested & 0xFF);
  m.memory[m.layout.y_return] = static_cast<uint8_t>(requested >> 8);
  set_current_file(m, 0, device_disk, secondary);
  exchange(header('L', name, secondary), Expect::commands);

  LoadResult r;
  r.error = decoder.reply.value_or(0);
  r.end = static_cast<uint16_t>(m.memory[m.layout.x_return] | (m.memory[m.layout.y_return] << 8));
  r.start = requested;
  for (const MemoryWrite& w : m.writes) {
    if (w.after_separator || (w.length >= 2 && w.address != m.layout.x_return)) {
      r.start = w.address;
      break;
    }
  }
  // BASIC's LOAD of a program at its start sets the end of the program.
  if (r.error == 0 && r.start == basic_start(m) && r.end > r.start) poke_word(m, m.layout.basic_end_pointer, r.end);
  return r;
}

int VirtualClient::save(const std::string& name, uint16_t start, const std::vector<uint8_t>& data) {
  ClientMachine& m = machine;
  for (size_t i = 0; i < data.size(); ++i) m.memory[static_cast<uint16_t>(start + i)] = data[i];
  poke_word(m, m.layout.save_start, start);
  poke_word(m, m.layout.save_end, static_cast<uint16_t>(start + data.size() - 1));
  set_current_file(m, 0, device_disk, save_secondary);
  exchange(header('S', name, save_secondary), Expect::commands);
  return decoder.reply.value_or(0);
}

int VirtualClient::open(int logical_file, int secondary, const std::string& name) {
  set_current_file(machine, logical_file, device_disk, secondary);
  exchange(header('O', name, secondary), Expect::commands);
  return decoder.reply.value_or(0);
}

void VirtualClient::close(int logical_file) {
  exchange({static_cast<uint8_t>('C'), static_cast<uint8_t>(logical_file)}, Expect::nothing);
  remove_file_entry(machine, logical_file);
}

void VirtualClient::talk(int logical_file) {
  exchange({static_cast<uint8_t>('D'), static_cast<uint8_t>(logical_file)}, Expect::nothing);
}

void VirtualClient::listen(int logical_file) {
  exchange({static_cast<uint8_t>('A'), static_cast<uint8_t>(logical_file)}, Expect::nothing);
}

StreamAnswer VirtualClient::read_stream() {
  exchange({static_cast<uint8_t>('R'), static_cast<uint8_t>('*')}, Expect::stream_answer);
  StreamAnswer a{decoder.stream_data.value_or(0), decoder.stream_flag.value_or(0)};
  machine.memory[machine.layout.status_byte] = a.flag;
  return a;
}

void VirtualClient::write_stream(uint8_t byte) {
  exchange({static_cast<uint8_t>('W'), byte}, Expect::nothing);
}

std::vector<uint8_t> VirtualClient::read_to_end(size_t limit) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < limit) {
    const StreamAnswer a = read_stream();
    if (a.has_data()) bytes.push_back(a.data);
    if (a.end()) break;
  }
  return bytes;
}

std::vector<uint8_t> VirtualClient::raw(const std::vector<uint8_t>& bytes) {
  decoder.begin(Expect::raw);
  for (size_t i = 0; i < bytes.size(); ++i) link.send_byte(bytes[i], i == 0);
  std::vector<uint8_t> back;
  for (;;) {
    if (!decoder.to_server.empty()) {
      link.send_byte(decoder.to_server.front());
      decoder.to_server.pop_front();
      continue;
    }
    const auto b = link.receive_if_any(timeout);
    if (!b) break;
    back.push_back(*b);
    decoder.feed(*b);
  }
  return back;
}

std::string VirtualClient::time_text() {
  exchange({static_cast<uint8_t>('X'), static_cast<uint8_t>('T')}, Expect::text_line);
  return decoder.text;
}

int VirtualClient::print_job(const std::vector<uint8_t>& bytes) {
  link.send_byte('X', true);
  link.send_byte('O');
  link.send_byte('L');
  const uint8_t lock = link.receive_byte();
  link.receive_byte();
  if (lock != 0) return lock;
  link.send_byte('X', true);
  link.send_byte('o');
  const uint8_t granted = link.receive_byte();
  if (granted != 0) {
    link.receive_byte();
    return granted;
  }
  const size_t count = std::min<size_t>(bytes.size(), 0xFFFF);
  link.send_byte(static_cast<uint8_t>(count));
  link.send_byte(static_cast<uint8_t>(count >> 8));
  for (size_t i = 0; i < count; ++i) link.send_byte(bytes[i]);
  link.send_byte(0);
  return 0;
}

std::vector<uint8_t> VirtualClient::client_program() {
  exchange({static_cast<uint8_t>('X'), static_cast<uint8_t>('I')}, Expect::boot_program);
  return decoder.program;
}

std::vector<std::string> split_script_line(const std::string& line) { return split_command_words(line); }

int usage_error(const std::string& why) {
  std::cerr << "orbix-vc: " << why << " (see orbix-vc --help)\n";
  return exit_usage;
}

const char* usage_text() {
  static const std::string text = std::string(
      "usage: orbix-vc [--link cable[:PATH]] [--port N] [--machine c64|c128] [--keys TEXT]\n"
         "                [--timeout SECONDS] [--transcript] [--screen] [--status] COMMAND [ARGS]\n"
         "       orbix-vc -h|--help | --version\n"
         "commands:\n"
         "  boot                          request \"B\"; prints \"error=N\"\n"
         "  load NAME [--sa N] [--addr HEX] [-o FILE]\n"
         "                                LOAD to --addr (default the BASIC start); prints\n"
         "                                \"start=$XXXX end=$XXXX error=N\" (start: address of the first\n"
         "                                block written, end: the end address the server reported, the\n"
         "                                address after the last byte);\n"
         "                                -o writes the 2-byte start address and memory from start up to\n"
         "                                end (not included)\n"
         "  save NAME FILE                puts the program FILE into memory at its address and SAVEs it;\n"
         "                                prints \"error=N\"\n"
         "  dir [PATTERN]                 LOAD \"$PATTERN\" with secondary address 0 and prints the\n"
         "                                listing as LIST shows it\n"
         "  cmd TEXT                      OPEN 15 with TEXT as name, prints the status, CLOSE\n"
         "  status                        reads the command channel up to CR and prints it\n"
         ) + channel_usage_text() + std::string(
         "  raw HEX...                    sends raw bytes, prints every byte that comes back within\n"
         "                                --timeout, answering the server's commands on the way\n"
         "  print TEXT                    takes the printer and sends TEXT as one print job;\n"
         "                                prints \"printer=N\" (0 printed, else the refusal)\n"
         "  time                          extended request \"X\" \"T\"; prints the server's time text\n"
         "  program [-o FILE]             extended request \"X\" \"I\"; prints \"bytes=N\"\n"
         "  script FILE|-                 several commands, one a line, on one connection\n"
         "names: ASCII letters are sent as the C64 sends them in its power-on character set\n"
         "(\"hello\" and \"HELLO\" are one name); \\xNN gives any byte, \\\\ a backslash.\n"
         "--keys feeds the client keyboard (\\r RETURN, \\x03 STOP, \\x11 cursor down): every\n"
         "typed-key and held-key query of the server takes the next key.\n"
         "--transcript also prints what the server printed on the client's screen.\n"
         "--screen prints the client's 40x25 screen at the end, as the server's output drew it.\n"         "--status: after a load or save whose drive status is not \"00\", also print that status\n"
         "(status=\"...\"; a refused save reports error=0 and says why only there). Reading it\n"
         "resets the drive's status, as on a C64; chosen by itself when standard output is a\n"
         "terminal.\n"
         "--timeout: how long the client waits for each step of the server (default 10 s).\n"
         "exit status: 0 exchange completed (whatever the server's error code), 1 an -o FILE\n"
         "could not be written, 2 usage error, 3 no server on the cable, it did not answer\n"
         "in time or it dropped the request in the middle of it, 4 protocol error (the server sent a byte the protocol does not allow at\n"
         "that point, or more after the end of an exchange).\n"
         "emulated C64 (see docs/virtual-client.md):\n"
         "  orbix-vc [--link cable[:PATH]|none] [--port N] --emulate [--rom-dir DIR] [--pc-response US]\n"
         "           [--load-prg FILE[@ADDR]]... run [--type TEXT]... [--until TEXT] [--cycles N] [--screen]\n"
         "           [--interactive [--speed N|--warp]]\n"
         "  boots the ROMs of DIR (files kernal, basic, chargen) to READY., loads the programs, types\n"
         "  TEXT, runs until the screen shows --until TEXT (exit status 3 when it does not within\n"
         "  --cycles, default 20000000) and with --screen prints the 40x25 screen.\n"
         "  --interactive: the C64 at this terminal, at real speed (--speed N times it, --warp as fast\n"
         "  as it goes) until Ctrl-X; ESC is RUN/STOP, Page Up RESTORE. --pc-response: how many\n"
         "  microseconds the modelled PC takes to answer the C64's clock (default 4; 0: host time).\n"
         "  Without --rom-dir: $XDG_DATA_HOME/orbix/c64-roms (else ~/.local/share/orbix/c64-roms)\n"
         "  when it exists, else the free ROMs installed with orbix (share/orbix/c64-roms). Those\n"
         "  load, save and run machine code, but their BASIC has no arithmetic, FOR or READ: for\n"
         "  such programs put other ROMs into one of those directories or name them with --rom-dir.\n"
         "the cable: without --link, this user's own cable (/dev/shm/orbix-cable-UID) when a server\n"
         "serves it, else the installed service's /run/orbix/cable (join the group orbix-cable).\n");
  return text.c_str();
}

namespace {

// Opens the command channel with `command_text` and reads the drive status line
// (without its CR); nothing, with the client's error in `error`, when the
// channel cannot be opened.
std::optional<std::string> read_drive_status(VirtualClient& vc, const std::string& command_text, int& error) {
  error = vc.open(command_channel, command_channel, command_text);
  if (error != 0) return std::nullopt;
  vc.talk(command_channel);
  const auto bytes = vc.read_to_end(4096);
  std::string line(bytes.begin(), bytes.end());
  if (!line.empty() && line.back() == '\r') line.pop_back();
  vc.close(command_channel);
  return line;
}

// " status=..." after a result whose drive status is not "00" (a refused save
// reports error 0 and says why only there).
std::string status_note(VirtualClient& vc) {
  int error = 0;
  const std::optional<std::string> status = read_drive_status(vc, "", error);
  if (!status || status->starts_with("00")) return "";
  return " status=\"" + ascii_from_petscii(*status) + "\"";
}

}  // namespace

int run_command(VirtualClient& vc, const std::vector<std::string>& args, std::ostream& out, bool transcript,
                bool show_status) {
  if (args.empty()) return usage_error("no command given");
  const std::string& cmd = args[0];
  ClientMachine& m = vc.machine;
  auto name_arg = [&](size_t i) -> std::optional<std::string> {
    if (i >= args.size()) return std::nullopt;
    return petscii_from_user(args[i]);
  };
  auto show_screen = [&] {
    if (transcript && !m.screen.empty()) out << ascii_from_petscii(m.screen) << "\n";
    m.printed += m.screen;
    m.screen.clear();
    // Text the server typed into the keyboard queue, which the client's BASIC
    // would now read; the queue is taken as read.
    const int queued = m.memory[m.layout.key_count];
    if (transcript && queued > 0) {
      const std::string keys(m.memory.begin() + m.layout.key_buffer + 1,
                             m.memory.begin() + m.layout.key_buffer + 1 + std::min(queued, 10));
      std::string shown = ascii_from_petscii(keys);
      while (!shown.empty() && shown.back() == '\n') shown.pop_back();
      out << "keyboard: " << shown << "\n";
    }
    m.memory[m.layout.key_count] = 0;
  };
  int status = 0;
  if (auto channel_status = run_channel_command(vc, args, out)) return *channel_status;

  if (cmd == "boot") {
    if (args.size() != 1) return usage_error("boot takes no arguments");
    const int error = vc.boot();
    show_screen();
    out << "error=" << error << "\n";
  } else if (cmd == "load") {
    std::optional<std::string> name = name_arg(1);
    if (!name) return usage_error("load needs a NAME");
    int sa = 0;
    std::optional<uint16_t> addr;
    std::string output;
    for (size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--sa" && i + 1 < args.size()) {
        const auto v = parse_number(args[++i], 10);
        if (!v || *v < 0 || *v > 255) return usage_error("bad --sa");
        sa = static_cast<int>(*v);
      } else if (args[i] == "--addr" && i + 1 < args.size()) {
        const auto v = parse_number(args[++i], 16);
        if (!v || *v < 0 || *v > 0xFFFF) return usage_error("bad --addr");
        addr = static_cast<uint16_t>(*v);
      } else if (args[i] == "-o" && i + 1 < args.size()) {
        output = args[++i];
      } else {
        return usage_error("unknown load argument " + args[i]);
      }
    }
    const LoadResult r = vc.load(*name, sa, addr);
    show_screen();
    const std::string note = show_status ? status_note(vc) : "";
    out << "start=$" << hex_word(r.start) << " end=$" << hex_word(r.end) << " error=" << r.error << note << "\n";
    if (!output.empty()) {
      std::vector<uint8_t> file{static_cast<uint8_t>(r.start & 0xFF), static_cast<uint8_t>(r.start >> 8)};
      // The reported end is the address after the last byte loaded ($0000 after
      // a load up to $FFFF).
      uint32_t end = r.end == 0 && r.start > 0 ? 65536 : r.end;
      if (end < r.start) end = r.start;
      for (uint32_t a = r.start; a < end; ++a) file.push_back(m.memory[a]);
      if (!write_host_file(output, file)) {
        std::cerr << "orbix-vc: cannot write " << output << "\n";
        status = 1;
      }
    }
  } else if (cmd == "save") {
    std::optional<std::string> name = name_arg(1);
    if (!name || args.size() != 3) return usage_error("save needs NAME and FILE");
    std::vector<uint8_t> file;
    if (!read_host_file(args[2], file)) return usage_error("cannot read " + args[2]);
    if (file.size() < 3 || file.size() - 2 > static_cast<size_t>(65536 - (file[0] | (file[1] << 8))))
      return usage_error("FILE must be a program file: a 2-byte address and at least one byte that fit in memory");
    const uint16_t start = static_cast<uint16_t>(file[0] | (file[1] << 8));
    const int error = vc.save(*name, start, std::vector<uint8_t>(file.begin() + 2, file.end()));
    show_screen();
    out << "error=" << error << (show_status ? status_note(vc) : "") << "\n";
  } else if (cmd == "dir") {
    std::optional<std::string> pattern = args.size() > 1 ? name_arg(1) : std::optional<std::string>("");
    if (!pattern || args.size() > 2) return usage_error("dir takes one PATTERN");
    const uint16_t start = basic_start(m);
    const LoadResult r = vc.load("$" + *pattern, 0, start);
    show_screen();
    if (r.error == 0)
      for (const std::string& line : list_program(m, start)) out << ascii_from_petscii(line) << "\n";
    if (r.error != 0) out << "error=" << r.error << "\n";
  } else if (cmd == "cmd" || cmd == "status") {
    std::optional<std::string> text = cmd == "cmd" ? name_arg(1) : std::optional<std::string>("");
    if (!text || (cmd == "cmd" && args.size() != 2) || (cmd == "status" && args.size() != 1))
      return usage_error(cmd == "cmd" ? "cmd needs one TEXT" : "status takes no arguments");
    int error = 0;
    const std::optional<std::string> line = read_drive_status(vc, *text, error);
    show_screen();
    if (!line)
      out << "error=" << error << "\n";
    else
      out << ascii_from_petscii(*line) << "\n";
  } else if (cmd == "raw") {
    if (args.size() < 2) return usage_error("raw needs bytes");
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i < args.size(); ++i) {
      const auto v = parse_number(args[i], 16);
      if (!v || *v < 0 || *v > 255) return usage_error("bad byte " + args[i]);
      bytes.push_back(static_cast<uint8_t>(*v));
    }
    const auto back = vc.raw(bytes);
    std::string line;
    for (uint8_t b : back) line += (line.empty() ? "" : " ") + hex_byte(b);
    out << line << "\n";
  } else if (cmd == "print") {
    if (args.size() != 2) return usage_error("print needs TEXT");
    const auto text = petscii_from_user(args[1]);
    if (!text) return usage_error("bad escape in print TEXT");
    out << "printer=" << vc.print_job(std::vector<uint8_t>(text->begin(), text->end())) << "\n";
  } else if (cmd == "time") {
    if (args.size() != 1) return usage_error("time takes no arguments");
    out << vc.time_text() << "\n";
  } else if (cmd == "program") {
    std::string output;
    if (args.size() == 3 && args[1] == "-o")
      output = args[2];
    else if (args.size() != 1)
      return usage_error("program takes [-o FILE]");
    const auto program = vc.client_program();
    show_screen();
    if (!output.empty() && !write_host_file(output, program)) status = 1;
    out << "bytes=" << program.size() << "\n";
  } else if (cmd == "script") {
    if (args.size() != 2) return usage_error("script needs FILE or -");
    std::ifstream file;
    std::istream* in = &std::cin;
    if (args[1] != "-") {
      file.open(args[1]);
      if (!file) return usage_error("cannot read " + args[1]);
      in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
      const auto words = split_script_line(line);
      if (words.empty() || words[0][0] == '#') continue;
      if (words[0] == "script") return usage_error("a script cannot run a script");
      const int st = run_command(vc, words, out, transcript);
      if (st != 0) return st;
    }
  } else {
    return usage_error("unknown command " + cmd);
  }
  out.flush();
  return status;
}

}  // namespace orbix::vc
