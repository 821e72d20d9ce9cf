/*
 * Runs the shutdown steps once, whichever of the three ways ends the program. begin() sets ending_
 * and calls the steps in their fixed order, and finish() then calls quit. Each public entry goes
 * on only if begin() returns true, so only the first request does anything. switch_program starts
 * the other program between the two calls and writes a failed start to errors_.
 */
#include "widgets/program_ending.h"

namespace klangor {
namespace {

// Steps left empty are skipped, so a Steps without release_wav_voice still ends cleanly.
void run(const std::function<void()>& step) {
    if (step) {
        step();
    }
}

} // namespace

ProgramEnding::ProgramEnding(Steps steps, ProgramLauncher* launcher, std::string own_name,
                             std::string other_program, std::ostream& errors)
    : steps_(std::move(steps)), launcher_(launcher), own_name_(std::move(own_name)),
      other_program_(std::move(other_program)), errors_(errors) {}

bool ProgramEnding::begin() {
    if (ending_) {
        // A second request returns here, before any step runs again.
        return false;
    }
    ending_ = true;
    // The melody stops before anything it sounds through goes away.
    run(steps_.end_playback);
    run(steps_.close_midi);
    run(steps_.close_window);
    run(steps_.release_wav_voice);
    return true;
}

void ProgramEnding::finish() {
    run(steps_.quit);
}

void ProgramEnding::exit_program() {
    if (begin()) {
        finish();
    }
}

void ProgramEnding::close_requested() {
    if (begin()) {
        finish();
    }
}

void ProgramEnding::switch_program() {
    if (!begin()) {
        return;
    }
    // The child sees nothing of a failed start; this program ends all the same.
    const LaunchResult result = launcher_ != nullptr ? launcher_->start_detached(other_program_)
                                                     : LaunchResult{false, "kein Programmstart vorgesehen"};
    if (!result.started) {
        errors_ << own_name_ << ": Programmwechsel nicht möglich: " << result.problem << '\n' << std::flush;
    }
    finish();
}

} // namespace klangor
