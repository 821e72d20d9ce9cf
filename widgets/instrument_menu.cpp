#include "widgets/instrument_menu.h"

#include "sound/instrument_files.h"

#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

namespace klangor {

QMenu* add_instrument_menu(QMenuBar& menu_bar, std::function<void(int)> choose) {
    QMenu* menu = menu_bar.addMenu(QStringLiteral("INSTRUMENTE"));
    menu->setObjectName(QStringLiteral("VALITSESOITIN1"));
    for (std::size_t index = 0; index < k_instruments.size(); ++index) {
        const Instrument& instrument = k_instruments[index];
        QAction* item = menu->addAction(QString::fromUtf8(instrument.caption));
        item->setObjectName(QString::fromLatin1(instrument.menu_item));
        QObject::connect(item, &QAction::triggered, menu,
                         [choose, index] { choose(static_cast<int>(index)); });
    }
    return menu;
}

std::unique_ptr<QMessageBox> make_error_report(QWidget* parent, const std::string& message) {
    QString text = QString::fromStdString(message);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QString title = parent != nullptr ? parent->window()->windowTitle() : QString();
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::Critical, title, text.trimmed(), QMessageBox::Ok, parent);
    return box;
}

void show_error_report(QWidget* parent, const std::string& message) {
    make_error_report(parent, message)->exec();
}

} // namespace klangor
