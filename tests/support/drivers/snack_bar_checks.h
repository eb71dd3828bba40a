#pragma once

#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace parvelo::test {

/// Whether the snack bar shown on the window of `widget` leaves every button of that window
/// that the user can see uncovered (a button's part outside a scroll area's view is not seen).
inline ::testing::AssertionResult snackBarClearOfButtons(const QWidget *widget)
{
    const QWidget *window = widget->window();
    const SnackBar *bar = SnackBar::current(window);
    if (!bar || !bar->isVisible())
        return ::testing::AssertionFailure() << "no snack bar shown";
    if (!window->rect().contains(bar->geometry()))
        return ::testing::AssertionFailure() << "the snack bar leaves its window";
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->window() != window || bar->isAncestorOf(button))
            continue;
        QRect seen(button->mapTo(window, QPoint(0, 0)), button->size());
        for (const QWidget *outer = button->parentWidget(); outer && outer != window;
             outer = outer->parentWidget())
            seen &= QRect(outer->mapTo(window, QPoint(0, 0)), outer->size());
        if (seen.intersects(bar->geometry()))
            return ::testing::AssertionFailure()
                << "the snack bar covers \"" << button->text().toStdString() << "\" ("
                << button->objectName().toStdString() << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace parvelo::test
