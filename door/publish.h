// The door's published console: who is on the node and for how long, for `tabrinel --nodes`
// and `tabrinel --watch`.
#pragma once

// Publishes the console of the session start-up has just set up.
void DoorPublishConsole();
