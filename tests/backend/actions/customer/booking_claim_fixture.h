/*
 * Runs a store host whose seeded accounts are two clinic owners, one staff member and two
 * customers, and gives the tests short calls for both sides of a booking claim. A test puts a
 * counter token in the day's queue, has the owner issue a code for it, then sends a claim with a
 * customer's ID token. The id and path helpers serve both the seeding and the assertions, so both
 * name the same documents. A snapshot taken before and after a call shows whether anything was
 * written.
 */
#pragma once

#include "backend/actions/back_end_actions.h"
#include "models/customer/booking_claim_code.h"

#include "support/fixtures/document_builders.h"
#include "support/fixtures/store_host_fixture.h"

#include <chrono>
#include <map>

namespace parvelo::test {

/// A clinic's day queue with counter tokens, its owner and staff, and customers who claim the
/// tokens over loopback. The fixture's clock reads 29 May 2026, 01:56 India time.
class BookingClaimFixture : public StoreHostFixture
{
public:
    static inline const QString kOwner = QStringLiteral("Owner0000000000000000000001");
    static inline const QString kOtherOwner = QStringLiteral("Owner0000000000000000000002");
    static inline const QString kStaff = QStringLiteral("Staff0000000000000000000001");
    static inline const QString kStaffPhone = QStringLiteral("+919700000001");
    static inline const QString kCustomer = QStringLiteral("Customer000000000000000001");
    static inline const QString kOtherCustomer = QStringLiteral("Customer000000000000000002");
    /// The booking's mobile, and as the customer's ID token proves it.
    static inline const QString kMobile = QStringLiteral("9812345678");
    static inline const QString kProvedMobile = QStringLiteral("+919812345678");
    // Has to match the day of the fixture's clock in India. At 01:56 there, UTC still reads 28
    // May, 20:26, so a day worked out in UTC would miss this queue.
    static inline const QString kToday = QStringLiteral("2026-05-29");

    void SetUp() override
    {
        // The host starts first because the seeding goes into its store. Calling actions() from
        // here rather than from a constructor lets a derived fixture's override take effect.
        startHost(actions());
        seedAccounts(true);
    }

    virtual ActionRegistry actions() { return backEndActions(); }

    void seedAccounts(bool staffControlsQueue)
    {
        // The staff member takes three linked documents: a profile carrying the phone, the
        // business_staff entry under that phone, and the owner's grant. All three use kStaffPhone,
        // the number staffToken() passes too.
        seed({{QStringLiteral("users/") + kOwner, clinicOwnerProfile()},
              {QStringLiteral("users/") + kOtherOwner, clinicOwnerProfile()},
              {QStringLiteral("users/") + kStaff,
               with(activeStaff(kOwner), {{QStringLiteral("phone"), kStaffPhone}})},
              {QStringLiteral("business_staff/") + kStaffPhone,
               {{QStringLiteral("businessId"), kOwner}}},
              {staffGrantPath(kOwner, kStaffPhone),
               staffGrant(kOwner, kStaffPhone, true, staffControlsQueue)},
              {QStringLiteral("users/") + kCustomer, customerProfile()},
              {QStringLiteral("users/") + kOtherCustomer, customerProfile()}});
    }

    static ValueMap customerProfile()
    {
        return {{QStringLiteral("role"), QStringLiteral("customer")},
                {QStringLiteral("name"), QStringLiteral("Ravi")}};
    }

    static QString queueId(const QString &date = kToday) { return kOwner + u'_' + date; }

    static QString tokenPath(qint64 number, const QString &date = kToday)
    {
        // Token 4 of today lies at daily_queues/Owner0000000000000000000001_2026-05-29/tokens/4.
        return QStringLiteral("daily_queues/") + queueId(date) + QStringLiteral("/tokens/")
            + QString::number(number);
    }

