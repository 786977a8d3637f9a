// The virtual client's channel commands: read and write a file on a channel, or drive the channel steps one by one.
#include "vclient/channel_commands.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

#include "services/hex_text.h"
#include "vclient/petscii_text.h"
#include "vclient/virtual_client.h"

namespace orbix::vc {

namespace {

constexpr size_t read_limit = 16 * 1024 * 1024;
constexpr int file_logical_file = 2;
constexpr int default_read_secondary = 0;
constexpr int default_write_secondary = 1;

std::optional<long> decimal(const std::string& text, long low, long high) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < low || v > high) return std::nullopt;
  return v;
}

// The options of the read and write commands.
struct ChannelOptions {
  std::optional<std::string> name;   // a NAME: the whole cycle of OPEN, transfer, CLOSE
  std::vector<std::string> positional;
  int secondary = -1;
  std::optional<size_t> count;
  std::string output;
  bool hex = false;
  std::optional<std::string> text;
  std::string file;
};

// Parses the arguments after the command word; the reason when they are wrong.
std::optional<std::string> parse_options(const std::vector<std::string>& args, ChannelOptions& o) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--sa" && has_value) {
      const auto v = decimal(args[++i], 0, 255);
      if (!v) return "bad --sa";
      o.secondary = static_cast<int>(*v);
    } else if (a == "--count" && has_value) {
      const auto v = decimal(args[++i], 0, static_cast<long>(read_limit));
      if (!v) return "bad --count";
      o.count = static_cast<size_t>(*v);
    } else if (a == "-o" && has_value) {
      o.output = args[++i];
    } else if (a == "--text" && has_value) {
      o.text = petscii_from_user(args[++i]);
      if (!o.text) return "bad escape in --text";
    } else if (a == "--file" && has_value) {
      o.file = args[++i];
    } else if (a == "--hex") {
      o.hex = true;
    } else if (a.rfind("--", 0) == 0 || a == "-o") {
      return "unknown or incomplete option " + a;
    } else {
      o.positional.push_back(a);
    }
  }
  return std::nullopt;
}

// Reads the talk channel: `count` answers, or up to the end of the data.
std::vector<uint8_t> read_channel(VirtualClient& vc, std::optional<size_t> count) {
  if (!count) return vc.read_to_end(read_limit);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < *count; ++i) {
    const StreamAnswer a = vc.read_stream();
    if (a.has_data()) bytes.push_back(a.data);
  }
  return bytes;
}

void show_bytes(std::ostream& out, const std::vector<uint8_t>& bytes, bool hex) {
  if (hex) {
    std::string line;
    for (uint8_t b : bytes) line += (line.empty() ? "" : " ") + hex_byte(b);
    out << line << "\n";
  } else {
    out << ascii_from_petscii(std::string(bytes.begin(), bytes.end())) << "\n";
  }
}

int read_command(VirtualClient& vc, const ChannelOptions& o, std::ostream& out) {
  std::vector<uint8_t> bytes;
  int error = 0;
  if (o.name) {
    error = vc.open(file_logical_file, o.secondary < 0 ? default_read_secondary : o.secondary, *o.name);
    if (error == 0) {
      vc.talk(file_logical_file);
      bytes = read_channel(vc, o.count);
      vc.close(file_logical_file);
    }
  } else {
    bytes = read_channel(vc, o.count);
  }
  int status = 0;
  if (!o.output.empty()) {
    if (error == 0 && !write_host_file(o.output, bytes)) {
      std::cerr << "orbix-vc: cannot write " << o.output << "\n";
      status = 1;
    }
    out << "bytes=" << bytes.size() << " error=" << error << "\n";
  } else if (error != 0) {
    out << "error=" << error << "\n";
  } else {
    show_bytes(out, bytes, o.hex);
  }
  return status;
}

void write_bytes(VirtualClient& vc, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) vc.write_stream(b);
}

