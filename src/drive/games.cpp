// The command channel's games: the one-armed bandit "FRUIT", seeded from the clock, and "BOO".
#include "drive/games.h"

#include <random>

#include "core/server.h"
#include "drive/status_messages.h"

namespace orbix {

namespace {

constexpr std::array<std::string_view, 11> reel_symbols = {
    "", " CHERRY", "", "", " LOG", " LEMON", " ORANGE", " SEVEN", " PLUM", " BELL", " *BAR*"};
constexpr int cherry = 1;

double next_uniform(void* state) {
  auto& generator = *static_cast<std::mt19937*>(state);
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

std::string_view reel_symbol(int index) {
  return index >= 1 && index <= 10 ? reel_symbols[static_cast<size_t>(index)] : std::string_view();
}

int draw_reel(UniformSource next, void* state) {
  for (;;) {
    const int x = static_cast<int>(next(state) * 10 + 1);
    if (x == cherry || (x >= 4 && x <= 10)) return x;
  }
}

int fruit_win(int r1, int r2, int r3) {
  if (r1 == r2 && r2 == r3) return 5 * r1;
  if (r1 == r2) return 2 * r1;
  if (r1 == cherry && r3 == cherry) return 2;
  return 0;
}

std::string fruit_status(int r1, int r2, int r3) {
  std::string reels(reel_symbol(r1));
  reels += reel_symbol(r2);
  reels += reel_symbol(r3);
  return status_fruit(reels, fruit_win(r1, r2, r3));
}

void fruit(Server& s) {
  // Seeded from the seconds since midnight (to the millisecond, so that two
  // games in one second differ).
  const double seconds = s.platform.clock->seconds_since_midnight();
  std::mt19937 generator(static_cast<uint32_t>(seconds * 1000));
  const int r1 = draw_reel(next_uniform, &generator);
  const int r2 = draw_reel(next_uniform, &generator);
  const int r3 = draw_reel(next_uniform, &generator);
  set_status(s, fruit_status(r1, r2, r3));
}

void boo(Server& s) { set_status(s, std::string(status_boo_text)); }

}  // namespace orbix
