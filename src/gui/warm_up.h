// Start-up work that can overlap with the toolkit's own.
#pragma once

namespace cartly {

// Loads the font configuration on a thread of its own, so that it is ready by
// the time the first text is laid out instead of being read then. Call first
// thing, before the application object exists. Does nothing where the font
// library isn't loaded.
void warmUpFonts();

}  // namespace cartly
