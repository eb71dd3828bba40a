/*
 * Shows the token being served and the actions on it. The constructor builds every part once;
 * setValues then rewrites texts, colours, visibility and enabled states from each snapshot, so
 * nothing of the previous token lingers. Button presses leave as actionPressed with their action,
 * and the card changes no data itself. The claim widget comes from outside through setClaimWidget,
 * and its visibility depends on both that widget and the latest values, so both setters work it
 * out again.
 */
#include "ui/queue/current_token_card.h"

#include "models/queue/queue_logic.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

/// A part that comes and goes with the token keeps its room while hidden, so that the buttons
/// beside and below it stay where the hand expects them.
void keepRoom(QWidget *part)
{
    // sizePolicy() returns a copy, so the change has no effect until it is set back on the widget.
    QSizePolicy policy = part->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    part->setSizePolicy(policy);
}

// The button shows an icon without text, so the tip is what tells the user its meaning. It has no
// parent yet; the card's layout gives it one.
QPushButton *roundButton(const QString &name, Sign sign, ColourRole ink, const QString &tip)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setIcon(signIcon(sign, paletteColour(ink)));
    button->setToolTip(tip);
    setButtonLook(button, ButtonLook::Round, ink);
    return button;
}

QPushButton *textButton(const QString &name, const QString &text, ButtonLook look,
                        ColourRole accent = ColourRole::Accent)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    setButtonLook(button, look, accent);
    button->setMinimumHeight(36);
    return button;
}

} // namespace

CurrentTokenCard::CurrentTokenCard(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(u"currentTokenCard"_s);
    setSurface(this, SurfaceLook::Card);

    _title = new QLabel;
    _title->setObjectName(u"currentTokenTitle"_s);
    setTitleFont(*_title, 1.1);
    _badge = new QLabel;
    _badge->setTextFormat(Qt::PlainText);
    _badge->setObjectName(u"currentTokenBadge"_s);
    // The shapes are given before the sheet first looks at the labels: a look changed later
    // is only repainted, never measured again, and a token only changes the fills.
    setFilledLabelLook(_badge, FilledLabelLook::Tag, ColourRole::QueueVip);
    // As tall as the title's line, whatever its script: a badge never moves what is below.
    _badge->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);

    _numberBox = new QLabel;
    _numberBox->setObjectName(u"currentTokenNumber"_s);
    _numberBox->setFixedSize(64, 64);
    _numberBox->setAlignment(Qt::AlignCenter);
    setFilledLabelLook(_numberBox, FilledLabelLook::Figure, ColourRole::Accent);
    _name = new QLabel;
    // The name is typed by people: as plain text, a name with angle brackets shows as written and
    // is not read as markup.
    _name->setTextFormat(Qt::PlainText);
    _name->setObjectName(u"currentTokenName"_s);
    // One line whatever the name, in the room beside the number box: a long one is cut with an
    // ellipsis and read whole in its tip, and no name makes the card taller.
    _name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // The same 40 pixels are the least width that _elideName cuts to; change both together.
    _name->setMinimumWidth(40);
    // The label's width is known only once a layout sets it and changes with the window, so the
    // cut is made anew on each resize, in eventFilter.
    _name->installEventFilter(this);
    setTitleFont(*_name, 1.2);
    _phone = new QLabel;
    _phone->setTextFormat(Qt::PlainText);
    _phone->setObjectName(u"currentTokenPhone"_s);
    setTone(_phone, ColourRole::MutedText);
    keepRoom(_phone);

    QPushButton *call = _addButton(
        Action::phone,
        roundButton(u"currentTokenCall"_s, Sign::Phone, ColourRole::QueueActive, u"Call"_s));
    QPushButton *whatsApp = _addButton(
        Action::whatsApp,
        roundButton(u"currentTokenWhatsApp"_s, Sign::Chat, ColourRole::QueueActive, u"WhatsApp"_s));
    // Both buttons hide when the token has no phone. Keeping their room stops the edit and
    // prescription buttons from sliding to the left between one token and the next.
    keepRoom(call);
    keepRoom(whatsApp);
    QPushButton *editDetails
        = _addButton(Action::editDetails,
                     roundButton(u"currentTokenEditDetails"_s, Sign::Edit, ColourRole::Accent,
                                 u"Update Patient Info"_s));
    QPushButton *prescription = _addButton(Action::prescription,
                                           roundButton(u"currentTokenPrescription"_s, Sign::Print,
                                                       ColourRole::Accent, u"Prescription"_s));
    // The panel lets setValues hide the owner's buttons at one stroke. It does not keep its room,
    // so for other viewers the card closes up.
    _ownerRow
        = layout::panel(u"currentTokenOwnerRow"_s,
                        layout::row({call, whatsApp, editDetails, prescription, layout::stretch(0)},
                                    {.spacing = 10, .margins = QMargins()}));

    QPushButton *visitorCase
        = _addButton(Action::visitorCase,
                     textButton(u"currentTokenVisitorCase"_s,
                                u"समस्या / काम लिखें • हल हुआ / रिमाइंडर"_s, ButtonLook::Outlined));
    QPushButton *visitorSlip = _addButton(
        Action::visitorSlip,
        textButton(u"currentTokenVisitorSlip"_s, u"विजिटर टोकन प्रिंट"_s, ButtonLook::Outlined));
    QPushButton *testOrder = _addButton(
        Action::testOrder,
        textButton(u"currentTokenTestOrder"_s, u"ट्रीटमेंट से पहले टेस्ट लिखें"_s, ButtonLook::Outlined));
    // The customer feature's part, which the console hands in for each token.
    _claimSlot = new QWidget;
    _claimSlot->setObjectName(u"currentTokenClaim"_s);
    auto *claimBox = new QVBoxLayout(_claimSlot);
    claimBox->setContentsMargins(QMargins());
    // The room stays while the claim is hidden, so the payments button and the queue controls
    // below do not jump when a customer takes the token.
    keepRoom(_claimSlot);
    QPushButton *payments = _addButton(Action::payments,
                                       textButton(u"currentTokenPayments"_s, u"भुगतान / बकाया"_s,
                                                  ButtonLook::Primary, ColourRole::Danger));

    QPushButton *skip = _addButton(Action::skip,
                                   textButton(u"currentTokenSkip"_s, u"Skip"_s, ButtonLook::Primary,
                                              ColourRole::QueueSkipped));
    QPushButton *recall = _addButton(
        Action::recall, textButton(u"currentTokenRecall"_s, u"Recall"_s, ButtonLook::Primary));
    QPushButton *next = _addButton(
        Action::next,
        textButton(u"currentTokenNext"_s, u"Next"_s, ButtonLook::Primary, ColourRole::QueueActive));
    // Grouped in a panel because the three show or hide together by the right to control the
    // queue; _locked takes their place when they are hidden.
    _controls
        = layout::panel(u"currentTokenControls"_s,
                        layout::row({skip, recall, next}, {.spacing = 10, .margins = QMargins()}));

    _locked = new QLabel(u"🔒 Queue controls are restricted by Owner."_s);
    _locked->setObjectName(u"currentTokenLocked"_s);
    _locked->setWordWrap(true);
    setTone(_locked, ColourRole::MutedText);

    layout::set(this,
                layout::column(
                    {
                        layout::row({_title, _badge, layout::stretch(0)}),
                        layout::row({_numberBox,
                                     layout::Item(layout::column({_name, _phone})).stretched(1)},
                                    {.spacing = 14, .margins = {}}),
                        _ownerRow,
                        visitorCase,
                        visitorSlip,
                        testOrder,
                        _claimSlot,
                        payments,
                        _controls,
                        _locked,
                    },
                    {.spacing = 10, .margins = QMargins(16, 14, 16, 14)}));
}

