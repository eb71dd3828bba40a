#pragma once

#include "platform/value.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace parvelo {

/// One online payment of the report: a header button with the token and the status that opens
/// and closes the payment's details below it.
class OnlineBookingCard final : public QFrame
{
    Q_OBJECT

public:
    explicit OnlineBookingCard(const Value &item, QWidget *parent = nullptr);

    /// Shows `item`, a newer state of the same payment; open details stay open.
    void showItem(const Value &item);
    bool expanded() const;
    void setExpanded(bool expanded);
    QPushButton *header() const { return _header; }

private:
    QPushButton *_header;
    QWidget *_body;
    QLabel *_total;
    QLabel *_serviceCharge;
    QLabel *_settlement;
    QLabel *_settlementTime;
    QLabel *_paymentReference;
};

} // namespace parvelo
