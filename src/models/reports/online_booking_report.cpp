/*
 * Checks the pages of the online payment report, joins them into one list and derives the texts
 * and sums shown for it. readOnlineBookingPage() comes first: it refuses a page with a bad amount,
 * and the later functions read the amounts without reporting errors. mergeOnlineBookingRecords()
 * then adds the page to the records already loaded, and the totals are computed afresh from that
 * whole list. The intent id identifies a record throughout, so one payment is counted once.
 */
#include "models/reports/online_booking_report.h"

#include "models/billing/billing.h"
#include "models/payments/online_payment_intent.h"
#include "models/payments/payment_ledger.h"
#include "platform/errors.h"

#include <QDateTime>
#include <QHash>

#include <array>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::array<QStringView, 4> kAmountKeys
    = {u"totalPaise", u"consultationPaise", u"clinicDuePaise", u"serviceChargePaise"};

// Zero and kMaxPaise itself both pass; a value that toInt() cannot give as a whole number fails.
bool isPaise(const Value &value)
{
    const std::optional<qint64> paise = value.toInt();
    return paise && *paise >= 0 && *paise <= OnlinePaymentIntentSchema::kMaxPaise;
}

// The 0 stands in for an amount that cannot be read. Items from readOnlineBookingPage() have
// passed isPaise() for the four keys, so for them it is not used.
qint64 paiseOf(const Value &item, QStringView key)
{
    return item[key].toInt().value_or(0);
}

bool isBooked(const Value &item)
{
    return item[u"status"].toText() == u"booked"_s;
}

} // namespace

OnlineBookingPage readOnlineBookingPage(const ValueMap &reply)
{
    const Value &items = reply.value(u"items");
    if (!items.isList() || !reply.value(u"pageOnly").isTrue())
        throw FormatError(OnlineBookingText::replyUnconfirmed);

    OnlineBookingPage page;
    // Maps an intent id to an index in page.records. An index stays valid when push_back() moves
    // the records to new storage, where a pointer would not.
    QHash<QString, std::size_t> places;
    for (const Value &item : items.list()) {
        const std::optional<QString> intentId = item[u"intentId"].toText();
        if (!item.isMap() || !intentId)
            throw FormatError(OnlineBookingText::recordInvalid);
        for (QStringView key : kAmountKeys) {
            // Runs before the search for a duplicate, so a repeated item with a bad amount fails
            // the page too and cannot replace a good one.
            if (!isPaise(item[key]))
                throw FormatError(PaymentText::badAmount);
        }
        if (const auto found = places.constFind(*intentId); found != places.cend()) {
            page.records[*found].item = item;
        } else {
            // The size is read before the push, so it is the index the new record is about to get.
            // Intents A, B, A give A at 0 with its second item and B at 1.
            places.insert(*intentId, page.records.size());
            page.records.push_back({*intentId, item});
        }
    }
    // Passed on unchecked; readOnlineBookingCursor() judges it, so an odd cursor does not by
    // itself make this function refuse the records.
    page.nextCursor = reply.value(u"nextCursor");
    return page;
}

std::optional<QString> readOnlineBookingCursor(const Value &nextCursor)
{
    // Null means there is no further page, which is a normal end and not an error.
    if (nextCursor.isNull())
        return std::nullopt;
    if (std::optional<QString> text = nextCursor.toText())
        return text;
    // Not one of the checks of the items: the load fails as any other failure does.
    throw FormatError(OnlineBookingText::loadFailed);
}

void mergeOnlineBookingRecords(std::vector<OnlineBookingRecord> &records,
                               const std::vector<OnlineBookingRecord> &page)
{
    QHash<QString, std::size_t> places;
    places.reserve(qsizetype(records.size()));
    // The index is rebuilt from the full list on each call, so the caller has no second structure
    // to keep in step with the records.
    for (std::size_t at = 0; at < records.size(); ++at)
        places.insert(records[at].intentId, at);
    for (const OnlineBookingRecord &record : page) {
        if (const auto found = places.constFind(record.intentId); found != places.cend()) {
            records[*found].item = record.item;
        } else {
            // Registering the new id at once also catches a repeat later in the same page. Without
            // it the payment would stand twice in the list and be added twice to the totals.
            places.insert(record.intentId, records.size());
            records.push_back(record);
        }
    }
}

QString onlineBookingStatusText(const Value &status)
{
    // A status that is not a text becomes empty, matches none of the cases and reaches the last
    // line, as an unknown status does.
    const QString text = status.toText().value_or(QString());
    if (text == u"booked")
        return u"टोकन बन चुका है"_s;
    if (text == u"refunded")
        return u"भुगतान वापस किया गया"_s;
    if (text == u"refund_review")
        return u"आंशिक रिफंड की जाँच जारी"_s;
    if (text == u"refund_required")
        return u"टोकन नहीं बना • रिफंड आवश्यक"_s;
    if (text == u"uncertain")
        return u"पेमेंट ऑर्डर की पुष्टि बाकी"_s;
    if (text == u"created" || text == u"creating" || text == u"payment_pending")
        return u"भुगतान की पुष्टि बाकी"_s;
    return u"स्थिति की जाँच बाकी"_s;
}

