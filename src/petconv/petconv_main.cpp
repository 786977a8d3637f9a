// petconv: converts a PETSCII text file into an ASCII text file.
#include <iostream>

#include "petconv/petconv_program.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return static_cast<int>(orbix::run_petconv(argc - 1, argv + 1, std::cout, std::cerr));
}
