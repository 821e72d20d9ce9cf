/*
 * Builds the ERWACHSENE menu and runs each item as a modal dialog over the window. add_to creates
 * the object, passes the services' child_changed callback to the recorder and adds the menu to the
 * bar. Every item first checks blocked(), and most then record_missing(), which explains by a
 * message box why nothing happens. The dialogs read and change the record through the
 * SessionRecorder in AdultMenuServices. Results go back to the window through the optional
 * callbacks child_changed, plan_changed and compensation_changed.
 */
#include "widgets/adult_menu.h"

#include "platform/clock.h"
#include "record/csv_export.h"
#include "record/export_file.h"
#include "record/session_recorder.h"
#include "record/training_record.h"
#include "widgets/child_chooser_dialog.h"
#include "widgets/delete_child_dialog.h"
#include "widgets/plan_dialog.h"
#include "widgets/progress_report.h"
#include "widgets/progress_window.h"
#include "widgets/report_dialog.h"
#include "widgets/report_writing.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStandardPaths>

namespace klangor {
namespace {

// Used only when the services give no choose_export_file callback.
QString ask_for_export_file(QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("DATEN EXPORTIEREN"), suggested,
                                        QStringLiteral("CSV-Dateien (*.csv)"));
}

// A file name made from the child's name, without characters that no file system takes.
QString file_name_for(const QString& child_name) {
    QString name = child_name;
    // Each of these nine characters becomes an underscore: "Anna/Ben" gives "Anna_Ben –
    // Übungen.csv".
    for (const QChar c : QStringLiteral("/\\:*?\"<>|")) {
        name.replace(c, QLatin1Char('_'));
    }
    return name + QStringLiteral(" – Übungen.csv");
}

} // namespace

AdultMenu* AdultMenu::add_to(QMenuBar& bar, QWidget& window, AdultMenuServices services) {
    auto* menu = new AdultMenu(window, std::move(services));
    // Only when both are present does the recorder get the handler too.
    if (menu->services_.recorder != nullptr && menu->services_.child_changed) {
        menu->services_.recorder->set_child_changed_handler(menu->services_.child_changed);
    }
    bar.addMenu(menu->menu_);
    return menu;
}

AdultMenu::AdultMenu(QWidget& window, AdultMenuServices services)
    : QObject(&window), window_(window), services_(std::move(services)) {
    menu_ = new QMenu(QStringLiteral("ERWACHSENE"), &window);
    menu_->setObjectName(QStringLiteral("ERWACHSENE1"));
    // A table of texts and member-function pointers, so one loop creates and connects all seven
    // items.
    const std::pair<const char*, void (AdultMenu::*)()> items[] = {
        {"KIND WÄHLEN …", &AdultMenu::choose_child},  {"ÜBUNGSPLAN …", &AdultMenu::edit_plan},
        {"VERLAUF …", &AdultMenu::show_progress},     {"BERICHT ALS PDF …", &AdultMenu::write_report},
        {"LATENZTEST …", &AdultMenu::latency_test},   {"DATEN EXPORTIEREN …", &AdultMenu::export_data},
        {"DATEN LÖSCHEN …", &AdultMenu::delete_data},
    };
    for (const auto& [text, handler] : items) {
        QAction* action = menu_->addAction(QString::fromUtf8(text));
        connect(action, &QAction::triggered, this, handler);
    }
    // Greyed out while a pattern plays, so the adult sees why nothing would happen.
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : menu_->actions()) {
            action->setEnabled(!blocked());
        }
    });
}

bool AdultMenu::blocked() const {
    // An empty pattern_playing callback means the menu is never blocked.
    return services_.pattern_playing && services_.pattern_playing();
}

bool AdultMenu::record_missing() const {
    // Returns false silently when a recorder exists and its record is available; otherwise it
    // tells the adult and returns true, so callers only need to return.
    if (services_.recorder != nullptr && services_.recorder->record().available()) {
        return false;
    }
    QMessageBox::information(
        &window_, QStringLiteral("ERWACHSENE"),
        QStringLiteral("Der Übungsverlauf ist nicht verfügbar; es wird nichts gespeichert."));
    return true;
}

void AdultMenu::tell_child_changed() {
    if (services_.child_changed) {
        // Callers reach this only after record_missing() passed, so the recorder is not null here.
        services_.child_changed(services_.recorder->child_name());
    }
}

void AdultMenu::choose_child() {
    if (blocked() || record_missing()) {
        return;
    }
    ChildChooserDialog dialog(services_.recorder->record(), services_.recorder->child_id(), &window_);
    // chosen_child() holds a value only after OK or a double-click, but both conditions are
    // checked.
    if (dialog.exec() == QDialog::Accepted && dialog.chosen_child()) {
        services_.recorder->choose_child(*dialog.chosen_child());
        tell_child_changed();
    }
}

