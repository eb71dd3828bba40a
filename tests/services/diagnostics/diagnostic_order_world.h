#pragma once

// The clinic's queue of 12 March 2026: token 5 being served, tokens 6 and 7 waiting, and a
// catalogue of two tests, for the test order and what the counter does after it.

#include "models/diagnostics/diagnostic_referral_builder.h"
#include "services/diagnostics/diagnostic_service_world.h"

#include <QStringList>

#include <ostream>

namespace parvelo::test {

/// The arguments of one createOrder call, as the order dialog would pass them.
struct OrderCall
{
    Value catalog;
    qint64 expectedCurrentToken = 5;
    qint64 expectedTransitionRevision = 3;
    QString instructions = QStringLiteral(" Fasting 10 hours. ");
    QString queueId = QStringLiteral("b1_2026-03-12");
    QStringList testNames {QStringLiteral("cbc"), QStringLiteral("Lipid Profile")};
    qint64 tokenNumber = 5;
};

/// Everything an order, a bill or a return could change in the clinic.
struct ClinicDocuments
{
    Value queue;
    Value token5;
    Value token6;
    Value order1;
    Value order2;
    Value bill1;
    bool operator==(const ClinicDocuments &) const = default;
    friend void PrintTo(const ClinicDocuments &d, std::ostream *os)
    {
        for (const Value *v : {&d.queue, &d.token5, &d.token6, &d.order1, &d.order2, &d.bill1})
            *os << v->debugString().toStdString() << "\n";
    }
};

class DiagnosticOrderTest : public DiagnosticServiceTest
{
public:
    void SetUp() override
    {
        DiagnosticServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        seedQueue();
    }

    void seedQueue()
    {
        put(queuePath(), queue());
        put(tokenPath(5), servedToken());
        put(tokenPath(6), waitingToken(6));
        put(tokenPath(7), waitingToken(7));
        put(catalogPath(), fields({{u"schemaVersion"_s, 1}, {u"items"_s, catalog()}}));
        watched->forget();
    }

    static ValueList catalog()
    {
        return {catalogItem(u"CBC"_s, 15000), catalogItem(u"Thyroid Profile"_s, 45000)};
    }
    static OrderCall call()
    {
        OrderCall c;
        c.catalog = catalog();
        return c;
    }

    static QString queuePath(const QString &queueId = kQueue) { return QueueSchema::path(queueId); }
    static QString tokenPath(qint64 number, const QString &queueId = kQueue)
    {
        return TokenSchema::path(queueId, number);
    }
    static QString catalogPath() { return DiagnosticPaths::catalog(kClinic); }
    static QString orderPath(const QString &orderId)
    {
        return DiagnosticPaths::order(kClinic, orderId);
    }
    static QString billPath(const QString &orderId)
    {
        return DiagnosticPaths::bill(kClinic, orderId);
    }

    static Value queue(const QString &date = u"2026-03-12"_s)
    {
        return fields({{u"businessId"_s, kClinic},
                       {u"date"_s, date},
                       {u"status"_s, "active"},
                       {u"currentToken"_s, 5},
                       {u"transitionRevision"_s, 3},
                       {u"totalIssued"_s, 7},
                       {u"completedTokens"_s, 4}});
    }
    static Value waitingToken(qint64 number)
    {
        return fields({{u"tokenNumber"_s, number},
                       {u"status"_s, "waiting"},
                       {u"customerName"_s, u"Patient %1"_s.arg(number)}});
    }
    /// Token 5 as the counter issued it; the age was typed as a number by an older client.
    static Value servedToken()
    {
        return fields({{u"tokenNumber"_s, 5},
                       {u"status"_s, "waiting"},
                       {u"patientId"_s, "p1"},
                       {u"customerName"_s, " Asha Devi "},
                       {u"customerPhone"_s, "9876543210"},
                       {u"age"_s, 34},
                       {u"gender"_s, "Female"},
                       {u"weight"_s, "60"},
                       {u"bp"_s, "120/80"},
                       {u"actionBy"_s, "Counter"}});
    }

    /// The call's queue id becomes a day as the referral's callers make it, so that a bad id
    /// is refused (by referralQueueDay, as it is thrown) before the service is asked.
    QCoro::Task<DiagnosticReferral> order(const OrderCall &c,
                                          DiagnosticReferralService *by = nullptr)
    {
        return (by ? by : service.get())
            ->createOrder(referralQueueDay(kClinic, c.queueId), c.catalog, c.expectedCurrentToken,
                          c.expectedTransitionRevision, c.instructions, c.testNames, c.tokenNumber);
    }

    ClinicDocuments documents()
    {
        return {read(queuePath()),
                read(tokenPath(5)),
                read(tokenPath(6)),
                read(orderPath(u"b1_2026-03-12_5_1"_s)),
                read(orderPath(u"b1_2026-03-12_5_2"_s)),
                read(billPath(u"b1_2026-03-12_5_1"_s))};
    }
};

} // namespace parvelo::test
