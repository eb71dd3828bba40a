/*
 * Builds a framed card from a message and an optional callback, and passes one-off notices on to
 * the snack bar. The card takes its whole content at construction; the text label then holds the
 * only copy of the message, which message() reads back.
 */
#include "ui/pharmacy/pharmacy_message_card.h"

#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/snack_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

PharmacyMessageCard::PharmacyMessageCard(const QString &message, const QString &actionLabel,
                                         std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , _message(new QLabel)
{
    setObjectName(u"pharmacyMessageCard"_s);
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::FramedPanel);
    _message->setObjectName(u"pharmacyMessageText"_s);
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->setText(message);
    QVBoxLayout *column
        = layout::column({_message}, {.spacing = 8, .margins = QMargins(12, 12, 12, 12)});
    // An empty std::function tests false, so the card then holds the label alone and _button keeps
    // its null initialiser, which actionButton() hands to callers.
    if (action) {
        _button = new QPushButton(actionLabel);
        _button->setObjectName(u"pharmacyMessageAction"_s);
        setButtonLook(_button, ButtonLook::Link);
        connect(_button, &QPushButton::clicked, this, [run = std::move(action)] { run(); });
        column->addWidget(_button, 0, Qt::AlignLeft);
    }
    layout::set(this, column);
}

QString PharmacyMessageCard::message() const
{
    return _message->text();
}

void pharmacyNotice(QWidget *context, const QString &message)
{
    showSnackBar(context, message);
}

} // namespace parvelo
