// A linked lab bills a clinic's shared test order in the program as it is wired, over the real
// local back end: the operator signs in, opens the patient from the lab home, prices the tests
// and saves the bill; a reply lost on the way back, or a request lost on the way out, never
// costs a second bill or the typed prices; the saved bill becomes a PDF in the Documents folder
// and shows in the day's saved bills, from which it opens again read-only.

#include "models/business/business_clock.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "models/diagnostics/pathology_bill.h"
#include "platform/http/network_http_client.h"
#include "services/api/secure_api.h"
#include "support/async/wait_until.h"
#include "support/diagnostic_documents.h"
#include "support/documents_folder_inside.h"
#include "support/fakes/interrupting_http_client.h"
#include "support/fixtures/diagnostics/lab_reader_script.h"
#include "support/fixtures/program_fixture.h"
#include "support/pdf_tools.h"
#include "ui/diagnostics/pathology/pathology_bill_history_screen.h"
#include "ui/diagnostics/pathology/pathology_billing_controller.h"
#include "ui/diagnostics/pathology/pathology_billing_screen.h"
#include "ui/diagnostics/pathology/pathology_screen.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_billing_flow_test {
namespace {

using namespace test;

// Drives the lab's billing page through its own widgets and compares what it shows with what the
// server stores. Each test opens the lab home, writes a shared order into the cloud, presses its
// card, types prices and confirms the save. Two tests put a lossy client under the secure actions
// after typing, so the page ends in a failed check that its refresh button has to settle. The
// helpers share the clinic id and the lab home pointer that openLabHome fills, so it has to run
// before the others.
const QString kOwnerEmail = u"owner@example.in"_s;
const QString kLabEmail = u"lab@example.in"_s;
// The same string goes into the operator's account, the link's data and the link's document id, so
// the three agree.
const QString kPhone = u"+919800000002"_s;

// Holds the lossy client as a member because SecureApi gets only a raw pointer to it, which has to
// stay valid until the program has closed.
class PathologyBillingFlowTest : public ProgramFixture
{
protected:
    void TearDown() override
    {
        // The program's close leaves the secure actions unconfigured before the network goes.
        ProgramFixture::TearDown();
        // Empty in a test that never called interruptActions, and then this does nothing.
        network.reset();
    }

    /// A clinic with its owner, a lab operator of `kPhone` linked to it, and the program open
    /// on the operator's lab home once the clinic's orders are confirmed.
    void openLabHome()
    {
        // The test clock takes the real time before anything is written; shareOrder later stamps
        // its orders from the same clock.
        clock.setNow(SystemClock().now());
        clinic = createOwnerWithBusiness(kOwnerEmail);
        // The seed below refers to this account by its email, so the account is created first.
        admin().createAccount(kLabEmail, password, kPhone);
        AdminTool::BusinessSeed seed;
        seed.email = kLabEmail;
        seed.category = u"Pathology"_s;
        seed.name = u"Ravi"_s;
        seed.businessName = u"Zeta Labs"_s;
        seed.feeRupees = u"0"_s;
        admin().seedBusiness(seed);
        openProgram(thisComputer);
        // Only the second half of the pair, the link's data, is used; the operator's name and the
        // address are added before it is written.
        ValueMap link = labLink(clinic, kPhone, u"Asha Clinic"_s).second.map();
        link.insert(u"operatorName"_s, u"Ravi"_s);
        link.insert(u"address"_s, u"Station Road"_s);
        DocumentWrite linking;
        // The document id is the clinic's id and the phone joined by two underscores, ending here
        // in "__+919800000002".
        linking.path = u"pathology_memberships/"_s + clinic + u"__"_s + kPhone;
        linking.data = link;
        commitInCloud({linking});

        // The link is already in the cloud at this point, so the lab home has one to find when it
        // first loads.
        signIn(kLabEmail);
        // The assignment inside the condition is intended: findChild gives null until the lab home
        // exists, and the last value found stays in lab.
        ASSERT_TRUE(waitUntil([&] { return (lab = window->findChild<PathologyScreen *>()); },
                              std::chrono::seconds(20)));
        // Access alone is not enough, since the reader may still be loading. If the wait runs out,
        // the reader's own message is printed.
        ASSERT_TRUE(waitUntil([&] { return lab->reader().allowed() && !lab->reader().loading(); },
                              std::chrono::seconds(20)))
            << lab->reader().message().toStdString();
    }

