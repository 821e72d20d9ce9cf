#include "widgets/report_writing.h"

#include "record/export_file.h"

#include <QEventLoop>
#include <QProgressDialog>

#include <thread>

namespace klangor {

QString write_report_in_background(QWidget& parent, const QString& path, ReportContent content) {
    QProgressDialog progress(QStringLiteral("Der Bericht wird geschrieben …"), QString(), 0, 0, &parent);
    progress.setWindowTitle(QStringLiteral("BERICHT ALS PDF"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    progress.show();

    QEventLoop until_written;
    QString error;
    // The thread owns nothing of the GUI's: it reads the content and writes `error`, which the GUI thread
    // reads only after joining it.
    std::thread writer([&content, &path, &error, &until_written] {
        error = write_export_file(path, report_pdf(content));
        QMetaObject::invokeMethod(&until_written, &QEventLoop::quit, Qt::QueuedConnection);
    });
    until_written.exec(QEventLoop::ExcludeUserInputEvents);
    writer.join();
    return error;
}

} // namespace klangor
