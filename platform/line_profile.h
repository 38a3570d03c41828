// The caller's terminal profile, applied at the line endpoint to every byte the door sends and
// every byte the caller sends, so nothing above the line knows which terminal is calling.
//
//   cp437  the bytes go through unchanged (BBS terminals: code page 437, form feed clears)
//   utf8   20h-FFh go out as the UTF-8 form of their code page 437 glyph (the table the
//          sysop's screen is drawn with), form feed goes out as home + erase display, control
//          characters stay controls; what the caller types is decoded from UTF-8 back to code
//          page 437 ("?" for a character the code page lacks, malformed bytes dropped)
//   auto   told apart at connection: see line_detect.cpp
//
// Also here: the reader of the answer to the cursor-position probe (ESC [ row ; column R),
// which takes the answer out of the caller's stream wherever it is split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class LineCharset : uint8_t { Cp437, Utf8, Auto };

// "cp437", "utf8" or "auto", any letter case.
bool LineCharsetFromWord(std::string_view word, LineCharset& charset);
const char* LineCharsetName(LineCharset charset);  // "cp437", "utf8", "auto"

// Appends the door's bytes as a caller with this charset needs them (Auto sends as cp437).
void LineProfileEncode(LineCharset charset, const uint8_t* in, size_t count, std::string& out);

// UTF-8 from the caller, possibly cut anywhere between reads.
struct LineUtf8Decoder {
  uint32_t value = 0;  // the bits gathered so far
  uint8_t need = 0;    // continuation bytes still to come
  uint8_t lead = 0;    // the sequence's first byte (0: none under way)
};
// Appends the code page 437 bytes of the caller's UTF-8 to `out`.
void LineUtf8DecodeToCp437(LineUtf8Decoder& decoder, const uint8_t* in, size_t count, std::string& out);

// The probe's answer, ESC [ row ; column R, found among the caller's bytes.
struct LineProbeReader {
  bool armed = false;    // a probe is out and its answer not yet taken
  uint8_t state = 0;
  uint32_t row = 0, column = 0;
  std::string held;      // bytes that may still turn out to be the answer
  uint32_t answerColumn = 0;  // the column of the answer taken; 0 before
};
// Passes every byte that is not the answer on to `passed`; true when this call took it.
// Once taken (or when not armed) every byte passes.
bool LineProbeReaderFeed(LineProbeReader& reader, const uint8_t* in, size_t count, std::string& passed);
// Gives back what is held as the start of an answer that never came.
void LineProbeReaderRelease(LineProbeReader& reader, std::string& passed);