    /// Token `token`'s order of today, shared with labs, for two tests; its id.
    QString shareOrder(qint64 token, const QString &patient)
    {
        // The date key comes from the lab's reader, not from the clock, so the order falls on the
        // day the lab home is showing.
        const Value order = withDiagnosticTests(
            labOrder(clinic, lab->reader().dateKey(), token, clock.now(), u"awaiting_tests"_s,
                     patient),
            {diagnosticTest(u"CBC"_s, true, 25000), diagnosticTest(u"Lipid Profile"_s, false)});
        const QString id = order[u"orderId"].text();
        DocumentWrite sharing;
        // The path uses the id found inside the order's own data, which keeps the document's name
        // and its orderId field the same.
        sharing.path = DiagnosticPaths::order(clinic, id);
        sharing.data = order;
        commitInCloud({sharing});
        // An EXPECT, because an ASSERT can't be used in a function that returns a value. The wait
        // ends once the lab's live list holds the order, so a card for it can follow.
        EXPECT_TRUE(waitUntil(
            [&] {
                return std::ranges::any_of(lab->reader().orders(), [&](const auto &shared) {
                    return shared.orderId() == id;
                });
            },
            std::chrono::seconds(20)));
        return id;
    }

    /// Puts a network between the program and its back end that can lose the next exchange.
    void interruptActions()
    {
        // Tests call this once the page is open and filled in, so only the save and what follows
        // pass through the lossy client. The host and the sign-in stay those of the local cloud.
        network = std::make_unique<InterruptingHttpClient>();
        SecureApi::configure({cloud->hostUrl(), cloud->auth(), network.get()});
    }

