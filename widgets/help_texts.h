#pragma once

#include "core/trainer_variant.h"

#include <string>
#include <vector>

namespace klangor {

// The help texts both programs show, one entry per line as the memo holds it (double blanks and
// quotation marks belong to the text).

// "ALLGEMEINE HINWEISE": the same 31 lines in both programs.
std::vector<std::string> general_notes_lines();

// "EINSTELLUNGEN": 58 lines; trainer 2 names itself in two of them.
std::vector<std::string> settings_help_lines(TrainerVariant variant);

} // namespace klangor
