#pragma once

#include <QTranslator>

#include <memory>

class QCoreApplication;

namespace klangor {

// Loads Qt's own German texts (file dialogs, standard buttons) into `app`, so the adult never meets an
// English dialog; nothing when they are not installed. Keep the translator as long as the application.
// GUI thread only.
std::unique_ptr<QTranslator> install_german_qt_texts(QCoreApplication& app);

} // namespace klangor