int write_command(VirtualClient& vc, const ChannelOptions& o, std::ostream& out) {
  std::vector<uint8_t> bytes;
  if (o.text) bytes.assign(o.text->begin(), o.text->end());
  if (!o.file.empty() && !read_host_file(o.file, bytes)) return usage_error("cannot read " + o.file);
  if (!o.name) {
    write_bytes(vc, bytes);
    return 0;
  }
  const int error = vc.open(file_logical_file, o.secondary < 0 ? default_write_secondary : o.secondary, *o.name);
  if (error == 0) {
    vc.listen(file_logical_file);
    write_bytes(vc, bytes);
    vc.close(file_logical_file);
  }
  out << "error=" << error << "\n";
  return 0;
}

}  // namespace

bool read_host_file(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::optional<int> run_channel_command(VirtualClient& vc, const std::vector<std::string>& args, std::ostream& out) {
  const std::string& cmd = args[0];
  if (cmd != "read" && cmd != "write" && cmd != "open" && cmd != "talk" && cmd != "listen" && cmd != "close")
    return std::nullopt;
  ChannelOptions o;
  if (auto why = parse_options(args, o)) return usage_error(*why);

  if (cmd == "open") {
    if (o.positional.size() != 3) return usage_error("open needs LF SA NAME");
    const auto lf = decimal(o.positional[0], 0, 255), sa = decimal(o.positional[1], 0, 255);
    const auto name = petscii_from_user(o.positional[2]);
    if (!lf || !sa || !name) return usage_error("open needs LF SA NAME");
    out << "error=" << vc.open(static_cast<int>(*lf), static_cast<int>(*sa), *name) << "\n";
    return 0;
  }
  if (cmd == "talk" || cmd == "listen" || cmd == "close") {
    const auto lf = o.positional.size() == 1 ? decimal(o.positional[0], 0, 255) : std::nullopt;
    if (!lf) return usage_error(cmd + " needs LF");
    const int logical_file = static_cast<int>(*lf);
    if (cmd == "talk") vc.talk(logical_file);
    else if (cmd == "listen") vc.listen(logical_file);
    else vc.close(logical_file);
    return 0;
  }
  if (o.positional.size() > (cmd == "write" ? 2u : 1u)) return usage_error("too many arguments for " + cmd);
  if (!o.positional.empty()) {
    o.name = petscii_from_user(o.positional[0]);
    if (!o.name) return usage_error("bad escape in NAME");
  }
  if (!o.name && o.secondary >= 0) return usage_error("--sa needs a NAME");
  if (cmd == "read") return read_command(vc, o, out);
  if (o.positional.size() == 2) o.file = o.positional[1];
  if (o.name && !o.text && o.file.empty()) return usage_error("write needs NAME and FILE");
  if (!o.name && !o.text && o.file.empty()) return usage_error("write needs --text TEXT or --file FILE");
  return write_command(vc, o, out);
}

const char* channel_usage_text() {
  return "  read NAME [--sa N] [--count N] [--hex] [-o FILE]\n"
         "                                OPEN logical file 2 (secondary address 0 unless --sa), read\n"
         "                                to the end or N answers, CLOSE; prints the bytes as text\n"
         "                                (--hex: as hexadecimal), with -o writes them and prints\n"
         "                                \"bytes=N error=N\"\n"
         "  write NAME FILE [--sa N]      OPEN logical file 2 (secondary address 1 unless --sa), write\n"
         "                                FILE's bytes, CLOSE; prints \"error=N\"\n"
         "  open LF SA NAME               OPEN; prints \"error=N\"\n"
         "  talk LF | listen LF | close LF\n"
         "                                TALK, LISTEN or CLOSE of a logical file\n"
         "  read [--count N] [--hex] [-o FILE]\n"
         "                                reads the talk channel (to the end, or N answers)\n"
         "  write --text TEXT | --file FILE\n"
         "                                writes to the listen channel\n";
}

}  // namespace orbix::vc
