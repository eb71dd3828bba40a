#pragma once

#include "models/reports/report_period.h"
#include "platform/value.h"

#include <QDate>
#include <QString>

#include <optional>

namespace parvelo {

/// A row's status in a report, in the order the summary counts them.
enum class ReportTokenStatus {
    waiting,
    completed,
    cancelled,
    skipped,
    pendingApproval,
    rejectedRequest,
    unknown
};

/// Only the token's saved "paymentStatus" flag, never a verified receipt.
enum class ReportPaymentStatus { paid, unpaid, unknown };

/// How far a row's amount can be trusted, best first.
enum class ReportAmountQuality {
    saved, ///< from the token's checked bill
    legacy, ///< from the older token fields
    estimated, ///< from the business's current default fee
    unknown, ///< nothing to value it by
    invalid, ///< a stored amount that breaks the money rules
};

/// Paise for a report: whole rupees alone ("0", "123"), else two decimals ("123.05"); no
/// grouping and no currency sign. A negative amount is an ArgumentError naming "paise".
QString formatReportMoney(qint64 paise);

/// The value of one row's bill and how it was found.
class ReportAmount final
{
public:
    /// Paise are given exactly when the quality is neither unknown nor invalid; anything else
    /// is an ArgumentError.
    ReportAmount(ReportAmountQuality quality, std::optional<qint64> paise);

    /// `defaultFee` is the business's current fee in rupees, or null when it is unusable. A
    /// stored amount that cannot be read never fails: it makes the amount invalid or unknown,
    /// never free.
    static ReportAmount fromToken(const Value &token, const Value &defaultFee);

    ReportAmountQuality quality() const { return _quality; }
    std::optional<qint64> paise() const { return _paise; }
    /// Saved or legacy: the amounts that count as billed.
    bool isKnown() const;

    /// "Unknown", "Invalid", or the money text, with " (estimated)" for an estimate.
    QString displayText() const;

    friend bool operator==(const ReportAmount &, const ReportAmount &) = default;

private:
    ReportAmountQuality _quality;
    std::optional<qint64> _paise;
};

/// One token document of a report day, as read. Its fields are kept as stored (a Value is
/// immutable, so the row's data cannot change under the report); the derived readings are
/// taken once, here.
class ReportRow final
{
public:
    /// `token` is the document's fields; anything but a map reads as a token without fields.
    static ReportRow fromToken(QString id, QDate day, const Value &token, const Value &defaultFee);

    const QString &id() const { return _id; }
    /// The report day that the document belongs to.
    QDate day() const { return _day; }
    const Value &data() const { return _data; }
    const ReportAmount &amount() const { return _amount; }

    ReportTokenStatus status() const { return _status; }
    /// The stored "status" when it is a text.
    std::optional<QString> rawStatus() const;
    /// False for a booking request that awaits approval or was rejected.
    bool isIssued() const;
    ReportPaymentStatus payment() const { return _payment; }
    /// A whole number from 1 to 2^53 - 1 (5.0 gives 5); none for anything else.
    std::optional<qint64> tokenNumber() const { return _tokenNumber; }

    /// "customerName" and "customerPhone" trimmed; "Unknown" when missing, blank or not texts.
    QString name() const;
    QString phone() const;
    /// "Not issued" for a booking request; else the token number, or "Unknown".
    QString numberLabel() const;
    QString statusLabel() const;
    QString paymentLabel() const;
    /// "Booking quote (not billed)" for a booking request; else where the amount came from.
    QString amountSourceLabel() const;
    /// "timestamp" in India time on the 12-hour clock ("02:05 PM IST"); "Unknown" when it is
    /// not a timestamp.
    QString timeLabel() const;

private:
    ReportRow(QString id, QDate day, Value data, ReportAmount amount);

    QString _id;
    QDate _day;
    Value _data;
    ReportAmount _amount;
    ReportTokenStatus _status = ReportTokenStatus::unknown;
    ReportPaymentStatus _payment = ReportPaymentStatus::unknown;
    std::optional<qint64> _tokenNumber;
};

} // namespace parvelo
