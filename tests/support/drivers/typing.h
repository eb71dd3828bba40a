#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QString>

namespace parvelo::test {

/// Sends `text` as key events that carry it, the way an input method types Hindi.
inline void typeText(QObject *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

/// Empties the line or the box `input` and types `text` into it.
inline void retypeText(QWidget *input, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(input))
        line->clear();
    else if (auto *box = qobject_cast<QPlainTextEdit *>(input))
        box->clear();
    typeText(input, text);
}

} // namespace parvelo::test
