// The panel pages on the cell model: titles, each client's line with known data, the performance and semaphore pages.
#include <gtest/gtest.h>

#include <functional>

#include "console/console.h"
#include "console/console_fixture.h"
#include "storage/file_info_cache.h"

namespace orbix {
namespace {

using testing_support::ConsoleServer;

// The panel's row for a port, from column 6 to the inside edge of the box.
std::string client_line(const ConsoleServer& t, int port) { return t.row(16 + port, 6, 70); }

std::string blanks(size_t n) { return std::string(n, ' '); }

TEST(ConsolePages, EveryPageHasItsTitle) {
  const char* titles[] = {"DOS Messages", "System Performance", "User Status", "User Directories",
                          "Client Types", "Mounted Volumes", "Semaphores"};
  for (int page = 1; page <= 7; ++page) {
    ConsoleServer t;
    t.s.display_page = page;
    draw_page(t.s);
    const std::string top = t.row(16, 3, 75);
    EXPECT_NE(top.find(std::string("╡ ") + titles[page - 1] + " ╞╕"), std::string::npos) << top;
    EXPECT_EQ(t.s.screen.at(22, 5).attribute, 0x08) << "the panel's shadow, page " << page;
  }
}

TEST(ConsolePages, ClientLinesShowTheirClient) {
  struct Case {
    const char* what;
    int page;
    int port;
    std::function<void(Server&)> set_up;
    std::string line;  // the 70 cells from column 6
    int value_colour;  // colour of the line's last character
  } cases[] = {
      {"status message, right-aligned in 55", 1, 2,
       [](Server& s) { s.clients[2].status_message = "00, OK,00,00"; },
       "Port  2:     " + blanks(43) + "00, OK,00,00" + blanks(2), 0x0F},
      {"a long status message keeps its end", 1, 1,
       [](Server& s) { s.clients[1].status_message = std::string(10, 'X') + std::string(55, 'Y'); },
       "Port  1:     " + std::string(55, 'Y') + blanks(2), 0x0F},
      {"user name and class in their fields", 3, 3,
       [](Server& s) {
         s.clients[3].user_name = "ALICE";
         s.clients[3].user_class = "MASTER";
       },
       "3: User name: ALICE" + blanks(29) + "    Class: MASTER " + blanks(4), 0x07},
      {"a long user name is cut to its field", 3, 1,
       [](Server& s) { s.clients[1].user_name = std::string(40, 'N'); },
       "1: User name: " + std::string(34, 'N') + "    Class: HIGH   " + blanks(4), 0x07},
      {"no partition: the drive letter comes first", 4, 1, [](Server&) {},
       "1: C:\\ORBIX" + blanks(59), 0x0F},
      {"a partition and a blank before the drive", 4, 4,
       [](Server& s) {
         s.clients[4].partition_name = "GAMES";
         s.clients[4].current_drive = 3;
         s.clients[4].current_directory = "\\C64\\DEMOS";
       },
       "4: GAMES D:\\C64\\DEMOS" + blanks(49), 0x0F},
      {"the machine's name", 5, 2,
       [](Server& s) {
         s.machines.slots[1].machine_name = "C128";
         s.clients[2].machine = 1;
       },
       "Port  2:     " + blanks(51) + "C128" + blanks(2), 0x0F},
      {"no machine yet: an empty name", 5, 3, [](Server&) {}, "Port  3:     " + blanks(57), 0x07},
      {"a mounted image and its flags", 6, 1,
       [](Server& s) {
         MountRecord& m = s.clients[1].mount;
         m.image_path = "C:\\D64\\GAMES.D64";
         m.write_protect = 0;
         m.option_2 = 1;
         m.drive_model = 1541;
         m.mounted = 1;
       },
       "1: -PTSF C:\\D64\\GAMES.D64" + blanks(45), 0x0F},
      {"nothing mounted", 6, 2, [](Server&) {}, "2: R---- " + blanks(61), 0x0F},
  };
  for (const Case& c : cases) {
    ConsoleServer t;
    c.set_up(t.s);
    t.s.display_page = c.page;
    t.s.current_port = c.port;
    draw_page(t.s);
    draw_port_line(t.s);
    EXPECT_EQ(client_line(t, c.port), c.line) << c.what;
    const int last = 6 + static_cast<int>(c.line.find_last_not_of(' '));
    EXPECT_EQ(t.s.screen.at(16 + c.port, last).attribute, c.value_colour) << c.what;
    for (int other = 1; other <= max_ports; ++other) {
      if (other != c.port) {
        EXPECT_EQ(client_line(t, other), blanks(70)) << c.what << ": only the current client";
      }
    }
  }
}

TEST(ConsolePages, PerformanceAndSemaphorePagesHaveNoClientLines) {
  for (int page : {2, 7}) {
    ConsoleServer t;
    t.s.display_page = page;
    draw_page(t.s);
    const auto before = t.s.screen.cells;
    t.s.current_port = 4;
    draw_port_line(t.s);
    EXPECT_EQ(t.s.screen.cells, before) << "page " << page;
  }
}

TEST(ConsolePages, PerformancePageShowsCacheAndSpeed) {
  ConsoleServer t;
  Server& s = t.s;
  s.file_info_cache.statistics_hook = refresh_cache_statistics;
  s.cache_size = 128;
  s.transfer.transfer_speed = 5123.6;
  s.display_page = 2;
  draw_page(s);
  EXPECT_EQ(t.row(17, 6, 35), "Cache Size:            128 Elements");
  EXPECT_EQ(t.row(18, 6, 70), blanks(70)) << "no cache line before the first miss";
  EXPECT_EQ(t.row(19, 6, 30), "Speed of last load:   5124 CPS");
  // A fast link's speed keeps to its six places.
  for (const auto& [speed, shown] : {std::pair{999999.0, "999999"}, std::pair{3456789.0, " 3457K"},
                                     std::pair{12345678901.0, "12346M"}}) {
    s.transfer.transfer_speed = speed;
    show_load_speed(s);
    EXPECT_EQ(t.row(19, 6, 31), std::string("Speed of last load: ") + shown + " CPS ") << speed;
  }
  s.transfer.transfer_speed = 5123.6;

  s.file_info_cache.statistics.cache_hits = 3;
  s.file_info_cache.statistics.cache_misses = 1;
  draw_page(s);
  EXPECT_EQ(t.row(18, 6, 69), "Cache Hits:              3    Cache Misses:          1    ( 75% hits)");
  EXPECT_EQ(s.screen.at(18, 6).attribute, 0x0F);

  // Every cache lookup refreshes the line, on this page only.
  s.file_info_cache.statistics.cache_misses = 3;
  get_file_info(s, "");
  EXPECT_EQ(t.row(18, 6, 69), "Cache Hits:              3    Cache Misses:          3    ( 50% hits)");
  s.display_page = 1;
  const auto before = s.screen.cells;
  show_cache_statistics(s, 9, 9);
  show_load_speed(s);
  EXPECT_EQ(s.screen.cells, before) << "cache and speed lines belong to page 2";
}

TEST(ConsolePages, SemaphoresNameTheLockHolders) {
  ConsoleServer t;
  Server& s = t.s;
  s.clients[3].user_name = "BOB";
  s.printer_lock_owner = 3;
  s.vm_lock_owner = 0;
  s.display_page = 7;
  draw_page(s);
  EXPECT_EQ(t.row(17, 6, 57), "Printer:  Port  3 (BOB" + blanks(34) + ")");
  EXPECT_EQ(t.row(18, 6, 57), "VM Write: Port  0 (" + blanks(37) + ")");
}

}  // namespace
}  // namespace orbix
