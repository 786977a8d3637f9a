// The command-line switches and the configuration writer: its fixed layout and reading it back.
#include <gtest/gtest.h>

#include "config/command_line.h"
#include "config/config_file.h"
#include "config/config_writer.h"
#include "config/message_file.h"
#include "core/server_fixture.h"

namespace orbix {
namespace {

using testing_support::crlf_lines;
using testing_support::read_file;
using testing_support::TestServer;

TEST(CommandLine, SwitchesAnywhereAndTheUsageText) {
  struct Case {
    const char* line;
    bool ok, percentage, address, directory;
  };
  const Case cases[] = {
      {"", true, false, false, false},          {"/P", true, true, false, false},
      {"/a /D", true, false, true, true},        {"/C:256 /p", true, true, false, false},
      {"/P/A/D", true, true, true, true},        {"FOO /d", true, false, false, true},
      {"/X", false, false, false, false},        {"/P /", false, true, false, false},
      {"/C:12/Q", false, false, false, false},
  };
  for (const Case& c : cases) {
    TestServer t;
    load_builtin_messages(t.s);
    t.s.command_line = c.line;
    EXPECT_EQ(read_command_line(t.s), c.ok) << c.line;
    const ServerSettings& st = t.s.settings;
    EXPECT_EQ(st.percentage_display, c.percentage) << c.line;
    EXPECT_EQ(st.address_display, c.address) << c.line;
    EXPECT_EQ(st.directory_load, c.directory) << c.line;
    EXPECT_EQ(t.text.lines.empty(), c.ok) << c.line;
  }
  TestServer t;
  load_builtin_messages(t.s);
  t.s.command_line = "/p /why";
  ASSERT_FALSE(read_command_line(t.s));
  EXPECT_EQ(t.text.lines, (std::vector<std::string>{
                              "ORBIX: Invalid Command Line Option.", "/P /WHY", "/p /why",
                              " /P  - Display Percentage loaded.", " /A  - Display load/transfer addresses.",
                              " /D  - Load directories when changing.", " /C  - Set Cache size", "",
                              "   Refer to documentation for more information.", ""}));
}

// A server whose settings differ from every default the writer writes.
void configure(Server& s) {
  ServerSettings& st = s.settings;
  s.partition_links.count = 2;
  s.partition_links.links[1] = {"GAMES", "C:\\GAMES"};
  s.partition_links.links[2] = {"DEMOS", "D:\\SCENE\\DEMOS"};
  st.default_class = "LOW";
  st.prompt_logon = true;
  st.percentage_display = true;
  st.address_display = true;
  st.directory_load = true;
  st.burst_loading = true;
  st.ems_swap = true;
  st.virtual_mounts = true;
  st.temp_path = "C:\\ORBIX\\TEMP";
  st.d64_path = "C:\\ORBIX\\D64\\";
  s.port_count = 2;
  s.clients[1].data_register = 0x3BC;
  s.clients[2].data_register = 0x278;
  st.printer_device = "LPT2";
  st.archivers = {{"ZIP", "unzip -o"}, {"LHA", "lha x"}};
  st.mount_list = {{"1C:\\IMAGES\\GAMES.D64", "Games, disk 1"}, {"3C:\\IMAGES\\GEOS.D81", "GEOS"}};
}

TEST(ConfigWriter, FixedLayoutInTheStartDirectory) {
  TestServer t;
  load_builtin_messages(t.s);
  t.s.home_directory = "C:\\ORBIX\\";
  std::filesystem::create_directories(t.orbix_dir());
  configure(t.s);
  ASSERT_TRUE(write_config_file(t.s));
  EXPECT_EQ(read_file(t.orbix_dir() / "ORBIX.INI"),
            crlf_lines({"[PARTITION LINKS]", "GAMES,C:\\GAMES", "DEMOS,D:\\SCENE\\DEMOS", "[SECURITY]",
                        "DEFAULTCLASS=LOW", "PROMPT LOGON", "ALLOW VISITOR LOGONS", "[PREFERENCES]",
                        "PERCENTAGE DISPLAY", "ADDRESS DISPLAY", "DIRECTORY LOAD", "BURST LOADING", "EMS",
                        "VIRTUAL MOUNTS", "TEMP PATH=C:\\ORBIX\\TEMP\\", "D64 PATH=C:\\ORBIX\\D64\\", "[PORTS]",
                        "&H3BC", "&H278", "[PRINTER]", "DEV=LPT2", "[ARCHIVERS]", "ZIP unzip -o", "LHA lha x",
                        "[MOUNT LIST]", "1C:\\IMAGES\\GAMES.D64,Games, disk 1", "3C:\\IMAGES\\GEOS.D81,GEOS"}));
  EXPECT_EQ(t.s.settings.temp_path, "C:\\ORBIX\\TEMP\\") << "the backslash is added to the setting itself";
}

TEST(ConfigWriter, WhatItWritesReadsBackToTheSameSettings) {
  for (bool defaults : {false, true}) {
    TestServer t;
    load_builtin_messages(t.s);
    t.s.home_directory = "C:\\ORBIX\\";
    std::filesystem::create_directories(t.orbix_dir());
    if (!defaults) configure(t.s);
    ASSERT_TRUE(write_config_file(t.s));
    if (defaults) {
      EXPECT_NE(read_file(t.orbix_dir() / "ORBIX.INI").find("\r\nTEMP PATH=\r\n"), std::string::npos)
          << "an empty temporary path is not written as the root";
    }

    TestServer back;
    load_builtin_messages(back.s);
    back.write_orbix_file("ORBIX.INI", read_file(t.orbix_dir() / "ORBIX.INI"));
    ASSERT_TRUE(read_config_file(back.s));
    const ServerSettings &a = t.s.settings, &b = back.s.settings;
    EXPECT_EQ(b.default_class, a.default_class);
    EXPECT_EQ(b.prompt_logon, a.prompt_logon);
    EXPECT_EQ(b.allow_visitor_logons, a.allow_visitor_logons);
    EXPECT_EQ(b.percentage_display, a.percentage_display);
    EXPECT_EQ(b.address_display, a.address_display);
    EXPECT_EQ(b.directory_load, a.directory_load);
    EXPECT_EQ(b.burst_loading, a.burst_loading);
    EXPECT_EQ(b.ems_swap, a.ems_swap);
    EXPECT_EQ(b.virtual_mounts, a.virtual_mounts);
    EXPECT_EQ(b.temp_path, a.temp_path);
    EXPECT_EQ(b.d64_path, a.d64_path);
    EXPECT_EQ(b.printer_device, a.printer_device);
    EXPECT_EQ(b.printer_number, defaults ? -1 : 1);
    ASSERT_EQ(b.archivers.size(), a.archivers.size());
    for (size_t i = 0; i < a.archivers.size(); ++i) {
      EXPECT_EQ(b.archivers[i].extension, a.archivers[i].extension);
      EXPECT_EQ(b.archivers[i].command, a.archivers[i].command);
    }
    ASSERT_EQ(b.mount_list.size(), a.mount_list.size());
    for (size_t i = 0; i < a.mount_list.size(); ++i) {
      EXPECT_EQ(b.mount_list[i].mount_spec, a.mount_list[i].mount_spec);
      EXPECT_EQ(b.mount_list[i].mount_label, a.mount_list[i].mount_label);
    }
    ASSERT_EQ(back.s.partition_links.count, t.s.partition_links.count);
    for (int i = 1; i <= t.s.partition_links.count; ++i) {
      EXPECT_EQ(back.s.partition_links.links[i].link_name, t.s.partition_links.links[i].link_name);
      EXPECT_EQ(back.s.partition_links.links[i].link_target, t.s.partition_links.links[i].link_target);
    }
    ASSERT_EQ(back.s.port_count, t.s.port_count);
    for (int p = 1; p <= t.s.port_count; ++p) EXPECT_EQ(back.s.clients[p].data_register, t.s.clients[p].data_register);
  }
}

TEST(ConfigWriter, AFileThatCannotBeCreatedIsReported) {
  TestServer t;
  load_builtin_messages(t.s);
  t.s.home_directory = "C:\\NO\\SUCH\\DIR\\";
  EXPECT_FALSE(write_config_file(t.s));
}

}  // namespace
}  // namespace orbix
