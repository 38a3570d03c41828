// Door output: every text goes to the local console and, unless the session is local, to
// the caller; colours, cursor and clearing on both sides; the "<More>" page pause.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct DoorOutputState {
  uint8_t currentForeground;
  uint8_t currentBackground;
  uint16_t localForeground;
  uint16_t localBackground;
  uint16_t lineCount;
  bool moreEnabled;
  bool renderLocalAnsi;
  bool filterActive;
};
extern DoorOutputState doorOutput;

void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text);
void DoorClearScreen();
void DoorGotoXY(uint8_t column, uint8_t row);
void DoorSetForeground(uint8_t colour);
void DoorSetBackground(uint8_t colour);
// Everything written so far reaches both screens now, as before a wait: called before work
// that may take a while (a save, a search pass, an index rebuild), so the text that
// announces it is seen while it runs rather than with what follows.
void DoorFlushScreens();

// Local colour changes honouring MONO; the status line and start-up use them.
void SetLocalForeground(uint16_t colour);
void SetLocalBackground(uint16_t colour);
void MaskDigits(std::string& text);
// The caller's colour sequences ("ESC [ 0;37 m"), exposed for tests and chat.
std::string ForegroundSequence(uint8_t colour);
std::string BackgroundSequence(uint8_t colour);
