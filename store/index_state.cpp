#include "store/index_state.h"

#include <charconv>
#include <string_view>

#include "store/index_file.h"
#include "store/records.h"

namespace {

constexpr std::string_view kHeading = "TABRINEL INDEX STATE 1";
// Written over the heading to withdraw a proof: of the same length, so the file keeps its
// size and its blocks, and no longer a proof of anything.
constexpr std::string_view kWithdrawn = "TABRINEL INDEX STALE 1";
static_assert(kWithdrawn.size() == kHeading.size());
constexpr std::string_view kEnd = "END";
constexpr size_t kStateMax = 512;

std::string StatePath() {
  const std::string data = DosFollowLinks(DosResolveName(kDataFileName));
  const size_t slash = data.rfind('/');
  return DosResolveName((slash == std::string::npos ? "" : data.substr(0, slash + 1)) + kIndexStateFileName);
}

void AppendIdentity(std::string& out, const char* name, const DosFileIdentity& id) {
  out += name;
  for (int64_t value : {id.size, id.modifiedNs, id.changedNs, static_cast<int64_t>(id.inode),
                        static_cast<int64_t>(id.device)}) {
    out += ' ';
    out += std::to_string(value);
  }
  out += kIndexLineEnd;
}

// One line "NAME n n n n n" from `text` at `at`, exactly.
bool ParseIdentity(std::string_view text, size_t& at, std::string_view name, DosFileIdentity& id) {
  const size_t end = text.find(kIndexLineEnd, at);
  if (end == std::string_view::npos) return false;
  std::string_view line = text.substr(at, end - at);
  at = end + kIndexLineEnd.size();
  if (line.substr(0, name.size()) != name) return false;
  line.remove_prefix(name.size());
  int64_t values[5];
  for (int64_t& value : values) {
    if (line.size() < 2 || line[0] != ' ') return false;
    const auto [next, error] = std::from_chars(line.data() + 1, line.data() + line.size(), value);
    if (error != std::errc() || next == line.data() + 1) return false;
    line.remove_prefix(static_cast<size_t>(next - line.data()));
  }
  if (!line.empty()) return false;
  id = DosFileIdentity{values[0], values[1], values[2], static_cast<uint64_t>(values[3]),
                       static_cast<uint64_t>(values[4])};
  return true;
}

bool ExpectLine(std::string_view text, size_t& at, std::string_view line) {
  if (text.substr(at, line.size()) != line || text.substr(at + line.size(), kIndexLineEnd.size()) != kIndexLineEnd) {
    return false;
  }
  at += line.size() + kIndexLineEnd.size();
  return true;
}

}  // namespace

bool IndexStateRead(IndexState& state) {
  DosFile file;
  if (!DosOpen(file, StatePath(), DosOpenMode::Read)) return false;
  char buffer[kStateMax];
  const int64_t got = DosReadAt(file, 0, buffer, sizeof buffer);
  DosClose(file);
  if (got <= 0 || got == static_cast<int64_t>(sizeof buffer)) return false;
  const std::string_view text(buffer, static_cast<size_t>(got));
  size_t at = 0;
  return ExpectLine(text, at, kHeading) && ParseIdentity(text, at, kDataFileName, state.data) &&
         ParseIdentity(text, at, kIndexFileName, state.index) && ExpectLine(text, at, kEnd) && at == text.size();
}

void IndexStateWrite(const IndexState& state) {
  std::string text(kHeading);
  text += kIndexLineEnd;
  AppendIdentity(text, kDataFileName, state.data);
  AppendIdentity(text, kIndexFileName, state.index);
  text += kEnd;
  text += kIndexLineEnd;
  DosFile file;
  if (!DosOpenInPlace(file, StatePath())) return;
  // Over the old one in place, so that its block stays allocated and the next save's
  // withdrawal is an overwrite without a journal commit. Not synced: a proof lost in a power
  // loss only means a rebuild. A write cut short or torn leaves a file that does not parse
  // or names other files' states: either proves nothing.
  if (DosWriteAt(file, 0, text.data(), text.size()) && DosFileSize(file) != static_cast<int64_t>(text.size())) {
    DosTruncate(file, static_cast<int64_t>(text.size()));
  }
  DosClose(file);
}

bool IndexStateWithdrawn() {
  DosFile file;
  if (!DosOpen(file, StatePath(), DosOpenMode::Read)) return false;
  char heading[kWithdrawn.size()];
  const int64_t got = DosReadAt(file, 0, heading, sizeof heading);
  DosClose(file);
  return got == static_cast<int64_t>(sizeof heading) && std::string_view(heading, sizeof heading) == kWithdrawn;
}

void IndexStateForget() { DosRemove(StatePath()); }

bool IndexStateForgetDurably(std::string& path, std::string& reason) {
  path = StatePath();
  // Overwritten in place and synced alone: no journal commit, where a removal made durable
  // costs the directory's. The proof's times and sizes are what fdatasync leaves out, so no
  // copy of them may outlive this on the disk; the overwrite's own data does.
  bool present = true;
  if (DosOverwriteDurably(path, kWithdrawn.data(), kWithdrawn.size(), present) || !present) return true;
  // Not writable in place (another user's file, a link): removed instead.
  bool removed = false;
  if (DosRemoveIfPresent(path, removed) && (!removed || DosSyncDirectory(path))) return true;
  reason = DosErrorText();
  return false;
}

bool IndexStateNow(const DosFile& data, IndexState& state) {
  return DosIdentify(data, state.data) && DosIdentifyName(IndexRealPath(), state.index);
}

bool IndexStateProves(const DosFile& data) {
  IndexState proof, now;
  return IndexStateRead(proof) && IndexStateNow(data, now) && proof.data == now.data && proof.index == now.index;
}
