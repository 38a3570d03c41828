// Telnet decoding as a transition table over byte classes, in the manner of a terminal
// parser: the table says where each byte leads, the actions do the little work there is.
#include "platform/telnet.h"

namespace {

enum State : uint8_t { kData, kAfterCr, kCommand, kOption, kSub, kSubIac, kStateCount };
enum ByteClass : uint8_t { kOther, kCr, kNul, kLf, kIac, kSb, kSe, kVerb, kClassCount };
enum Action : uint8_t {
  kEmit,       // a data byte
  kEmitIac,    // IAC IAC: one data byte 255
  kDrop,       // swallowed (CR's companion, a command, subnegotiation contents)
  kKeepVerb,   // WILL/WONT/DO/DONT: wait for the option byte
  kNegotiate,  // the option byte has arrived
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
    {{kDrop, kData}, {kDrop, kData}, {kDrop, kData}, {kDrop, kData}, {kEmitIac, kData}, {kDrop, kSub}, {kDrop, kData}, {kKeepVerb, kOption}},  // kCommand
    {{kNegotiate, kData}, {kNegotiate, kData}, {kNegotiate, kData}, {kNegotiate, kData}, {kNegotiate, kData}, {kNegotiate, kData}, {kNegotiate, kData}, {kNegotiate, kData}},  // kOption
    {{kDrop, kSub}, {kDrop, kSub}, {kDrop, kSub}, {kDrop, kSub}, {kDrop, kSubIac}, {kDrop, kSub}, {kDrop, kSub}, {kDrop, kSub}},  // kSub
    {{kDrop, kSub}, {kDrop, kSub}, {kDrop, kSub}, {kDrop, kSub}, {kDrop, kSub}, {kDrop, kSub}, {kDrop, kData}, {kDrop, kSub}},  // kSubIac
};

void Reply(std::string& replies, uint8_t verb, uint8_t option) {
  replies.push_back(static_cast<char>(kTelnetIac));
  replies.push_back(static_cast<char>(verb));
  replies.push_back(static_cast<char>(option));
}

TelnetOption* DoorOption(TelnetState& telnet, uint8_t option) {
  if (option == kTelnetOptEcho) return &telnet.echo;
  if (option == kTelnetOptSga) return &telnet.sga;
  return nullptr;
}

// Answers only requests that would change an option's state, so two sides never loop.
void Negotiate(TelnetState& telnet, uint8_t verb, uint8_t option, std::string& replies) {
  TelnetOption* ours = DoorOption(telnet, option);
  switch (verb) {
    case kTelnetDo:
      if (ours == nullptr) {
        Reply(replies, kTelnetWont, option);
      } else {
        if (*ours == TelnetOption::Off) Reply(replies, kTelnetWill, option);
        *ours = TelnetOption::On;
      }
      break;
    case kTelnetDont:
      if (ours != nullptr) {
        if (*ours == TelnetOption::On) Reply(replies, kTelnetWont, option);
        *ours = TelnetOption::Off;
      }
      break;
    case kTelnetWill:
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
