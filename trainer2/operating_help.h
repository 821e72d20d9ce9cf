#pragma once

#include <string>
#include <vector>

namespace klangor::trainer2 {

// "BEDIENUNG": how klangor2 is operated, 55 lines as the memo holds them.
std::vector<std::string> operating_help_lines();

} // namespace klangor::trainer2