// Registers a button under its action and wires its click to the card's signal. Each action may be
// added once: emplace keeps the first button on a duplicate, and button() would then return that
// one.
QPushButton *CurrentTokenCard::_addButton(Action action, QPushButton *button)
{
    // Makes Enter press the focused button as well as Space, for work from the keyboard.
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    _buttons.emplace(action, button);
    connect(button, &QPushButton::clicked, this, [this, action] { Q_EMIT actionPressed(action); });
    return button;
}

// Watches the name label's resizes to cut the name again. The event is passed on, not consumed, so
// the label still handles its own resize.
bool CurrentTokenCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _name && event->type() == QEvent::Resize)
        _elideName();
    return QFrame::eventFilter(watched, event);
}

void CurrentTokenCard::_elideName()
{
    // Until a layout has given the label its width it holds the whole name, so that a card
    // asks for the room to show it.
    if (!_name->testAttribute(Qt::WA_Resized)) {
        _name->setText(_fullName);
        return;
    }
    // The cut starts from _fullName and not from the label's present text, so letters lost in a
    // narrow card come back when it widens. A label 25 pixels wide is treated as 40, which keeps a
    // first letter or an ellipsis to see.
    const int width = std::max(_name->contentsRect().width(), 40);
    _name->setText(_name->fontMetrics().elidedText(_fullName, Qt::ElideRight, width));
}

// isVisibleTo looks at the card's inner parts and not at the card itself: Next counts as hidden
// when _controls is hidden, yet a card not shown so far can still name its main control. Null
// means there is nothing to press.
QWidget *CurrentTokenCard::mainControl() const
{
    QPushButton *next = _buttons.at(Action::next);
    return next->isVisibleTo(this) && next->isEnabled() ? next : nullptr;
}

