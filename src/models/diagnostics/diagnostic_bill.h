#pragma once

#include "models/diagnostics/diagnostic_referral.h"
#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// A clinic test bill: written once at its referral's prices and never changed. The payment
/// ledger collects against it, so fromMap checks it against the referral it carries.
class DiagnosticBill final
{
public:
    /// Fails with a StateError carrying the first failing check's text.
    static DiagnosticBill fromMap(const Value &document);

    QString billId() const;
    QString orderId() const;
    QString businessId() const;
    /// None while the stored field holds no timestamp.
    std::optional<Timestamp> createdAt() const;
    Value clinicBill() const;
    /// The billed tests: maps of `testName` and `pricePaise`.
    ValueList items() const;
    qint64 totalPaise() const;
    /// The referral as it was when the bill was issued, checked again at every call. Its
    /// status always reads "awaiting_tests": the snapshot keeps none.
    DiagnosticReferral order() const;
    /// Any other stored field by name (`createdBy`, ...); null when absent.
    const Value &field(QStringView key) const { return _document[key]; }

private:
    explicit DiagnosticBill(Value document);

    Value _document;
};

} // namespace parvelo
