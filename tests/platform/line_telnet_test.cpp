// The telnet decoder: commands and negotiation out of the caller's stream, CR NUL and
// CR LF as CR, answers that never loop; every case also split at every position.
#include <gtest/gtest.h>

#include <string>

#include "platform/line/line.h"

namespace {

// Takes ints so that zero and values above 127 can be listed beside character literals without a
// narrowing error. push_back keeps a zero as an ordinary byte, where a C string would end at it.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31, NOP = 241, AYT = 246;

// One wire input and its two outcomes: data is what reaches the door, replies is what goes back to
// the caller.
struct DecodeCase {
  const char* name;
  std::string in;
  std::string data;
  std::string replies;
};

// The expectations assume that ECHO and SGA have already been offered, as Decode does. That is why
// DO ECHO gets no reply here while DO TTYPE gets WONT. Inside the subnegotiation, IAC IAC is an
// escaped 255 and does not end it; the data resumes only after IAC SE, so the case yields "ab".
std::vector<DecodeCase> Cases() {
  return {
      {"plain text", "hello", "hello", ""},
      {"escaped 255", B({'a', IAC, IAC, 'b'}), B({'a', 255, 'b'}), ""},
      {"CR NUL", B({'x', 13, 0, 'y'}), B({'x', 13, 'y'}), ""},
      {"CR LF", B({13, 10, 'y'}), B({13, 'y'}), ""},
      {"CR alone", B({13, 'y'}), B({13, 'y'}), ""},
      {"CR CR LF", B({13, 13, 10}), B({13, 13}), ""},
      {"LF and NUL alone are data", B({10, 0}), B({10, 0}), ""},
      {"simple commands vanish", B({'a', IAC, NOP, 'b', IAC, AYT}), "ab", ""},
      {"offered options accepted quietly", B({IAC, DO, ECHO, IAC, DO, SGA}), "", ""},
      {"other DO refused", B({IAC, DO, TTYPE, 'k'}), "k", B({IAC, WONT, TTYPE})},
      {"every WILL refused", B({IAC, WILL, NAWS, IAC, WILL, SGA}), "",
       B({IAC, DONT, NAWS, IAC, DONT, SGA})},
      {"WONT and unasked DONT need no answer", B({IAC, WONT, NAWS, IAC, DONT, TTYPE}), "", ""},
      {"subnegotiation dropped", B({'a', IAC, SB, NAWS, 0, 80, IAC, IAC, 0, 25, IAC, SE, 'b'}),
       "ab", ""},
      {"verbs and SB are data outside a command", B({SB, WILL, SE}), B({SB, WILL, SE}), ""},
  };
}

// Runs the input through a fresh decoder that has made the door's opening offer, in the
// given pieces.
void Decode(const std::string& in, const std::vector<size_t>& cuts, std::string& data,
            std::string& replies) {
  TelnetState t;
  // Must come before any decoding: the offer it records makes a later DO ECHO a confirmation, not
  // a new request. The returned offer bytes are left out of replies, which holds only what
  // decoding answers.
  TelnetOpen(t);
  size_t from = 0;
  // Cuts are ascending offsets into the input. The input's own end is added last, so the final
  // piece is fed too, and no cuts at all means one whole piece.
  std::vector<size_t> ends = cuts;
  ends.push_back(in.size());
  for (size_t to : ends) {
    // The state carries a half-read command into the next piece, while data and replies are
    // appended to, so they hold the sum of all pieces.
    TelnetDecode(t, reinterpret_cast<const uint8_t*>(in.data()) + from, to - from, data, replies);
    from = to;
  }
}

TEST(TelnetDecode, CasesWholeAndSplitAnywhere) {
  for (const DecodeCase& c : Cases()) {
    // Both ends are included: a cut at 0 or at the full size gives one empty piece and the whole
    // input, so an empty read must change nothing.
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      std::string data, replies;
      Decode(c.in, {cut}, data, replies);
      EXPECT_EQ(data, c.data) << c.name << " cut at " << cut;
      EXPECT_EQ(replies, c.replies) << c.name << " cut at " << cut;
    }
    // For "hello" the cuts are 1, 2, 3 and 4; Decode adds 5, which makes five pieces of one byte
    // each.
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < c.in.size(); ++i) everyByte.push_back(i);
    std::string data, replies;
    Decode(c.in, everyByte, data, replies);
    EXPECT_EQ(data, c.data) << c.name << " byte by byte";
  }
}

