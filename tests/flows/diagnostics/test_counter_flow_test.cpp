// The test counter over the program's own wiring and the real local back end: the doctor's
// order reaches the counter opened from the console, the referral's page saves the clinic test
// bill once and opens its payment account, and the patient goes back to the doctor's queue
// under the same token, which the console then lists waiting again.

#include "models/diagnostics/diagnostic_paths.h"
#include "models/payments/payment_ledger.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "services/diagnostics/diagnostic_catalog_service.h"
#include "services/diagnostics/diagnostic_counter_orders.h"
#include "services/diagnostics/diagnostic_referral_service.h"
#include "support/drivers/shown_widgets.h"
#include "support/fixtures/console_fixture.h"
#include "ui/diagnostics/diagnostic_counter_screen.h"
#include "ui/diagnostics/diagnostic_detail.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/queue/queue_token_list.h"
#include "ui/queue/queue_token_rows.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::test_counter_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;
const QString cbc = u"CBC (Complete Blood Count)"_s;

class TestCounterFlowTest : public ConsoleFixture
{
protected:
    void TearDown() override
    {
        referrals.reset();
        ConsoleFixture::TearDown();
    }

    Value stored(const QString &path) const
    {
        return runTask(otherCounter->doc(path).get(Source::Server)).data();
    }

    /// The console's row of token `number`: its status and diagnostic status.
    std::optional<std::pair<QString, QString>> row(qint64 number) const
    {
        QueueTokenRows *rows = console->tokenList()->rows();
        const int at = rows->rowOf(number);
        if (at < 0)
            return std::nullopt;
        const TokenDocument &token = rows->tokenAt(at);
        return std::pair {token.status(), token.diagnosticStatus()};
    }

    QString labelText(QWidget *in, const QString &name) const
    {
        auto *label = in->findChild<QLabel *>(name);
        return label && label->isVisibleTo(in) ? label->text() : QString();
    }

    QPushButton *shownButton(QWidget *in, const QString &name) const
    {
        auto *button = in->findChild<QPushButton *>(name);
        return button && button->isVisibleTo(in) ? button : nullptr;
    }

    std::unique_ptr<DiagnosticReferralService> referrals;
};

