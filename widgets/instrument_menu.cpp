/*
 * Builds the INSTRUMENTE menu from k_instruments, one action per entry in array order. Each
 * action's trigger is routed to the caller's callback with that entry's index.
 */
#include "widgets/instrument_menu.h"

#include <QMenu>
#include <QMenuBar>

namespace klangor {

QMenu* add_instrument_menu(QMenuBar& bar, std::function<void(int)> choose) {
    QMenu* menu = bar.addMenu(QStringLiteral("INSTRUMENTE"));
    menu->setObjectName(QStringLiteral("VALITSESOITIN1"));
    for (std::size_t i = 0; i < k_instruments.size(); ++i) {
        const Instrument& instrument = k_instruments.at(i);
        QAction* item = menu->addAction(QString::fromUtf8(instrument.caption));
        item->setObjectName(QString::fromLatin1(instrument.item_name));
        QObject::connect(item, &QAction::triggered, menu,
                         [choose, index = static_cast<int>(i)] { choose(index); });
    }
    return menu;
}

} // namespace klangor
