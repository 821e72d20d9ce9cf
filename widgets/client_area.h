#pragma once

#include "core/exercise_screen.h"

#include <QWidget>

namespace klangor {

// A window's client area: paints the window colour the exercise model holds. GUI thread only.
class ClientArea final : public QWidget {
    Q_OBJECT
public:
    ClientArea(const ExerciseScreen& screen, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ExerciseScreen& screen_;
};

} // namespace klangor
