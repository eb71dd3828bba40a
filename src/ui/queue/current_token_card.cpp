#include "ui/queue/current_token_card.h"

#include "models/queue/queue_logic.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

QString roundStyle(ColourRole ink)
{
    QColor wash = paletteColour(ink);
    wash.setAlpha(38);
    return u"QPushButton { background: %1; border: 2px solid transparent; border-radius: 20px; "
           "min-width: 36px; max-width: 36px; min-height: 36px; max-height: 36px; }"
           "QPushButton:focus { border-color: %2; }"_s.arg(cssColour(wash),
                                                           cssColour(ColourRole::FocusRing));
}

QPushButton *roundButton(const QString &name, Sign sign, ColourRole ink, const QString &tip)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setIcon(signIcon(sign, paletteColour(ink)));
    button->setToolTip(tip);
    button->setStyleSheet(roundStyle(ink));
    return button;
}

QPushButton *textButton(const QString &name, const QString &text, const QString &style)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setStyleSheet(style);
    button->setMinimumHeight(36);
    return button;
}

QString badgeStyle(ColourRole colour)
{
    return u"QLabel { background: %1; color: %2; border-radius: 6px; padding: 2px 8px; "
           "font-weight: bold; }"_s.arg(cssColour(colour), cssColour(ColourRole::OnAccent));
}

} // namespace

