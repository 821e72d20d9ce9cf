/*
 * Test rig that opens klangor1's main window on the test services and adds shortcuts: a pixel of
 * the window, adult-menu items found by text, and the training record's attempts.
 */
#pragma once

#include "record/training_record.h"
#include "tests/widgets/trainer_window_rig.h"
#include "trainer1/main_window.h"
#include "widgets/adult_menu.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace klangor::testing {

// klangor1's window on the test services.
class Trainer1Window : public TrainerWindowRig<trainer1::MainWindow> {
public:
    explicit Trainer1Window(int screen_height = 600, std::function<void(int)> choose_instrument = {},
                            const QString& record_path = {})
        : TrainerWindowRig({.screen_height = screen_height,
                            .record_path = record_path,
                            .choose_instrument = std::move(choose_instrument)}) {}

    // Grabs one pixel at (10, 300) of the window's rendered image and returns its colour.
    QRgb window_pixel() { return window.grab(QRect(10, 300, 1, 1)).toImage().pixel(0, 0); }
    QAction* adult_item(const QString& text) const { return item_with_text(window.adult_menu(), text); }
    TrainingRecord& record() { return window.recorder().record(); }
    std::vector<AttemptRow> attempts_of(std::int64_t child) { return record().child_attempts(child); }
    // Attempts of the record's default child, the one used when no child is named.
    std::vector<AttemptRow> unnamed_attempts() { return attempts_of(record().default_child().value()); }

    // The first action whose text equals `text` exactly; with none, a non-fatal failure is
    // recorded and nullptr comes back, so callers must check it.
    static QAction* item_with_text(const AdultMenu& menu, const QString& text) {
        for (QAction* item : menu.menu()->actions()) {
            if (item->text() == text) {
                return item;
            }
        }
        ADD_FAILURE() << "no item " << text.toStdString();
        return nullptr;
    }
};

} // namespace klangor::testing