TEST_F(TestCounterFlowTest, TheOrderReachesTheCounterIsBilledOnceAndTheTokenComesBack)
{
    ConsoleSetup setup;
    setup.ownerEmail = ownerEmail;
    ASSERT_NO_FATAL_FAILURE(openConsole(setup));
    referrals
        = std::make_unique<DiagnosticReferralService>(*cloud->firestore(), *cloud->auth(), clock);
    ValueMap cbcEntry;
    cbcEntry.insert(u"testName"_s, cbc);
    cbcEntry.insert(u"pricePaise"_s, 15000);
    const Value catalog(ValueList {Value(cbcEntry)});
    DiagnosticCatalogService catalogs(*cloud->firestore(), *cloud->auth());
    runTask(catalogs.saveCatalog(owner, Value(ValueList {}), catalog));

    ASSERT_EQ(issueFromOtherCounter(u"रमेश कुमार"_s), 1);
    ASSERT_EQ(issueFromOtherCounter(u"सीता देवी"_s), 2);
    QPushButton *callNext = console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
    ASSERT_TRUE(waitUntil([&] { return callNext->isVisible() && callNext->isEnabled(); }));
    callNext->click();
    ASSERT_TRUE(waitUntil([&] { return row(1) && row(1)->first == u"waiting"_s; }));
    ASSERT_TRUE(waitUntil([&] { return !console->queueBusy(); }));
    const qint64 revision = *stored(QueueSchema::path(queueId))[u"transitionRevision"].toInt();

    // The doctor's order, as the console's order dialog makes it.
    const DiagnosticReferral referral = runTask(referrals->createOrder(
        *QueueDay::ofBusiness(queueId, owner), catalog, 1, revision, u"Fasting sample"_s,
        QStringList {cbc, u"X-Ray Chest (PA View)"_s}, 1));
    const QString orderId = referral.orderId();
    ASSERT_TRUE(waitUntil([&] { return row(1) && row(1)->second == u"awaiting_tests"_s; }));

    // The console's "टेस्ट काउंटर" opens the counter of this clinic.
    QPushButton *testCounter = console->findChild<QPushButton *>(u"liveQueueTestCounter"_s);
    ASSERT_TRUE(testCounter);
    testCounter->click();
    DiagnosticCounterScreen *counter = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        counter = qobject_cast<DiagnosticCounterScreen *>(shownPage());
        return counter != nullptr;
    }));
    EXPECT_EQ(counter->businessId(), owner);
    auto *list = counter->findChild<QListView *>(u"diagnosticCounterList"_s);
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->isVisible() && list->model()->rowCount() == 1; },
                          std::chrono::seconds(20)));
    EXPECT_TRUE(counter->orders().find(orderId).has_value());

    // The tile opens the referral's page over the counter.
    const QModelIndex tile = list->model()->index(0, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(tile).center());
    DiagnosticDetail *page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = onlyShown<DiagnosticDetail>(window.get());
        return page && page->loaded();
    }));
    EXPECT_EQ(labelText(page, u"diagnosticDetailTitle"_s), u"टोकन 1"_s);
    QStringList testLines;
    for (QLabel *label :
         page->findChild<QWidget *>(u"diagnosticDetailTests"_s)->findChildren<QLabel *>())
        testLines.append(label->text());
    EXPECT_TRUE(testLines.contains(u"क्लिनिक पर उपलब्ध · ₹ 150.00"_s))
        << testLines.join(u'|').toStdString();
    EXPECT_TRUE(testLines.contains(u"बाहर से जाँच कराएँ"_s)) << testLines.join(u'|').toStdString();
    EXPECT_FALSE(page->bill());

    // The clinic test bill is saved once; the page then offers payment and a reprint.
    QPushButton *save = shownButton(page, u"diagnosticDetailSaveBill"_s);
    ASSERT_TRUE(save);
    save->click();
    ASSERT_TRUE(waitUntil([&] { return page->bill().has_value() && !page->working(); }));
    EXPECT_EQ(page->bill()->billId(), orderId);
    EXPECT_TRUE(stored(DiagnosticPaths::bill(owner, orderId)).isMap());
    EXPECT_TRUE(shownButton(page, u"diagnosticDetailPrintBill"_s));
    // The save button went away: the focus stays on the page's actions, not on the arrow that
    // closes the page.
    ASSERT_TRUE(page->focusWidget());
    EXPECT_NE(page->focusWidget()->objectName(), u"diagnosticDetailBack"_s);

    // "भुगतान / बकाया" opens the ledger on the bill's account, over the page.
    QPushButton *payment = shownButton(page, u"diagnosticDetailPayment"_s);
    ASSERT_TRUE(payment);
    payment->click();
    auto *pageNavigator = page->findChild<Navigator *>(u"diagnosticDetailNavigator"_s);
    ASSERT_TRUE(pageNavigator);
    ASSERT_TRUE(waitUntil([&] {
        return qobject_cast<PaymentLedgerScreen *>(pageNavigator->currentPage()) != nullptr;
    }));
    ASSERT_TRUE(pageNavigator->pop());
    ASSERT_TRUE(
        waitUntil([&] { return shownButton(page, u"diagnosticDetailReturn"_s) != nullptr; }));

    // Tests done: the same token goes back to the doctor's queue.
    shownButton(page, u"diagnosticDetailReturn"_s)->click();
    QDialog *question = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        question = page->findChild<QDialog *>(u"diagnosticReturnPrompt"_s);
        return question && question->isVisible();
    }));
    question->findChild<QPushButton *>(u"diagnosticReturnAccept"_s)->click();
    ASSERT_TRUE(waitUntil([&] {
        SnackBar *bar = SnackBar::current(page);
        return bar && bar->isVisible()
            && bar->text() == u"मरीज का वही टोकन वापस कतार में जोड़ दिया गया।"_s;
    }));
    ASSERT_TRUE(waitUntil([&] {
        return labelText(page, u"diagnosticDetailStatus"_s) == u"वापस कतार में"_s
            && !shownButton(page, u"diagnosticDetailReturn"_s);
    }));
    EXPECT_TRUE(shownButton(page, u"diagnosticDetailPayment"_s));
    ASSERT_TRUE(page->focusWidget());
    EXPECT_NE(page->focusWidget()->objectName(), u"diagnosticDetailBack"_s);
    EXPECT_EQ(stored(DiagnosticPaths::order(owner, orderId))[u"status"], Value(u"returned"_s));

    // Back on the console, token 1 waits again, returned from its tests.
    const QPointer<DiagnosticDetail> closing(page);
    page->reject();
    ASSERT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }));
    Navigator *navigator = Navigator::of(counter);
    ASSERT_TRUE(navigator);
    ASSERT_TRUE(navigator->pop());
    ASSERT_TRUE(waitUntil([&] { return shownPage() == console.data(); }));
    ASSERT_TRUE(waitUntil([&] {
        return row(1) && row(1)->first == u"waiting"_s && row(1)->second == u"returned"_s;
    }));
}

} // namespace
} // namespace parvelo::test_counter_flow_test
