// Host services: line output before the console exists, the operator's shell, child programs, printers, country.
#pragma once

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbix {

// Where the start-up lines (" \xfe ...", " ! ...") and other plain text go. The
// text is code page 437; the terminal backend converts it to UTF-8.
class TextOut {
 public:
  virtual ~TextOut() = default;
  virtual void print_line(const std::string& cp437_text) = 0;
};
std::unique_ptr<TextOut> make_stdout_text();

class CapturedText : public TextOut {
 public:
  std::vector<std::string> lines;
  void print_line(const std::string& text) override { lines.push_back(text); }
};

// The operator's shell and the programs the server runs (archivers). Programs
// run from an argument vector, never through a shell string.
class Shell {
 public:
  virtual ~Shell() = default;
  // Runs $SHELL (or /bin/sh) on the terminal in a host directory (empty: the
  // server's own) and waits; the exit status.
  virtual int run_shell(const std::filesystem::path& directory) = 0;
  // Runs a program in a working directory and waits; the exit status, -1 when
  // it could not be started.
  virtual int run_program(const std::vector<std::string>& argv, const std::filesystem::path& cwd) = 0;
};
std::unique_ptr<Shell> make_host_shell();

class RecordingShell : public Shell {
 public:
  std::vector<std::vector<std::string>> runs;
  int shells = 0;
  std::filesystem::path shell_directory;
  int result = 0;
  int run_shell(const std::filesystem::path& directory) override {
    ++shells;
    shell_directory = directory;
    return result;
  }
  int run_program(const std::vector<std::string>& argv, const std::filesystem::path&) override {
    runs.push_back(argv);
    return result;
  }
};

// The BIOS printer service for LPT1..LPT4.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual bool initialise(int lpt) = 0;              // lpt 1..4
  virtual bool print_char(int lpt, uint8_t byte) = 0;
  // The bytes printed since the last job end form one job (a print command gets them
  // as one run); printers without jobs ignore it.
  virtual void end_job(int lpt) { (void)lpt; }
  // What became of the jobs that finished since the last call: a line for each
  // one that failed or was ended (none for a job that went well).
  virtual std::vector<std::string> finished_jobs() { return {}; }
};
// Appends the bytes for LPTn to a host file (lptN.out in `directory`).
std::unique_ptr<Printer> make_file_printer(const std::filesystem::path& directory);

// Where the bytes of one LPT go instead of its spool file: a device opened for
// appending, or a print command (an argument vector, run without a shell) that
// gets each job's bytes on its standard input.
// A print command runs beside the server; one still running this long after its
// job's last byte is ended (its process group killed).
inline constexpr int default_print_time_limit = 60;
struct PrinterRoute {
  std::filesystem::path device;
  std::vector<std::string> command;
  std::chrono::seconds time_limit{default_print_time_limit};
};
std::unique_ptr<Printer> make_host_printer(const std::filesystem::path& directory,
                                           const std::map<int, PrinterRoute>& routes);
// A command text split into words at blanks (spaces, tabs, CR); double quotes
// group words with blanks, and "" is an empty word.
std::vector<std::string> split_command_words(const std::string& text);

// The country code: --country N, else the locale's territory (LC_ALL, LC_MESSAGES,
// LANG; en_US -> 1, de_DE -> 49, en_AU -> 61, ...), else 1.
int detect_country(std::optional<int> option);
int country_of_locale(const std::string& locale);

}  // namespace orbix
