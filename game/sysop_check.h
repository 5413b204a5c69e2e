// zorvo --check [--fix]: every file the door uses read and reported on,
// with the fix for each problem; --fix repairs what is safe to repair.
#pragma once

#include <string>

#include "game/sysop_tools.h"

namespace zm::sysop {

int Check(const files::Directory& dir, const ToolRequest& request, std::string& out,
          std::string& err);

}  // namespace zm::sysop
