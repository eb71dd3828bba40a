#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QObject>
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

} // namespace parvelo::test
