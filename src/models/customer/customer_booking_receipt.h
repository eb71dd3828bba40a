#pragma once

#include "platform/value.h"

#include <QDate>
#include <QString>
#include <QStringView>

namespace parvelo {

/// What the customer's side keeps of one booking of one account: a reference the back end can
/// be asked about, never the booking itself. Only the calendar day of its date counts.
class CustomerBookingReceipt final
{
public:
    CustomerBookingReceipt(QString ownerUid, QString businessId, QString businessName, QDate date,
                           qint64 tokenNumber);

    /// The longest business id and business name a sound receipt holds, in UTF-16 code units.
    static constexpr qsizetype businessIdLimit = 200;
    static constexpr qsizetype businessNameLimit = 300;
    static constexpr qint64 tokenNumberLimit = 1'000'000'000;

    const QString &ownerUid() const { return _ownerUid; }
    const QString &businessId() const { return _businessId; }
    const QString &businessName() const { return _businessName; }
    QDate date() const { return _date; }
    qint64 tokenNumber() const { return _tokenNumber; }

    /// "yyyy-MM-dd" of the date's own calendar fields.
    QString dateKey() const;
    /// "{businessId}_{dateKey}".
    QString queueId() const;
    /// "{queueId}/{tokenNumber}": one booking wherever receipts are merged or replaced.
    QString key() const;
    /// An owner, a business id of 1 to 200 code units without "/", a name of at most 300, a
    /// year from 2020 to 2100 and a token number from 1 to 1,000,000,000.
    bool valid() const;

    /// The saved form {"queueId", "clinicName", "date", "tokenNumber"}; the owner is not written,
    /// the account that reads the file is.
    Value toJson() const;
    /// The saved form read back for `uid`, its date as that calendar day. Throws FormatError
    /// "Invalid saved booking." or "Invalid saved booking date.".
    static CustomerBookingReceipt fromJson(const QString &uid, const Value &value);

    /// A receipt map of the back end's answers ("book", "claimBooking", each "myBookings" item)
    /// read for `uid`: "queueDate" (or "date" when that is absent or null) as ISO 8601, an
    /// integer "tokenNumber", a text "businessId", "businessName" when it is a text, and
    /// "queueId" when present and not null agreeing with the rest. Throws FormatError "Invalid
    /// server booking receipt." or "Invalid server booking identity.".
    static CustomerBookingReceipt fromServerMap(const QString &uid, const Value &map);
    /// The receipt map the back end answers with: {"queueId", "businessId", "businessName",
    /// "queueDate", "tokenNumber"}; fromServerMap() reads it back.
    Value toServerMap() const;

    friend bool operator==(const CustomerBookingReceipt &, const CustomerBookingReceipt &)
        = default;

private:
    QString _ownerUid;
    QString _businessId;
    QString _businessName;
    QDate _date;
    qint64 _tokenNumber = 0;
};

/// The secure-store keys of booking requests begin with this.
inline constexpr QStringView kBookingRequestKeyPrefix = u"rq57.booking.request.";

/// The compact JSON text of [uid, payload], the payload's keys in their order. Only '"', '\\'
/// and control characters are escaped (\b \f \n \r \t, the others and unpaired surrogates as
/// \u and four lower-case hex digits), so the same details always give the same text.
QString bookingRequestText(const QString &uid, const ValueMap &payload);
/// kBookingRequestKeyPrefix and the lower-case hex SHA-256 of bookingRequestText() in UTF-8:
/// where the idempotency key of one account's request with these details is kept.
QString bookingRequestKey(const QString &uid, const ValueMap &payload);

/// The "claimBooking" payload a typed claim code stands for: {"bookingCode"} for six ASCII
/// digits, or {"queueId", "tokenId", "claimSecret"} from a "RQ57." long code (base64url JSON,
/// padding optional; percent-escapes and the standard alphabet's "+" and "/" are taken as
/// their base64url twins). Anything else throws FormatError with the text the claim dialog
/// shows.
ValueMap decodeBookingClaim(const QString &text);

} // namespace parvelo
