#include "ui/widgets/forms/field_error_line.h"

#include "ui/theme/look.h"
#include "ui/theme/palette.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>

#include <algorithm>

namespace parvelo {

namespace {

// A change of layout reaches the window one level per posted request; forms nest a handful.
constexpr int kLayoutLevels = 12;

/// The box layout under `layout` (itself or one nested in it) that holds `widget`, and where.
QBoxLayout *boxHolding(QLayout *layout, const QWidget *widget, int *index)
{
    if (!layout)
        return nullptr;
    for (int at = 0; at < layout->count(); ++at) {
        QLayoutItem *item = layout->itemAt(at);
        if (item->widget() == widget) {
            auto *box = qobject_cast<QBoxLayout *>(layout);
            if (box)
                *index = at;
            return box;
        }
        if (QBoxLayout *inner = boxHolding(item->layout(), widget, index))
            return inner;
    }
    return nullptr;
}

QBoxLayout *boxHolding(const QWidget *widget, int *index)
{
    const QWidget *parent = widget->parentWidget();
    return parent ? boxHolding(parent->layout(), widget, index) : nullptr;
}

} // namespace

void scrollIntoView(QWidget *widget)
{
    if (!widget)
        return;
    // Geometry is only right once the layouts took the change; this settles layouts alone and
    // runs no other event.
    for (int level = 0; level < kLayoutLevels; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget *outer = widget->parentWidget(); outer; outer = outer->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(outer); area && area->widget())
            area->ensureWidgetVisible(widget, 0, 8);
    }
}

FieldErrorLine::FieldErrorLine(const QString &objectName, QWidget *parent)
    : QLabel(parent)
{
    setObjectName(objectName);
    // Refusals quote what was typed: never read them as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTone(this, ColourRole::Danger);
    hide();
}

void FieldErrorLine::showError(const QString &text, QWidget *field)
{
    if (_field != field) {
        if (_field)
            setInvalid(_field, false);
        _field = field;
    }
    if (field) {
        setInvalid(field, true);
        _moveUnder(field);
    } else {
        _goHome();
    }
    setText(text);
    show();
}

void FieldErrorLine::clearError()
{
    if (_field)
        setInvalid(_field, false);
    _field = nullptr;
    _goHome();
    clear();
    hide();
}

void FieldErrorLine::reveal()
{
    if (isHidden())
        return;
    if (_field)
        scrollIntoView(_field);
    scrollIntoView(this);
    if (_field && _field->isEnabled() && _field->isVisible())
        _field->setFocus(Qt::OtherFocusReason);
}

void FieldErrorLine::_moveUnder(QWidget *field)
{
    int fieldIndex = -1;
    QBoxLayout *target = boxHolding(field, &fieldIndex);
    // A field outside a box layout keeps the error at the line's own place.
    if (!target) {
        _goHome();
        return;
    }
    int ownIndex = -1;
    QBoxLayout *current = boxHolding(this, &ownIndex);
    if (current == target && ownIndex == fieldIndex + 1)
        return;
    if (!_home && current) {
        _home = current;
        _homeIndex = ownIndex;
    }
    if (current)
        current->removeWidget(this);
    boxHolding(field, &fieldIndex);
    target->insertWidget(fieldIndex + 1, this);
}

void FieldErrorLine::_goHome()
{
    if (!_home)
        return;
    int ownIndex = -1;
    QBoxLayout *current = boxHolding(this, &ownIndex);
    if (current == _home && ownIndex == _homeIndex)
        return;
    if (current)
        current->removeWidget(this);
    _home->insertWidget(std::min(_homeIndex, int(_home->count())), this);
}

} // namespace parvelo
