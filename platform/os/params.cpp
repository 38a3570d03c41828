// The command line and the environment.
#include "platform/os/os.h"

#include <cstdlib>
#include <vector>

namespace {

std::vector<std::string> parameters;

}  // namespace

void ParamInit(int argc, char** argv) { parameters.assign(argv, argv + argc); }

// Index 0, the program's name, is not counted: argc 3 gives 2, and an empty list gives 0 rather
// than -1.
int ParamCount() { return parameters.empty() ? 0 : static_cast<int>(parameters.size()) - 1; }

std::string ParamStr(int index) {
  if (index < 0 || index >= static_cast<int>(parameters.size())) return std::string();
  return parameters[static_cast<size_t>(index)];
}

// Later parameters move down one, so a loop that erases must look at the same index again.
void ParamErase(int index) {
  if (index < 1 || index >= static_cast<int>(parameters.size())) return;
  parameters.erase(parameters.begin() + index);
}

std::string EnvGet(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}
