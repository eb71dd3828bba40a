#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include <gtest/gtest.h>

namespace parvelo::test {

/// Whether `widget` is shown and lies whole inside the viewport of every scroll area around
/// it: what the user sees without scrolling.
inline ::testing::AssertionResult inView(const QWidget *widget)
{
    if (!widget->isVisible())
        return ::testing::AssertionFailure() << widget->objectName().toStdString() << " hidden";
    for (const QWidget *outer = widget->parentWidget(); outer; outer = outer->parentWidget()) {
        const auto *area = qobject_cast<const QScrollArea *>(outer);
        if (!area)
            continue;
        const QRect seen(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
        if (!area->viewport()->rect().contains(seen))
            return ::testing::AssertionFailure()
                << widget->objectName().toStdString() << " at y " << seen.y() << ".."
                << seen.bottom() << " outside the view of height " << area->viewport()->height();
    }
    return ::testing::AssertionSuccess();
}

/// Whether `error` shows right under `field`, both in view, with the keyboard focus on the
/// field, so the user reads the error and types the correction at once.
inline ::testing::AssertionResult errorBesideField(const QLabel *error, QWidget *field)
{
    if (!error->isVisible() || error->text().isEmpty())
        return ::testing::AssertionFailure() << "no error shown";
    const QWidget *window = field->window();
    const QRect fieldBox(field->mapTo(window, QPoint(0, 0)), field->size());
    const QRect errorBox(error->mapTo(window, QPoint(0, 0)), error->size());
    const int gap = errorBox.top() - fieldBox.bottom();
    if (gap < 0 || gap > 24 || errorBox.left() > fieldBox.right()
        || errorBox.right() < fieldBox.left())
        return ::testing::AssertionFailure()
            << "the error at (" << errorBox.x() << ", " << errorBox.y() << ") is not under "
            << field->objectName().toStdString() << " at (" << fieldBox.x() << ", "
            << fieldBox.bottom() << ")";
    if (auto result = inView(field); !result)
        return result;
    if (auto result = inView(error); !result)
        return result;
    if (window->focusWidget() != field)
        return ::testing::AssertionFailure()
            << "the focus is on "
            << (window->focusWidget() ? window->focusWidget()->objectName().toStdString()
                                      : std::string("nothing"))
            << ", not " << field->objectName().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace parvelo::test
