// Display-adapter facts and the cursor shape. The emulated screen is always a VGA with a
// colour display, so the adapter probe of the PC collapses to constants; the font height
// still follows the text mode, since the 8x8 font is what gives 43/50 rows.
#include "localscreen/localscreen.h"
#include "platform/console/console.h"

namespace {
constexpr int kVgaColour = 3;
constexpr int kVgaFontHeight = 16;
constexpr int kSmallFontHeight = 8;
constexpr int kHiddenCursorStart = 0x20;  // start line bit 5 switches the cursor off
}  // namespace

int AdapterType() { return kVgaColour; }

int CharacterHeight() {
  return (ConsoleTextMode() & kTextModeFont8x8) ? kSmallFontHeight : kVgaFontHeight;
}

void LocalCursorOff() { ConsoleSetCursorShape(kHiddenCursorStart, 0); }

// An underline cursor on the last two scan lines of the font.
void LocalCursorOn() {
  int height = CharacterHeight();
  ConsoleSetCursorShape(height - 2, height - 1);
}
