// The database door application: start-up, the main menu and the five commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/record_format.h"

constexpr const char* kProductLine = "TABRINEL v1.0";
// Refusals and errors stand on line 20, inside the list on line 24.
constexpr uint8_t kMessageLine = 20;
constexpr uint8_t kListMessageLine = 24;
// How long a refusal or notice stands before the screen moves on.
constexpr int kMessageMs = 1500;

struct ProgramConfig {
  uint16_t deleteAnyLevel;
  uint16_t editLevel;
  std::string databaseTitle;
  std::string introLines[5];
};
extern ProgramConfig programConfig;

// The record that the editor, the list and the search work on and PaintForm draws.
extern DbRecord currentRecord;

// program_config.cpp: TABRINEL.CFG
void ReadProgramConfig();

// appkeys.cpp
void ReadAppKey(uint8_t& key, uint8_t& extended);

// messages.cpp
void WriteCentered(std::string_view text, uint8_t line);
void ShowTimedMessage(std::string_view text, uint8_t line);
// The menu's two access messages are blanked with one shared 50-character text.
void ShowTimedMessage(std::string_view text, uint8_t line, size_t blankLength);
// For the sysop alone: on the console's line 21 (until the screen is painted over) and in the
// session log. Control characters (a path may hold them) are replaced.
void ShowSysopNotice(std::string_view text);

// menu.cpp
void PaintMainMenu();
void RunMainMenu();
void ShowTitleScreen();

// form.cpp and editor.cpp
enum class EditResult { Saved, Aborted };
void PaintForm();
void PaintFormDateLine();  // line 23, in its colour
EditResult EditForm();

// The commands.
enum class FormMode { Add, Change };
void EditRecord(FormMode mode);
// edit_record.cpp: whether saves can be made in this session (looked at once, at start-up),
// and the sysop told why not. A refusal of A, C and D while they cannot (shown to the caller).
void CheckDatabaseWritable();
bool RefuseWhileUnwritable();
void DeleteRecord();
void ListRecords();
void SearchRecords();
