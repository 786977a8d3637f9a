// Who may write which PC file: the server's own files, plain names, locked and classed files.
#include "storage/access_rules.h"
#include "config/users.h"
#include "storage/pc_save.h"

#include "load_save_fixture.h"

namespace orbix::load_save_testing {
namespace {

TEST(AccessRules, ServerFilesAndPlainNames) {
  struct Case { const char* name; bool read_protected, write_protected, plain; };
  for (auto c : {Case{"ORBIX.INI", true, true, true}, Case{"orbix.usr", true, true, true},
                 Case{"ORBIXSAV.ORB", false, true, true}, Case{"HELLO.ORB", false, false, true},
                 Case{"C:\\X", false, false, false}, Case{"..\\X", false, false, false},
                 Case{"A/B", false, false, false}, Case{"..", false, false, false},
                 Case{"", false, false, false}}) {
    EXPECT_EQ(is_server_file_for_reading(c.name), c.read_protected) << c.name;
    EXPECT_EQ(is_server_file_for_writing(c.name), c.write_protected) << c.name;
    EXPECT_EQ(is_plain_pc_name(c.name), c.plain) << c.name;
  }
  EXPECT_EQ(user_class_level("MASTER"), 8);
  EXPECT_EQ(user_class_level("VISITOR"), 1);
  EXPECT_EQ(user_class_level("nonsense"), 0);
}

using ReplaceProtectionTest = LoadSaveTest;

TEST_F(ReplaceProtectionTest, LockedAndClassedFilesAreProtected) {
  current_client(s).user_class = "HIGH";
  put("OPEN.ORB", orb_file_bytes("OPEN", 0x82, 2049, 1, "x"));
  put("LOCKED.ORB", orb_file_bytes("LOCKED", 0xC2, 2049, 1, "x"));
  put("MASTER.ORB", orb_file_bytes("MASTER", 0x82, 2049, 1, "x", 8));
  put("READONLY.BIN", "x");
  fs::permissions(root / "READONLY.BIN", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  put("PLAIN.BIN", "x");
  EXPECT_EQ(replace_protection(s, "OPEN.ORB"), ReplaceProtection::none);
  EXPECT_EQ(replace_protection(s, "LOCKED.ORB"), ReplaceProtection::locked);
  EXPECT_EQ(replace_protection(s, "MASTER.ORB"), ReplaceProtection::class_too_high);
  EXPECT_EQ(replace_protection(s, "READONLY.BIN"), ReplaceProtection::locked);
  EXPECT_EQ(replace_protection(s, "PLAIN.BIN"), ReplaceProtection::none);
  current_client(s).user_class = "MASTER";
  EXPECT_EQ(replace_protection(s, "MASTER.ORB"), ReplaceProtection::none);
}

using SaveRefusals = LoadSaveTest;

// Refusals that end a save before it talks to the client: nothing is written.
TEST_F(SaveRefusals, EndBeforeAnyTransfer) {
  struct Case {
    const char* what;
    std::string name, type, user_class;
    bool directory, drive_not_ready;
    int parser_error;
    int client_error;
    std::string status;
  };
  const std::string privilege = "09," + message(s, 25);
  const Case cases[] = {
      {"drive prefix not ready", "NAME", "*", "HIGH", false, true, 0, 9, ""},
      {"an error the parser set", "NAME", "*", "HIGH", false, false, 9, 9, ""},
      {"directory name", "NAME", "*", "HIGH", true, false, 0, 7, ""},
      {"visitor", "NAME", "*", "VISITOR", false, false, 0, 0, privilege + ",02,00"},
      {"no class", "NAME", "*", "NONE", false, false, 0, 0, privilege + ",04,00"},
      {"empty name", "", "*", "HIGH", false, false, 0, 8, ""},
      {"the user file", "ORBIX.USR", "IBM", "HIGH", false, false, 0, 0, privilege + ",01,00"},
      {"wildcards", "NA*E", "*", "HIGH", false, false, 0, 7, ""},
      {"a path left in a plain name", "NODIR\\X", "IBM", "HIGH", false, false, 0, 7, ""},
      {"a new server file", "ORBIXNEW", "*", "HIGH", false, false, 0, 0, privilege + ",01,00"},
  };
  for (const Case& c : cases) {
    s.request = RequestValues{};
    s.request.type_filter.fill(true);
    s.request.request_name = c.name;
    s.request.request_type = c.type;
    s.request.directory_flag = c.directory;
    s.request.prefix_drive_not_ready = c.drive_not_ready;
    s.request.client_error = c.parser_error;
    current_client(s).user_class = c.user_class;
    current_client(s).status_message = "";
    save_request(s);
    EXPECT_EQ(s.request.client_error, c.client_error) << c.what;
    EXPECT_EQ(current_client(s).status_message, c.status) << c.what;
  }
  EXPECT_TRUE(fs::is_empty(root)) << "a refused save wrote a file";
}

// Replacing files that are protected: refused with a status before anything is sent.
TEST_F(SaveRefusals, ProtectedFilesAreNotReplaced) {
  put("LOCKED.ORB", orb_file_bytes("LOCKED", 0xC2, 2049, 1, "x"));
  put("CLASSED.ORB", orb_file_bytes("CLASSED", 0x82, 2049, 1, "x", 8));
  put("RDONLY.BIN", "keep");
  fs::permissions(root / "RDONLY.BIN", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  fs::create_directories(root / "ORBIX");
  put("ORBIX/ORBIX.INI", "[SETTINGS]");
  struct Case { const char* what; std::string directory, name, type, status; };
  const Case cases[] = {
      {"lock bit", "\\", "LOCKED", "*", "26, " + message(s, 69) + ",00,00"},
      {"read-only plain file", "\\", "RDONLY.BIN", "IBM", "26, " + message(s, 69) + ",00,00"},
      {"class above the user's", "\\", "CLASSED", "*", "09," + message(s, 25) + ",05,00"},
      {"the server's settings", "\\ORBIX", "ORBIX.INI", "IBM", "09," + message(s, 25) + ",01,00"},
  };
  for (const Case& c : cases) {
    dos->change_directory(c.directory);
    s.request = RequestValues{};
    s.request.type_filter.fill(true);
    s.request.request_name = c.name;
    s.request.request_type = c.type;
    s.request.replace_flag = true;
    current_client(s).user_class = "HIGH";
    current_client(s).status_message = "";
    save_request(s);
    EXPECT_EQ(s.request.client_error, 0) << c.what;
    EXPECT_EQ(current_client(s).status_message, c.status) << c.what;
  }
  EXPECT_EQ(read_host_file(root / "RDONLY.BIN"), "keep");
  EXPECT_EQ(read_host_file(root / "ORBIX" / "ORBIX.INI"), "[SETTINGS]");
}

}  // namespace
}  // namespace orbix::load_save_testing
