// Reading the first PCBOARD.SYS record, shared by both layouts.
#pragma once

#include <string>

// The first 128 bytes of PCBOARD.SYS; false when the file cannot be opened. A file shorter
// than one record ends the program through the I/O-error exit.
bool PcbReadRecord(std::string& record);
// Why the record could not be read: the file and the system's reason.
std::string PcbRecordProblem();
