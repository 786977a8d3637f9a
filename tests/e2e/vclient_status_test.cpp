// orbix-vc's --status: a load or save whose drive status is not "00" shows it beside the result.
#include "load_save_harness.h"

namespace orbix::e2e {
namespace {

class VclientStatus : public ServerTest {
 protected:
  // The shipped files with clients not logged on working as VISITOR, who may
  // load but not save.
  void start_as_visitors() {
    const fs::path orbix = root / "ORBIX";
    fs::create_directories(orbix);
    for (const char* name : {"ORBIX.MDF", "ORBIX.OPC"})
      fs::copy_file(fs::path(ORBIX_SOURCE_DIR) / "data" / name, orbix / name);
    write_file(orbix / "ORBIX.INI",
               "[VIRTUAL MEMORY]\r\nC:\\ORBIX\\VIRTMEM.DAT\r\n[PREFERENCES]\r\nCURRENT DIRECTORY=\\\r\n"
               "[SECURITY]\r\nDEFAULTCLASS=VISITOR\r\n");
    write_file(root / "HELLO.PRG", std::string("\x01\x08HELLO", 7));
    write_file(scratch / "game.prg", std::string("\x01\x08GAME", 6));
    start_server();
  }
};

TEST_F(VclientStatus, AResultWhoseStatusIsNotOkShowsIt) {
  start_as_visitors();
  struct Case {
    std::vector<std::string> command;
    std::string shown;
  };
  const Case cases[] = {
      {{"load", "HELLO.PRG"}, "start=$0801 end=$0806 error=0\n"},  // 00: nothing beside it
      {{"load", "MISSING"}, "start=$0801 end=$0801 error=4 status=\"62, FILE NOT FOUND,00,00\"\n"},
      {{"save", "GAME", (scratch / "game.prg").string()}, "error=0 status=\"09,PRIVELIGE ERROR,02,00\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[1]);
    std::vector<std::string> args = {"--status"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const ProcessResult r = vc(args);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, c.shown);
  }
  EXPECT_FALSE(fs::exists(root / "GAME.ORB")) << "the refused save wrote nothing";
  // Without --status (and not on a terminal) the status stays for the caller to read.
  EXPECT_EQ(vc({"load", "MISSING"}).output, "start=$0801 end=$0801 error=4\n");
  EXPECT_EQ(vc({"status"}).output, "62, FILE NOT FOUND,00,00\n");
}

}  // namespace
}  // namespace orbix::e2e
