// libFuzzer entry for what a caller's terminal sends while the door tells it apart: the UTF-8
// decoder, the reader that takes the cursor report out, and telnet with TERMINAL-TYPE and
// CHARSET negotiated. The first byte is the size of the pieces the stream arrives in; each
// reader must give in pieces what it gives whole.
//   UTF-8: ASCII (but "?") passes in order and nothing else becomes ASCII but "?".
//   Report: the keys are the stream with at most one ESC [ row ; column R taken out.
//   Telnet: the answers are whole commands and subnegotiations.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/line/line.h"

namespace {

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string AsciiBesidesQuestionMark(std::string_view s) {
  std::string kept;
  for (char c : s)
    if (static_cast<uint8_t>(c) < 0x80 && c != '?') kept += c;
  return kept;
}

void CheckUtf8(std::string_view stream, size_t piece) {
  LineUtf8Decoder whole;
  std::string wholeOut;
  LineUtf8DecodeToCp437(whole, Bytes(stream), stream.size(), wholeOut);
  LineUtf8Decoder split;
  std::string splitOut;
  for (size_t at = 0; at < stream.size(); at += piece) {
    std::string_view part = stream.substr(at, piece);
    LineUtf8DecodeToCp437(split, Bytes(part), part.size(), splitOut);
  }
  if (wholeOut != splitOut || wholeOut.size() > stream.size()) std::abort();
  if (AsciiBesidesQuestionMark(wholeOut) != AsciiBesidesQuestionMark(stream)) std::abort();
}

bool IsReport(std::string_view s) {
  if (s.size() < 6 || s.substr(0, 2) != "\x1b[" || s.back() != 'R') return false;
  size_t semicolon = s.find(';');
  if (semicolon == std::string_view::npos || semicolon < 3 || semicolon + 2 >= s.size()) return false;
  for (size_t i = 2; i + 1 < s.size(); ++i)
    if (i != semicolon && (s[i] < '0' || s[i] > '9')) return false;
  return true;
}

struct Read {
  LineProbeReader reader;
  std::string passed;
  int taken = 0;
};

void Feed(Read& r, std::string_view part) {
  if (LineProbeReaderFeed(r.reader, Bytes(part), part.size(), r.passed)) ++r.taken;
}

void CheckReport(std::string_view stream, size_t piece) {
  Read whole, split;
  whole.reader.armed = split.reader.armed = true;
  Feed(whole, stream);
  for (size_t at = 0; at < stream.size(); at += piece) Feed(split, stream.substr(at, piece));
  LineProbeReaderRelease(whole.reader, whole.passed);
  LineProbeReaderRelease(split.reader, split.passed);
  if (whole.passed != split.passed || whole.taken != split.taken ||
      whole.reader.answerColumn != split.reader.answerColumn || whole.taken > 1)
    std::abort();
  const std::string& passed = whole.passed;
  if (whole.taken == 0) {
    if (passed != stream || whole.reader.answerColumn != 0) std::abort();
    return;
  }
  // Some cut of the keys must be where one report came out.
  if (passed.size() >= stream.size()) std::abort();
  const size_t removed = stream.size() - passed.size();
  size_t prefix = 0;
  while (prefix < passed.size() && passed[prefix] == stream[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < passed.size() && passed[passed.size() - 1 - suffix] == stream[stream.size() - 1 - suffix])
    ++suffix;
  for (size_t cut = passed.size() > suffix ? passed.size() - suffix : 0; cut <= prefix; ++cut)
    if (IsReport(stream.substr(cut, removed))) return;
  std::abort();
}

// IAC verb option, or IAC SB ... IAC SE with every IAC inside doubled.
bool WholeCommands(std::string_view replies) {
  size_t i = 0;
  while (i < replies.size()) {
    if (static_cast<uint8_t>(replies[i]) != kTelnetIac || i + 1 >= replies.size()) return false;
    const uint8_t verb = static_cast<uint8_t>(replies[i + 1]);
    if (verb >= kTelnetWill && verb <= kTelnetDont) {
      if (i + 2 >= replies.size()) return false;
      i += 3;
      continue;
    }
    if (verb != kTelnetSb) return false;
    size_t j = i + 2;
    while (true) {
      if (j + 1 >= replies.size()) return false;
      if (static_cast<uint8_t>(replies[j]) == kTelnetIac) {
        const uint8_t next = static_cast<uint8_t>(replies[j + 1]);
        if (next == kTelnetSe) break;
        if (next != kTelnetIac) return false;
        j += 2;
      } else {
        ++j;
      }
    }
    i = j + 2;
  }
  return true;
}

struct Negotiated {
  TelnetState state;
  std::string data, replies;
};

void Decode(Negotiated& n, std::string_view part) {
  TelnetDecode(n.state, Bytes(part), part.size(), n.data, n.replies);
}

void CheckTelnet(std::string_view stream, size_t piece) {
  Negotiated whole, split;
  for (Negotiated* n : {&whole, &split}) {
    TelnetOpen(n->state);
    TelnetAskProfile(n->state);
  }
  Decode(whole, stream);
  for (size_t at = 0; at < stream.size(); at += piece) Decode(split, stream.substr(at, piece));
  if (whole.data != split.data || whole.replies != split.replies ||
      whole.state.terminalType != split.state.terminalType || whole.state.agreed != split.state.agreed ||
      whole.state.charsetRequested != split.state.charsetRequested)
    std::abort();
  if (!WholeCommands(whole.replies)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 16 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckUtf8(stream, piece);
  CheckReport(stream, piece);
  CheckTelnet(stream, piece);
  return 0;
}
