#pragma once

#include "support/async/wait_until.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

namespace parvelo::test {

/// The one `Widget` under `parent` that is shown now; none when none is, or when more than one
/// is (a closed one may still wait for its deletion, hidden).
template<typename Widget>
Widget *onlyShown(const QObject *parent)
{
    if (!parent)
        return nullptr;
    Widget *shown = nullptr;
    for (Widget *widget : parent->findChildren<Widget *>()) {
        if (!widget->isVisible())
            continue;
        if (shown)
            return nullptr;
        shown = widget;
    }
    return shown;
}

/// The window's dialog shown now whose objectName is `name`; null when none is.
inline QDialog *shownDialogNamed(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog && dialog->isVisible() && dialog->objectName() == name)
            return dialog;
    }
    return nullptr;
}

/// Rejects every dialog shown now and lets their deletions run.
inline void rejectShownDialogs()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    }
    flushDeferredDeletes();
}

/// The visible button with `text` in any window shown; null when none is.
inline QPushButton *shownButton(const QString &text)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QPushButton *button : window->findChildren<QPushButton *>()) {
            if (button->text() == text && button->isVisible())
                return button;
        }
    }
    return nullptr;
}

/// A visible label of any window shown whose whole text `pattern` matches; empty when none.
inline QString shownLabel(const QRegularExpression &pattern)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (label->isVisible() && pattern.match(label->text()).hasMatch())
                return label->text();
        }
    }
    return {};
}

/// Every visible label's text of the windows shown, for a failure's message.
inline std::string shownTexts()
{
    QStringList texts;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty())
                texts.append(label->text());
        }
    }
    return texts.join(QStringLiteral(" | ")).toStdString();
}

/// Whether any visible label of any window shown reads `text`.
inline bool showsText(const QString &text)
{
    return !shownLabel(QRegularExpression(
                           QRegularExpression::anchoredPattern(QRegularExpression::escape(text))))
                .isEmpty();
}

} // namespace parvelo::test
