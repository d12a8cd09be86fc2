#pragma once
#include <span>
#include <string>

namespace billing {

// The whole packer behind main/wmain: arguments without the program name, as
// UTF-8. Returns the exit code: 0 done, 1 failed, 2 not understood.
int runBundleTool(std::span<const std::string> args);

}  // namespace billing
