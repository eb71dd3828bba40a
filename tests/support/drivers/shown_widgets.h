#pragma once

#include "support/async/wait_until.h"

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QWidget>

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

} // namespace parvelo::test
