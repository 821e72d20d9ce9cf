/*
 * Loads Qt's German qtbase translation for Germany from Qt's translations directory and installs
 * it on the application. Returns the owning pointer, or null when no file loads.
 */
#include "widgets/german_qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace klangor {

std::unique_ptr<QTranslator> install_german_qt_texts(QCoreApplication& app) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    // installTranslator does not take ownership, so the returned pointer must outlive its use by
    // the application.
    app.installTranslator(translator.get());
    return translator;
}

} // namespace klangor
