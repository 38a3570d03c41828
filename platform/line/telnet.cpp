// Telnet decoding as a transition table over byte classes, in the manner of a terminal
// parser: the table says where each byte leads, the actions do the little work there is.
#include "platform/line/line.h"

#include <algorithm>
#include <string_view>

#include "platform/text/text.h"

namespace {

enum State : uint8_t { kData, kAfterCr, kCommand, kOption, kSub, kSubIac, kStateCount };
enum ByteClass : uint8_t { kOther, kCr, kNul, kLf, kIac, kSb, kSe, kVerb, kClassCount };
enum Action : uint8_t {
  kEmit,       // a data byte
  kEmitIac,    // IAC IAC: one data byte 255
  kDrop,       // swallowed (CR's companion, a command, subnegotiation contents)
  kKeepVerb,   // WILL/WONT/DO/DONT: wait for the option byte
  kNegotiate,  // the option byte has arrived
  kSubStart,   // IAC SB: a subnegotiation begins
  kSubByte,    // one byte of it (IAC IAC inside it is one 255)
  kSubEnd,     // IAC SE: act on what was received
};

struct Transition {
  Action action;
  State next;
};

ByteClass Classify(uint8_t b) {
  switch (b) {
    case 13: return kCr;
    case 0: return kNul;
    case 10: return kLf;
    case kTelnetIac: return kIac;
    case kTelnetSb: return kSb;
    case kTelnetSe: return kSe;
    case kTelnetWill: case kTelnetWont: case kTelnetDo: case kTelnetDont: return kVerb;
    default: return kOther;
  }
}

// Outside a command, SB, SE and the verbs are ordinary data bytes.
constexpr Transition kTable[kStateCount][kClassCount] = {
    // kOther          kCr              kNul             kLf              kIac              kSb             kSe             kVerb
    {{kEmit, kData}, {kEmit, kAfterCr}, {kEmit, kData}, {kEmit, kData}, {kDrop, kCommand}, {kEmit, kData}, {kEmit, kData}, {kEmit, kData}},  // kData
    {{kEmit, kData}, {kEmit, kAfterCr}, {kDrop, kData}, {kDrop, kData}, {kDrop, kCommand}, {kEmit, kData}, {kEmit, kData}, {kEmit, kData}},  // kAfterCr
    {{kDrop, kData}, {kDrop, kData}, {kDrop, kData}, {kDrop, kData}, {kEmitIac, kData}, {kSubStart, kSub}, {kDrop, kData}, {kKeepVerb, kOption}},  // kCommand
    {{kNegotiate, kData}, {kNegotiate, kData}, {kNegotiate, kData}, {kNegotiate, kData}, {kNegotiate, kData}, {kNegotiate, kData}, {kNegotiate, kData}, {kNegotiate, kData}},  // kOption
    {{kSubByte, kSub}, {kSubByte, kSub}, {kSubByte, kSub}, {kSubByte, kSub}, {kDrop, kSubIac}, {kSubByte, kSub}, {kSubByte, kSub}, {kSubByte, kSub}},  // kSub
    {{kDrop, kSub}, {kDrop, kSub}, {kDrop, kSub}, {kDrop, kSub}, {kSubByte, kSub}, {kDrop, kSub}, {kSubEnd, kData}, {kDrop, kSub}},  // kSubIac
};

void Reply(std::string& replies, uint8_t verb, uint8_t option) {
  replies.push_back(static_cast<char>(kTelnetIac));
  replies.push_back(static_cast<char>(verb));
  replies.push_back(static_cast<char>(option));
}

TelnetOption* DoorOption(TelnetState& telnet, uint8_t option) {
  if (option == kTelnetOptEcho) return &telnet.echo;
  if (option == kTelnetOptSga) return &telnet.sga;
  if (option == kTelnetOptCharset && telnet.askProfile) return &telnet.charset;
  return nullptr;
}

void SubReply(std::string& replies, uint8_t option, uint8_t command, std::string_view text) {
  replies += static_cast<char>(kTelnetIac);
  replies += static_cast<char>(kTelnetSb);
  replies += static_cast<char>(option);
  replies += static_cast<char>(command);
  replies += text;
  replies += static_cast<char>(kTelnetIac);
  replies += static_cast<char>(kTelnetSe);
}

// Listed with the door's preference first: a client that can do UTF-8 gets a screen that
// really clears; one that says code page 437 gets today's bytes.
constexpr std::string_view kCharsetOffer = ";UTF-8;IBM437;CP437";

TelnetCharset CharsetNamed(std::string_view name) {
  static constexpr std::string_view kUtf8Names[] = {"UTF-8", "UTF8"};
  static constexpr std::string_view kCp437Names[] = {"IBM437", "CP437", "IBM-437", "CP-437", "437", "CSPC8CODEPAGE437"};
  for (std::string_view known : kUtf8Names)
    if (AsciiSameIgnoringCase(name, known)) return TelnetCharset::Utf8;
  for (std::string_view known : kCp437Names)
    if (AsciiSameIgnoringCase(name, known)) return TelnetCharset::Cp437;
  return TelnetCharset::Unknown;
}

void SendCharsetRequest(TelnetState& telnet, std::string& replies) {
  if (telnet.charsetRequested || telnet.agreed != TelnetCharset::Unknown) return;
  SubReply(replies, kTelnetOptCharset, kTelnetCharsetRequest, kCharsetOffer);
  telnet.charsetRequested = true;
}

// The client asks the door to pick from its list (after an optional "[TTABLE]" and its
// version byte, the first byte is the separator).
void AnswerCharsetRequest(TelnetState& telnet, std::string_view list, std::string& replies) {
  constexpr std::string_view kTtable = "[TTABLE]";
  if (list.starts_with(kTtable)) list.remove_prefix(std::min(list.size(), kTtable.size() + 1));
  if (list.empty()) {
    SubReply(replies, kTelnetOptCharset, kTelnetCharsetRejected, "");
    return;
  }
  char separator = list[0];
  list.remove_prefix(1);
  std::string_view utf8, cp437;
  while (true) {
    size_t end = list.find(separator);
    std::string_view name = list.substr(0, end);
    TelnetCharset kind = CharsetNamed(name);
    if (kind == TelnetCharset::Utf8 && utf8.empty()) utf8 = name;
    if (kind == TelnetCharset::Cp437 && cp437.empty()) cp437 = name;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  if (!utf8.empty() || !cp437.empty()) {
    SubReply(replies, kTelnetOptCharset, kTelnetCharsetAccepted, utf8.empty() ? cp437 : utf8);
    telnet.agreed = utf8.empty() ? TelnetCharset::Cp437 : TelnetCharset::Utf8;
    telnet.charsetRequested = false;  // this answer settles it
  } else {
    SubReply(replies, kTelnetOptCharset, kTelnetCharsetRejected, "");
  }
}

void Subnegotiated(TelnetState& telnet, std::string& replies) {
  std::string_view sub(telnet.sub);
  if (!telnet.askProfile || sub.size() < 2) return;
  uint8_t option = static_cast<uint8_t>(sub[0]);
  uint8_t command = static_cast<uint8_t>(sub[1]);
  std::string_view rest = sub.substr(2);
  if (option == kTelnetOptTtype && command == kTelnetTtypeIs) {
    telnet.terminalType = rest;
  } else if (option == kTelnetOptCharset) {
    if (command == kTelnetCharsetRequest) {
      AnswerCharsetRequest(telnet, rest, replies);
    } else if (command == kTelnetCharsetAccepted && telnet.charsetRequested) {
      TelnetCharset kind = CharsetNamed(rest);
      telnet.agreed = kind == TelnetCharset::Unknown ? TelnetCharset::Refused : kind;
      telnet.charsetRequested = false;
    } else if (command == kTelnetCharsetRejected && telnet.charsetRequested) {
      telnet.agreed = TelnetCharset::Refused;
      telnet.charsetRequested = false;
    }
  }
}

// The client's terminal type, which the door asks for and the client performs.
void NegotiateTtype(TelnetState& telnet, uint8_t verb, std::string& replies) {
  if (verb == kTelnetWill) {
    if (telnet.ttype == TelnetOption::Off) Reply(replies, kTelnetDo, kTelnetOptTtype);
    if (telnet.ttype != TelnetOption::On) SubReply(replies, kTelnetOptTtype, kTelnetTtypeSend, "");
    telnet.ttype = TelnetOption::On;
  } else if (verb == kTelnetWont) {
    if (telnet.ttype == TelnetOption::On) Reply(replies, kTelnetDont, kTelnetOptTtype);
    telnet.ttype = TelnetOption::Off;
  }
}

// Answers only requests that would change an option's state, so two sides never loop.
void Negotiate(TelnetState& telnet, uint8_t verb, uint8_t option, std::string& replies) {
  if (option == kTelnetOptTtype && telnet.askProfile && (verb == kTelnetWill || verb == kTelnetWont)) {
    NegotiateTtype(telnet, verb, replies);
    return;
  }
  TelnetOption* ours = DoorOption(telnet, option);
  switch (verb) {
    case kTelnetDo:
      if (ours == nullptr) {
        Reply(replies, kTelnetWont, option);
      } else {
        if (*ours == TelnetOption::Off) Reply(replies, kTelnetWill, option);
        *ours = TelnetOption::On;
        if (option == kTelnetOptCharset) SendCharsetRequest(telnet, replies);
      }
      break;
    case kTelnetDont:
      if (ours != nullptr) {
        if (*ours == TelnetOption::On) Reply(replies, kTelnetWont, option);
        *ours = TelnetOption::Off;
      }
      break;
    case kTelnetWill:
      // A client that wants to send its own CHARSET REQUEST may; every other offer is refused.
      if (option == kTelnetOptCharset && telnet.askProfile)
        Reply(replies, kTelnetDo, option);
      else
        Reply(replies, kTelnetDont, option);
      break;
    default:  // WONT: the caller's side stays off, which is what the door wants
      break;
  }
}

}  // namespace

std::string TelnetOpen(TelnetState& telnet) {
  std::string offer;
  Reply(offer, kTelnetWill, kTelnetOptEcho);
  Reply(offer, kTelnetWill, kTelnetOptSga);
  telnet.echo = TelnetOption::Offered;
  telnet.sga = TelnetOption::Offered;
  return offer;
}

std::string TelnetAskProfile(TelnetState& telnet) {
  std::string ask;
  telnet.askProfile = true;
  Reply(ask, kTelnetDo, kTelnetOptTtype);
  Reply(ask, kTelnetWill, kTelnetOptCharset);
  telnet.ttype = TelnetOption::Offered;
  telnet.charset = TelnetOption::Offered;
  return ask;
}

void TelnetDecode(TelnetState& telnet, const uint8_t* in, size_t count, std::string& data,
                  std::string& replies) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = in[i];
    const Transition& t = kTable[telnet.state][Classify(b)];
    switch (t.action) {
      case kEmit: data.push_back(static_cast<char>(b)); break;
      case kEmitIac: data.push_back(static_cast<char>(kTelnetIac)); break;
      case kDrop: break;
      case kKeepVerb: telnet.verb = b; break;
      case kNegotiate: Negotiate(telnet, telnet.verb, b, replies); break;
      case kSubStart: telnet.sub.clear(); break;
      case kSubByte:
        if (telnet.sub.size() < kTelnetSubMax) telnet.sub.push_back(static_cast<char>(b));
        break;
      case kSubEnd: Subnegotiated(telnet, replies); break;
    }
    telnet.state = t.next;
  }
}

void TelnetEncode(const uint8_t* in, size_t count, std::string& out) {
  for (size_t i = 0; i < count; ++i) {
    out.push_back(static_cast<char>(in[i]));
    if (in[i] == kTelnetIac) out.push_back(static_cast<char>(kTelnetIac));
  }
}
