// Host services: child programs without a shell, printers as files, the country, stdout text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/host.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;

fs::path scratch_directory() {
  std::string pattern = (fs::path(::testing::TempDir()) / "orbix-host-XXXXXX").string();
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  return pattern;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HostTest, ProgramArgumentsReachTheProgramUninterpreted) {
  const fs::path dir = scratch_directory();
  auto shell = make_host_shell();
  const std::vector<std::string> names = {"two words", "it's \"quoted\"", "$(touch pwned)", "*", "a;b|c>d",
                                          "`id`"};
  std::vector<std::string> argv = {"touch"};
  argv.insert(argv.end(), names.begin(), names.end());
  EXPECT_EQ(shell->run_program(argv, dir), 0);
  for (const auto& n : names) EXPECT_TRUE(fs::exists(dir / n)) << n;
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), long(names.size()));
  fs::remove_all(dir);
}

TEST(HostTest, ProgramExitStatusAndFailuresToStart) {
  const fs::path dir = scratch_directory();
  auto shell = make_host_shell();
  struct Case {
    std::vector<std::string> argv;
    fs::path cwd;
    int status;
  };
  const std::vector<Case> cases = {
      {{"true"}, dir, 0},
      {{"false"}, dir, 1},
      {{"sh", "-c", "exit 7"}, dir, 7},
      {{"cat"}, dir, 0},  // standard input is empty: nothing waits for keys
      {{"orbix-no-such-program"}, dir, -1},
      {{"true"}, dir / "missing", -1},
      {{}, dir, -1},
      {{""}, dir, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(shell->run_program(c.argv, c.cwd), c.status) << (c.argv.empty() ? "" : c.argv[0]);
  // The working directory is the one given.
  EXPECT_EQ(shell->run_program({"sh", "-c", "pwd > here"}, dir), 0);
  EXPECT_EQ(read_file(dir / "here"), fs::canonical(dir).string() + "\n");
  fs::remove_all(dir);
}

TEST(HostTest, ShellIsTheUsersShell) {
  auto shell = make_host_shell();
  const char* old = std::getenv("SHELL");
  const std::string saved = old ? old : "";
  ::setenv("SHELL", "false", 1);
  EXPECT_EQ(shell->run_shell({}), 1);
  ::setenv("SHELL", "true", 1);
  EXPECT_EQ(shell->run_shell({}), 0);
  // The shell starts in the directory it is given.
  const fs::path dir = scratch_directory();
  std::ofstream(dir / "where.sh") << "#!/bin/sh\npwd > here\n";
  fs::permissions(dir / "where.sh", fs::perms::owner_all);
  ::setenv("SHELL", (dir / "where.sh").c_str(), 1);
  EXPECT_EQ(shell->run_shell(dir), 0);
  EXPECT_EQ(read_file(dir / "here"), fs::canonical(dir).string() + "\n");
  fs::remove_all(dir);
  if (old) ::setenv("SHELL", saved.c_str(), 1);
  else ::unsetenv("SHELL");
}

TEST(HostTest, PrintersAppendToTheirFiles) {
  const fs::path dir = scratch_directory();
  {
    auto printer = make_file_printer(dir);
    EXPECT_TRUE(printer->initialise(2));
    for (char c : std::string("AB\r\n")) EXPECT_TRUE(printer->print_char(2, static_cast<uint8_t>(c)));
    EXPECT_TRUE(printer->print_char(1, 0));
    EXPECT_FALSE(printer->print_char(0, 'x'));
    EXPECT_FALSE(printer->print_char(5, 'x'));
    EXPECT_FALSE(printer->initialise(5));
  }
  auto again = make_file_printer(dir);
  EXPECT_TRUE(again->print_char(2, 'C'));
  EXPECT_EQ(read_file(dir / "lpt2.out"), "AB\r\nC");
  EXPECT_EQ(read_file(dir / "lpt1.out"), std::string(1, '\0'));
  auto nowhere = make_file_printer(dir / "missing");
  EXPECT_FALSE(nowhere->print_char(1, 'x'));
  fs::remove_all(dir);
}

// A print command that stops reading holds nobody: far more bytes than a pipe
// holds are taken at once, and the run is ended at its time limit and reported.
TEST(HostTest, APrintCommandThatStopsReadingIsEndedAtItsLimit) {
  const fs::path dir = scratch_directory();
  std::map<int, PrinterRoute> routes;
  routes[1].command = {"sh", "-c", "head -c 1 >/dev/null; sleep 60"};
  routes[1].time_limit = std::chrono::seconds(1);
  routes[2].command = {"false"};
  auto printer = make_host_printer(dir, routes);
  for (int i = 0; i < 300000; ++i) ASSERT_TRUE(printer->print_char(1, 'x'));
  printer->end_job(1);
  ASSERT_TRUE(printer->print_char(2, 'x'));
  printer->end_job(2);
  std::vector<std::string> reports;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (reports.size() < 2 && std::chrono::steady_clock::now() < limit) {
    for (auto& r : printer->finished_jobs()) reports.push_back(r);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the runs end on their own
  }
  std::sort(reports.begin(), reports.end());
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "Print job on LPT1 (sh) ended: still running 1 s after its last byte");
  EXPECT_EQ(reports[1], "Print job on LPT2 (false) failed: exit status 1");
  fs::remove_all(dir);
}

TEST(HostTest, PrintersCanGoToADeviceOrAPrintCommandPerJob) {
  const fs::path dir = scratch_directory();
  std::ofstream(dir / "device").close();
  const fs::path jobs = dir / "jobs";
  std::map<int, PrinterRoute> routes;
  routes[1].device = dir / "device";
  routes[2].command = {"sh", "-c", "cat > \"$0\".tmp && cat \"$0\".tmp >> \"$0\" && echo '|' >> \"$0\"",
                       jobs.string()};
  routes[3].command = {"/nonexistent/print-command"};
  routes[4].device = dir / "no-such-device";
  auto printer = make_host_printer(dir, routes);
  EXPECT_TRUE(printer->print_char(1, 'D'));
  for (char c : std::string("one")) EXPECT_TRUE(printer->print_char(2, static_cast<uint8_t>(c)));
  printer->end_job(2);
  for (char c : std::string("two")) EXPECT_TRUE(printer->print_char(2, static_cast<uint8_t>(c)));
  printer->end_job(2);
  EXPECT_FALSE(printer->print_char(3, 'x'));
  EXPECT_FALSE(printer->print_char(4, 'x'));
  printer.reset();  // the print commands run beside the caller: the end waits for them
  EXPECT_EQ(read_file(dir / "device"), "D");
  EXPECT_EQ(read_file(jobs), "one|\ntwo|\n");
  EXPECT_FALSE(fs::exists(dir / "no-such-device"));
  fs::remove_all(dir);
}

TEST(HostTest, PrintCommandWords) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"lp -d office", {"lp", "-d", "office"}},
      {"  lpr   -P  x  ", {"lpr", "-P", "x"}},
      {"lp -t \"two words\"", {"lp", "-t", "two words"}},
      {"lp -t \"\"", {"lp", "-t", ""}},
      {"", {}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(split_command_words(text), words) << text;
}

