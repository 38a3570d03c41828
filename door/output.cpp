// Door output: each text twice, unchanged to the caller and through the local filters to
// the sysop's console.
#include "door/output.h"

#include "door/input.h"
#include "door/session.h"
#include "localscreen/localscreen.h"
#include "platform/console/console.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "serial/serial.h"
#include "util/text.h"

DoorOutputState doorOutput{};

namespace {

constexpr int kPageLines = 24;  // the pause comes when the count reaches this


void SendToCaller(std::string_view text) {
  if (doorSession.localMode || text.empty()) return;
  SerialSendBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string LocalCopy(std::string_view text) {
  std::string local(text);
  if (doorSession.quietMode) local = StripChar(local, 'A', '\a');
  if (doorOutput.filterActive && doorSession.filterAllow) MaskDigits(local);
  return local;
}

void MorePrompt() {
  DoorWrite("<More>");
  DoorReadKey();
  DoorWrite("\b\b\b\b\b\b");
  // Only the sysop's copy is erased; the caller's terminal keeps the prompt until the
  // next text overwrites it, as callers have always seen it.
  ConsoleWrite("      \b\b\b\b\b\b");
}

}  // namespace

// A bright colour is the bold form of its dark one; the attributes are always set afresh.
std::string ForegroundSequence(uint8_t colour) {
  std::string seq(1, kEsc);
  seq += '[';
  seq += (colour & 8) ? "1;" : "0;";
  seq += IntToText(30 + PcToAnsiColour(colour));
  seq += 'm';
  return seq;
}

std::string BackgroundSequence(uint8_t colour) {
  std::string seq(1, kEsc);
  seq += '[';
  seq += IntToText(40 + PcToAnsiColour(colour));
  seq += 'm';
  return seq;
}

void MaskDigits(std::string& text) {
  for (char& c : text)
    if (c >= '0' && c <= '9') c = '*';
}

void DoorWrite(std::string_view text) {
  if (text.empty()) return;
  SendToCaller(text);
  std::string local = LocalCopy(text);
  if (doorOutput.renderLocalAnsi)
    LocalAnsiWrite(local);
  else
    ConsoleWrite(local);
}

void DoorWriteLn(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  SendToCaller(line);
  std::string local = LocalCopy(text);
  if (doorOutput.renderLocalAnsi) {
    local += "\r\n";
    LocalAnsiWrite(local);
  } else {
    ConsoleWriteLn(local);
  }
  if (++doorOutput.lineCount == kPageLines) {
    doorOutput.lineCount = 1;
    if (doorOutput.moreEnabled) MorePrompt();
  }
}

void DoorClearScreen() {
  SendToCaller("\f");
  ConsoleClrScr();
  doorOutput.lineCount = 1;
}

void DoorGotoXY(uint8_t column, uint8_t row) {
  ConsoleGotoXY(column, row);
  std::string seq(1, kEsc);
  seq += '[' + IntToText(row) + ';' + IntToText(column) + 'f';
  SendToCaller(seq);
}

void SetLocalForeground(uint16_t colour) {
  if (doorSession.localColor) ConsoleTextColor(colour);
  doorOutput.localForeground = colour;
}

void SetLocalBackground(uint16_t colour) {
  if (doorSession.localColor) ConsoleTextBackground(colour);
  doorOutput.localBackground = colour;
}

// Colour numbers beyond the tables (FOREGROUND 20 in the configuration, say) keep their
// low bits, as the PC's attribute byte would.
void DoorSetForeground(uint8_t colour) {
  if (!doorSession.ansiEnabled) return;
  uint8_t c = doorSession.foregroundRemap[colour & 15] & 15;
  SetLocalForeground(c);
  doorOutput.currentForeground = c;
  if (doorSession.localMode) return;
  SendToCaller(ForegroundSequence(c));
}

void DoorSetBackground(uint8_t colour) {
  if (!doorSession.ansiEnabled) return;
  uint8_t c = doorSession.backgroundRemap[colour & 7] & 7;
  SetLocalBackground(c);
  doorOutput.currentBackground = c;
  if (doorSession.localMode) return;
  SendToCaller(BackgroundSequence(c));
}

void DoorFlushScreens() { WaitPrepare(); }