void AdultMenu::show_progress() {
    if (blocked() || record_missing()) {
        return;
    }
    // With no chosen child, 0 is passed as the child id.
    ProgressWindow window(services_.recorder->record(), services_.recorder->child_id().value_or(0), &window_);
    window.exec();
}

void AdultMenu::latency_test() {
    // No record check: the test also runs without a record, starting from a compensation of 0.
    if (blocked() || services_.clock == nullptr || services_.pump == nullptr || !services_.play_click) {
        return;
    }
    // Without an output_device callback the compensation is read and stored under an empty device
    // name.
    const QString device = services_.output_device ? services_.output_device() : QString();
    TrainingRecord* record = services_.recorder != nullptr ? &services_.recorder->record() : nullptr;
    const std::int32_t current = record != nullptr ? stored_compensation_ms(*record, device) : 0;
    LatencyTestDialog dialog(*services_.clock, *services_.pump, services_.play_click, current, &window_,
                             services_.key_time);
    // The lambda captures locals by reference; this holds only because exec() runs the dialog to
    // its end inside this function.
    connect(&dialog, &LatencyTestDialog::compensation_changed, this, [&](std::int32_t ms) {
        // Without a record the value still applies until the program ends.
        if (record != nullptr) {
            record->set_output_latency_ms(device, ms);
        }
        if (services_.compensation_changed) {
            services_.compensation_changed(ms);
        }
    });
    dialog.exec();
}

void AdultMenu::export_data() {
    if (blocked() || record_missing()) {
        return;
    }
    SessionRecorder& recorder = *services_.recorder;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested = QDir(folder).filePath(file_name_for(recorder.child_name()));
    // A test callback, if given, replaces the save dialog.
    QString path = services_.choose_export_file ? services_.choose_export_file(suggested)
                                                : ask_for_export_file(&window_, suggested);
    // A cancelled dialog or the lack of a chosen child writes nothing.
    if (path.isEmpty() || !recorder.child_id()) {
        return;
    }
    // The check ignores case, so "Daten.CSV" is kept while "Daten" becomes "Daten.csv".
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".csv");
    }
    // An empty string means the export succeeded; anything else is shown to the adult.
    const QString error = export_attempts_csv(recorder.record(), *recorder.child_id(), path);
    if (!error.isEmpty()) {
        QMessageBox::warning(&window_, QStringLiteral("DATEN EXPORTIEREN"), error);
    }
}

void AdultMenu::edit_plan() {
    // Unlike the other items, the plan needs a chosen child before its dialog opens.
    if (blocked() || record_missing() || !services_.recorder->child_id()) {
        return;
    }
    SessionRecorder& recorder = *services_.recorder;
    const std::int64_t child = *recorder.child_id();
    PlanDialog dialog(recorder.child_name(), recorder.record().plan(child), &window_);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // If saving fails, plan_changed is not called, so the program keeps the plan it already has.
    if (!recorder.record().set_plan(child, dialog.plan())) {
        QMessageBox::warning(&window_, QStringLiteral("ÜBUNGSPLAN"),
                             QStringLiteral("Der Übungsplan konnte nicht gespeichert werden."));
        return;
    }
    if (services_.plan_changed) {
        services_.plan_changed();
    }
}

void AdultMenu::write_report() {
    if (blocked() || record_missing()) {
        return;
    }
    const TrainingRecord& record = services_.recorder->record();
    ReportDialog dialog(record, services_.recorder->child_id(), QDateTime::currentMSecsSinceEpoch(),
                        &window_);
    // An accepted dialog without a request is treated like a cancel.
    if (dialog.exec() != QDialog::Accepted || !dialog.request()) {
        return;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested =
        QDir(folder).filePath(report_file_name(dialog.child_name(), QDate::currentDate()));
    QString path = services_.choose_report_file
                       ? services_.choose_report_file(suggested)
                       : QFileDialog::getSaveFileName(&window_, QStringLiteral("BERICHT ALS PDF"), suggested,
                                                      QStringLiteral("PDF-Dateien (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    // The same suffix rule as for CSV: "Bericht" becomes "Bericht.pdf".
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        path += QStringLiteral(".pdf");
    }
    // Reading the record and drawing the chart is quick; laying out a long record's pages is not, so that
    // runs beside the GUI thread.
    const QString error =
        write_report_in_background(window_, path, report_content(record, *dialog.request()));
    if (!error.isEmpty()) {
        QMessageBox::warning(&window_, QStringLiteral("BERICHT ALS PDF"), error);
    }
}

void AdultMenu::delete_data() {
    if (blocked() || record_missing()) {
        return;
    }
    DeleteChildDialog dialog(services_.recorder->record(), &window_);
    // The dialog may delete several children before it closes; each deletion reaches the recorder
    // and refreshes the caption at once.
    connect(&dialog, &DeleteChildDialog::child_deleted, this, [this](std::int64_t id) {
        services_.recorder->child_deleted(id);
        tell_child_changed();
    });
    dialog.exec();
}

} // namespace klangor