    /// The lab home's card of `patient` pressed once it shows; the bill page it opens.
    PathologyBillingScreen *openOrder(const QString &patient)
    {
        QPushButton *card = nullptr;
        // The cards are matched by the patient's name alone, and the last visible match wins, so a
        // test needs a different name for each order it shares.
        EXPECT_TRUE(waitUntil([&] {
            for (QPushButton *shown : lab->findChildren<QPushButton *>(u"pathologyOrderCard"_s)) {
                auto *name = shown->findChild<QLabel *>(u"pathologyOrderName"_s);
                if (shown->isVisibleTo(lab) && name && name->text() == patient)
                    card = shown;
            }
            return card != nullptr;
        }));
        // The failed EXPECT above doesn't leave the function, so the null is handed on and the
        // callers stop on it with ASSERT_TRUE(page).
        if (!card)
            return nullptr;
        card->click();
        PathologyBillingScreen *page = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            // The null check comes first because state() looks inside the page. Waiting for the
            // load to end matters to type(), which counts the price fields.
            page = window->findChild<PathologyBillingScreen *>();
            return page && page->isVisible() && !state(page).loading();
        }));
        return page;
    }

    // Gives the label's text as the user would see it. An empty result can mean a missing label, a
    // hidden one or a blank one.
    static QString shown(const QWidget *page, const QString &name)
    {
        auto *label = page->findChild<QLabel *>(name);
        return label && label->isVisibleTo(page) ? label->text() : QString();
    }

    // Fills the price fields in the order findChildren gives them, one price for each. The ASSERT
    // leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as
    // well.
    static void type(PathologyBillingScreen *page, const QStringList &prices,
                     const QString &discount)
    {
        const QList<QLineEdit *> fields
            = page->findChildren<QLineEdit *>(u"pathologyBillingPrice"_s);
        ASSERT_EQ(fields.size(), prices.size());
        for (qsizetype i = 0; i < fields.size(); ++i) {
            // Clearing first matters because key presses add to whatever text the field already
            // holds.
            fields[i]->clear();
            QTest::keyClicks(fields[i], prices[i]);
        }
        auto *field = page->findChild<QLineEdit *>(u"pathologyBillingDiscount"_s);
        field->clear();
        // Real key events are sent, so the field reacts as it does to a user. An empty discount
        // sends none and leaves the field blank.
        QTest::keyClicks(field, discount);
    }

    // Collects prices and discount in child order, skipping other line edits; for the second test
    // that gives "300", "120.50" and "".
    static QStringList texts(const PathologyBillingScreen *page)
    {
        QStringList out;
        for (QLineEdit *field : page->findChildren<QLineEdit *>()) {
            if (field->objectName() == u"pathologyBillingPrice"_s
                || field->objectName() == u"pathologyBillingDiscount"_s)
                out.append(field->text());
        }
        return out;
    }

    /// "Save final bill", then "Save bill" in the question.
    static void saveBill(PathologyBillingScreen *page)
    {
        page->findChild<QPushButton *>(u"pathologyBillingSave"_s)->click();
        QDialog *question = nullptr;
        // The question is a window of its own, so it is looked for among the top-level widgets and
        // not under the page. This wait can only run because the click returns while the question
        // is still open.
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QDialog *>(widget);
                if (dialog && dialog->isVisible()
                    && dialog->objectName() == u"pathologyBillingConfirm"_s)
                    question = dialog;
            }
            return question != nullptr;
        }));
        EXPECT_EQ(question->findChild<QLabel *>(u"pathologyBillingConfirmTitle"_s)->text(),
                  u"Save final test bill?"_s);
        // Returns as soon as the button is pressed, with the save possibly still under way;
        // callers wait for the outcome themselves.
        question->findChild<QPushButton *>(u"pathologyBillingConfirmSave"_s)->click();
    }

    // The controller is found as a child of the page and dereferenced without a check, so the page
    // must already have one.
    static const PathologyBillingController &state(const PathologyBillingScreen *page)
    {
        return *page->findChild<PathologyBillingController *>();
    }

    // Says only that nothing is running, not how it ended, so the tests pair it with checkFailed()
    // or bill().
    static bool idle(const PathologyBillingScreen *page)
    {
        return !state(page).busy() && !state(page).loading();
    }

    /// The bills the server holds for the operator.
    std::vector<DocumentSnapshot> storedBills()
    {
        // A separate admin client reads straight from the server, so the count doesn't depend on
        // anything the program has cached or shows.
        Firestore reader(cloud->cloud().clientServer(), CallerIdentity {u"admin"_s, {}});
        const QString uid = cloud->auth()->currentUid().value_or(QString());
        std::vector<DocumentSnapshot> bills
            = runTask(reader.collection(PathologyBillSchema::bills(uid)).get(Source::Server))
                  .docs();
        runTask(reader.terminate());
        return bills;
    }

    // The id createOwnerWithBusiness returned; it names the clinic in both the link's path and the
    // order's path.
    QString clinic;
    // Found inside the program's window, not owned here; null until openLabHome has run.
    PathologyScreen *lab = nullptr;
    std::unique_ptr<InterruptingHttpClient> network;
};