// Pass a new widget or null, not the one already in place: the present widget is scheduled for
// deletion whatever comes next.
void CurrentTokenCard::setClaimWidget(QWidget *widget)
{
    if (_claimWidget) {
        // Later: the old token's button may be the sender of what led here.
        _claimSlot->layout()->removeWidget(_claimWidget);
        // Deletion waits for the event loop, and until then the old widget is still a child of the
        // slot, so it is hidden at once.
        _claimWidget->hide();
        _claimWidget->deleteLater();
    }
    _claimWidget = widget;
    if (widget) {
        _claimSlot->layout()->addWidget(widget);
        // A part added later would come last in the keyboard's order: it keeps its place.
        setTabOrder(button(Action::testOrder), widget);
        setTabOrder(widget, button(Action::payments));
    }
    // Comes after _claimWidget is replaced, because showsClaim reads it; with a null widget the
    // slot hides.
    _claimSlot->setVisible(showsClaim());
}

// A null uid and an empty text both count as no customer. The slot needs all three: a widget, the
// right to control the queue and a free token.
bool CurrentTokenCard::showsClaim() const
{
    // One account holds a token: once a customer does, no other may add it.
    const Value &customerUid = _values.token.customerUid();
    return _claimWidget && _values.canControlQueue
        && (customerUid.isNull() || customerUid == Value(u""_s));
}

void CurrentTokenCard::setValues(const Values &values)
{
    // Stored first, because showsClaim below reads _values and must see the new token.
    _values = values;
    const TokenDocument &token = values.token;
    const bool emergency = token.isEmergency();
    const bool vip = token.isVip();

    _title->setText(values.clinical ? u"🔥 CURRENT PATIENT"_s : u"वर्तमान विजिटर"_s);
    // One badge at most, by rank: emergency, VIP, free follow-up, then unpaid. A VIP follow-up
    // reads VIP, and an emergency that is also VIP reads EMERGENCY. The unpaid badge is left out
    // for visitor workflows and keeps the starting VIP colour.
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
    setFilledLabelLook(_badge, FilledLabelLook::Tag, badgeColour);
    _badge->setVisible(!badge.isEmpty());

    // The number box follows the same rank of emergency before VIP as the badge, but follow-up and
    // unpaid tokens keep the accent colour.
    const ColourRole boxColour = emergency ? ColourRole::QueueEmergency
        : vip                              ? ColourRole::QueueVip
                                           : ColourRole::Accent;
    // An emergency or VIP token shows the siren in place of its number. Otherwise token 12 shows
    // 12, and a token without a number shows 0.
    _numberBox->setText(emergency || vip ? u"🚨"_s
                                         : QString::number(token.tokenNumber().value_or(0)));
    setFilledLabelLook(_numberBox, FilledLabelLook::Figure, boxColour);

    const Value &name = token.customerName();
    // Only a name that is not text becomes Unknown; an empty text stays empty.
    _fullName = name.isText() ? name.text() : u"Unknown"_s;
    // Tooltips guess whether a text is rich, so the name is escaped first and shows as typed.
    _name->setToolTip(Qt::convertFromPlainText(_fullName));
    _elideName();
    const QString phone = tokenFieldText(token.customerPhone());
    _phone->setText(u"📞 "_s + phone);
    _phone->setVisible(!phone.isEmpty());

    // Hiding the row hides its buttons too, so the settings of the four buttons below matter only
    // for the owner.
    _ownerRow->setVisible(values.isOwner);
    button(Action::phone)->setVisible(!phone.isEmpty());
    button(Action::whatsApp)->setVisible(!phone.isEmpty());
    button(Action::editDetails)->setVisible(values.clinical);
    button(Action::prescription)->setVisible(values.clinical);

    button(Action::visitorCase)->setVisible(values.isOwner && values.visitorWorkflow);
    button(Action::visitorSlip)->setVisible(values.visitorWorkflow);
    // The queue may move when it is active and no change is under way. Skip, Recall, Next and the
    // test order are greyed by this but stay visible, so the card keeps its shape during a change.
    const bool movable = !values.queueBusy && values.queueActive;
    // The test order moves the queue on, so it is offered exactly when the queue buttons are.
    QPushButton *testOrder = button(Action::testOrder);
    testOrder->setVisible(values.isOwner && values.clinical);
    testOrder->setEnabled(movable);
    _claimSlot->setVisible(showsClaim());
    button(Action::payments)->setVisible(!values.visitorWorkflow && values.canManagePayments);

    _controls->setVisible(values.canControlQueue);
    _locked->setVisible(!values.canControlQueue);
    for (const Action action : {Action::skip, Action::recall, Action::next})
        button(action)->setEnabled(movable);
    // With nobody waiting, the same button and the same action finish the last token, so only the
    // wording changes.
    button(Action::next)->setText(values.hasWaiting ? u"Next"_s : u"Complete"_s);
}

} // namespace parvelo
