#pragma once

#include <string>

namespace klangor {

// The child's progress toward the adult's goal of N exercises in one session: each scored first attempt
// counts once. GUI thread only.
class SessionGoal {
public:
    // 0: no goal. The count so far stays; a goal already passed is reached with the next exercise.
    void set_goal(int goal) { goal_ = goal > 0 ? goal : 0; }
    int goal() const { return goal_; }
    int done() const { return done_; }
    int correct() const { return correct_; }

    // Counts one exercise; true when it reaches the goal, after which the count starts again for the
    // next session.
    bool count(bool correct) {
        ++done_;
        correct_ += correct ? 1 : 0;
        return goal_ > 0 && done_ >= goal_;
    }
    // A new session: nothing done yet.
    void restart() {
        done_ = 0;
        correct_ = 0;
    }
    // What the child sees, "12 / 20"; empty without a goal.
    std::string progress_text() const {
        return goal_ > 0 ? std::to_string(done_) + " / " + std::to_string(goal_) : std::string();
    }

private:
    int goal_ = 0;
    int done_ = 0;
    int correct_ = 0;
};

} // namespace klangor
