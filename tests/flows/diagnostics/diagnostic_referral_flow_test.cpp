// A patient's road to tests over the program's own wiring and the real local back end, driven
// through the referral service as the doctor's order and the test counter call it: the console
// follows the patient out of the queue and back under the same token, and the payment ledger
// collects against the clinic test bill only once it is saved.

#include "models/business/business_clock.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/payments/payment_ledger.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/booking/booking_submission.h"
#include "services/diagnostics/diagnostic_bill_service.h"
#include "services/diagnostics/diagnostic_catalog_service.h"
#include "services/diagnostics/diagnostic_referral_service.h"
#include "services/payments/payment_ledger_service.h"
#include "services/queue/queue_service.h"
#include "support/fixtures/console_fixture.h"
#include "support/fixtures/document_builders.h"
#include "support/thrown_message.h"
#include "ui/queue/current_token_card.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/queue/queue_token_list.h"
#include "ui/queue/queue_token_row_delegate.h"
#include "ui/queue/queue_token_rows.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_referral_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString cbc = u"CBC (Complete Blood Count)"_s;

// Calls the referral, bill and ledger services directly on the console's own store and account,
// then watches the console's widgets to see whether the queue follows. Stored documents are read
// back through the other counter's client.
class DiagnosticReferralFlowTest : public ConsoleFixture
{
protected:
    // Hides the base method of the same name and calls it first, because the two services are
    // built on the store and account that the opened console provides.
    void openConsole()
    {
        ConsoleSetup setup;
        setup.ownerEmail = ownerEmail;
        ASSERT_NO_FATAL_FAILURE(ConsoleFixture::openConsole(setup));
        referrals = std::make_unique<DiagnosticReferralService>(*cloud->firestore(), *cloud->auth(),
                                                                clock);
        ledger = std::make_unique<PaymentLedgerService>(*cloud->firestore(), *cloud->auth(), timers,
                                                        clock, SecureApi::callFunction());
    }

    // The services hold on to the console's cloud objects, so they are released before the base
    // fixture takes those down. Resetting is harmless if opening failed and they were never made.
    void TearDown() override
    {
        ledger.reset();
        referrals.reset();
        ConsoleFixture::TearDown();
    }

    qint64 issue(const QString &name) { return issueFromOtherCounter(name); }

    // Empty while the card is hidden, so a wait for a name cannot be met by old text left on its
    // label.
    QString served() const
    {
        CurrentTokenCard *card = console->currentTokenCard();
        return card->isVisibleTo(console) ? card->findChild<QLabel *>(u"currentTokenName"_s)->text()
                                          : QString();
    }

    /// The console's row of token `number`: its status, diagnostic status and detail line.
    std::optional<std::tuple<QString, QString, QString>> row(qint64 number) const
    {
        QueueTokenRows *rows = console->tokenList()->rows();
        const int at = rows->rowOf(number);
        // No row is an ordinary answer while the console catches up, so waits can poll this
        // without failing.
        if (at < 0)
            return std::nullopt;
        const TokenDocument &token = rows->tokenAt(at);
        return std::tuple {token.status(), token.diagnosticStatus(),
                           QueueTokenRowDelegate::detailLine(token)};
    }

    Value stored(const QString &path) const
    {
        return runTask(otherCounter->doc(path).get(Source::Server)).data();
    }

    // Takes a new operation id from the ledger for each request, so the refused attempt and the
    // later payment are separate operations.
    PaymentRecordRequest cash(const PaymentTarget &target, const QString &billId, qint64 amount)
    {
        return {target, ledger->newOperationId(), amount, PaymentMethod::cash, {}, {}, {}, billId,
                amount};
    }

    // Declared before the ledger, which is built with it, so it is also destroyed after the
    // ledger.
    SystemTimerFactory timers;
    std::unique_ptr<DiagnosticReferralService> referrals;
    std::unique_ptr<PaymentLedgerService> ledger;
};

