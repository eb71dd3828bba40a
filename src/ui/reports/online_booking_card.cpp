/*
 * Builds one payment's card once and refills its labels from a Value afterwards. The constructor
 * makes the labels, hides the details panel and then calls showItem(), the same path that later
 * updates take. The header's checked state is the one record of whether the card is open: a click
 * and setExpanded() both reach the panel through the toggled signal, and showItem() leaves that
 * state alone.
 */
#include "ui/reports/online_booking_card.h"

#include "models/billing/billing.h"
#include "models/reports/online_booking_report.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

QLabel *cardLine(const QString &name)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    // A value with tags in it is shown as typed, not rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A missing text hides the label, so its row takes no room; a text that is present but empty still
// shows it.
void showLine(QLabel *label, const std::optional<QString> &text)
{
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
}

} // namespace

OnlineBookingCard::OnlineBookingCard(const Value &item, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(u"onlineBookingRecord"_s);
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::Card);

    _header = new QPushButton;
    _header->setObjectName(u"onlineBookingRecordHeader"_s);
    _header->setCheckable(true);
    _header->setAutoDefault(true);
    setButtonLook(_header, ButtonLook::LeftLink);
    _header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // _body is read when the header toggles, not here, so the header must stay unchecked until the
    // panel below is built.
    connect(_header, &QPushButton::toggled, this, [this](bool open) { _body->setVisible(open); });

    _total = cardLine(u"onlineBookingTotal"_s);
    _serviceCharge = cardLine(u"onlineBookingServiceCharge"_s);
    _settlement = cardLine(u"onlineBookingSettlement"_s);
    _settlementTime = cardLine(u"onlineBookingSettlementTime"_s);
    _paymentReference = cardLine(u"onlineBookingPaymentReference"_s);
    // The reference is what the owner quotes to the payment provider: it must be copyable.
    _paymentReference->setTextInteractionFlags(Qt::TextSelectableByMouse
                                               | Qt::TextSelectableByKeyboard);
    QLabel *note = cardLine(u"onlineBookingRefundNote"_s);
    note->setText(u"ऑनलाइन रिफंड का रिकॉर्ड भुगतान प्रदाता से सत्यापन के बाद अपडेट होता है।"_s);
    setTone(note, ColourRole::MutedText);
    _body = layout::panel(u"onlineBookingRecordDetails"_s,
                          layout::column({_total, _serviceCharge, _settlement, _settlementTime,
                                          _paymentReference, layout::spacing(6), note},
                                         {.spacing = 4, .margins = QMargins(16, 4, 16, 12)}));
    // The header starts unchecked and emits nothing for that, so the panel is hidden by hand to
    // match.
    _body->setVisible(false);

    layout::set(this,
                layout::column({_header, _body}, {.spacing = 0, .margins = QMargins(4, 4, 4, 4)}));
    showItem(item);
}

void OnlineBookingCard::showItem(const Value &item)
{
    const QString title = onlineBookingTitle(item);
    // An amount that gives no integer is shown as 0 paise.
    _header->setText(title + u'\n' + onlineBookingStatusText(item[u"status"]) + u'\n'
                     + u"परामर्श ₹ "_s
                     + paymentMoney(item[u"consultationPaise"].toInt().value_or(0)));
    _header->setAccessibleName(title);
    const OnlineBookingDetails details = onlineBookingDetails(item);
    _total->setText(details.total);
    _serviceCharge->setText(details.serviceCharge);
    showLine(_settlement, details.settlement);
    showLine(_settlementTime, details.settlementTime);
    showLine(_paymentReference, details.paymentReference);
}

bool OnlineBookingCard::expanded() const
{
    return _header->isChecked();
}

void OnlineBookingCard::setExpanded(bool expanded)
{
    // Setting the state it already has emits no signal and changes nothing.
    _header->setChecked(expanded);
}

} // namespace parvelo
