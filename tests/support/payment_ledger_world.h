/*
 * Runs the real PaymentLedgerService against a SQLite store in a temporary folder, with the secure
 * actions replaced by a fake. When the service sends "recordPayment", the fake calls _backEnd,
 * which reads the sent payload, writes the matching entry to the store and sets the reply or the
 * failure. Tests steer this through writeEntries and loseReply, change signedIn or clock as
 * needed, and read the result back with entry(). Free functions beside the fixture build bills,
 * targets and loaded accounts for the same owner, queue and day.
 */
#pragma once

// A payment ledger over a real local store whose "recordPayment" a test scripts: by default
// it writes the entry as the back end would and answers with its id; a test can hold it, make
// it refuse, or lose the reply after the write.

#include "backend/store/sqlite_document_server.h"
#include "models/payments/payment_ledger.h"
#include "platform/store/document_write.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api_exception.h"
#include "services/payments/payment_ledger_service.h"
#include "support/document_builders.h"
#include "support/fake_secure_action.h"
#include "support/manual_clock.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace parvelo::test {

using namespace Qt::StringLiterals;

inline const QString ledgerOwner = u"owner-1"_s;
// Made of the owner id and the queue's day. That day is repeated in consultationAccount's token
// and in the fixture's clock, so change them together.
inline const QString ledgerQueueId = u"owner-1_2026-03-12"_s;

/// A token's frozen bill of version 1: a plain consultation fee.
inline Value consultationBill(qint64 consultationPaise)
{
    return Value(ValueMap {{u"version"_s, 1},
                           {u"currency"_s, u"INR"_s},
                           {u"kind"_s, u"consultation"_s},
                           {u"baseConsultationPaise"_s, consultationPaise},
                           {u"consultationPaise"_s, consultationPaise},
                           {u"diagnosticPaise"_s, 0},
                           {u"totalPaise"_s, consultationPaise},
                           {u"isFollowUp"_s, false},
                           {u"followUpDays"_s, 7},
                           {u"tests"_s, ValueList {}}});
}

/// A diagnostic business's bill: one test line and no consultation fee.
inline Value testBill(qint64 testPaise)
{
    // Starts from a bill with no fee and replaces the fields that differ.
    ValueMap bill = consultationBill(0).map();
    bill.insert(u"kind"_s, u"diagnostic"_s);
    bill.insert(u"baseConsultationPaise"_s, 0);
    bill.insert(u"diagnosticPaise"_s, testPaise);
    bill.insert(u"totalPaise"_s, testPaise);
    // The price is in whole rupees, by integer division: 45000 paise gives 450, and so does 45050.
    // Pass a multiple of 100 to keep the line equal to the total.
    bill.insert(u"tests"_s,
                ValueList {ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, testPaise / 100}}});
    return Value(bill);
}

// The token number in decimal text is the token's id within the queue, so 7 refers to token "7".
inline PaymentTarget consultationTarget(qint64 tokenNumber = 7)
{
    return PaymentTarget::consultation(ledgerOwner, ledgerQueueId, QString::number(tokenNumber));
}

/// A loaded consultation account of token 7 with `bill` on its token.
inline PaymentAccountView consultationAccount(const Value &bill, PaymentTotals totals = {},
                                              bool canCollect = true)
{
    // The amount is added up from the two parts and totalPaise is not read. testBill(45000) gives
    // 0 + 45000, and a missing or non-integer part counts as 0.
    const qint64 amount = bill[u"consultationPaise"].toInt().value_or(0)
        + bill[u"diagnosticPaise"].toInt().value_or(0);
    const Value token = fields({{u"tokenNumber"_s, 7},
                                {u"queueDate"_s, u"2026-03-12"_s},
                                {u"businessId"_s, ledgerOwner},
                                {u"customerName"_s, u"Meena Devi"_s},
                                {u"billing"_s, bill}});
    // The literal flags stay false whatever is passed in; of the flags, a caller can vary
    // canCollect alone.
    return PaymentAccountView(consultationTarget(), u"7"_s, u"Meena Devi"_s, amount, totals, false,
                              canCollect, false, token);
}

