#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Widget tests need one application object; the offscreen platform needs no display.
int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A window built without a record path of its own keeps its record in Qt's test folders, never in the
    // user's data folder.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
