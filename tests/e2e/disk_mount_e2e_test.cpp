// Mounting a cc1541 image by LOAD end to end: orbix-vc lists the disk's files in its own order, names, types and blocks.
#include "e2e/load_save_harness.h"

namespace orbix::e2e {
namespace {

class DiskMount : public ServerTest {};

TEST_F(DiskMount, LoadOfAnImageThenDirListsTheDisk) {
  // 50 files over seven directory sectors, one locked, one of type SEQ.
  std::vector<std::string> argv = {"/usr/bin/cc1541", "-q", "-n", "e2e disk", "-i", "ab"};
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) {
    const size_t size = 2 + 131 * static_cast<size_t>(i);
    const fs::path local = scratch / ("f" + std::to_string(i));
    write_file(local, program_file(0x0801, pattern_bytes(size - 2, static_cast<unsigned>(i))));
    std::string type = " PRG";
    if (i == 7) {
      argv.push_back("-P");
      type = " PRG<";
    }
    if (i == 11) {
      argv.insert(argv.end(), {"-T", "SEQ"});
      type = " SEQ";
    }
    argv.insert(argv.end(), {"-f", "disk file " + std::to_string(i), "-w", local.string()});
    // The blocks of the data after the load address, as for a saved file.
    expected.push_back(entry(static_cast<int>((size - 2 + 253) / 254), "DISK FILE " + std::to_string(i), type));
  }
  argv.push_back((scratch / "games.d64").string());
  ASSERT_EQ(run_process(argv).exit_code, 0);
  write_file(root / "GAMES.D64", read_file(scratch / "games.d64"));

  start_server();
  ASSERT_EQ(error_of(vc({"load", "_"}).output), 0);  // from \ORBIX up to the root
  const ProcessResult mounted = vc({"load", "GAMES.D64"}, {"--transcript"});
  if (mounted.output.find("MUST SPECIFY") != std::string::npos)
    GTEST_SKIP() << "the server read no D64 PATH from its configuration";
  ASSERT_NE(mounted.output.find("VOLUME MOUNTED"), std::string::npos) << mounted.output;

  const ProcessResult listed = vc({"dir"});
  ASSERT_EQ(listed.exit_code, 0) << listed.output;
  const std::vector<std::string> lines = lines_of(listed.output);
  ASSERT_EQ(lines.size(), expected.size() + 3) << listed.output;
  EXPECT_NE(lines[0].find("\"E2E DISK        \" AB"), std::string::npos) << lines[0];
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i + 1], expected[i]);
}

// A LOAD by a file's host name succeeds and says so in the status.
TEST_F(DiskMount, LoadByTheHostNameLeavesOk) {
  std::vector<std::string> argv = {"/usr/bin/cc1541", "-q", "-n", "e2e disk", "-i", "ab"};
  const fs::path local = scratch / "one";
  write_file(local, program_file(0x0801, pattern_bytes(40, 3)));
  argv.insert(argv.end(), {"-f", "first", "-w", local.string(), (scratch / "one.d64").string()});
  ASSERT_EQ(run_process(argv).exit_code, 0);
  write_file(root / "ONE.D64", read_file(scratch / "one.d64"));

  start_server();
  ASSERT_EQ(error_of(vc({"load", "_"}).output), 0);
  const ProcessResult mounted = vc({"load", "ONE.D64"});
  if (mounted.output.find("MUST SPECIFY") != std::string::npos)
    GTEST_SKIP() << "the server read no D64 PATH from its configuration";
  for (const std::string name : {"T18S1E0.ORB", "FIRST"}) {
    EXPECT_EQ(error_of(vc({"load", "NO SUCH FILE"}).output), 4);
    EXPECT_EQ(error_of(vc({"load", name}).output), 0) << name;
    EXPECT_EQ(vc({"status"}).output, "00, OK,00,00\n") << name;
  }
}

}  // namespace
}  // namespace orbix::e2e
