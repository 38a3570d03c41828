// The local screen: the ANSI renderer for the sysop's console (with ANSI music), the cursor
// shape and saving and restoring the text screen.
#pragma once

#include <string_view>

// ansi.cpp
void LocalAnsiInstall();  // the start-up notice
void LocalAnsiWrite(std::string_view text);
// Back to the program-start state (colours, saved position, music); tests only.
void LocalAnsiReset();

// screen.cpp
int CharacterHeight();  // scan lines of the current font
void LocalCursorOff();
void LocalCursorOn();
void SaveLocalScreen();
void RestoreLocalScreen();
