// The server of one fuzz run: the prepared drive tree, copied fresh for every run, and the start-up steps over it.
#include "fuzz_server.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "config/config_writer.h"
#include "config/first_run.h"
#include "config/machine_definitions.h"
#include "config/messages.h"
#include "core/startup.h"
#include "storage/orb_container.h"

namespace orbix::fuzzing {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t quick_read_budget = 64;

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "orbix fuzz: %s\n", why);
  std::abort();
}

std::string vector_text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::vector<std::string> listing_of(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string line = it->path().string();
    if (it->is_regular_file(ec)) line += " " + std::to_string(it->file_size(ec));
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The files a user of the server keeps on drive C:, besides what the first run makes.
void add_client_files(const fs::path& c, const fs::path& outside) {
  const std::string program = std::string("\x01\x08\x0b\x08\x0a\x00\x99\x22HI\x22\x00\x00\x00", 15);
  write_bytes(c / "HELLO.PRG", program);
  write_bytes(c / "NOTES.SEQ", "SOME TEXT\r");
  write_bytes(c / "GAMES" / "PACMAN.PRG", program);
  write_bytes(c / "GAMES" / "DEEP" / "LEVEL.PRG", program);
  std::string p00 = std::string("C64File\0", 8) + std::string("P00 PROGRAM\0\0\0\0\0", 16) + std::string(2, '\0');
  write_bytes(c / "P00PROG.P00", p00 + program);
  OrbHeader orb;
  orb.type_code = 2;
  orb.name = "ORB PROGRAM";
  orb.load_address = 0x0801;
  orb.length = static_cast<uint32_t>(program.size() - 2);
  const OrbHeaderBlock block = build_orb_header(orb);
  write_bytes(c / "ORBPROG.ORB", std::string(block.begin(), block.end()) + program);
  write_bytes(c / "DISK.D64", vector_text(blank_d64_image("FUZZ DISK", "FZ")));
  write_bytes(c / "GAMES" / "GAMES.D64", vector_text(blank_d64_image("GAMES", "GM")));
  write_bytes(c / "ARCHIVE.ZIP", "PK\x03\x04 not really");
  // Links that lead out of the drive root: nothing may be read or written through them.
  fs::create_directory_symlink(outside, c / "OUTDIR");
  fs::create_symlink(outside / "SECRET.PRG", c / "SECRET.PRG");
  fs::create_symlink(outside / "NEW.PRG", c / "DANGLING.PRG");

  std::ofstream users(c / "ORBIX" / "ORBIX.USR", std::ios::app);
  users << "ALICE:APW:MASTER\nBOB:BPW:LOW\nVERA:VPW:VISITOR\nNOEL:NPW:NONE\nHANK:HPW:HIGH\n";
  std::ofstream ini(c / "ORBIX" / "ORBIX.INI", std::ios::app);
  ini << "[PARTITION LINKS]\nGAMES,C:\\GAMES\nDRIVED,D:\\\nOUT,C:\\OUTDIR\n"
         "[MOUNT LIST]\n1C:\\DISK.D64,Fuzz disk\n13:/GAMES/GAMES.D64,Games\n"
         "[ARCHIVERS]\nZIP unzip -o @ -d %\n"
         "[PRINTER]\nDEV=LPT1\n"
         "[PREFERENCES]\nVIRTUAL MOUNTS\n";
  // Links inside the root that lead to the server's own files.
  fs::create_symlink("ORBIX/ORBIX.USR", c / "USRLINK");
  fs::create_symlink("ORBIX/ORBIX.INI", c / "INILINK.SEQ");
  fs::create_symlink("../ORBIX/ORBIX.USR", c / "GAMES" / "USERS.D64");
}

void prepare_area(FuzzArea& a) {
  std::string pattern = (fs::temp_directory_path() / "orbix-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  a.base = pattern;
  a.prepared = a.base / "prepared";
  a.drive_c = a.base / "C";
  a.drive_d = a.base / "D";
  a.outside = a.base / "outside";
  write_bytes(a.outside / "SECRET.PRG", std::string("\x01\x08", 2) + std::string(outside_secret));
  write_bytes(a.outside / "KEEP" / "ALSO.SEQ", std::string(outside_secret));
  fs::create_directories(a.prepared / "C");
  write_bytes(a.prepared / "D" / "ON-D.PRG", "\x01\x08\x00\x00");

  // The first run fills C:\ORBIX with the shipped defaults.
  {
    Server s;
    FakeClock clock;
    CapturedText text;
    ScriptedKeyboard keyboard;
    std::unique_ptr<Dos> dos = make_host_dos({{2, a.prepared / "C"}});
    s.platform.dos = dos.get();
    s.platform.clock = &clock;
    s.platform.text = &text;
    s.platform.keyboard = &keyboard;
    if (!prepare_start_directory(s)) throw std::runtime_error("first run failed");
  }
  add_client_files(a.prepared / "C", a.outside);
  a.outside_listing = listing_of(a.outside);
  a.prepared_listing = listing_of(a.prepared);
}

// The fuzzer's timer signal may cut a copy short (EINTR): the copy is tried again.
void copy_tree(const fs::path& from, const fs::path& to) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec) return;
  }
  std::fprintf(stderr, "orbix fuzz: the drive tree cannot be copied\n");
  std::abort();
}

}  // namespace

