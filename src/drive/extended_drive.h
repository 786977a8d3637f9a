// The drive and block services of the extended request "X": letters D, S, B, A, V, P, R, W.
#pragma once

#include <string>

namespace orbix {

struct Server;

// Serves one sub-command after the dispatcher read its letter; every further
// byte of the exchange is sent or received here. Each letter is counted in the
// diagnostic tables: table a holds the requests per letter, table b those that
// ended with an error status (entries 1..8 for D S B A V P R W).
void serve_extended_drive(Server& s, char letter);

// The two version bytes of "X" "V": the digit after "V", and the number from the
// fourth character rounded to the nearest integer ("V1.82.62N BETA" gives 1, 83).
std::pair<int, int> version_bytes(const std::string& version);

}  // namespace orbix