TEST(HostTest, CountryOfLocale) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"en_US.UTF-8", 1}, {"de_DE", 49},  {"de_DE.UTF-8", 49}, {"en_AU.UTF-8", 61}, {"en_GB", 44},
      {"fr_FR", 33},      {"it_IT", 39},  {"nl_NL", 31},       {"sv_SE", 46},       {"de_AT.UTF-8@euro", 43},
      {"pt_BR", 55},      {"fi_FI", 358}, {"de_CH", 41},       {"es_ES", 34},       {"de", 49},
      {"C", 1},           {"POSIX", 1},   {"C.UTF-8", 1},      {"", 1},             {"xx_YY", 1}};
  for (const auto& [locale, code] : cases) EXPECT_EQ(country_of_locale(locale), code) << locale;
}

TEST(HostTest, DetectCountryTakesTheOptionThenTheLocaleVariables) {
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(v);
  EXPECT_EQ(detect_country(std::nullopt), 1);
  ::setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(detect_country(std::nullopt), 33);
  ::setenv("LC_MESSAGES", "it_IT", 1);
  EXPECT_EQ(detect_country(std::nullopt), 39);
  ::setenv("LC_ALL", "de_DE", 1);
  EXPECT_EQ(detect_country(std::nullopt), 49);
  EXPECT_EQ(detect_country(61), 61);
  ::setenv("LC_ALL", "", 1);  // empty counts as not set
  EXPECT_EQ(detect_country(std::nullopt), 39);
}

TEST(HostTest, StdoutTextConvertsToUtf8) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fds[1], STDOUT_FILENO);
  make_stdout_text()->print_line(" \xfe Reading ORBIX.INI");
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fds[1]);
  char buffer[100];
  const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), " ■ Reading ORBIX.INI\n");
}

}  // namespace
}  // namespace orbix