TEST_F(PathologyBillingFlowTest, AReplyLostAfterTheCommitShowsTheOneBillAfterARefresh)
{
    ASSERT_NO_FATAL_FAILURE(openLabHome());
    shareOrder(1, u"Ramesh Kumar"_s);
    PathologyBillingScreen *page = openOrder(u"Ramesh Kumar"_s);
    ASSERT_TRUE(page);
    // A price of zero is accepted for the second test: 250.00 + 0.00 gives the subtotal of 250.00,
    // and the discount of 50.00 brings the total to 200.00.
    ASSERT_NO_FATAL_FAILURE(type(page, {u"250"_s, u"0"_s}, u"50"_s));
    EXPECT_EQ(shown(page, u"pathologyBillingSubtotal"_s), u"Subtotal: ₹ 250.00"_s);
    EXPECT_EQ(shown(page, u"pathologyBillingTotal"_s), u"Total due: ₹ 200.00"_s);

    interruptActions();
    // The request still reaches the server; only its answer is dropped.
    network->next = InterruptingHttpClient::Next::LoseReply;
    ASSERT_NO_FATAL_FAILURE(saveBill(page));
    ASSERT_TRUE(waitUntil([&] { return idle(page) && state(page).checkFailed(); },
                          std::chrono::seconds(30)));
    EXPECT_TRUE(
        shown(page, u"pathologyBillingMessage"_s).startsWith(u"Could not confirm the bill: "_s))
        << shown(page, u"pathologyBillingMessage"_s).toStdString();
    // While the outcome is unknown the save button is hidden and the prices are locked, so the
    // user can't send another bill before refreshing.
    EXPECT_FALSE(page->findChild<QPushButton *>(u"pathologyBillingSave"_s)->isVisibleTo(page));
    for (QLineEdit *field : page->findChildren<QLineEdit *>(u"pathologyBillingPrice"_s))
        EXPECT_FALSE(field->isEnabled());
    // Checked before the refresh, to show that the bill already exists while the page still
    // reports a failure.
    ASSERT_EQ(storedBills().size(), 1u);

    // The server did issue it: the refresh shows it, read-only.
    page->findChild<QPushButton *>(u"pathologyBillingRefresh"_s)->click();
    // A finished refresh isn't enough here; it has to come back with the bill.
    ASSERT_TRUE(waitUntil([&] { return idle(page) && state(page).bill().has_value(); },
                          std::chrono::seconds(20)));
    EXPECT_EQ(shown(page, u"pathologyBillingSavedTitle"_s), u"Saved bill"_s);
    EXPECT_EQ(shown(page, u"pathologyBillingSavedTotal"_s), u"Total due: ₹ 200.00"_s);
    const PathologyBill stored = PathologyBill::fromMap(storedBills().front().data());
    EXPECT_EQ(stored.totalPaise(), 20000);
    // The stored request id ties the bill to this very attempt and not merely to the same amount.
    EXPECT_EQ(storedBills().front().data()[u"requestId"],
              Value(state(page).requestId().value_or(QString())));
    // Still one after the refresh, so the refresh found the bill without issuing it again.
    EXPECT_EQ(served(u"issuePathologyBill"_s), 1);
}

TEST_F(PathologyBillingFlowTest, ARequestLostOnTheWayOutBringsTheFormBackAndRetriesUnderItsId)
{
    ASSERT_NO_FATAL_FAILURE(openLabHome());
    shareOrder(2, u"Sita Devi"_s);
    PathologyBillingScreen *page = openOrder(u"Sita Devi"_s);
    ASSERT_TRUE(page);
    // The total is 300.00 + 120.50 = 420.50, stored as 42050 paise; the discount is left blank on
    // purpose.
    ASSERT_NO_FATAL_FAILURE(type(page, {u"300"_s, u"120.50"_s}, u""_s));

    interruptActions();
    network->next = InterruptingHttpClient::Next::TimeOut;
    ASSERT_NO_FATAL_FAILURE(saveBill(page));
    ASSERT_TRUE(waitUntil([&] { return idle(page) && state(page).checkFailed(); },
                          std::chrono::seconds(30)));
    // Kept before the refresh, to compare with the id on the bill that is finally stored.
    const QString requestId = state(page).requestId().value_or(QString());
    EXPECT_EQ(requestId.size(), 20);
    EXPECT_TRUE(storedBills().empty());
    // The page looks the same as after a lost reply, but here the server never ran the action.
    EXPECT_EQ(served(u"issuePathologyBill"_s), 0);

    // Nothing was issued: the refresh brings the form back as it was typed.
    page->findChild<QPushButton *>(u"pathologyBillingRefresh"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return idle(page) && !state(page).checkFailed(); },
                          std::chrono::seconds(20)));
    EXPECT_FALSE(state(page).bill());
    // The text has to return exactly as typed: "120.50" keeps its last zero and the blank discount
    // doesn't become a 0.
    EXPECT_EQ(texts(page), (QStringList {u"300"_s, u"120.50"_s, u""_s}));

    // The lossy client is still in place, but its next is not set again and this request goes
    // through.
    ASSERT_NO_FATAL_FAILURE(saveBill(page));
    ASSERT_TRUE(waitUntil([&] { return idle(page) && state(page).bill().has_value(); },
                          std::chrono::seconds(30)))
        << shown(page, u"pathologyBillingMessage"_s).toStdString();
    const std::vector<DocumentSnapshot> bills = storedBills();
    ASSERT_EQ(bills.size(), 1u);
    // The retry carries the id of the failed attempt, not a new one.
    EXPECT_EQ(bills.front().data()[u"requestId"], Value(requestId));
    EXPECT_EQ(PathologyBill::fromMap(bills.front().data()).totalPaise(), 42050);
}

