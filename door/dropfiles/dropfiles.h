// One reader per drop-file format; each fills the caller and line fields of doorSession,
// or ends the program with its message when the file cannot be opened.
#pragma once

void ReadDorinfo();       // DORINFOn.DEF, n = command-line parameter 1
void ReadPcboardOld();    // PCBOARD.SYS, older layout
void ReadPcboardNew();    // PCBOARD.SYS, newer layout
void ReadChainTxt();      // CHAIN.TXT
void ReadInfoBbs();       // INFO.BBS
void ReadCallinfoBbs();   // CALLINFO.BBS
void ReadDoor32Sys();     // DOOR32.SYS; also names the caller's line (doorLaunch)
void ReadDoorSys();       // DOOR.SYS
// Decodes a Microsoft Binary Format single (4 bytes, exponent last).
double MbfSingleToDouble(const unsigned char bytes[4]);
