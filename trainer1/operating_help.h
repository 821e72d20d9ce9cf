#pragma once

#include <string>
#include <vector>

namespace klangor::trainer1 {

// "BEDIENUNG": how klangor1 is operated, 45 lines as the memo holds them.
std::vector<std::string> operating_help_lines();

} // namespace klangor::trainer1
