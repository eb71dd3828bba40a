/*
 * Turns one stored token document into a report row. The factory makes sure that it has a map,
 * values the amount from it, and the constructor then reads status, payment and token number from
 * the row's own copy; the label methods work from these readings and the stored fields. The amount
 * comes from the first source that applies: the saved bill, the older total, the older fee, then
 * the business's default fee. A stored amount that is reached but cannot be read ends the search
 * as invalid, so damaged data is not hidden behind an estimate.
 */
#include "models/reports/report_row.h"

#include "models/api/json_integer.h"
#include "models/billing/billing.h"
#include "models/business/business_clock.h"
#include "models/queue/token_schema.h"
#include "platform/errors.h"

#include <QTime>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

namespace TokenField = TokenSchema::Field;

// Online booking requests carry their admission outside "status", which stays "waiting" for
// a request the clinic has not yet admitted.
constexpr QStringView kBookingAdmissionStatus = u"bookingAdmissionStatus";
constexpr QStringView kTotalAmount = u"totalAmount";
constexpr QStringView kConsultationFee = u"consultationFee";

// Admission is checked first: a request still to be admitted has the status "waiting" and would
// otherwise count as an issued token. An admission value other than these two leaves the decision
// to the status.
ReportTokenStatus reportStatusOf(const Value &token)
{
    const Value &admission = token[kBookingAdmissionStatus];
    if (admission == Value(u"rejected"))
        return ReportTokenStatus::rejectedRequest;
    if (admission == Value(u"pending"))
        return ReportTokenStatus::pendingApproval;
    const Value &status = token[TokenField::status];
    if (!status.isText())
        return ReportTokenStatus::unknown;
    const QString &text = status.text();
    if (text == TokenStatus::pendingApproval)
        return ReportTokenStatus::pendingApproval;
    if (text == TokenStatus::waiting)
        return ReportTokenStatus::waiting;
    if (text == TokenStatus::completed)
        return ReportTokenStatus::completed;
    if (text == TokenStatus::cancelled)
        return ReportTokenStatus::cancelled;
    if (text == TokenStatus::skipped)
        return ReportTokenStatus::skipped;
    return ReportTokenStatus::unknown;
}

// Anything but the two known texts is unknown rather than unpaid, so a missing flag does not add
// to the unpaid totals.
ReportPaymentStatus reportPaymentOf(const Value &token)
{
    const Value &status = token[TokenField::paymentStatus];
    if (status == Value(u"paid"))
        return ReportPaymentStatus::paid;
    if (status == Value(u"unpaid"))
        return ReportPaymentStatus::unpaid;
    return ReportPaymentStatus::unknown;
}

/// Rupees to paise as every stored amount is read; none when the value breaks the rules.
std::optional<qint64> reportPaiseOf(const Value &rupees)
{
    // Only a StateError is taken to mean a bad amount; other exceptions pass through to the
    // caller.
    try {
        return moneyToPaise(rupees, u"Amount"_s);
    } catch (const StateError &) {
        return std::nullopt;
    }
}

QString reportTextOf(const Value &value)
{
    const QString trimmed = value.text().trimmed();
    return trimmed.isEmpty() ? u"Unknown"_s : trimmed;
}

ReportAmount invalidAmount()
{
    return ReportAmount(ReportAmountQuality::invalid, std::nullopt);
}

} // namespace

QString formatReportMoney(qint64 paise)
{
    // Division and remainder would both carry the sign: -150 would come out as "-1.-50".
    if (paise < 0)
        throw ArgumentError(u"Invalid argument (paise): must not be negative"_s);
    const QString rupees = QString::number(paise / 100);
    if (paise % 100 == 0)
        return rupees;
    // The padding matters for small remainders: 12305 gives 123 and 5, written "123.05"; unpadded
    // it would read as 123.5.
    return rupees + u'.' + QString::number(paise % 100).rightJustified(2, u'0');
}

