/*
 * Checks the instrument menu's title and its seven actions, with their object names and captions,
 * none checkable. Triggering an action must pass that action's position to the handler. It also
 * checks that make_error_report builds a critical box with only an OK button, titled like its
 * parent window.
 */
#include "widgets/instrument_menu.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klangor {
namespace {

TEST(InstrumentMenu, HoldsTheSevenItemsAndEachCallsItsHandler) {
    QMainWindow window;
    std::vector<int> chosen;
    // The handler records each index in the order actions are triggered.
    QMenu* menu = add_instrument_menu(*window.menuBar(), [&chosen](int index) { chosen.push_back(index); });
    EXPECT_EQ(menu->title(), "INSTRUMENTE");
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 7);
    const char* names[] = {"PIANO1",         "MARIMBA1",       "TRUMPETTI1", "KLARINETTI1",
                           "ELEKTRONINEN11", "ELEKTRONINEN21", "KOTO1"};
    const char* captions[] = {"KLAVIER",    "MARIMBA",    "TROMPETE", "KLARINETTE",
                              "KEYBOARD 1", "KEYBOARD 2", "KOTO"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(items[i]->objectName(), names[i]);
        EXPECT_EQ(items[i]->text(), captions[i]);
        EXPECT_FALSE(items[i]->isCheckable()) << "no check marks";
    }
    // Triggering the last item and then the first shows that the index follows position, not call
    // order.
    items[6]->trigger();
    items[0]->trigger();
    EXPECT_THAT(chosen, ::testing::ElementsAre(6, 0));
}

TEST(ErrorReport, ShowsTheMessageWithAnOkButtonUnderTheWindowsTitle) {
    QMainWindow window;
    window.setWindowTitle("KLANGOR 1");
    // The carriage returns at both ends are expected to be stripped from the shown text.
    const auto box = make_error_report(&window, "\r\rThe specified wave format is not supported.\r\r");
    EXPECT_EQ(box->text(), "The specified wave format is not supported.");
    EXPECT_EQ(box->windowTitle(), "KLANGOR 1");
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
}

} // namespace
} // namespace klangor
