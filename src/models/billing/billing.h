#pragma once

#include "models/api/json_integer.h"
#include "platform/value.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

/// The largest amount of paise accepted anywhere: the one bound of every stored number.
inline constexpr qint64 kMaxMoneyPaise = kMaxJsonInteger;

/// Rupees (an int or a double) to paise. Fails with a StateError "{label} must be a valid
/// non-negative amount." for anything that is not a finite number >= 0, and "{label} must
/// have at most two decimal places." for finer amounts and amounts beyond kMaxMoneyPaise.
qint64 moneyToPaise(const Value &value, const QString &label = QStringLiteral("Amount"));

/// Checks typed rupees ("150", "150.5", "150.50") and returns them as a rupees number.
/// Fails with a StateError carrying the label.
Value parseMoneyInput(const QString &text, const QString &label);

/// The stored rupees form of an amount: an int for whole rupees, else a double.
Value paiseToRupees(qint64 paise);

/// Rupees for people: "150" for whole rupees, else two decimals ("150.50"). Fails as
/// moneyToPaise does, with the label "Amount".
QString formatMoney(const Value &rupees);

/// Paise for people, always two decimals: "150.00", "0.05", "-0.05".
QString paymentMoney(qint64 paise);

/// A category whose tokens carry test bills: the lower-cased text contains "pathology",
/// "sono", "lab" or "diagnostic".
bool isDiagnosticCategory(QStringView category);

/// The `kind` texts of a token's bill.
namespace BillingKind {
inline constexpr QStringView consultation = u"consultation";
inline constexpr QStringView diagnostic = u"diagnostic";
inline constexpr QStringView visitor = u"visitor";
} // namespace BillingKind

/// The bill that the back end freezes on a token (its "billing" field). Only fromMap makes
/// one, so a snapshot is always fully checked.
class BillingSnapshot final
{
public:
    /// Fails with a StateError carrying the text shown to the user.
    static BillingSnapshot fromMap(const Value &value);

    const QString &kind() const { return _kind; }
    qint64 baseConsultationPaise() const { return _baseConsultationPaise; }
    qint64 consultationPaise() const { return _consultationPaise; }
    qint64 diagnosticPaise() const { return _diagnosticPaise; }
    bool isFollowUp() const { return _isFollowUp; }
    int followUpDays() const { return _followUpDays; }
    const std::optional<QString> &followUpAnchorDate() const { return _followUpAnchorDate; }
    /// One map per test line: {"testName": trimmed text, "price": rupees number}.
    const ValueList &tests() const { return _tests.list(); }

    /// Rupees numbers.
    Value consultationFee() const;
    Value totalAmount() const;

    /// The stored form, with "totalPaise" recomputed.
    ValueMap toMap() const;

private:
    BillingSnapshot() = default;

    QString _kind;
    qint64 _baseConsultationPaise = 0;
    qint64 _consultationPaise = 0;
    qint64 _diagnosticPaise = 0;
    bool _isFollowUp = false;
    int _followUpDays = 0;
    std::optional<QString> _followUpAnchorDate;
    Value _tests;
};

/// A business's fee settings, stored in its profile as "consultationFee" (rupees) and
/// "followUpDays".
class BillingSettings final
{
public:
    /// From the business profile. Visitor-workflow categories always get fee 0 and days 0.
    /// Fails with a StateError on an unreadable fee or follow-up days.
    static BillingSettings fromMap(const Value &profile);
    /// From the two text fields of the profile settings; the days are checked first.
    static BillingSettings fromInputs(const QString &feeText, const QString &daysText);

    qint64 consultationFeePaise() const { return _consultationFeePaise; }
    int followUpDays() const { return _followUpDays; }
    /// Rupees number.
    Value consultationFee() const;

    /// {"consultationFee": rupees number, "followUpDays": int}.
    ValueMap toMap() const;

private:
    BillingSettings(qint64 consultationFeePaise, int followUpDays)
        : _consultationFeePaise(consultationFeePaise)
        , _followUpDays(followUpDays)
    { }

    qint64 _consultationFeePaise = 0;
    int _followUpDays = 0;
};

} // namespace parvelo
