#pragma once

#include <QDialog>
#include <QString>

class QLabel;

namespace klangor {

// The short, friendly screen a child sees at the end of a session that reached its goal: how many
// exercises, how many right. It covers the window and takes the keys until the child closes it with WEITER,
// Enter, space or Escape, so a key meant for it does not start the next exercise. GUI thread only.
class SessionEndScreen : public QDialog {
    Q_OBJECT
public:
    SessionEndScreen(int exercises, int correct, QWidget& window);

    // "20 Übungen geschafft!" and "17 davon richtig."
    static QString result_text(int exercises, int correct);

    // One more short sentence under the result (e.g. that the tempo got faster); none when empty.
    void add_note(const QString& note);

    QString text() const;

private:
    QLabel* result_ = nullptr;
    QLabel* note_ = nullptr;
};

} // namespace klangor
