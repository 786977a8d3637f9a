// petconv: converts a PETSCII text file into an ASCII text file.
#include <unistd.h>

#include <iostream>
#include <string_view>

#include "petconv/petconv_program.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "petconv " ORBIX_PACKAGE_VERSION "\n";
        return 0;
    }
    // The progress dots are for a person watching: on the error stream, and only
    // when that is a terminal.
    std::ostream* progress = ::isatty(STDERR_FILENO) ? &std::cerr : nullptr;
    return static_cast<int>(orbix::run_petconv(argc - 1, argv + 1, std::cout, std::cerr, progress));
}
