/*
 * Builds the modal, frameless end-of-session dialog: a scaled smiley, the result lines and a
 * WEITER button stacked in one vertical layout, centred over the window that owns it. add_note may
 * later slot one extra line directly beneath the result and re-centre the dialog, and text() reads
 * back whatever the dialog currently shows.
 */
#include "widgets/session_end_screen.h"

#include "widgets/pictures.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace klangor {
namespace {

constexpr int k_smiley_scale = 6; // the board's smiley, large enough to read across a room

// Takes the font by value, so the caller's font is untouched, and returns it scaled and bold: a 10
// pt font with factor 2.2 becomes 22 pt.
QFont larger(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(true);
    return font;
}

} // namespace

SessionEndScreen::SessionEndScreen(int exercises, int correct, QWidget& window) : QDialog(&window) {
    setObjectName(QStringLiteral("SessionEndScreen"));
    setWindowTitle(QStringLiteral("Geschafft!"));
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once it closes, so no caller may keep using the pointer after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("#SessionEndScreen { background: #fff8d0; border: 4px solid #2e9a3c; }"));

    auto* smiley = new QLabel(this);
    const QPixmap picture = pictures::smiley();
    smiley->setPixmap(picture.scaled(picture.size() * k_smiley_scale));
    smiley->setAlignment(Qt::AlignCenter);
    result_ = new QLabel(result_text(exercises, correct), this);
    result_->setObjectName(QStringLiteral("SessionResult"));
    result_->setAlignment(Qt::AlignCenter);
    result_->setFont(larger(font(), 2.2));
    auto* next = new QPushButton(QStringLiteral("WEITER"), this);
    next->setFont(larger(font(), 1.6));
    // As the default button it answers Enter, and accepting closes the dialog.
    next->setDefault(true);
    connect(next, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(60, 40, 60, 40);
    layout->setSpacing(24);
    layout->addWidget(smiley);
    layout->addWidget(result_);
    layout->addWidget(next, 0, Qt::AlignCenter);
    // The final size must be known before centring, or the rect used below would be the pre-layout
    // one.
    adjustSize();
    move(window.geometry().center() - rect().center());
}

QString SessionEndScreen::result_text(int exercises, int correct) {
    // Singular only for exactly one: 1 gives "1 Übung geschafft!", 20 gives "20 Übungen
    // geschafft!". The count of right answers follows on a second line.
    const QString done = exercises == 1 ? QStringLiteral("1 Übung geschafft!")
                                        : QStringLiteral("%1 Übungen geschafft!").arg(exercises);
    return done + QLatin1Char('\n') + QStringLiteral("%1 davon richtig.").arg(correct);
}

void SessionEndScreen::add_note(const QString& note) {
    // Only the first non-empty note is added. Later calls and empty notes leave the dialog as it
    // is.
    if (note.isEmpty() || note_ != nullptr) {
        return;
    }
    note_ = new QLabel(note, this);
    note_->setObjectName(QStringLiteral("SessionNote"));
    note_->setAlignment(Qt::AlignCenter);
    note_->setWordWrap(true);
    note_->setFont(larger(font(), 1.6));
    auto* box = static_cast<QVBoxLayout*>(layout());
    // Inserted right below the result label and above the button. The layout is the QVBoxLayout
    // made in the constructor.
    box->insertWidget(box->indexOf(result_) + 1, note_);
    adjustSize();
    // Re-centres because the note made the dialog taller.
    if (parentWidget() != nullptr) {
        move(parentWidget()->geometry().center() - rect().center());
    }
}

QString SessionEndScreen::text() const {
    return note_ != nullptr ? result_->text() + QLatin1Char('\n') + note_->text() : result_->text();
}

} // namespace klangor