ReportAmount::ReportAmount(ReportAmountQuality quality, std::optional<qint64> paise)
    : _quality(quality)
    , _paise(paise)
{
    // Ties the two fields together: displayText() and the report summary read the paise without a
    // check once the quality says there are some.
    const bool valued
        = quality != ReportAmountQuality::unknown && quality != ReportAmountQuality::invalid;
    if (valued != paise.has_value() || (paise && (*paise < 0 || *paise > kMaxJsonInteger)))
        throw ArgumentError(u"Invalid argument (paise): does not match the amount's quality"_s);
}

ReportAmount ReportAmount::fromToken(const Value &token, const Value &defaultFee)
{
    const ValueMap &fields = token.map();
    // A billing entry settles the amount alone. If it cannot be read, or its two parts add up to
    // more than the limit, the result is invalid and the older fields are not tried.
    if (const Value *billing = fields.find(TokenField::billing)) {
        try {
            const BillingSnapshot bill = BillingSnapshot::fromMap(*billing);
            const qint64 paise = bill.consultationPaise() + bill.diagnosticPaise();
            if (paise > kMaxMoneyPaise)
                return invalidAmount();
            return ReportAmount(ReportAmountQuality::saved, paise);
        } catch (const UserFacingError &) {
            return invalidAmount();
        }
    }
    std::optional<qint64> total;
    if (const Value *stored = fields.find(kTotalAmount)) {
        total = reportPaiseOf(*stored);
        if (!total)
            return invalidAmount();
    }
    const Value &tests = token[TokenField::tests];
    const bool hasTests = tests.isList() && !tests.list().empty();
    // A stored total of 0 without tests is what older clients wrote before the fee was known.
    if (total && (*total >= 1 || hasTests))
        return ReportAmount(ReportAmountQuality::legacy, total);
    // Read ahead of the follow-up check, so a damaged fee makes the amount invalid even on a
    // follow-up.
    std::optional<qint64> fee;
    if (const Value *stored = fields.find(kConsultationFee)) {
        fee = reportPaiseOf(*stored);
        if (!fee)
            return invalidAmount();
    }
    // Reached only when the total is missing, or is 0 without tests. A follow-up then counts as a
    // known 0 and is not estimated from the default fee.
    if (token[TokenField::isFollowUp].isTrue())
        return ReportAmount(ReportAmountQuality::legacy, 0);
    // The consultation fee alone would leave out the price of the tests, so no figure is given.
    if (hasTests && !total)
        return ReportAmount(ReportAmountQuality::unknown, std::nullopt);
    // An unusable default fee gives unknown, not invalid, because nothing stored on the token was
    // wrong.
    if (!fee) {
        if (const std::optional<qint64> estimate = reportPaiseOf(defaultFee))
            return ReportAmount(ReportAmountQuality::estimated, estimate);
        return ReportAmount(ReportAmountQuality::unknown, std::nullopt);
    }
    // With a total of 0, no tests and a stored fee of 300 rupees, the amount is 30000 paise,
    // legacy.
    return ReportAmount(ReportAmountQuality::legacy, fee);
}

bool ReportAmount::isKnown() const
{
    return _quality == ReportAmountQuality::saved || _quality == ReportAmountQuality::legacy;
}

QString ReportAmount::displayText() const
{
    // Unknown and invalid amounts hold no paise, so they must return before `*_paise` is read.
    switch (_quality) {
    case ReportAmountQuality::unknown:
        return u"Unknown"_s;
    case ReportAmountQuality::invalid:
        return u"Invalid"_s;
    case ReportAmountQuality::estimated:
        return formatReportMoney(*_paise) + u" (estimated)"_s;
    case ReportAmountQuality::saved:
    case ReportAmountQuality::legacy:
        break;
    }
    return formatReportMoney(*_paise);
}

// The readings come from `_data`, since the parameter has been moved from by then. Members are
// initialised in the order the class declares them, so `_data` must stay declared ahead of the
// three derived fields.
ReportRow::ReportRow(QString id, QDate day, Value data, ReportAmount amount)
    : _id(std::move(id))
    , _day(day)
    , _data(std::move(data))
    , _amount(amount)
    , _status(reportStatusOf(_data))
    , _payment(reportPaymentOf(_data))
    , _tokenNumber(tokenNumberOf(_data))
{ }

