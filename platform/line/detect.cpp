// Which terminal is calling: the charset of each endpoint, asked for or found at connection.
//
// Asked for: a ",cp437", ",utf8" or ",auto" after TABRINEL_COMn, else the door's
// configured charset, else auto on network endpoints and standard I/O and cp437 on serial
// devices and pipes (a modem caller runs a BBS terminal).
//
// Found (auto): on telnet the door asks DO TERMINAL-TYPE and offers WILL CHARSET; on a line
// that speaks ANSI it sends, at once, a carriage return, "é" (one column wide wherever UTF-8
// is understood, two bytes and so two columns on a byte-per-character terminal) and a cursor
// position request. Then it waits, at most kLineDetectMs, for whichever answer settles it:
//   1. a CHARSET agreement (UTF-8 or code page 437) is final;
//   2. while the client has agreed to negotiate a charset, its answer is awaited;
//   3. the cursor's column: 2 (one column moved) is UTF-8, anything else code page 437;
//   4. a terminal type that names a BBS terminal is code page 437;
//   5. with nothing more to wait for, or when the time is up, code page 437.
// What the probe printed is then overwritten with blanks, its answer never reaches the door
// as keys, and what the caller typed meanwhile is decoded with the verdict.
#include <string_view>

#include "platform/text/text.h"
#include "platform/os/os.h"
#include "platform/line/line.h"
#include "platform/line/endpoint.h"

namespace {

LineCharset configured = LineCharset::Auto;
bool probeAllowed = true;

constexpr std::string_view kProbe = "\r\xC3\xA9\x1b[6n";
// Wide enough for what any terminal makes of the probe: two glyphs, or "é" and a "[6n" that a
// terminal without ANSI would have printed.
constexpr std::string_view kProbeErase = "\r      \r";
constexpr uint64_t kLateAnswerMs = 5000;

bool NamesBbsTerminal(std::string_view type) {
  static constexpr std::string_view kBbsTerminals[] = {"ANSI",     "ANSI-BBS",  "PC-ANSI", "PCANSI",
                                                       "SYNCTERM", "NETRUNNER", "MTELNET"};
  for (std::string_view name : kBbsTerminals)
    if (AsciiSameIgnoringCase(type, name)) return true;
  return false;
}

LineCharset KindDefault(const LineEndpoint& line) {
  if (line.kind == LineKind::Stdio) return LineCharset::Auto;
  if (line.kind == LineKind::Fd && (line.isSocket || line.telnet)) return LineCharset::Auto;
  return LineCharset::Cp437;
}

LineDetectFacts Facts(const LineEndpoint& line, bool probeSent) {
  LineDetectFacts facts;
  facts.probeSent = probeSent;
  facts.probeAnswered = probeSent && !line.probe.armed;
  facts.column = line.probe.answerColumn;
  if (line.telnet) {
    facts.charsetOffered = line.telnetState.charset == TelnetOption::Offered;
    facts.charsetRequested = line.telnetState.charsetRequested;
    facts.agreed = line.telnetState.agreed;
    facts.terminalType = line.telnetState.terminalType;
  }
  return facts;
}

}  // namespace

LineCharset LineDetectDecide(const LineDetectFacts& facts, bool timeUp) {
  if (facts.agreed == TelnetCharset::Utf8) return LineCharset::Utf8;
  if (facts.agreed == TelnetCharset::Cp437) return LineCharset::Cp437;
  if (facts.charsetRequested && !timeUp) return LineCharset::Auto;
  if (facts.probeAnswered) return facts.column == 2 ? LineCharset::Utf8 : LineCharset::Cp437;
  if (NamesBbsTerminal(facts.terminalType)) return LineCharset::Cp437;
  bool waiting = (facts.probeSent && !facts.probeAnswered) || facts.charsetOffered;
  if (waiting && !timeUp) return LineCharset::Auto;
  return LineCharset::Cp437;
}

void LineConfigureCharset(LineCharset charset) { configured = charset; }

void LineConfigureProbe(bool ansi) { probeAllowed = ansi; }

LineCharset LineCallerCharset(int com) {
  LineEndpoint* line = LineAt(com);
  return line == nullptr ? LineCharset::Cp437 : line->charset;
}

void LineSetCharsetForTesting(int com, LineCharset charset) {
  LineEndpoint* line = LineAt(com);
  if (line != nullptr) line->charset = charset;
}

void LineStartProfile(int com) {
  LineEndpoint& line = *LineAt(com);
  LineCharset wanted = line.requestedSet ? line.requested : configured;
  if (wanted == LineCharset::Auto && !line.requestedSet) wanted = KindDefault(line);
  line.probe = LineProbeReader{};
  line.utf8 = LineUtf8Decoder{};
  line.detectHeld.clear();
  line.charset = wanted == LineCharset::Auto ? LineCharset::Cp437 : wanted;
  if (wanted != LineCharset::Auto) return;

  bool probe = probeAllowed;
  {
    std::lock_guard<std::recursive_mutex> lock(line.txLock);
    if (line.telnet) line.tx += TelnetAskProfile(line.telnetState);
    if (probe) line.tx += kProbe;
  }
  line.probe.armed = probe;
  line.detecting = true;
  LineFlush(com);
  uint64_t deadline = ClockMillis() + kLineDetectMs;
  LineCharset verdict = LineCharset::Auto;
  while (verdict == LineCharset::Auto) {
    LinePullInput(com);
    uint64_t now = ClockMillis();
    bool timeUp = now >= deadline || line.gone;
    {
      std::lock_guard<std::mutex> lock(line.rxLock);
      verdict = LineDetectDecide(Facts(line, probe), timeUp);
    }
    if (verdict == LineCharset::Auto) LineWaitInput(com, static_cast<int>(deadline - now), -1);
  }

  std::lock_guard<std::mutex> lock(line.rxLock);
  line.detecting = false;
  line.charset = verdict;
  if (probe) {
    std::lock_guard<std::recursive_mutex> txHold(line.txLock);
    if (!line.gone) line.tx += kProbeErase;
  }
  if (line.probe.armed) line.lateAnswerUntil = ClockMillis() + kLateAnswerMs;
  std::string held;
  held.swap(line.detectHeld);
  LineReceiveDecoded(line, reinterpret_cast<const uint8_t*>(held.data()), held.size());
}
