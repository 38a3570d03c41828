// The local screen: the ANSI renderer for the sysop's console (with ANSI music), the
// display-adapter facts, the cursor shape and saving and restoring the text screen.
#pragma once

#include <string_view>

// ansi.cpp
void LocalAnsiInstall();  // the start-up notice
void LocalAnsiWrite(std::string_view text);
// Back to the program-start state (colours, saved position, music); tests only.
void LocalAnsiReset();

// adapter.cpp
int AdapterType();      // 3: EGA or VGA with a colour display
int CharacterHeight();  // scan lines of the current font
void LocalCursorOff();
void LocalCursorOn();

// screensave.cpp
void SaveLocalScreen();
void RestoreLocalScreen();
