// The petconv program: console texts, command line, file handling and exit status.
#include "petconv/petconv_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "petconv/petconv.h"

namespace orbix {
namespace {

// Console texts.
constexpr std::string_view banner_text = "PETSCII -> ASCII Converter v1.0 (orbix text converter)";
constexpr std::string_view usage_text = "USAGE: petconv <file1.psc> <file2.asc>";
constexpr std::string_view converting_text = "Converting... ";
constexpr char progress_dot = '.';
constexpr std::string_view done_text = "done.";
constexpr std::string_view same_file_text = "input and output are the same file";
constexpr std::string_view unknown_option_text = "petconv: unknown option ";
constexpr std::string_view help_text =
    "Converts a PETSCII text file, as saved on a Commodore machine, into an ASCII\n"
    "text file with CR LF line ends. The first word of the command line names the\n"
    "input file; the rest of the line, trimmed of blanks, names the output file,\n"
    "which is created or overwritten.\n"
    "\n"
    "PETSCII letters become ASCII letters of the matching case; CR (0x0D) becomes\n"
    "CR LF; a shifted space (0xA0) becomes a blank; a blank after column 70 ends\n"
    "the line; a line that reaches 80 characters is ended; every other byte is\n"
    "copied unchanged. When standard error is a terminal, a dot is shown there for\n"
    "each 1025 bytes converted.\n"
    "\n"
    "Options: -h, --help this text; --version the version; -- ends the options (for\n"
    "a file name that begins with \"-\"). Any other argument that begins with \"-\"\n"
    "is a usage error.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be opened, read or written,\n"
    "2 usage error.\n";

constexpr std::size_t read_buffer_size = 64 * 1024;
constexpr std::size_t write_buffer_size = 1024 * 1024;
static_assert(write_buffer_size >= read_buffer_size * max_output_per_byte);

// "petconv: NAME: REASON" on the error stream.
PetconvExit report_file_error(std::ostream& err, const std::string& name, std::string_view reason) {
    err << "petconv: " << name << ": " << reason << '\n' << std::flush;
    return PetconvExit::file_error;
}

PetconvExit report_errno(std::ostream& err, const std::string& name, int error) {
    return report_file_error(err, name, std::strerror(error));
}

// Writes all of data; false with errno set on failure.
bool write_all(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Reads up to n bytes; the count, 0 at end of input, or -1 with errno set.
ssize_t read_some(int fd, std::uint8_t* data, std::size_t n) {
    for (;;) {
        const ssize_t r = ::read(fd, data, n);
        if (r >= 0 || errno != EINTR) {
            return r;
        }
    }
}

// Closes fd when the scope ends, unless released.
struct FileGuard {
    int fd = -1;
    ~FileGuard() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// True when the existing file output_name is the input file (of status in_info) itself.
bool is_same_file(const struct stat& in_info, const std::string& output_name) {
    struct stat out_info {};
    if (::stat(output_name.c_str(), &out_info) != 0) {
        return false;
    }
    return in_info.st_dev == out_info.st_dev && in_info.st_ino == out_info.st_ino;
}

// The conversion loop over the open files; prints the progress dots (when there is
// a progress stream) and "done.".
PetconvExit convert_files(int input_fd, FileGuard& output, const FileNames& names,
                          std::ostream& out, std::ostream& err, std::ostream* progress) {
    std::vector<std::uint8_t> in_buffer(read_buffer_size);
    std::vector<std::uint8_t> out_buffer(write_buffer_size);
    std::size_t out_fill = 0;
    ConverterState state;

    bool dotted = false;
    auto fail = [&](const std::string& name, int error) {
        out << '\n' << std::flush;  // end the console line before the report
        if (dotted) {
            *progress << '\n' << std::flush;
        }
        return report_errno(err, name, error);
    };

    for (;;) {
        const ssize_t got = read_some(input_fd, in_buffer.data(), in_buffer.size());
        if (got < 0) {
            return fail(names.input_name, errno);
        }
        if (got == 0) {
            break;
        }
        const auto n = static_cast<std::size_t>(got);
        if (out_fill + n * max_output_per_byte > out_buffer.size()) {
            if (!write_all(output.fd, out_buffer.data(), out_fill)) {
                return fail(names.output_name, errno);
            }
            out_fill = 0;
        }
        std::size_t dots = 0;
        out_fill += convert_chunk(state, in_buffer.data(), n, out_buffer.data() + out_fill, dots);
        if (dots > 0 && progress) {
            *progress << std::string(dots, progress_dot) << std::flush;
            dotted = true;
        }
    }
    if (!write_all(output.fd, out_buffer.data(), out_fill)) {
        return fail(names.output_name, errno);
    }
    if (::close(output.release()) != 0) {
        return fail(names.output_name, errno);
    }
    out << done_text << '\n' << std::flush;
    return PetconvExit::success;
}

}  // namespace

PetconvExit run_petconv(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                        std::ostream* progress) {
    out << banner_text << '\n' << std::flush;

    if (argc >= 1 && (std::string_view(argv[0]) == "--help" || std::string_view(argv[0]) == "-h")) {
        out << usage_text << "\n\n" << help_text << std::flush;
        return PetconvExit::success;
    }
    // Options come first; "--" ends them. An unknown one is not a file name.
    if (argc >= 1 && std::string_view(argv[0]) == "--") {
        --argc;
        ++argv;
    } else {
        for (int i = 0; i < argc; ++i) {
            const std::string_view a = argv[i];
            if (a.size() > 1 && a[0] == '-') {
                err << unknown_option_text << a << '\n' << usage_text << '\n' << std::flush;
                return PetconvExit::usage_error;
            }
        }
    }

    const std::optional<FileNames> names = parse_command_line(join_arguments(argc, argv));
    if (!names) {
        err << usage_text << '\n' << std::flush;
        return PetconvExit::usage_error;
    }

    FileGuard input{::open(names->input_name.c_str(), O_RDONLY | O_CLOEXEC)};
    if (input.fd < 0) {
        return report_errno(err, names->input_name, errno);
    }
    struct stat info {};
    if (::fstat(input.fd, &info) != 0) {
        return report_errno(err, names->input_name, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        return report_errno(err, names->input_name, EISDIR);
    }
    // Truncating the output would destroy the input before it is read.
    if (is_same_file(info, names->output_name)) {
        return report_file_error(err, names->output_name, same_file_text);
    }

    FileGuard output{::open(names->output_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                            0666)};
    if (output.fd < 0) {
        return report_errno(err, names->output_name, errno);
    }

    out << converting_text << std::flush;
    return convert_files(input.fd, output, *names, out, err, progress);
}

}  // namespace orbix