TEST_F(PathologyBillingFlowTest, ASavedBillBecomesAPdfAndOpensAgainFromTheDaysSavedBills)
{
    // Declared before the folder override, so it is destroyed after it and the directory exists
    // for as long as the override points there.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const DocumentsFolderInside documents(home.path());
    ASSERT_NO_FATAL_FAILURE(openLabHome());
    shareOrder(3, u"Meena"_s);
    PathologyBillingScreen *page = openOrder(u"Meena"_s);
    ASSERT_TRUE(page);
    ASSERT_NO_FATAL_FAILURE(type(page, {u"250"_s, u"0"_s}, u"50"_s));
    ASSERT_NO_FATAL_FAILURE(saveBill(page));
    ASSERT_TRUE(waitUntil([&] { return idle(page) && state(page).bill().has_value(); },
                          std::chrono::seconds(30)));
    // Taken now because both the PDF's file name and the reopened page are checked against it.
    const QString billId = state(page).bill()->billId();

    page->findChild<QPushButton *>(u"pathologyBillingPdf"_s)->click();
    // The snack bar brings the result; if it never comes, the page's message is printed as the
    // likely reason.
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(page) != nullptr && idle(page); },
                          std::chrono::seconds(30)))
        << shown(page, u"pathologyBillingMessage"_s).toStdString();
    const QString said = SnackBar::current(page)->text();
    ASSERT_TRUE(said.startsWith(u"PDF saved: "_s)) << said.toStdString();
    const QString path = said.mid(QStringLiteral("PDF saved: ").size());
    // Only the start is compared, since the name goes on after the underscore that follows the
    // bill's id.
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(u"Parvelo_Bill_Lab_"_s + billId + u'_'));
    EXPECT_EQ(QFileInfo(path).dir().dirName(), u"ParveloBills"_s);
    // The whole list of extracted lines is compared, so an added or missing text line fails the
    // test too.
    EXPECT_EQ(pdfTextLines(path), (QStringList {u"PATHOLOGY TEST BILL"_s, u"PARVELO | 1/1"_s}));

    // Back on the lab home, the day's saved bills list it and open it again.
    Navigator *navigator = Navigator::of(page);
    ASSERT_TRUE(navigator);
    // The navigator was fetched first because it is found through the page being closed. From here
    // on page serves only as an address to compare with.
    navigator->pop();
    lab->findChild<QPushButton *>(u"pathologySavedBills"_s)->click();
    PathologyBillHistoryScreen *history = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            history = window->findChild<PathologyBillHistoryScreen *>();
            return history && !history->loading() && history->loadedBills().size() == 1;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(history->billDate(), lab->reader().today());
    auto *rows = history->findChild<QListView *>(u"pathologyBillRows"_s);
    ASSERT_TRUE(rows);
    const QModelIndex first = rows->model()->index(0, 0);
    EXPECT_TRUE(first.data(Qt::DisplayRole).toString().contains(u"₹ 200.00"_s))
        << first.data(Qt::DisplayRole).toString().toStdString();
    // Return acts on the list's current row, so the row is made current before the key is pressed.
    rows->setCurrentIndex(first);
    QTest::keyClick(rows, Qt::Key_Return);
    PathologyBillingScreen *reopened = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The cast gives null while the history is still on top, and the comparison rules out the
        // page closed earlier.
        reopened = qobject_cast<PathologyBillingScreen *>(navigator->currentPage());
        return reopened && reopened != page;
    }));
    // There is no wait for a load: the reopened page must hold its bill as soon as it is the
    // current page.
    ASSERT_TRUE(state(reopened).bill());
    EXPECT_EQ(state(reopened).bill()->billId(), billId);
    // Here the price fields are hidden altogether, not just disabled as they are after a failed
    // check.
    for (QLineEdit *field : reopened->findChildren<QLineEdit *>(u"pathologyBillingPrice"_s))
        EXPECT_FALSE(field->isVisibleTo(reopened));
    EXPECT_EQ(shown(reopened, u"pathologyBillingSavedTotal"_s), u"Total due: ₹ 200.00"_s);
}

} // namespace
} // namespace parvelo::pathology_billing_flow_test
