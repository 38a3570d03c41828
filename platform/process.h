// The command line, the environment and running another program.
#pragma once

#include <string>

void ParamInit(int argc, char** argv);
int ParamCount();
std::string ParamStr(int index);  // 1-based; a missing parameter reads as empty
// Takes parameter `index` (1-based) out of the list; later ones move up.
void ParamErase(int index);
std::string EnvGet(const char* name);  // empty when unset
// Runs the program with an empty command line on the sysop's terminal (handed to it in its
// normal mode) and waits for it; the caller's line is never connected to it. False when it
// could not be started.
bool RunProgram(const std::string& path);
