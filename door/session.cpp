#include "door/session.h"

DoorSession doorSession{};
