// DATABASE.LAY, the sysop's record form, loaded into the layout template.
#pragma once

#include "store/record_format.h"

extern DbRecord layoutTemplate;

void LoadLayout();
bool LayoutHasColon();