class PaymentLedgerWorld : public testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        SqliteDocumentServer::Options options;
        // An hour between polls keeps timed polling out of a test's short run.
        options.pollInterval = std::chrono::hours(1);
        server = std::make_shared<SqliteDocumentServer>(folder.path() + u"/documents.sqlite"_s,
                                                        options);
        client = std::make_unique<Firestore>(server, CallerIdentity {ledgerOwner, {}});
        // The hook is set before the service exists, so even its first call finds a scripted
        // answer.
        secure.onCall([this] { _backEnd(); });
        const SecureActionCall call = secure.call();
        // identity reads signedIn each time it is asked, so a test can sign out or switch user
        // after SetUp. idTokenChanges drops its callbacks, which means such a change is not
        // announced to the service. Both actions go to the same fake, but _backEnd acts on
        // "recordPayment" alone.
        service = std::make_shared<PaymentLedgerService>(
            *client, clock, clock,
            PaymentLedgerService::Connections {
                .identity = [this] { return signedIn; },
                .idTokenChanges
                = [](std::function<void()>, std::function<void()>) { return Subscription(); },
                .recordPayment
                = [call](ValueMap payload) { return call(u"recordPayment"_s, std::move(payload)); },
                .finalizeConsultationFee =
                    [call](ValueMap payload) {
                        return call(u"finalizeConsultationFee"_s, std::move(payload));
                    }});
    }

    // Releases the fixture's share of the service first, since its connections capture this and it
    // was built on client and clock. A copy kept by a test would outlive this call.
    void TearDown() override { service.reset(); }

    /// The entries in the store, by id.
    std::optional<Value> entry(const QString &id)
    {
        // Reads from the server and not the client's cache, so it shows what was really written.
        // An absent entry gives nullopt.
        const DocumentSnapshot snapshot
            = runTask(client->doc(PaymentPaths::entry(ledgerOwner, id)).get(Source::Server));
        return snapshot.exists() ? std::optional<Value>(snapshot.data()) : std::nullopt;
    }

    // Declared before server so that the folder is removed after the fixture's own hold on the
    // server has gone.
    QTemporaryDir folder;
    std::shared_ptr<SqliteDocumentServer> server;
    std::unique_ptr<Firestore> client;
    // Five hours into the day named in ledgerQueueId.
    ManualClock clock {Timestamp::fromDate(QDate(2026, 3, 12)) + std::chrono::hours(5)};
    std::optional<PaymentIdentity> signedIn = PaymentIdentity {ledgerOwner, std::nullopt};
    FakeSecureAction secure;
    std::shared_ptr<PaymentLedgerService> service;
    /// What the back end does with a "recordPayment": write the entry, and answer or not.
    bool writeEntries = true;
    // Independent of writeEntries. With both true the entry exists though the caller sees an
    // error; with both false the caller gets an id for which nothing was stored.
    bool loseReply = false;

private:
    void _backEnd()
    {
        const FakeSecureAction::Sent &sent = secure.sent().last();
        // Other actions leave the reply and failure as they stand, including what an earlier
        // "recordPayment" set.
        if (sent.action != u"recordPayment")
            return;
        const ValueMap &p = sent.payload;
        // The client's operation id becomes the entry's id, so a retry with the same id sets the
        // same document again and does not add a second one.
        const QString id = p[u"operationId"].text();
        if (writeEntries) {
            const PaymentTarget target = PaymentTarget::fromPayload(Value(p));
            ValueMap data {
                {u"schemaVersion"_s, 1},
                {u"createdAt"_s, clock.now()},
                {u"operation"_s, p[u"refundOf"].text().isEmpty() ? u"payment"_s : u"refund"_s},
                {u"method"_s, p[u"method"]},
                {u"amountPaise"_s, p[u"amountPaise"]},
                {u"accountId"_s, target.accountId()},
                {u"patientName"_s, u"Meena Devi"_s},
                {u"billId"_s, p[u"expectedBillId"]},
                {u"sourceAmountPaise"_s, p[u"expectedAmountPaise"]},
                {u"reference"_s, p[u"reference"]},
                {u"note"_s, p[u"note"]},
                {u"refundOf"_s, p[u"refundOf"]},
                {u"actorUid"_s, signedIn ? signedIn->uid : QString()}};
            // Merges in the fields that identify the account, taken from the target rebuilt out of
            // the payload.
            for (const auto &[key, value] : target.fields())
                data.insert(key, value);
            // Goes straight to the server, not through client, so the entry is stored before the
            // reply is settled.
            server->commitWrites({{DocumentWrite::Kind::Set,
                                   PaymentPaths::entry(ledgerOwner, id),
                                   Value(data),
                                   {},
                                   false}});
        }
        secure.setReply({{u"entryId"_s, id}});
        // Set on every "recordPayment": the nullptr clears the failure of an earlier lost reply,
        // so turning loseReply off lets the next call answer.
        secure.failWith(loseReply ? std::make_exception_ptr(SecureApiException(
                            u"The request timed out. Refresh to check the result "
                            u"before trying again."_s))
                                  : nullptr);
    }
};

} // namespace parvelo::test