// Follows token 1 through the whole round: waiting, served, skipped with awaiting_tests, billed,
// paid, and waiting again with returned. Token 2 is there to show who is served in the meantime.
TEST_F(DiagnosticReferralFlowTest, APatientGoesForTestsPaysTheBillAndComesBackUnderTheSameToken)
{
    ASSERT_NO_FATAL_FAILURE(openConsole());
    ValueMap cbcEntry;
    cbcEntry.insert(u"testName"_s, cbc);
    cbcEntry.insert(u"pricePaise"_s, 15000);
    const Value catalog(ValueList {Value(cbcEntry)});
    DiagnosticCatalogService catalogs(*cloud->firestore(), *cloud->auth());
    // The first list is the one being replaced, empty because nothing has been saved yet. The same
    // catalog value is handed to createOrder below.
    runTask(catalogs.saveCatalog(owner, Value(ValueList {}), catalog));

    ASSERT_EQ(issue(u"रमेश कुमार"_s), 1);
    ASSERT_EQ(issue(u"सीता देवी"_s), 2);
    QPushButton *callNext = console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
    ASSERT_TRUE(waitUntil([&] { return callNext->isVisible() && callNext->isEnabled(); }));
    callNext->click();
    ASSERT_TRUE(waitUntil([&] { return served() == u"रमेश कुमार"_s; }, std::chrono::seconds(20)));
    // The card can show the name before the call has finished, and the revision read next has to
    // be the settled one.
    ASSERT_TRUE(waitUntil([&] { return !console->queueBusy(); }));
    // The order is made against this revision, and the check after it expects exactly one step
    // more.
    const qint64 revision = *stored(QueueSchema::path(queueId))[u"transitionRevision"].toInt();

    // The doctor's order: a test the clinic performs, typed in small letters, and one outside.
    const DiagnosticReferral referral = runTask(referrals->createOrder(
        *QueueDay::ofBusiness(queueId, owner), catalog, 1, revision, u"  Fasting sample  "_s,
        QStringList {u"cbc (complete blood count)"_s, u"X-Ray Chest (PA View)"_s}, 1));
    const QString orderId = referral.orderId();
    // The order id is worked out from the queue id and two numbers, so the same inputs give the
    // same id and the test can compute it.
    EXPECT_EQ(orderId, diagnosticOrderId(queueId, 1, 1));
    // The spaces around the instructions are trimmed.
    EXPECT_EQ(referral.instructions(), u"Fasting sample"_s);
    ASSERT_EQ(referral.tests().size(), 2u);
    // The name typed in small letters is stored in the catalogue's spelling and picks up its
    // price.
    EXPECT_EQ(referral.tests()[0][u"testName"], Value(cbc));
    EXPECT_EQ(referral.tests()[0][u"pricePaise"], Value(15000));
    // The X-ray is not in the catalogue, so it is marked as unavailable at the clinic and adds
    // nothing: the total is 15000 + 0.
    EXPECT_EQ(referral.tests()[1][u"clinicAvailable"], Value(false));
    EXPECT_EQ(referral.clinicBill()[u"totalPaise"], Value(15000));
    EXPECT_EQ(referral.nextPatient()[u"tokenNumber"], Value(2));

    // The console follows: the next patient is served, the referred one parked for tests.
    ASSERT_TRUE(waitUntil([&] { return served() == u"सीता देवी"_s; }, std::chrono::seconds(20)));
    // The console hears of the order through the store, not from this call, so both states of the
    // row are polled.
    ASSERT_TRUE(waitUntil([&] {
        const auto parked = row(1);
        return parked && std::get<0>(*parked) == u"skipped"_s
            && std::get<1>(*parked) == u"awaiting_tests"_s;
    }));
    EXPECT_TRUE(std::get<2>(*row(1)).contains(u"टेस्ट के लिए भेजा गया"_s));
    EXPECT_EQ(*stored(QueueSchema::path(queueId))[u"transitionRevision"].toInt(), revision + 1);

    // Money is taken only against a saved bill.
    const PaymentTarget target = PaymentTarget::diagnostic(owner, orderId);
    // Loading the account is refused as well as paying, so the balance cannot even be shown before
    // the bill exists.
    EXPECT_EQ(thrownMessage<UserFacingError>([&] { runTask(ledger->load(target)); }),
              u"पहले क्लिनिक टेस्ट बिल सेव करें।"_s);
    // Amount and bill id are already the right ones here; the missing saved bill is the only thing
    // in the way.
    EXPECT_EQ(thrownMessage<UserFacingError>(
                  [&] { runTask(ledger->record(cash(target, orderId, 15000))); }),
              u"पहले क्लिनिक टेस्ट बिल सेव करें।"_s);

    DiagnosticBillService bills(*cloud->firestore(), *cloud->auth());
    // The bill takes the order's id as its own, which is why the early request could already name
    // it.
    const DiagnosticBill bill = runTask(bills.issueBill(owner, orderId));
    EXPECT_EQ(bill.billId(), orderId);
    const PaymentAccountView account = runTask(ledger->load(target));
    EXPECT_EQ(account.patientName(), u"रमेश कुमार"_s);
    EXPECT_EQ(account.billId(), orderId);
    EXPECT_EQ(account.amountPaise(), 15000);
    EXPECT_EQ(account.balancePaise(), 15000);
    // Remembered before the payment, to compare once the money has been taken.
    const Value tokenPayment = stored(TokenSchema::path(queueId, 1))[u"paymentStatus"];
    const PaymentReceipt receipt = runTask(ledger->record(cash(target, orderId, 15000)));
    EXPECT_EQ(receipt.amountPaise(), 15000);
    // The receipt read back from the store must equal the one returned by the payment.
    EXPECT_EQ(runTask(ledger->loadReceipt(owner, receipt.id())).data(), receipt.data());
    // 15000 billed less 15000 paid leaves 0.
    EXPECT_EQ(runTask(ledger->load(target)).balancePaise(), 0);
    // The queue's token is not the ledger's to write for a test bill.
    EXPECT_EQ(stored(TokenSchema::path(queueId, 1))[u"paymentStatus"], tokenPayment);

    // The tests are done: the patient waits again under token 1, the current one stays.
    const DiagnosticReferral returned = runTask(referrals->returnToQueue(owner, orderId));
    EXPECT_EQ(returned.status(), u"returned"_s);
    ASSERT_TRUE(waitUntil([&] {
        const auto waiting = row(1);
        return waiting && std::get<0>(*waiting) == u"waiting"_s
            && std::get<1>(*waiting) == u"returned"_s;
    }));
    EXPECT_TRUE(std::get<2>(*row(1)).contains(u"टेस्ट पूरे — वापस कतार में"_s));
    // Read after row 1 has changed, so the console has already taken in the return and still
    // serves token 2.
    EXPECT_EQ(served(), u"सीता देवी"_s);
}

} // namespace
} // namespace parvelo::diagnostic_referral_flow_test
