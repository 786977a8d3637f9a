// The petconv program: console texts, command line, file handling and exit status.
#pragma once

#include <ostream>

namespace orbix {

// The program's exit status.
enum class PetconvExit : int {
    success = 0,
    file_error = 1,   // a file could not be opened, read or written
    usage_error = 2,  // the command line did not name both files
};

// Runs the converter with the program's arguments (without the program name), printing the
// console texts on out, error reports on err and the progress dots on progress (none when
// it is null).
PetconvExit run_petconv(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                        std::ostream* progress = nullptr);

}  // namespace orbix
