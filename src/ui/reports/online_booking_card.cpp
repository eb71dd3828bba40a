#include "ui/reports/online_booking_card.h"

#include "models/billing/billing.h"
#include "models/reports/online_booking_report.h"
#include "ui/theme/style_sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

QLabel *cardLine(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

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
    setStyleSheet(cardStyle(objectName()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);

    _header = new QPushButton;
    _header->setObjectName(u"onlineBookingRecordHeader"_s);
    _header->setCheckable(true);
    _header->setAutoDefault(true);
    _header->setStyleSheet(linkButtonStyle() + u" QPushButton { text-align: left; }"_s);
    _header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(_header, &QPushButton::toggled, this, [this](bool open) { _body->setVisible(open); });
    column->addWidget(_header);

    _body = new QWidget;
    _body->setObjectName(u"onlineBookingRecordDetails"_s);
    auto *details = new QVBoxLayout(_body);
    details->setContentsMargins(16, 4, 16, 12);
    details->setSpacing(4);
    _total = cardLine(_body, u"onlineBookingTotal"_s);
    _serviceCharge = cardLine(_body, u"onlineBookingServiceCharge"_s);
    _settlement = cardLine(_body, u"onlineBookingSettlement"_s);
    _settlementTime = cardLine(_body, u"onlineBookingSettlementTime"_s);
    _paymentReference = cardLine(_body, u"onlineBookingPaymentReference"_s);
    // The reference is what the owner quotes to the payment provider: it must be copyable.
    _paymentReference->setTextInteractionFlags(Qt::TextSelectableByMouse
                                               | Qt::TextSelectableByKeyboard);
    for (QLabel *line : {_total, _serviceCharge, _settlement, _settlementTime, _paymentReference})
        details->addWidget(line);
    details->addSpacing(6);
    QLabel *note = cardLine(_body, u"onlineBookingRefundNote"_s);
    note->setText(u"ऑनलाइन रिफंड का रिकॉर्ड भुगतान प्रदाता से सत्यापन के बाद अपडेट होता है।"_s);
    note->setStyleSheet(textStyle(ColourRole::MutedText));
    details->addWidget(note);
    _body->setVisible(false);
    column->addWidget(_body);

    showItem(item);
}

void OnlineBookingCard::showItem(const Value &item)
{
    const QString title = onlineBookingTitle(item);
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
    _header->setChecked(expanded);
}

} // namespace parvelo
