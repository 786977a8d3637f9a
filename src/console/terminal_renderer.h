// Showing the console's 80 x 25 cells on a real terminal with curses: colours, PC characters, only changed cells.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/screen.h"

namespace orbix {

struct TerminalRenderer;
struct TerminalRendererCloser {
  void operator()(TerminalRenderer* r) const;
};
using TerminalRendererHandle = std::unique_ptr<TerminalRenderer, TerminalRendererCloser>;

// Starts the display on the terminal of `out` (keys are not read through it);
// nothing when the terminal cannot be driven. The 80 x 25 area is centred on a
// larger terminal; a smaller one shows what size is needed until it is resized.
TerminalRendererHandle open_terminal_renderer(std::FILE* out, std::FILE* in);

// Writes the cells that differ from what the terminal shows (all of them after
// a resize or after the display was left).
void render_screen(TerminalRenderer& r, const TextScreen& screen);
// Whether the terminal needs drawing although the cells did not change.
bool renderer_wants_paint(const TerminalRenderer& r);
// The terminal's contents were lost: the next render draws everything.
void renderer_redraw_all(TerminalRenderer& r);
// Leaves the display: the terminal is a plain text terminal again until the
// next render; `clear` also clears it for the plain text that follows.
void renderer_leave(TerminalRenderer& r, bool clear = false);

// Whether the display was left (and not yet come back).
bool renderer_left(const TerminalRenderer& r);

// How colours are shown: the 16 PC colours, 8 colours with bold and dim for the
// bright ones, or no colours (bold and reverse only).
enum class ColourMode { none, eight, sixteen };
ColourMode renderer_colour_mode(const TerminalRenderer& r);

}  // namespace orbix
