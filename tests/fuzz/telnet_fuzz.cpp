// libFuzzer entry for the telnet decoder: what a caller's client sends on a telnet line.
// The first byte is the size of the pieces the stream arrives in; decoded in pieces it must
// give what it gives whole. The door's answers, played to a second door and back, must die
// out: two sides that answer only changes of state never negotiate for ever.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/line/line.h"

namespace {

constexpr int kMostRounds = 8;

struct Decoded {
  TelnetState state;
  std::string data, replies;
};

void Decode(Decoded& d, const std::string& in) {
  TelnetDecode(d.state, reinterpret_cast<const uint8_t*>(in.data()), in.size(), d.data, d.replies);
}

bool SameState(const TelnetState& a, const TelnetState& b) {
  return a.state == b.state && a.verb == b.verb && a.echo == b.echo && a.sga == b.sga;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 16 + 1;
  const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  Decoded whole;
  TelnetOpen(whole.state);
  Decode(whole, stream);

  Decoded split;
  TelnetOpen(split.state);
  for (size_t at = 0; at < stream.size(); at += piece) Decode(split, stream.substr(at, piece));
  if (whole.data != split.data || whole.replies != split.replies || !SameState(whole.state, split.state))
    std::abort();

  // Every answer is one whole command: IAC, a verb, an option.
  if (whole.replies.size() % 3 != 0) std::abort();
  for (size_t i = 0; i < whole.replies.size(); i += 3) {
    const uint8_t verb = static_cast<uint8_t>(whole.replies[i + 1]);
    if (static_cast<uint8_t>(whole.replies[i]) != kTelnetIac || verb < kTelnetWill || verb > kTelnetDont)
      std::abort();
  }

  // The door's options as the stream left them, between commands (a stream may stop
  // inside one).
  Decoded door, peer;
  door.state.echo = whole.state.echo;
  door.state.sga = whole.state.sga;
  TelnetOpen(peer.state);
  std::string owed = whole.replies;
  for (int round = 0; !owed.empty(); ++round) {
    if (round == kMostRounds) std::abort();
    Decoded& to = round % 2 == 0 ? peer : door;
    to.replies.clear();
    to.data.clear();
    Decode(to, owed);
    if (!to.data.empty()) std::abort();  // commands only: nothing may leak into the data
    owed = to.replies;
  }
  return 0;
}