    static QString copyPath(const QString &uid, qint64 number, const QString &date = kToday)
    {
        // Two underscores part the queue id from the number, as the queue id already holds one:
        // the copy of token 4 ends in _2026-05-29__4.
        return QStringLiteral("users/") + uid + QStringLiteral("/bookings/") + queueId(date)
            + QStringLiteral("__") + QString::number(number);
    }

    /// A token the counter issued with the patient's mobile, waiting.
    static ValueMap counterToken(qint64 number, const QString &date = kToday)
    {
        // Starts without customerUid, customerVerifiedPhone, a booking code or a secret hash, so
        // the token is unheld and no code opens it until a test adds one.
        return {{QStringLiteral("tokenNumber"), number},
                {QStringLiteral("status"), QStringLiteral("waiting")},
                {QStringLiteral("businessId"), kOwner},
                {QStringLiteral("queueId"), queueId(date)},
                {QStringLiteral("queueDate"), date},
                {QStringLiteral("businessName"), QStringLiteral("Sehat Clinic")},
                {QStringLiteral("customerName"), QStringLiteral("Ravi Kumar")},
                {QStringLiteral("customerPhone"), kMobile},
                {QStringLiteral("paymentStatus"), QStringLiteral("unpaid")}};
    }

    void put(const QString &path, const ValueMap &data) { seed({{path, data}}); }

    /// An ID token of `uid` proving `phone` by a sign-in `age` ago.
    QByteArray signedIn(const QString &uid, std::optional<QString> phone,
                        std::chrono::seconds age = std::chrono::seconds(0)) const
    {
        IdTokenClaims c = claims(uid, std::move(phone));
        // Only the sign-in time moves back, and it must move before the token is issued, because
        // the claims are encoded there. An age of 6min arrives as 360 seconds.
        c.authTime -= age.count();
        return codec.issue(c);
    }

    QByteArray ownerToken() const { return token(kOwner); }
    QByteArray staffToken() const { return token(kStaff, kStaffPhone); }

    Reply issue(qint64 number, const QByteArray &bearer, const QString &date = kToday)
    {
        return call(QStringLiteral("issueBookingClaim"),
                    {{QStringLiteral("queueId"), queueId(date)},
                     {QStringLiteral("tokenId"), QString::number(number)}},
                    bearer);
    }

    /// The code the owner is given for token `number`; fails the test without one.
    QString codeFor(qint64 number, const QString &date = kToday)
    {
        const Reply reply = issue(number, ownerToken(), date);
        // An EXPECT, since GoogleTest's fatal ASSERT macros cannot be used in a function that
        // returns a value. After a failure the caller still goes on with whatever text the reply
        // held.
        EXPECT_EQ(reply.status, 200) << reply.body.debugString().toStdString();
        return reply.data()[u"bookingCode"].text();
    }

    Reply claim(const ValueMap &payload, const QByteArray &bearer)
    {
        return call(QStringLiteral("claimBooking"), payload, bearer);
    }

    /// Every document either action could write, by path; the attempt counters apart.
    std::map<QString, Value> world(bool withCounters = false) const
    {
        std::map<QString, Value> out;
        // Covers today's queue only; a token put under another date does not show up in the
        // snapshot.
        QStringList names {QStringLiteral("daily_queues/") + queueId() + QStringLiteral("/tokens"),
                           QStringLiteral("booking_claims"),
                           QStringLiteral("users/") + kCustomer + QStringLiteral("/bookings"),
                           QStringLiteral("users/") + kOtherCustomer + QStringLiteral("/bookings"),
                           QStringLiteral("users"),
                           QStringLiteral("backend_idempotency")};
        // A counted refusal changes these collections, so tests of the counting itself ask for
        // them, while the others compare without them.
        if (withCounters)
            names << QStringLiteral("action_limits")
                  << QStringLiteral("action_limits/claimBooking/callers");
        for (const QString &name : names) {
            for (const StoredDocument &document : collection(name))
                out.emplace(document.path, document.data);
        }
        return out;
    }
};

} // namespace parvelo::test
