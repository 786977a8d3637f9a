// Several clients end to end: what one port's request leaves behind never reaches another port.
#include "e2e/load_save_harness.h"

namespace orbix::e2e {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class ClientPorts : public ServerTest {
 protected:
  ProcessResult on_port(int port, std::vector<std::string> args, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--port", std::to_string(port), "--transcript"});
    ProcessResult r = vc(std::move(args), std::move(options));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r;
  }
};

// A start-up program that is refused (too long for memory) leaves no order to
// RUN behind for the next load, on another port or the same one.
TEST_F(ClientPorts, ARefusedStartUpProgramMakesNoOtherClientRun) {
  start_server();
  std::string head(256, '\0');
  head.replace(0, 4, std::string("C64\x01", 4));
  head[4] = static_cast<char>(0x82);
  head[5] = 0x01;
  head[6] = 0x08;
  head[7] = static_cast<char>(0xE8);  // 65000 bytes: past the top of memory
  head[8] = static_cast<char>(0xFD);
  head.replace(31, 9, "STARTUP 1");
  write_file(root / "ORBIX" / "STARTUP.ORB", head);
  on_port(1, {"boot"});
  for (int port : {2, 1}) {
    ProcessResult r = on_port(port, {"load", "DIR"});
    EXPECT_EQ(error_of(r.output), 0) << r.output;
    EXPECT_EQ(r.output.find("RUN:"), std::string::npos) << "port " << port << ": " << r.output;
  }
}

// The text colour is the client's own: a client whose machine is not known gets
// none, not the colour of the client served before it.
TEST_F(ClientPorts, TheColourCharacterIsKeptPerClient) {
  start_server();
  server.reset();
  // The C64's colour becomes "*" (visible in the transcript); the C128 is not known.
  std::string mdf = read_file(root / "ORBIX" / "ORBIX.MDF");
  const size_t colour = mdf.find("COLOURCHAR 5");
  ASSERT_NE(colour, std::string::npos);
  mdf.replace(colour, 12, "COLOURCHAR 42");
  const size_t c128 = mdf.find("ID 80");
  ASSERT_NE(c128, std::string::npos);
  mdf.replace(c128, 5, "ID 7F");
  write_file(root / "ORBIX" / "ORBIX.MDF", mdf);
  start_server();

  ProcessResult known = on_port(1, {"boot"});
  EXPECT_NE(known.output.find('*'), std::string::npos) << known.output;
  ProcessResult unknown = on_port(2, {"boot"}, {"--machine", "c128"});
  EXPECT_EQ(unknown.output.find('*'), std::string::npos) << unknown.output;
  EXPECT_EQ(error_of(unknown.output), 0) << unknown.output;
}

// A client whose directory vanished goes back to the server directory (and is
// told so once); it never works in the directory of the client served before.
TEST_F(ClientPorts, AClientWhoseDirectoryVanishedFallsBackToTheServerDirectory) {
  start_server();
  fs::create_directories(root / "GONE");
  fs::create_directories(root / "OTHER");
  ASSERT_EQ(error_of(on_port(1, {"load", "\\\\GONE"}).output), 0);
  ASSERT_EQ(error_of(on_port(4, {"load", "\\\\OTHER"}).output), 0);
  fs::remove(root / "GONE");
  // Port 3 has not moved: it lists the server directory.
  const std::string server_directory = lines_of(on_port(3, {"dir"}).output).at(0);

  ProcessResult listing = on_port(1, {"dir"});
  EXPECT_EQ(lines_of(listing.output).at(0), server_directory) << listing.output;
  EXPECT_EQ(listing.output.find("OTHER "), std::string::npos) << listing.output;
  on_port(1, {"load", "DOS STATUS", "-o", (scratch / "status.prg").string()});
  EXPECT_NE(read_file(scratch / "status.prg").find(", DRIVE NOT READY,00,00"), std::string::npos);

  write_file(scratch / "p.prg", program_file(0x0801, "DATA"));
  EXPECT_EQ(error_of(on_port(1, {"save", "AFTER", (scratch / "p.prg").string()}).output), 0);
  EXPECT_FALSE(fs::exists(root / "OTHER" / "AFTER.ORB"));
  EXPECT_EQ(error_of(on_port(3, {"load", "AFTER"}).output), 0);  // beside port 3, in the server directory
  // The other client stays where it was.
  EXPECT_NE(on_port(4, {"dir"}).output.find("/OTHER "), std::string::npos);
}

}  // namespace
}  // namespace orbix::e2e
