// The node's "what is happening" record: set by the door and the application, read by the
// publisher when a client asks.
#include <time.h>

#include <vector>

#include "platform/watch/watch.h"

namespace {

struct Activity {
  std::string name;
  int64_t since = 0;
};

struct ActivityState {
  std::string caller;
  NodeMinutesSource minutes = nullptr;
  std::vector<Activity> stack{Activity{}};
};
ActivityState activity;

int64_t Now() { return static_cast<int64_t>(time(nullptr)); }

}  // namespace

void NodeActivitySetCaller(std::string_view name) { activity.caller.assign(name); }

void NodeActivitySetMinutesSource(NodeMinutesSource source) { activity.minutes = source; }

void NodeActivitySet(std::string_view name) { activity.stack.back() = {std::string(name), Now()}; }

void NodeActivityPush(std::string_view name) { activity.stack.push_back({std::string(name), Now()}); }

void NodeActivityPop() {
  if (activity.stack.size() > 1) activity.stack.pop_back();
}

NodeRecord NodeActivityCurrent() {
  NodeRecord record;
  record.caller = activity.caller;
  record.minutesLeft = activity.minutes ? activity.minutes() : 0;
  record.activity = activity.stack.back().name;
  record.since = activity.stack.back().since;
  return record;
}
