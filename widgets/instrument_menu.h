#pragma once

#include <functional>
#include <memory>
#include <string>

class QMenu;
class QMenuBar;
class QMessageBox;
class QWidget;

namespace klangor {

// Adds the menu "INSTRUMENTE" (VALITSESOITIN1) with its seven items, named and captioned as in
// k_instruments and without check marks, to `menu_bar`; an item calls `choose` with its index 0..6.
// Returns the menu, owned by `menu_bar`. GUI thread only.
QMenu* add_instrument_menu(QMenuBar& menu_bar, std::function<void(int)> choose);

// The program's standard error report for `message`: an error box with an OK button, titled with the
// window's title. The message's carriage returns become line breaks. GUI thread only.
std::unique_ptr<QMessageBox> make_error_report(QWidget* parent, const std::string& message);
// Shows that report and waits for OK.
void show_error_report(QWidget* parent, const std::string& message);

} // namespace klangor
