// The local keyboard: the console terminal's input decoded to the PC keyboard's codes.
// An extended key arrives as 0 followed by its scan code, as KeyboardReadKey gives it on
// two calls. With no visible console no key ever arrives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

bool KeyboardKeyPressed();   // never blocks
// Blocks (in the kernel) until a key is there; Enter at once when neither a console nor a
// watcher could ever send one.
uint8_t KeyboardReadKey();
void KeyboardFlush();        // drops the type-ahead
// Empties the local type-ahead and discards at most one more waiting key.
void FlushLocalKeyboard();

// Reads one line from the local keyboard with the console's ordinary editing (echo,
// backspace), up to Enter. Used by the local logon prompts.
std::string KeyboardReadLine(int maximum);

// In-memory key source for tests: the bytes are decoded as if the terminal had sent them.
void KeyboardInjectTerminalBytes(std::string_view bytes);