TEST(TelnetDecode, EveryByteValueSurvivesTheEncoderAndDecoder) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (b != 13) all.push_back(static_cast<char>(b));  // CR takes its companion NUL or LF
  std::string wire;
  TelnetEncode(reinterpret_cast<const uint8_t*>(all.data()), all.size(), wire);
  // The 255 values left without CR become 256 bytes on the wire.
  EXPECT_EQ(wire.size(), all.size() + 1);  // only 255 is doubled
  std::string data, replies;
  Decode(wire, {wire.size() / 2}, data, replies);
  EXPECT_EQ(data, all);
}

// One state runs through all the steps, so their order matters: each starts from the option
// setting the previous one left.
TEST(TelnetNegotiation, OptionsFollowTheCallersRequestsWithoutLooping) {
  TelnetState t;
  EXPECT_EQ(TelnetOpen(t), B({IAC, WILL, ECHO, IAC, WILL, SGA}));
  struct Step {
    std::string in;
    std::string replies;
    TelnetOption echo;
  };
  // A reply goes out only when the caller's request changes the setting. Opening has already sent
  // WILL ECHO, so the first DO is silent; DONT then turns it off and gets WONT, and its repeat is
  // silent again. Answering repeats could keep two ends replying to each other forever.
  const Step steps[] = {
      {B({IAC, DO, ECHO}), "", TelnetOption::On},          // the offer taken
      {B({IAC, DO, ECHO}), "", TelnetOption::On},          // asked again: no answer
      {B({IAC, DONT, ECHO}), B({IAC, WONT, ECHO}), TelnetOption::Off},
      {B({IAC, DONT, ECHO}), "", TelnetOption::Off},
      {B({IAC, DO, ECHO}), B({IAC, WILL, ECHO}), TelnetOption::On},  // asked anew: agreed
  };
  for (const Step& s : steps) {
    // Fresh for each step, so a step that needs no answer shows an empty string and not the
    // replies of earlier steps.
    std::string data, replies;
    TelnetDecode(t, reinterpret_cast<const uint8_t*>(s.in.data()), s.in.size(), data, replies);
    EXPECT_EQ(replies, s.replies);
    EXPECT_EQ(t.echo, s.echo);
  }
  // A refused offer (DONT right after WILL) needs no answer either.
  TelnetState fresh;
  TelnetOpen(fresh);
  std::string data, replies, in = B({IAC, DONT, SGA});
  TelnetDecode(fresh, reinterpret_cast<const uint8_t*>(in.data()), in.size(), data, replies);
  EXPECT_EQ(replies, "");
  EXPECT_EQ(fresh.sga, TelnetOption::Off);
}

