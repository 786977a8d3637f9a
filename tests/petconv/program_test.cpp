// Tests of the petconv program: console texts, exit status and file handling.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "petconv/petconv.h"
#include "petconv/petconv_program.h"

namespace orbix {
namespace {

namespace fs = std::filesystem;

const std::string banner_line_start = "PETSCII -> ASCII Converter v1.0";
const std::string usage_line = "USAGE: petconv <file1.psc> <file2.asc>\n";

struct RunResult {
    int exit_status = -1;
    std::string out;
    std::string err;
};

std::string read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

class PetconvProgram : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "petconv_program_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the program in the test's directory with the given arguments.
    RunResult run(const std::vector<std::string>& args) {
        const fs::path out_path = dir_ / ".stdout";
        const fs::path err_path = dir_ / ".stderr";
        const std::string program = ORBIX_BINARY_DIR "/petconv";
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);

        const pid_t pid = ::fork();
        if (pid == 0) {
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || ::chdir(dir_.c_str()) != 0 || ::dup2(out, 1) < 0 ||
                ::dup2(err, 2) < 0) {
                ::_exit(127);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        RunResult result;
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        result.exit_status = WEXITSTATUS(status);
        result.out = read_file(out_path);
        result.err = read_file(err_path);
        fs::remove(out_path);
        fs::remove(err_path);
        return result;
    }

    // The file names in the test's directory.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Expects the banner as the first line and returns the rest of the standard output.
    static std::string after_banner(const std::string& out) {
        EXPECT_EQ(out.rfind(banner_line_start, 0), 0u) << out;
        const std::size_t nl = out.find('\n');
        return nl == std::string::npos ? std::string{} : out.substr(nl + 1);
    }

    fs::path dir_;
};

TEST_F(PetconvProgram, UsageErrorsPrintTheUsageLineAndOpenNoFiles) {
    write_file(dir_ / "in.psc", "AB");
    const std::vector<std::vector<std::string>> command_lines = {
        {}, {""}, {"   "}, {"in.psc"}, {"in.psc", "  "}, {"", "in.psc"}};
    for (const auto& args : command_lines) {
        const RunResult r = run(args);
        EXPECT_EQ(r.exit_status, 2) << args.size() << " arguments";
        EXPECT_EQ(after_banner(r.out), "");
        EXPECT_EQ(r.err, usage_line);
    }
    EXPECT_EQ(files(), std::vector<std::string>{"in.psc"});
}

TEST_F(PetconvProgram, HelpPrintsTheUsageLineAndSucceeds) {
    for (const char* option : {"--help", "-h"}) {
        const RunResult r = run({option});
        EXPECT_EQ(r.exit_status, 0) << option;
        EXPECT_EQ(after_banner(r.out).rfind(usage_line, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(PetconvProgram, ConvertsAndShowsProgress) {
    struct Case {
        std::size_t bytes;
        const char* console;
    };
    // Without a terminal on standard error no progress dots are shown at all.
    for (const Case c : {Case{0, "Converting... done.\n"}, Case{2050, "Converting... done.\n"}}) {
        const std::string input(c.bytes, '\xC1');
        write_file(dir_ / "in.psc", input);
        write_file(dir_ / "out.asc", "old contents that must be replaced");
        const RunResult r = run({"in.psc", "out.asc"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(after_banner(r.out), c.console);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(dir_ / "out.asc"), convert_text(input)) << c.bytes << " bytes";
    }
}

TEST_F(PetconvProgram, OutputNameMayContainBlanks) {
    write_file(dir_ / "in.psc", "\xC8\x49");
    struct Case {
        std::vector<std::string> args;
        const char* output_name;
    };
    const Case cases[] = {
        {{"in.psc", "my", "out", "file.asc"}, "my out file.asc"},
        {{"in.psc", "  two  blanks.asc  "}, "two  blanks.asc"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(read_file(dir_ / c.output_name), "Hi") << c.output_name;
    }
}

// A file larger than the program's buffers converts exactly as in one piece.
TEST_F(PetconvProgram, LargeFileMatchesTheConverter) {
    std::string input;
    for (int i = 0; input.size() < 300000; ++i) {
        input += std::string(static_cast<std::size_t>(i % 97), static_cast<char>(0xC1 + i % 26));
        input += (i % 3 == 0) ? "\x0D" : " ";
    }
    write_file(dir_ / "big.psc", input);
    const RunResult r = run({"big.psc", "big.asc"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::size_t dots = 0;
    EXPECT_TRUE(read_file(dir_ / "big.asc") == convert_text(input, &dots));
    EXPECT_EQ(after_banner(r.out), "Converting... done.\n");

    // The dots go to the progress stream (the terminal the program finds on its
    // error stream), one for each 1025 bytes; never into the console text.
    const std::string in_name = (dir_ / "big.psc").string(), out_name = (dir_ / "again.asc").string();
    const char* const argv[] = {in_name.c_str(), out_name.c_str()};
    std::ostringstream out, err, progress;
    EXPECT_EQ(run_petconv(2, argv, out, err, &progress), PetconvExit::success);
    EXPECT_EQ(progress.str(), std::string(dots, '.'));
    EXPECT_EQ(after_banner(out.str()), "Converting... done.\n");
    EXPECT_EQ(err.str(), "");
}

// An argument that begins with "-" is an option, and an unknown option a usage
// error, not a file name; after "--" such names are files.
TEST_F(PetconvProgram, UnknownOptionsAreUsageErrors) {
    write_file(dir_ / "in.psc", "AB");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                                 {"--bogus", "in.psc", "out.asc"},
                                                 {"in.psc", "-o"}}) {
        const RunResult r = run(args);
        EXPECT_EQ(r.exit_status, 2) << args.back();
        EXPECT_EQ(r.err, "petconv: unknown option " + (args[0] == "in.psc" ? args[1] : args[0]) + "\n" +
                             usage_line);
    }
    EXPECT_EQ(files(), std::vector<std::string>{"in.psc"});
    write_file(dir_ / "-in.psc", "\xC8\x49");
    const RunResult r = run({"--", "-in.psc", "-out.asc"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(dir_ / "-out.asc"), "Hi");
}

TEST_F(PetconvProgram, FileErrorsAreReportedWithStatus1) {
    write_file(dir_ / "in.psc", "AB");
    fs::create_directory(dir_ / "sub");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* report;
    };
    const Case cases[] = {
        {"missing input", {"missing.psc", "out.asc"},
         "petconv: missing.psc: No such file or directory\n"},
        {"input is a directory", {"sub", "out.asc"}, "petconv: sub: Is a directory\n"},
        {"output directory missing", {"in.psc", "nodir/out.asc"},
         "petconv: nodir/out.asc: No such file or directory\n"},
        {"output is a directory", {"in.psc", "sub"}, "petconv: sub: Is a directory\n"},
        {"output is the input", {"in.psc", "./in.psc"},
         "petconv: ./in.psc: input and output are the same file\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(r.err, c.report) << c.what;
        EXPECT_EQ(r.out.find("done."), std::string::npos) << c.what;
    }
    // No output file was created, and the input is intact.
    EXPECT_EQ(files(), (std::vector<std::string>{"in.psc", "sub"}));
    EXPECT_EQ(read_file(dir_ / "in.psc"), "AB");
}

TEST_F(PetconvProgram, WriteFailureIsNotReportedAsSuccess) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    write_file(dir_ / "in.psc", "HELLO");
    const RunResult r = run({"in.psc", "/dev/full"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "petconv: /dev/full: No space left on device\n");
    EXPECT_EQ(r.out.find("done."), std::string::npos);
}

}  // namespace
}  // namespace orbix
