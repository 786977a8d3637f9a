// The command channel's games: the one-armed bandit "FRUIT" and the reply to "BOO".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbix {

struct Server;

// The reel symbols by index 1..10 (2 and 3 are never drawn); each begins with a blank.
std::string_view reel_symbol(int index);

// One reel from a uniform value in [0, 1) for each try: indexes 1 and 4..10.
using UniformSource = double (*)(void* state);
int draw_reel(UniformSource next, void* state);

// The win of three reels: all equal 5 x r1, the first two equal 2 x r1, two
// cherries on the outer reels 2, else 0.
int fruit_win(int r1, int r2, int r3);
// "00," + the three symbols + "," + two-digit win + ",00".
std::string fruit_status(int r1, int r2, int r3);

// "FRUIT": three reels drawn from a generator seeded by the clock's seconds
// since midnight.
void fruit(Server& s);
// "BOO".
void boo(Server& s);

}  // namespace orbix
