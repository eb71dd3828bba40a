#pragma once

#include "platform/value.h"

#include <QString>

#include <optional>
#include <vector>

namespace parvelo {

/// The texts of the online booking report that the client decides itself.
namespace OnlineBookingText {
inline const QString replyUnconfirmed = QStringLiteral("रिपोर्ट की पुष्टि नहीं हुई। फिर रीफ्रेश करें।");
inline const QString recordInvalid = QStringLiteral("रिपोर्ट का रिकॉर्ड अमान्य है।");
inline const QString loadFailed = QStringLiteral("रिपोर्ट नहीं खुली। इंटरनेट जाँचकर फिर प्रयास करें।");
inline const QString noRecords = QStringLiteral("इस तारीख में ऑनलाइन भुगतान का कोई रिकॉर्ड नहीं है।");
inline const QString nextPage = QStringLiteral("अगले 100 रिकॉर्ड");
} // namespace OnlineBookingText

/// One online payment of the report: its intent id and the reply's item, amounts checked.
struct OnlineBookingRecord
{
    QString intentId;
    Value item;
};

/// One checked page of "businessSummary": its records in the order sent, an intent id sent
/// twice kept once with the later item at the first place, and "nextCursor" as it came.
struct OnlineBookingPage
{
    std::vector<OnlineBookingRecord> records;
    Value nextCursor;
};

/// Checks a reply: "items" a list and "pageOnly" true, then each item in order, a map with a
/// text "intentId" and the four amounts whole paise within the money bound. Any breach fails
/// the whole page with a FormatError carrying the text to show; no record is dropped alone,
/// because a record missing from a page would silently lower the totals.
OnlineBookingPage readOnlineBookingPage(const ValueMap &reply);

/// The cursor of the next page: the text, none for null; anything else fails with a
/// FormatError carrying the load's general failure text.
std::optional<QString> readOnlineBookingCursor(const Value &nextCursor);

/// Adds `page` to `records`: a record already shown keeps its place and takes the new item.
void mergeOnlineBookingRecords(std::vector<OnlineBookingRecord> &records,
                               const std::vector<OnlineBookingRecord> &page);

/// The record's "status" as the owner reads it; any other value (or none) is still checked.
QString onlineBookingStatusText(const Value &status);
/// The record's "settlementStatus" as the owner reads it.
QString onlineSettlementText(const Value &settlementStatus);

/// The figures above the cards, over the records loaded so far.
struct OnlineBookingTotals
{
    /// Records that carry a booking.
    qint64 onlineTokens = 0;
    /// Consultation fees of booked records.
    qint64 consultationPaise = 0;
    /// What booked records not yet settled still owe the clinic.
    qint64 clinicDuePaise = 0;

    bool operator==(const OnlineBookingTotals &) const = default;
};

OnlineBookingTotals onlineBookingTotals(const std::vector<OnlineBookingRecord> &records);

/// The card's title: "टोकन " and the booking's token number, or "बुकिंग भुगतान" without a
/// booking.
QString onlineBookingTitle(const Value &item);

/// The card's lines when expanded, top to bottom, the payment reference apart so that it can
/// be selected.
struct OnlineBookingDetails
{
    QString total;
    QString serviceCharge;
    /// Only for a booked record.
    std::optional<QString> settlement;
    /// Only when "settlementEligibleAt" is a text.
    std::optional<QString> settlementTime;
    /// Only when "paymentId" is a text.
    std::optional<QString> paymentReference;
};

OnlineBookingDetails onlineBookingDetails(const Value &item);

/// The settlement time as the computer's clock reads it, "yyyy-MM-dd HH:mm:ss.zzz": an
/// instant with "Z" or an offset is moved into the computer's zone, one without is taken as
/// already in it. A text that is not a date and time comes back unchanged.
QString settlementTimeText(const QString &text);

} // namespace parvelo
