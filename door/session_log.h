// The session log (LOGFILE in the configuration): one line per event, appended, shared by
// every node of a board. Without LOGFILE every call here does nothing.
//
// A line: "YYYY-MM-DD HH:MM:SS node N FIRST LAST: event", the local date and time. Texts
// from callers, drop files and records have their control characters replaced by "." and
// their code page 437 characters written as UTF-8, so a viewer of the log cannot be steered
// by them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Opens the log and writes the start line (how the session started, the drop file, the
// minutes granted). A log that cannot be opened is a warning on the console; the session
// goes on without one. Installs the exit procedure that writes the end line.
void SessionLogBegin();
// Opens the log as soon as the configuration names it, so start-up's own problems are in it
// (SessionLogBegin then adds the start line). Does nothing when it is open or cannot be.
void SessionLogOpen();
// A start-up message, as "start-up: ...".
void SessionLogNote(std::string_view text);
// "add", "change" or "delete", with the record number and title.
void SessionLogRecord(std::string_view action, int32_t number, std::string_view title);
void SessionLogSearch(std::string_view text);
// A timed message exactly as the caller saw it: "refused:" for the numbered errors,
// "notice:" for the others.
void SessionLogMessage(std::string_view message);
// The sysop's chat, shell and time adjustment.
void SessionLogSysop(std::string_view action);
// How the session ends ("quit", "time limit", "inactivity", "carrier loss"); written at
// once. An end with no reason given is logged by the exit procedure from the exit code
// (the I/O-error exit with its number, a signal).
void SessionLogEnd(std::string_view reason);

// The line as it is written, without its line end (for tests).
std::string SessionLogLine(std::string_view event);
// A text made safe for the log.
std::string SessionLogText(std::string_view text);
