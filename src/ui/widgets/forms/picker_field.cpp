/*
 * Builds a push button from three child labels: an icon, a text and an arrow. The setters store
 * the value or the invalid flag and then call refresh(), as does a change of the enabled state.
 * The look is therefore derived in one place from those three inputs.
 */
#include "ui/widgets/forms/picker_field.h"

#include "ui/theme/look.h"
#include "ui/theme/palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace parvelo {

PickerField::PickerField(const QIcon &icon, const QString &placeholder, QWidget *parent)
    : QPushButton(parent)
    , _placeholder(placeholder)
    , _icon(new QLabel)
    , _text(new QLabel)
    , _arrow(new QLabel)
{
    setMinimumHeight(44);
    // Outside a dialog a push button ignores Enter; a form's picker opens on it.
    setAutoDefault(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(10);
    _icon->setPixmap(icon.pixmap(20, 20));
    // Mouse events pass through the labels to the button, so the whole field reacts as one.
    _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(_icon);
    _text->setObjectName(u"pickerFieldText"_s);
    // Directory entries are data, never markup.
    _text->setTextFormat(Qt::PlainText);
    _text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(_text, 1);
    _arrow->setPixmap(style()->standardIcon(QStyle::SP_ArrowDown).pixmap(14, 14));
    _arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(_arrow);
    refresh();
}

void PickerField::setValue(const std::optional<QString> &value)
{
    _value = value;
    refresh();
}

QString PickerField::shownText() const
{
    // An empty string still counts as a value: the field then shows blank text, not the
    // placeholder.
    return _value ? *_value : _placeholder;
}

void PickerField::setInvalid(bool invalid)
{
    _invalid = invalid;
    refresh();
}

void PickerField::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // This event also arrives when an ancestor is enabled or disabled, so the colours follow the
    // whole form.
    if (event->type() == QEvent::EnabledChange)
        refresh();
}

void PickerField::refresh()
{
    _text->setText(shownText());
    ColourRole textRole = _value ? ColourRole::Text : ColourRole::MutedText;
    // Disabled wins over the choice between value and placeholder colour.
    if (!isEnabled())
        textRole = ColourRole::DisabledText;
    setTone(_text, textRole);
    _icon->setEnabled(isEnabled());
    _arrow->setEnabled(isEnabled());
    setFieldLook(this, _invalid);
}

} // namespace parvelo
