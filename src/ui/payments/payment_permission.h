#pragma once

#include <QObject>

namespace parvelo {

/// Whether the signed-in user may manage the payments of one ledger, as the screen that owns
/// it last learned from PaymentLedgerService::watchAccess. Shared with the payment forms that
/// screen shows, which follow it; starts false until the server has said otherwise.
class PaymentPermission final : public QObject
{
    Q_OBJECT

public:
    explicit PaymentPermission(QObject *parent = nullptr)
        : QObject(parent)
    { }

    bool value() const { return _value; }
    /// Signals only a change.
    void setValue(bool value);

signals:
    void changed(bool value);

private:
    bool _value = false;
};

} // namespace parvelo
