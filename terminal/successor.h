// Starting the successor in place of this program.
#pragma once

#include <string>

namespace quorvane {

// The folder's own program of that name if there is one, even when it cannot start (the one on
// PATH is only for folders without); returns only with the reason it could not start.
std::string start_successor(const std::string& name);

}  // namespace quorvane