QString onlineSettlementText(const Value &settlementStatus)
{
    const QString text = settlementStatus.toText().value_or(QString());
    if (text == u"settled")
        return u"Razorpay से निपटान की पुष्टि"_s;
    if (text == u"scheduled")
        return u"निर्धारित निपटान के लिए भेजा गया"_s;
    if (text == u"on_hold")
        return u"निपटान रुका हुआ है"_s;
    if (text == u"refund_review" || text == u"on_hold_refund_review")
        return u"रिफंड की जाँच तक राशि रुकी है"_s;
    if (text == u"hold_pending_review")
        return u"रिफंड की जाँच • भुगतान रोकने की पुष्टि बाकी"_s;
    if (text == u"settled_refund_review")
        return u"निपटान के बाद रिफंड की जाँच आवश्यक"_s;
    return u"निपटान की पुष्टि बाकी"_s;
}

OnlineBookingTotals onlineBookingTotals(const std::vector<OnlineBookingRecord> &records)
{
    OnlineBookingTotals totals;
    for (const OnlineBookingRecord &record : records) {
        const Value &item = record.item;
        // Counted before the status is looked at, so a refunded record that still carries a
        // booking adds to the tokens but not to the money below.
        if (item[u"booking"].isMap())
            ++totals.onlineTokens;
        if (!isBooked(item))
            continue;
        totals.consultationPaise += paiseOf(item, u"consultationPaise");
        // Money settled to the clinic is no longer owed, also when a refund is checked after
        // the settlement.
        const QString settlement = item[u"settlementStatus"].toText().value_or(QString());
        // An unknown or missing settlement status counts as still owed. Two booked records with
        // 50000 paise due each, one "settled" and one "on_hold", give a clinicDuePaise of 50000.
        if (settlement != u"settled" && settlement != u"settled_refund_review")
            totals.clinicDuePaise += paiseOf(item, u"clinicDuePaise");
    }
    return totals;
}

QString onlineBookingTitle(const Value &item)
{
    const Value &booking = item[u"booking"];
    if (!booking.isMap())
        return u"बुकिंग भुगतान"_s;
    const Value &number = booking[u"tokenNumber"];
    QString shown;
    // A whole number is tried first and a text is shown as it came; any other value adds nothing
    // after the word.
    if (const std::optional<qint64> whole = number.toInt())
        shown = QString::number(*whole);
    else if (const std::optional<QString> text = number.toText())
        shown = *text;
    return u"टोकन "_s + shown;
}

OnlineBookingDetails onlineBookingDetails(const Value &item)
{
    OnlineBookingDetails details;
    details.total = u"मरीज का कुल भुगतान: ₹ "_s + paymentMoney(paiseOf(item, u"totalPaise"));
    details.serviceCharge
        = u"सर्विस चार्ज: ₹ "_s + paymentMoney(paiseOf(item, u"serviceChargePaise"));
    // The settlement line depends on the booked status, while the time and the payment reference
    // below depend just on their own fields. A record that is not booked can therefore show a
    // settlement time without a settlement line.
    if (isBooked(item))
        details.settlement = onlineSettlementText(item[u"settlementStatus"]);
    if (const std::optional<QString> at = item[u"settlementEligibleAt"].toText())
        details.settlementTime = u"निपटान के लिए निर्धारित समय: "_s + settlementTimeText(*at);
    if (const std::optional<QString> id = item[u"paymentId"].toText())
        details.paymentReference = u"भुगतान संदर्भ: "_s + *id;
    return details;
}

QString settlementTimeText(const QString &text)
{
    static const QString shown = u"yyyy-MM-dd HH:mm:ss.zzz"_s;
    QString iso = text.trimmed();
    // A space between the date and the time reads as the "T" of the standard form.
    if (iso.size() > 10 && iso[10] == u' ')
        iso[10] = u'T';
    // Tried first because an instant has to be moved into the local zone: on a computer at
    // UTC+05:30, 10:00:00Z is shown as 15:30:00.000.
    if (const std::optional<Timestamp> instant = Timestamp::fromIso8601(iso))
        return instant->toDateTime().toLocalTime().toString(shown);
    const QDateTime local = QDateTime::fromString(iso, Qt::ISODateWithMs);
    // Qt gives a text with "Z" or an offset another time spec. Such a text gets here when
    // Timestamp refused it, and printing its digits as local time would show the wrong hour.
    if (local.isValid() && local.timeSpec() == Qt::LocalTime)
        return local.toString(shown);
    // Returns the caller's text and not iso, so neither the trimming nor the inserted "T" shows.
    return text;
}

} // namespace parvelo
