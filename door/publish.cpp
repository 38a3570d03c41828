// Publishing the session: the node's socket and the facts a sysop's node list shows.
#include "door/publish.h"

#include "door/session.h"
#include "door/supervision.h"
#include "platform/watch/watch.h"

void DoorPublishConsole() {
  const DoorSession& s = doorSession;
  NodeActivitySetCaller(s.userFirstName + " " + s.userLastName);
  NodeActivitySetMinutesSource([] { return static_cast<int>(MinutesLeft()); });
  NodeActivitySet("menu");
  WatchServerStart(s.nodeNumber);
}