CurrentTokenCard::CurrentTokenCard(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(u"currentTokenCard"_s);
    setStyleSheet(cardStyle(objectName()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    _title = new QLabel;
    _title->setObjectName(u"currentTokenTitle"_s);
    setTitleFont(*_title, 1.1);
    titleRow->addWidget(_title);
    _badge = new QLabel;
    _badge->setObjectName(u"currentTokenBadge"_s);
    titleRow->addWidget(_badge);
    titleRow->addStretch();
    column->addLayout(titleRow);

    auto *who = new QHBoxLayout;
    who->setSpacing(14);
    _numberBox = new QLabel;
    _numberBox->setObjectName(u"currentTokenNumber"_s);
    _numberBox->setFixedSize(64, 64);
    _numberBox->setAlignment(Qt::AlignCenter);
    who->addWidget(_numberBox);
    auto *names = new QVBoxLayout;
    _name = new QLabel;
    _name->setObjectName(u"currentTokenName"_s);
    _name->setWordWrap(true);
    setTitleFont(*_name, 1.2);
    names->addWidget(_name);
    _phone = new QLabel;
    _phone->setObjectName(u"currentTokenPhone"_s);
    _phone->setStyleSheet(textStyle(ColourRole::MutedText));
    names->addWidget(_phone);
    who->addLayout(names, 1);
    column->addLayout(who);

    _ownerRow = new QWidget;
    _ownerRow->setObjectName(u"currentTokenOwnerRow"_s);
    auto *ownerRow = new QHBoxLayout(_ownerRow);
    ownerRow->setContentsMargins(0, 0, 0, 0);
    ownerRow->setSpacing(10);
    ownerRow->addWidget(_addButton(
        Action::phone,
        roundButton(u"currentTokenCall"_s, Sign::Phone, ColourRole::QueueActive, u"Call"_s)));
    ownerRow->addWidget(_addButton(Action::whatsApp,
                                   roundButton(u"currentTokenWhatsApp"_s, Sign::Chat,
                                               ColourRole::QueueActive, u"WhatsApp"_s)));
    ownerRow->addWidget(_addButton(Action::editDetails,
                                   roundButton(u"currentTokenEditDetails"_s, Sign::Edit,
                                               ColourRole::Accent, u"Update Patient Info"_s)));
    ownerRow->addWidget(_addButton(Action::prescription,
                                   roundButton(u"currentTokenPrescription"_s, Sign::Print,
                                               ColourRole::Accent, u"Prescription"_s)));
    ownerRow->addStretch();
    column->addWidget(_ownerRow);

    column->addWidget(
        _addButton(Action::visitorCase,
                   textButton(u"currentTokenVisitorCase"_s, u"समस्या / काम लिखें • हल हुआ / रिमाइंडर"_s,
                              outlinedButtonStyle())));
    column->addWidget(_addButton(
        Action::visitorSlip,
        textButton(u"currentTokenVisitorSlip"_s, u"विजिटर टोकन प्रिंट"_s, outlinedButtonStyle())));
    column->addWidget(_addButton(
        Action::testOrder,
        textButton(u"currentTokenTestOrder"_s, u"ट्रीटमेंट से पहले टेस्ट लिखें"_s, outlinedButtonStyle())));
    column->addWidget(_addButton(
        Action::claim,
        textButton(u"currentTokenClaim"_s, u"मरीज की ऐप में टोकन जोड़ें"_s, outlinedButtonStyle())));
    column->addWidget(_addButton(Action::payments,
                                 textButton(u"currentTokenPayments"_s, u"भुगतान / बकाया"_s,
                                            primaryButtonStyle(ColourRole::Danger))));

    _controls = new QWidget;
    _controls->setObjectName(u"currentTokenControls"_s);
    auto *controls = new QHBoxLayout(_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(10);
    controls->addWidget(_addButton(Action::skip,
                                   textButton(u"currentTokenSkip"_s, u"Skip"_s,
                                              primaryButtonStyle(ColourRole::QueueSkipped))));
    controls->addWidget(_addButton(
        Action::recall,
        textButton(u"currentTokenRecall"_s, u"Recall"_s, primaryButtonStyle(ColourRole::Accent))));
    controls->addWidget(_addButton(
        Action::next,
        textButton(u"currentTokenNext"_s, u"Next"_s, primaryButtonStyle(ColourRole::QueueActive))));
    column->addWidget(_controls);

    _locked = new QLabel(u"🔒 Queue controls are restricted by Owner."_s);
    _locked->setObjectName(u"currentTokenLocked"_s);
    _locked->setWordWrap(true);
    _locked->setStyleSheet(textStyle(ColourRole::MutedText));
    column->addWidget(_locked);
}

QPushButton *CurrentTokenCard::_addButton(Action action, QPushButton *button)
{
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    _buttons.emplace(action, button);
    connect(button, &QPushButton::clicked, this, [this, action] { Q_EMIT actionPressed(action); });
    return button;
}

QWidget *CurrentTokenCard::mainControl() const
{
    QPushButton *next = _buttons.at(Action::next);
    return next->isVisibleTo(this) && next->isEnabled() ? next : nullptr;
}

void CurrentTokenCard::setValues(const Values &values)
{
    _values = values;
    const TokenDocument &token = values.token;
    const bool emergency = token.isEmergency();
    const bool vip = token.isVip();

    _title->setText(values.clinical ? u"🔥 CURRENT PATIENT"_s : u"वर्तमान विजिटर"_s);
    QString badge;
    ColourRole badgeColour = ColourRole::QueueVip;
    if (emergency) {
        badge = u"EMERGENCY"_s;
        badgeColour = ColourRole::QueueEmergency;
    } else if (vip) {
        badge = u"VIP"_s;
    } else if (token.isFollowUp()) {
        badge = u"♻️ FREE FOLLOW-UP"_s;
        badgeColour = ColourRole::QueueActive;
    } else if (!values.visitorWorkflow && token.paymentStatus() == u"unpaid") {
        badge = u"वास्तविक भुगतान: रसीद में जाँचें"_s;
    }
    _badge->setText(badge);
    restyle(_badge, badgeStyle(badgeColour));
    _badge->setVisible(!badge.isEmpty());

    const ColourRole boxColour = emergency ? ColourRole::QueueEmergency
        : vip                              ? ColourRole::QueueVip
                                           : ColourRole::Accent;
    _numberBox->setText(emergency || vip ? u"🚨"_s
                                         : QString::number(token.tokenNumber().value_or(0)));
    restyle(_numberBox,
            u"QLabel { background: %1; color: %2; border-radius: 10px; font-size: 22px; "
            "font-weight: bold; }"_s.arg(cssColour(boxColour), cssColour(ColourRole::OnAccent)));

    const Value &name = token.customerName();
    _name->setText(name.isText() ? name.text() : u"Unknown"_s);
    const QString phone = tokenFieldText(token.customerPhone());
    _phone->setText(u"📞 "_s + phone);
    _phone->setVisible(!phone.isEmpty());

    _ownerRow->setVisible(values.isOwner);
    button(Action::phone)->setVisible(!phone.isEmpty());
    button(Action::whatsApp)->setVisible(!phone.isEmpty());
    button(Action::editDetails)->setVisible(values.clinical);
    button(Action::prescription)->setVisible(values.clinical);

    button(Action::visitorCase)->setVisible(values.isOwner && values.visitorWorkflow);
    button(Action::visitorSlip)->setVisible(values.visitorWorkflow);
    const bool movable = !values.queueBusy && values.queueActive;
    // The test order moves the queue on, so it is offered exactly when the queue buttons are.
    QPushButton *testOrder = button(Action::testOrder);
    testOrder->setVisible(values.isOwner && values.clinical);
    testOrder->setEnabled(movable);
    const Value &customerUid = token.customerUid();
    button(Action::claim)
        ->setVisible(values.canControlQueue
                     && (customerUid.isNull() || customerUid == Value(u""_s)));
    button(Action::payments)->setVisible(!values.visitorWorkflow && values.canManagePayments);

    _controls->setVisible(values.canControlQueue);
    _locked->setVisible(!values.canControlQueue);
    for (const Action action : {Action::skip, Action::recall, Action::next})
        button(action)->setEnabled(movable);
    button(Action::next)->setText(values.hasWaiting ? u"Next"_s : u"Complete"_s);
}

} // namespace parvelo