ReportRow ReportRow::fromToken(QString id, QDate day, const Value &token, const Value &defaultFee)
{
    // ReportAmount::fromToken() goes straight to token.map(), so anything else is replaced by an
    // empty map first.
    const Value data = token.isMap() ? token : Value(ValueMap {});
    ReportAmount amount = ReportAmount::fromToken(data, defaultFee);
    return ReportRow(std::move(id), day, data, amount);
}

// May differ from status(): a request awaiting admission can still say "waiting" here.
std::optional<QString> ReportRow::rawStatus() const
{
    return _data[TokenField::status].toText();
}

// A token with an unknown status counts as issued.
bool ReportRow::isIssued() const
{
    return _status != ReportTokenStatus::pendingApproval
        && _status != ReportTokenStatus::rejectedRequest;
}

QString ReportRow::name() const
{
    return reportTextOf(_data[TokenField::customerName]);
}

QString ReportRow::phone() const
{
    return reportTextOf(_data[TokenField::customerPhone]);
}

// A number stored on a booking request is not shown, because the request check comes first.
QString ReportRow::numberLabel() const
{
    if (!isIssued())
        return u"Not issued"_s;
    return _tokenNumber ? QString::number(*_tokenNumber) : u"Unknown"_s;
}

QString ReportRow::statusLabel() const
{
    switch (_status) {
    case ReportTokenStatus::waiting:
        return u"Waiting"_s;
    case ReportTokenStatus::completed:
        return u"Completed"_s;
    case ReportTokenStatus::cancelled:
        return u"Cancelled"_s;
    case ReportTokenStatus::skipped:
        return u"Skipped"_s;
    case ReportTokenStatus::pendingApproval:
        return u"Awaiting clinic approval"_s;
    case ReportTokenStatus::rejectedRequest:
        return u"Booking request rejected"_s;
    case ReportTokenStatus::unknown:
        break;
    }
    return u"Unknown status"_s;
}

QString ReportRow::paymentLabel() const
{
    switch (_payment) {
    case ReportPaymentStatus::paid:
        return u"Marked paid"_s;
    case ReportPaymentStatus::unpaid:
        return u"Marked unpaid"_s;
    case ReportPaymentStatus::unknown:
        break;
    }
    return u"Payment status unknown"_s;
}

QString ReportRow::amountSourceLabel() const
{
    // A booking request may carry an amount of any quality, but it is a quote, so its source is
    // not named.
    if (!isIssued())
        return u"Booking quote (not billed)"_s;
    switch (_amount.quality()) {
    case ReportAmountQuality::saved:
        return u"Saved bill"_s;
    case ReportAmountQuality::legacy:
        return u"Legacy saved amount"_s;
    case ReportAmountQuality::estimated:
        return u"Estimated from current default fee"_s;
    case ReportAmountQuality::unknown:
        return u"Unknown amount"_s;
    case ReportAmountQuality::invalid:
        break;
    }
    return u"Invalid saved amount"_s;
}

QString ReportRow::timeLabel() const
{
    const std::optional<Timestamp> stamp = _data[TokenField::timestamp].toTimestamp();
    if (!stamp)
        return u"Unknown"_s;
    // The local fields are marked as UTC, so reading them back as UTC gives India's clock.
    const QTime local = businessLocalTime(*stamp).toDateTime().time();
    // Hours 0 and 12 both show as 12: 00:05 gives "12:05 AM IST", 12:05 gives "12:05 PM IST" and
    // 14:05 gives "02:05 PM IST".
    const int hour = local.hour() % 12 == 0 ? 12 : local.hour() % 12;
    return QString::number(hour).rightJustified(2, u'0') + u':'
        + QString::number(local.minute()).rightJustified(2, u'0')
        + (local.hour() < 12 ? u" AM IST"_s : u" PM IST"_s);
}

} // namespace parvelo