// With the caller's terminal asked for: TERMINAL-TYPE and CHARSET are negotiated instead of
// refused. Each case runs whole and cut at every position; what the door learnt must not
// depend on where the cut fell.
TEST(TelnetNegotiation, TerminalTypeAndCharsetAnswersWholeAndSplit) {
  // SEND and REQUEST share the value 1; the option byte after SB tells them apart.
  constexpr int CHARSET = 42, IS = 0, SEND = 1, REQUEST = 1, ACCEPTED = 2, REJECTED = 3;
  auto text = [](const char* s) { return std::string(s); };
  // The first byte of the list sets its separator, here a semicolon. The client's lists below
  // follow the same form, one of them with a space.
  const std::string request = B({IAC, SB, CHARSET, REQUEST}) + text(";UTF-8;IBM437;CP437") + B({IAC, SE});
  // The last two fields are the state once the whole input is read. requested is true only while
  // the door's own request awaits its answer: DO CHARSET sets it, and ACCEPTED or REJECTED clears
  // it.
  struct Case {
    const char* name;
    std::string in;
    std::string replies;
    std::string terminalType;
    TelnetCharset agreed;
    bool requested;
  };
  // When the client sends the list, its order does not decide: IBM437 stands before UTF-8, yet
  // UTF-8 is accepted. The accepted name goes back as the client spelled it, so "cp437" stays in
  // lower case. After "[TTABLE]" one version byte is skipped before the separator is read.
  const Case cases[] = {
      {"WILL TTYPE is taken and SEND asked once", B({IAC, WILL, TTYPE, IAC, WILL, TTYPE}),
       B({IAC, SB, TTYPE, SEND, IAC, SE}), "", TelnetCharset::Unknown, false},
      {"IS answer kept, keys around it pass", B({'k', IAC, SB, TTYPE, IS}) + "xterm-256color" + B({IAC, SE, 'm'}),
       "", "xterm-256color", TelnetCharset::Unknown, false},
      {"DO CHARSET is answered with the request", B({IAC, DO, CHARSET}), request, "",
       TelnetCharset::Unknown, true},
      {"the request accepted as UTF-8",
       B({IAC, DO, CHARSET, IAC, SB, CHARSET, ACCEPTED}) + "utf-8" + B({IAC, SE}), request, "",
       TelnetCharset::Utf8, false},
      {"the request accepted as IBM437",
       B({IAC, DO, CHARSET, IAC, SB, CHARSET, ACCEPTED}) + "IBM437" + B({IAC, SE}), request, "",
       TelnetCharset::Cp437, false},
      {"the request rejected", B({IAC, DO, CHARSET, IAC, SB, CHARSET, REJECTED, IAC, SE}), request, "",
       TelnetCharset::Refused, false},
      {"an unasked ACCEPTED is ignored", B({IAC, SB, CHARSET, ACCEPTED}) + "UTF-8" + B({IAC, SE}), "", "",
       TelnetCharset::Unknown, false},
      {"the client's own request: UTF-8 picked from its list",
       B({IAC, WILL, CHARSET, IAC, SB, CHARSET, REQUEST}) + " ISO-8859-1 IBM437 UTF-8" + B({IAC, SE}),
       B({IAC, DO, CHARSET, IAC, SB, CHARSET, ACCEPTED}) + "UTF-8" + B({IAC, SE}), "", TelnetCharset::Utf8,
       false},
      {"the client's request with a translation table: code page 437",
       B({IAC, SB, CHARSET, REQUEST}) + "[TTABLE]" + B({1}) + ";latin1;cp437" + B({IAC, SE}),
       B({IAC, SB, CHARSET, ACCEPTED}) + "cp437" + B({IAC, SE}), "", TelnetCharset::Cp437, false},
      {"the client's request with nothing the door speaks",
       B({IAC, SB, CHARSET, REQUEST}) + ";KOI8-R" + B({IAC, SE}), B({IAC, SB, CHARSET, REJECTED, IAC, SE}), "",
       TelnetCharset::Unknown, false},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      TelnetState t;
      TelnetOpen(t);
      // Asking is what makes the decoder take up these two options, and it follows the opening
      // offer. Since WILL CHARSET is sent here, the caller's DO CHARSET is answered with the
      // request itself and no second WILL.
      EXPECT_EQ(TelnetAskProfile(t), B({IAC, DO, TTYPE, IAC, WILL, CHARSET}));
      std::string data, replies;
      const uint8_t* in = reinterpret_cast<const uint8_t*>(c.in.data());
      TelnetDecode(t, in, cut, data, replies);
      TelnetDecode(t, in + cut, c.in.size() - cut, data, replies);
      EXPECT_EQ(replies, c.replies) << c.name << " cut at " << cut;
      EXPECT_EQ(t.terminalType, c.terminalType) << c.name << " cut at " << cut;
      EXPECT_EQ(t.agreed, c.agreed) << c.name << " cut at " << cut;
      EXPECT_EQ(t.charsetRequested, c.requested) << c.name << " cut at " << cut;
      // The cases use only k and m as keys, so any other byte in data would be negotiation leaking
      // into the caller's input. Empty data passes too, as most cases type nothing.
      EXPECT_EQ(data.find_first_not_of("km"), std::string::npos) << c.name << " cut at " << cut;
    }
  }
  // Not asked: both stay refused, as before.
  TelnetState plain;
  TelnetOpen(plain);
  std::string data, replies, in = B({IAC, WILL, TTYPE, IAC, DO, CHARSET});
  TelnetDecode(plain, reinterpret_cast<const uint8_t*>(in.data()), in.size(), data, replies);
  // Each refusal mirrors its verb: WILL is answered with DONT, DO with WONT.
  EXPECT_EQ(replies, B({IAC, DONT, TTYPE, IAC, WONT, CHARSET}));
}

}  // namespace