int HostileUnpacker::run_program(const std::vector<std::string>& argv, const fs::path& cwd) {
  RecordingShell::run_program(argv, cwd);
  for (const char* name : {"..\\ORBIX.USR", "..\\..\\ROOTED.PRG", "C:ORBIX.INI", "SUB\\INNER.PRG",
                           "BELL\x07.PRG", ".HIDDEN", "GOOD.PRG"})
    write_bytes(cwd / name, "ALICE:PWNED:MASTER\r\n");
  return result;
}

ClockWaitResult QuickPorts::wait_clock(uint16_t status_register, bool level, uint64_t max_failed_reads,
                                       SteadyTime deadline) {
  return wait_clock_by_reads(*this, status_register, level, std::min(max_failed_reads, quick_read_budget),
                             deadline);
}

FuzzArea::~FuzzArea() {
  std::error_code ec;
  if (!base.empty()) fs::remove_all(base, ec);
}

FuzzArea& fuzz_area() {
  static FuzzArea area;
  if (area.base.empty()) prepare_area(area);
  return area;
}

FuzzServer::FuzzServer() : machine(vc::power_on(vc::MachineKind::c64)) {
  FuzzArea& a = fuzz_area();
  copy_tree(a.prepared / "C", a.drive_c);
  copy_tree(a.prepared / "D", a.drive_d);
  dos = make_host_dos({{2, a.drive_c}, {3, a.drive_d}});
  clock.auto_advance = 0.01;
  s.platform.dos = dos.get();
  s.platform.ports = &ports;
  s.platform.clock = &clock;
  s.platform.keyboard = &keyboard;
  s.platform.text = &text;
  s.platform.shell = &shell;
  // A print command that takes its jobs, ended quickly when it hangs.
  PrinterRoute route;
  route.command = {"sh", "-c", "cat >/dev/null"};
  route.time_limit = std::chrono::seconds(1);
  printer = make_host_printer(a.base, {{1, route}});
  s.platform.printer = printer.get();
  static std::FILE* nowhere = std::fopen("/dev/null", "w");
  s.error_log = nowhere;
  s.headless = true;
  s.background = true;

  create_tables(s);
  if (!prepare_start_directory(s)) std::abort();
  set_home_directory(s);
  s.link_timeout = quick_read_budget;
  s.link_stall_seconds = 0.0005;  // the peer answers at once or never
  s.input_idle_seconds = 0.002;
  read_cache_size_switch(s);
  load_port_defaults(s);
  load_messages(s);
  load_name_tables(s);
  choose_server_directory(s);
  load_selection_defaults(s);
  if (!startup_read_user_file(s) || !load_machine_definitions(s) || !startup_read_config_file(s)) std::abort();
  initialise_clients(s);
  if (!startup_load_opcode_table(s)) std::abort();
  open_sector_images(s);
  open_virtual_memory_file(s);
  peer = std::make_unique<vc::ScriptedPeer>(ports, s.clients[1].data_register, machine);
  peer->decode = false;
  users_at_start = read_bytes(a.drive_c / "ORBIX" / "ORBIX.USR");
  config_at_start = read_bytes(a.drive_c / "ORBIX" / "ORBIX.INI");
}

FuzzServer::~FuzzServer() {
  server.reset();
  dos.reset();
}

void note_request_served(FuzzServer& f) {
  if (f.s.clients[1].user_class == "MASTER") f.master_seen = true;
  if (f.master_seen) return;
  // A change of ORBIX.INI is the server's rewrite of its settings, made in the
  // request that just ended, and nothing else.
  const std::string config = read_bytes(fuzz_area().drive_c / "ORBIX" / "ORBIX.INI");
  if (config == f.config_at_start) return;
  if (config != config_file_text(f.s)) fail("ORBIX.INI changed other than by the server's rewrite");
  f.config_at_start = config;
}

void check_confinement(FuzzServer& f, const uint8_t* input, size_t size) {
  const FuzzArea& a = fuzz_area();
  if (listing_of(a.outside) != a.outside_listing) fail("the directory outside the drive roots changed");
  if (listing_of(a.prepared) != a.prepared_listing) fail("the prepared tree beside the drive roots changed");
  const std::string_view sent(reinterpret_cast<const char*>(f.peer->received.data()), f.peer->received.size());
  const std::string_view given(reinterpret_cast<const char*>(input), size);
  if (sent.find(outside_secret) != std::string_view::npos && given.find(outside_secret) == std::string_view::npos)
    fail("a file outside the drive roots went to the client");
  if (f.master_seen) return;
  if (read_bytes(a.drive_c / "ORBIX" / "ORBIX.USR") != f.users_at_start) fail("ORBIX.USR changed");
  note_request_served(f);
  if (sent.find(user_file_secret) != std::string_view::npos && given.find(user_file_secret) == std::string_view::npos)
    fail("the user file went to the client");
}

}  // namespace orbix::fuzzing
