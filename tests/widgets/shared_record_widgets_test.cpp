/*
 * Checks the widgets for the shared record: the menu entries and the settings dialog. The menu
 * adds a state entry only once a status is shown, and the dialog item stays last. The dialog
 * checks the chosen server before accepting it, and a test callback reports back through a status.
 * Settings taken from an environment variable lock the dialog, while a choice made in the dialog
 * is saved next to the record with private permissions.
 */
#include "widgets/shared_record_dialog.h"
#include "widgets/shared_record_menu.h"

#include "record/training_record.h"
#include "tests/record/shared_record_settings_test.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace klangor {
namespace {

using ::testing::HasSubstr;

class SharedRecordWidgetsTest : public klangor::testing::SharedRecordSettingsTest {
protected:
    // Looks a control up by object name and gives null when none matches.
    template <typename T> static T* child(QWidget& parent, const char* name) {
        return parent.findChild<T*>(QLatin1String(name));
    }
};

TEST_F(SharedRecordWidgetsTest, WithoutAServerTheMenuShowsOnlyTheDialogsItem) {
    TrainingRecord record(record_path());
    QWidget window;
    QMenu menu(QStringLiteral("ERWACHSENE"));
    menu.addAction(QStringLiteral("KIND WÄHLEN …"));
    SharedRecordMenu shared(menu, window, record_path());
    // Before any status is shown, the state entry is kept out of the menu.
    EXPECT_FALSE(menu.actions().contains(shared.status_action()));
    EXPECT_EQ(menu.actions().last()->text(), QStringLiteral("GEMEINSAMER VERLAUF …"));

    shared.show_status({SyncStatus::State::waiting, 12, {}});
    // The first status adds a separator and the state entry ahead of the dialog item.
    ASSERT_EQ(menu.actions().size(), 4); // KIND WÄHLEN, separator, the state, the dialog
    EXPECT_EQ(menu.actions()[2], shared.status_action());
    EXPECT_EQ(shared.status_action()->text(), QStringLiteral("gemeinsam, 12 Einträge warten"));
    const QString notice = QStringLiteral("Der Server hat die Anmeldung abgelehnt");
    // The refused state shows a fixed text without the count, and the server's notice goes to the
    // tooltip.
    shared.show_status({SyncStatus::State::refused, 12, notice});
    EXPECT_EQ(shared.status_action()->text(),
              QStringLiteral("Server nicht erreichbar – wird später übertragen"));
    EXPECT_EQ(shared.status_action()->toolTip(), notice);
}

TEST_F(SharedRecordWidgetsTest, ANetworkServerWithoutTlsIsNotSaved) {
    SharedRecordDialog dialog({}, {}, {});
    child<QLineEdit>(dialog, "host")->setText(QStringLiteral("server.praxis.lan"));
    // Index 1 is a TLS choice the dialog refuses for a host on the network. Index 0 is accepted as
    // verify_full.
    child<QComboBox>(dialog, "tls")->setCurrentIndex(1);
    child<QPushButton>(dialog, "save")->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_THAT(dialog.result_text().toStdString(),
                HasSubstr("Ohne TLS ist nur ein Server auf diesem Computer"));

    child<QComboBox>(dialog, "tls")->setCurrentIndex(0);
    child<QPushButton>(dialog, "save")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.chosen().enabled);
    EXPECT_EQ(dialog.chosen().host, QStringLiteral("server.praxis.lan"));
    EXPECT_EQ(dialog.chosen().tls, SharedRecordConfig::Tls::verify_full);
}

TEST_F(SharedRecordWidgetsTest, TheTestRunsThroughTheTesterAndShowsItsGermanNotice) {
    int tests = 0;
    const QString notice = QStringLiteral("Die Datenbank gibt es auf dem Server nicht.");
    // The tester gets the form's settings and a done callback. Here it calls done at once with a
    // refusal.
    SharedRecordDialog dialog({}, {}, [&](const SharedRecordConfig& config, auto done) {
        ++tests;
        EXPECT_EQ(config.database, QStringLiteral("praxis"));
        done({SyncStatus::State::refused, 0, notice});
    });
    child<QLineEdit>(dialog, "database")->setText(QStringLiteral("praxis"));
    child<QPushButton>(dialog, "test")->click();
    EXPECT_EQ(tests, 1);
    EXPECT_EQ(dialog.result_text(), notice);
    // The test button is enabled again once done has been called.
    EXPECT_TRUE(child<QPushButton>(dialog, "test")->isEnabled());
}

TEST_F(SharedRecordWidgetsTest, AnAdminsSettingIsShownAndCannotBeChangedHere) {
    ::setenv(k_shared_record_variable, "service=klangor", 1);
    TrainingRecord record(record_path());
    QWidget window;
    QMenu menu;
    SharedRecordMenu shared(menu, window, record_path());
    SharedRecordConfig shown;
    shared.set_dialog_runner([&](const SharedRecordConfig& config, const SyncStatus&) {
        shown = config;
        SharedRecordConfig off = config;
        off.enabled = false;
        return std::optional<SharedRecordConfig>(off);
    });
    shared.open_dialog();
    ::unsetenv(k_shared_record_variable);
    EXPECT_EQ(shown.source, SharedRecordConfig::Source::environment);
    EXPECT_FALSE(QFile::exists(shared_record_settings_path(record_path())));

    // A dialog opened with settings from the environment only allows the test. Editing, saving and
    // switching off are all disabled.
    SharedRecordDialog dialog(shown, {}, {});
    EXPECT_FALSE(child<QLineEdit>(dialog, "host")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(dialog, "save")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(dialog, "off")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dialog, "test")->isEnabled());
}

TEST_F(SharedRecordWidgetsTest, TheDialogsChoiceIsSavedPrivatelyAndAusSwitchesItOff) {
    TrainingRecord record(record_path());
    QWidget window;
    QMenu menu;
    SharedRecordMenu shared(menu, window, record_path());
    SharedRecordConfig chosen;
    chosen.source = SharedRecordConfig::Source::dialog;
    chosen.enabled = false;
    chosen.host = QStringLiteral("server.praxis.lan");
    chosen.database = QStringLiteral("klangor");
    shared.set_dialog_runner(
        [&](const SharedRecordConfig&, const SyncStatus&) { return std::optional(chosen); });
    shared.open_dialog();
    EXPECT_EQ(load_shared_record_config(record_path()), chosen);
    // Qt's permission bits 0x0066 are read and write for group and others, and none of them may be
    // set.
    EXPECT_EQ(QFile::permissions(shared_record_settings_path(record_path())) & 0x0066, 0); // group, others
    // The saved choice is disabled, so no state entry is added.
    EXPECT_FALSE(menu.actions().contains(shared.status_action()));
}

} // namespace
} // namespace klangor
