#pragma once

#include "platform/value.h"

#include <QDate>
#include <QString>
#include <QStringView>

#include <optional>

namespace parvelo {

class QueueDay;

/// The codes that attach a counter booking to a customer's account, and the back-end-only
/// `booking_claims/{code}` documents that find a token by its six-digit code. "issueBookingClaim",
/// "claimBooking" and the admin tool's long codes all read and write them through here.
///
/// A claim document holds `code`, `queueId`, `businessId`, `tokenNumber` (integer), `createdAt`
/// and `expiresAt`; the token names its code in `bookingClaimCode`, and a long code's secret is
/// kept only as its hash in the token's `claimSecretHash`.
class BookingClaimCode final
{
public:
    BookingClaimCode() = delete;

    static constexpr QStringView collection = u"booking_claims";

    struct Field
    {
        static constexpr QStringView code = u"code";
        static constexpr QStringView queueId = u"queueId";
        static constexpr QStringView businessId = u"businessId";
        static constexpr QStringView tokenNumber = u"tokenNumber";
        static constexpr QStringView createdAt = u"createdAt";
        static constexpr QStringView expiresAt = u"expiresAt";
    };

    /// The token's fields: its live six-digit code and the hash of its long code's secret.
    static constexpr QStringView tokenCodeField = u"bookingClaimCode";
    static constexpr QStringView tokenSecretHashField = u"claimSecretHash";

    /// How many codes there are: "000000" to "999999".
    static constexpr quint32 codeCount = 1'000'000;
    /// A code lives through its token's day and this many days after.
    static constexpr int liveDaysAfterDate = 7;
    /// The shortest and longest claim secret taken; the admin tool mints longer than the least.
    static constexpr qsizetype secretMinimum = 24;
    static constexpr qsizetype secretLimit = 512;

    /// What the claim dialog shows for a code it cannot read, and the back end answers for a
    /// request of no known shape.
    static inline const QString badCodeText
        = QStringLiteral("6 अंकों का बुकिंग कोड डालें। पुराना पूरा RQ57. कोड भी जोड़ सकते हैं।");

    /// Exactly six ASCII digits.
    static bool isCode(QStringView text);
    /// The six-digit form of `number` (below codeCount), zero-padded.
    static QString codeOf(quint32 number);
    /// "booking_claims/{code}"; only for a text isCode() takes.
    static QString path(const QString &code);

    /// The instant a code of a token of India day `queueDate` dies: the India midnight that
    /// ends the seventh day after it.
    static Timestamp expiryOf(QDate queueDate);
    /// A completed or cancelled token: it never takes a claim again.
    static bool isFinished(const Value &token);
    /// A token of India day `queueDate` stops taking claims once it is completed or cancelled,
    /// or when its day's codes have expired at `now`.
    static bool tokenTakesClaims(const Value &token, QDate queueDate, Timestamp now);

    /// The claim document of `code` for token `tokenNumber` of the day queue `day`.
    static ValueMap document(const QString &code, const QueueDay &day, qint64 tokenNumber,
                             Timestamp now);
    /// True when the claim document `claim` stands for `code` on this very token and has not
    /// expired at `now`: its queue and number are the token's and the token names `code`.
    static bool isLiveFor(const Value &claim, const QString &code, const QString &queueId,
                          qint64 tokenNumber, const Value &token, Timestamp now);

    /// The lower-case hex SHA-256 of the secret's UTF-8 bytes, as the token keeps it.
    static QString secretHash(const QString &secret);
    /// Whether `secret` hashes to `storedHash`, compared in time that does not depend on where
    /// the two first differ.
    static bool secretMatches(const QString &secret, const Value &storedHash);
    /// The long code "RQ57." and the unpadded base64url JSON {"queueId", "tokenId",
    /// "claimSecret"}, which decodeBookingClaim() reads back.
    static QString longCode(const QString &queueId, qint64 tokenNumber, const QString &secret);
};

} // namespace parvelo
