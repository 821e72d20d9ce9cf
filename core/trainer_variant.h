#pragma once

namespace klangor {

// Which of the two programs a shared piece serves, where they differ in a detail: a start-up message,
// a help text, the SOUND panel's layout.
enum class TrainerVariant { trainer1, trainer2 };

} // namespace klangor
