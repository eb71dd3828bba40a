/*
 * Builds a push button whose minimum size is measured from its own label.
 */
#include "ui/customer/customer_button.h"

#include <QFontMetrics>
#include <QPushButton>

namespace parvelo {

namespace {

constexpr int kButtonHeight = 34;
/// Beside the label, on both sides together.
constexpr int kButtonPadding = 28;

} // namespace

QPushButton *customerButton(const QString &objectName, const QString &text, ButtonLook look)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    setButtonLook(button, look);
    button->setAutoDefault(true);
    // Measured after setButtonLook(), so a font set by the look counts; a label 80 pixels wide
    // gives a minimum width of 108.
    button->setMinimumSize(button->fontMetrics().horizontalAdvance(button->text()) + kButtonPadding,
                           kButtonHeight);
    return button;
}

} // namespace parvelo
