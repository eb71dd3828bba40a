// A linked medical store packs and bills a clinic's shared prescription in the program as it is
// wired, over the real local back end: the operator signs in, opens the prescription from the
// store's home, ticks and prices what was packed, saves the packing and the bill, prints the
// bill on an 80 mm roll and saves its PDF in the Documents folder, takes the payment on the
// visit's account and finds it in the day's cash count; a corrected bill then becomes the
// account's bill, so a payment still aimed at the first is refused, and the day's saved bills
// list both, the correction first.

#include "backend/admin/admin_tool.h"
#include "models/business/business_clock.h"
#include "models/payments/payment_ledger.h"
#include "models/pharmacy/pharmacy_bill.h"
#include "models/pharmacy/pharmacy_billing_records.h"
#include "models/pharmacy/pharmacy_feed_document.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/clock.h"
#include "services/api/secure_api.h"
#include "services/api/secure_api_exception.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/documents_folder_inside.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_print_service.h"
#include "support/fakes/recording_print_service.h"
#include "support/fixtures/pharmacy/pharmacy_billing_documents.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"
#include "support/fixtures/program_fixture.h"
#include "support/pdf_tools.h"
#include "support/test_print_queue.h"
#include "ui/payments/payment_entry_dialog.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/payments/payment_permission.h"
#include "ui/pharmacy/billing/pharmacy_billing_screen.h"
#include "ui/pharmacy/pharmacy_bill_history_screen.h"
#include "ui/pharmacy/pharmacy_saved_bill_screen.h"
#include "ui/pharmacy/pharmacy_screen.h"
#include "ui/printing/system_print_service.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_billing_flow_test {
namespace {

using namespace test;
using namespace std::chrono_literals;

const QString kOwnerEmail = u"owner@example.in"_s;
const QString kStoreEmail = u"ravi@example.in"_s;
const QString kPatient = u"Ramesh Kumar"_s;
const QString kSaved = u"पैकिंग सेव हो गई।"_s;
const QString kPdfSaved = u"PDF सेव हो गई: "_s;
const QString kBillChanged = u"बिल बदल गया है। भुगतान खाता दोबारा खोलकर जाँचें।"_s;
const QString kReason = u"एक दवा वापस"_s;

class PharmacyBillingFlowTest : public ProgramFixture
{
protected:
    void TearDown() override
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
        ProgramFixture::TearDown();
    }

    /// A clinic with its owner, a Medical operator on `kStorePhone` linked to it, today's
    /// prescription of token 1 shared with two medicines, and the program open on the
    /// operator's home once that prescription shows.
    void openStoreHome()
    {
        clock.setNow(SystemClock().now());
        clinic = createOwnerWithBusiness(kOwnerEmail);
        storeUid = admin().createAccount(kStoreEmail, password, kStorePhone).uid;
        AdminTool::BusinessSeed seed;
        seed.email = kStoreEmail;
        seed.category = u"Medical"_s;
        seed.name = u"Ravi"_s;
        seed.businessName = u"Asha Medical"_s;
        seed.feeRupees = u"0"_s;
        admin().seedBusiness(seed);
        openProgram(thisComputer);

        today = businessDate(clock.now()).toString(u"yyyy-MM-dd"_s);
        encounter = feedEncounterId(clinic, today, 1);
        const auto [linkId, link] = storeLink(clinic);
        DocumentWrite linking;
        linking.path = PharmacyMembershipSchema::collection.toString() + u'/' + linkId;
        linking.data = link;
        ValueMap shared = feedDocument(clinic, today, 1, clock.now()).map();
        shared.insert(u"patientName"_s, kPatient);
        DocumentWrite sharing;
        sharing.path = PharmacyFeedSchema::path(clinic, encounter);
        sharing.data = Value(shared);
        commitInCloud({linking, sharing});

        signIn(kStoreEmail);
        ASSERT_TRUE(waitUntil([&] { return (home = window->findChild<PharmacyScreen *>()); }, 20s))
            << "shown: " << shownName().toStdString();
        ASSERT_TRUE(waitUntil(
            [&] {
                return home->reader().hasClinicAccess() && !home->reader().prescriptions().empty();
            },
            20s))
            << home->reader().message().toStdString();
    }

    Navigator *navigator() const { return Navigator::of(home); }
    /// The store's home is the page shown (it sits inside the provider's workspace page).
    bool homeOnTop() const
    {
        QWidget *page = top();
        return page && (page == home || page->isAncestorOf(home)) && home->isVisible();
    }
    QWidget *top() const { return navigator() ? navigator()->currentPage() : nullptr; }

    /// The home's row of token 1 pressed; the packing page it opens, once editable.
    PharmacyPackingScreen *openPacking()
    {
        QPushButton *row = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            for (QPushButton *shown :
                 home->findChildren<QPushButton *>(u"pharmacyPrescriptionRow"_s))
                if (shown->isVisibleTo(home))
                    row = shown;
            return row != nullptr;
        }));
        if (!row)
            return nullptr;
        row->click();
        PharmacyPackingScreen *page = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                page = qobject_cast<PharmacyPackingScreen *>(top());
                return page && page->isVisible() && page->editable();
            },
            20s));
        return page;
    }

    /// The page on top once it is a `Page` other than `besides`.
    template<typename Page>
    Page *waitForTop(const QWidget *besides = nullptr)
    {
        Page *page = nullptr;
        const bool shown = waitUntil(
            [&] {
                page = qobject_cast<Page *>(top());
                return page && page != besides && page->isVisible();
            },
            20s);
        EXPECT_TRUE(shown) << "on top: "
                           << (top() ? top()->objectName().toStdString() : std::string("none"));
        return shown ? page : nullptr;
    }

    /// Leaves the page on top by its back arrow and waits until it is gone.
    void back(const QString &arrow)
    {
        QWidget *page = top();
        ASSERT_TRUE(page);
        auto *button = page->findChild<QAbstractButton *>(arrow);
        ASSERT_TRUE(button) << arrow.toStdString();
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }));
        button->click();
        ASSERT_TRUE(waitUntil([&] { return top() != page; })) << arrow.toStdString();
    }

    static QList<QCheckBox *> ticks(const QWidget *page)
    {
        QList<QCheckBox *> shown;
        for (QCheckBox *tick : page->findChildren<QCheckBox *>(u"pharmacyPackingTick"_s))
            if (tick->isVisibleTo(page))
                shown << tick;
        return shown;
    }
    static QList<QLineEdit *> prices(const QWidget *page)
    {
        QList<QLineEdit *> shown;
        for (QLineEdit *field : page->findChildren<QLineEdit *>(u"pharmacyPackingPrice"_s))
            if (field->isVisibleTo(page))
                shown << field;
        return shown;
    }
    /// Replaces a field's text as typing does.
    static void enter(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        field->selectAll();
        typeText(field, text);
    }
    static QString shown(const QWidget *page, const QString &name)
    {
        auto *label = page->findChild<QLabel *>(name);
        return label && label->isVisibleTo(page) ? label->text() : QString();
    }
    static QPushButton *button(const QWidget *page, const QString &name)
    {
        auto *found = page->findChild<QPushButton *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    static QString snackText(const QWidget *page)
    {
        SnackBar *bar = SnackBar::current(page);
        return bar ? bar->text() : QString();
    }

    /// Waits until the ledger page on top is permitted and loaded.
    PaymentLedgerScreen *waitForLedger()
    {
        PaymentLedgerScreen *ledger = nullptr;
        const bool loaded = waitUntil(
            [&] {
                ledger = qobject_cast<PaymentLedgerScreen *>(top());
                return ledger && ledger->permission()->value() && !ledger->busy();
            },
            20s);
        EXPECT_TRUE(loaded) << "on top: "
                            << (top() ? top()->objectName().toStdString() : std::string("none"));
        return loaded ? ledger : nullptr;
    }

    /// The system's printing with the test queue, recording what each job was given; none
    /// (and a failure) outside scripts/with_test_services.sh.
    std::unique_ptr<RecordingPrintService> testPrinter()
    {
        const QString queue = qEnvironmentVariable("PARVELO_TEST_PRINTER");
        output = qEnvironmentVariable("PARVELO_TEST_PRINTER_OUTPUT");
        // scripts/test.sh runs the flows under with_test_services.sh: a missing queue fails.
        EXPECT_FALSE(queue.isEmpty() || output.isEmpty()) << "run under with_test_services.sh";
        if (queue.isEmpty() || output.isEmpty())
            return nullptr;
        systemPrinting = std::make_unique<SystemPrintService>();
        return std::make_unique<RecordingPrintService>(*systemPrinting);
    }

    static QPrintDialog *printDialog()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QPrintDialog *>(widget);
            if (dialog && dialog->objectName() == u"systemPrintDialog"_s && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    /// A busy day: bills of 29 other visits issued earlier today than `before`, so that the
    /// day holds more bills than one page of the history.
    void seedEarlierBills(Timestamp before)
    {
        std::vector<DocumentWrite> writes;
        for (int token = 2; token <= 30; ++token) {
            DocumentWrite bill;
            bill.path = PharmacyBillingSchema::bill(
                storeUid, u"EarlierBill%1"_s.arg(token, 9, 10, QChar(u'0')));
            bill.data = storeBillDocument(storeUid, clinic, token,
                                          before - std::chrono::milliseconds(token), today);
            writes.push_back(bill);
        }
        commitInCloud(writes);
    }

    QString clinic;
    QString storeUid;
    QString today;
    QString encounter;
    QString output;
    PharmacyScreen *home = nullptr;
    std::unique_ptr<SystemPrintService> systemPrinting;
};

// One road, in order: each step starts from the state the one before it left.
TEST_F(PharmacyBillingFlowTest, APackedPrescriptionIsBilledPrintedPaidCorrectedAndListed)
{
    QTemporaryDir user;
    ASSERT_TRUE(user.isValid());
    const DocumentsFolderInside documents(user.path());
    std::unique_ptr<RecordingPrintService> printing = testPrinter();
    std::optional<ScopedPrintService> scopedPrinting;
    if (printing)
        scopedPrinting.emplace(*printing);
    ASSERT_NO_FATAL_FAILURE(openStoreHome());

    // The packing: both medicines ticked and priced, a discount, saved.
    PharmacyPackingScreen *packing = openPacking();
    ASSERT_TRUE(packing);
    EXPECT_EQ(shown(packing, u"pharmacyPackingPatient"_s), u"टोकन 1 • "_s + kPatient);
    ASSERT_EQ(ticks(packing).size(), 2);
    for (QCheckBox *tick : ticks(packing))
        tick->click();
    ASSERT_EQ(prices(packing).size(), 2);
    enter(prices(packing)[0], u"125.50"_s);
    enter(prices(packing)[1], u"40"_s);
    enter(packing->findChild<QLineEdit *>(u"pharmacyPackingDiscount"_s), u"10"_s);
    EXPECT_EQ(shown(packing, u"pharmacyPackingSubtotal"_s), u"दर्ज कीमतों का कुल: ₹ 165.50"_s);
    EXPECT_EQ(shown(packing, u"pharmacyPackingAmount"_s), u"कुल देय राशि: ₹ 155.50"_s);
    keepScreenshot(window.get(), u"pharmacy_billing_flow_packing"_s);
    button(packing, u"pharmacyPackingSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !packing->busy() && snackText(packing) == kSaved; }, 20s))
        << snackText(packing).toStdString();
    EXPECT_FALSE(packing->dirty());

    // The bill: saved once, opened as the saved bill.
    QPushButton *issue = button(packing, u"pharmacyPackingBill"_s);
    EXPECT_EQ(issue->text(), u"बिल सेव करें"_s);
    ASSERT_TRUE(waitUntil([&] { return issue->isEnabled(); }));
    issue->click();
    PharmacySavedBillScreen *saved = waitForTop<PharmacySavedBillScreen>();
    ASSERT_TRUE(saved);
    const QString firstBill = saved->bill().billId();
    const Timestamp firstBilledAt = saved->bill().createdAt();
    EXPECT_EQ(shown(saved, u"pharmacySavedBillNumber"_s), u"MB-"_s + firstBill);
    EXPECT_EQ(shown(saved, u"pharmacySavedBillTotal"_s), u"कुल देय राशि: ₹ 155.50"_s);
    EXPECT_EQ(saved->bill().totalPaise(), 15550);

    // On an 80 mm roll, through the print dialog to the test queue.
    if (printing) {
        auto *paper = saved->findChild<QComboBox *>(u"pharmacySavedBillPaper"_s);
        ASSERT_TRUE(paper);
        paper->setCurrentIndex(paper->findText(u"80 mm"_s));
        const QString job = u"MB-"_s + firstBill;
        QFile::remove(output + u'/' + job + u".pdf"_s);
        button(saved, u"pharmacySavedBillPrint"_s)->click();
        ASSERT_TRUE(waitUntil([] { return printDialog() != nullptr; }, 60s))
            << snackText(saved).toStdString();
        printDialog()->accept();
        ASSERT_TRUE(waitUntil([&] { return !saved->busy(); }, 90s));
        const QString landed = landedPrintJob(output, job);
        ASSERT_FALSE(landed.isEmpty())
            << "no " << job.toStdString() << ".pdf in " << output.toStdString() << "; "
            << snackText(saved).toStdString();
        EXPECT_EQ(pdfInfoField(landed, u"Pages"_s), u"1"_s);
        ASSERT_EQ(printing->jobs().size(), 1u);
        const QString printedPdf = savedFile(lookFolder(u"pharmacy_billing_flow"_s),
                                             job + u".pdf"_s, printing->jobs().front().pdf);
        // 80 mm is 226.8 points; the page's height follows the bill.
        const QString size = pdfInfoField(printedPdf, u"Page size"_s);
        EXPECT_NEAR(size.section(u' ', 0, 0).toDouble(), 226.8, 1.0) << size.toStdString();
        const QStringList lines = pdfTextLines(printedPdf);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), job);
        EXPECT_TRUE(lines.contains(u"TOTAL DUE: Rs. 155.50"_s)) << lines.join(u'\n').toStdString();
    }

    // The PDF, saved inside the Documents folder.
    button(saved, u"pharmacySavedBillExport"_s)->click();
    ASSERT_TRUE(
        waitUntil([&] { return !saved->busy() && snackText(saved).startsWith(kPdfSaved); }, 30s))
        << snackText(saved).toStdString();
    const QString pdf = snackText(saved).mid(kPdfSaved.size());
    EXPECT_TRUE(QFileInfo::exists(pdf)) << pdf.toStdString();
    EXPECT_TRUE(QFileInfo(pdf).absoluteFilePath().startsWith(
        QDir(user.path() + u"/Documents"_s).absolutePath() + u'/'))
        << pdf.toStdString();
    const QStringList pdfLines = pdfTextLines(pdf);
    ASSERT_FALSE(pdfLines.isEmpty()) << pdf.toStdString();
    EXPECT_EQ(pdfLines.first(), u"MB-"_s + firstBill);
    EXPECT_TRUE(pdfLines.contains(u"TOTAL DUE: Rs. 155.50"_s))
        << pdfLines.join(u'\n').toStdString();

    // The visit's account takes the whole amount in cash.
    button(saved, u"pharmacySavedBillAccount"_s)->click();
    PaymentLedgerScreen *account = waitForLedger();
    ASSERT_TRUE(account);
    ASSERT_TRUE(account->account())
        << account->accountErrorText().value_or(QString()).toStdString();
    EXPECT_EQ(account->account()->billId(), firstBill);
    EXPECT_EQ(account->account()->amountPaise(), 15550);
    EXPECT_EQ(account->account()->patientName(), kPatient);
    button(account, u"ledgerRecordButton"_s)->click();
    QPointer<PaymentEntryDialog> form;
    ASSERT_TRUE(waitUntil([&] {
        form = window->findChild<PaymentEntryDialog *>();
        return form && form->isVisible();
    }));
    // A medical bill takes the full form: the amount typed, cash as it opens, the tick.
    EXPECT_FALSE(form->shortForm());
    enter(form->findChild<QLineEdit *>(u"paymentAmount"_s), u"155.50"_s);
    EXPECT_EQ(form->findChild<QComboBox *>(u"paymentMethodBox"_s)->currentText(), u"नकद"_s);
    form->findChild<QCheckBox *>(u"paymentConfirmTick"_s)->click();
    QPushButton *save = button(form, u"paymentEntrySave"_s);
    ASSERT_TRUE(save->isVisible() && save->isEnabled());
    save->click();
    ASSERT_TRUE(waitUntil([&] { return account->receipts().size() == 1 && !account->busy(); }, 20s))
        << account->errorText().value_or(QString()).toStdString() << " / "
        << (form ? form->errorText().value_or(QString()).toStdString() : "") << " / "
        << snackText(account).toStdString() << " / sent " << served(u"recordPayment"_s);
    EXPECT_EQ(served(u"recordPayment"_s), 1);
    const PaymentReceipt paid = account->receipts().front();
    EXPECT_EQ(paid.amountPaise(), 15550);
    EXPECT_EQ(paid.method(), u"cash"_s);
    EXPECT_EQ(paid.billId().value_or(QString()), firstBill);
    EXPECT_EQ(paid.data()[u"patientName"], Value(kPatient));
    EXPECT_EQ(account->account()->balancePaise(), 0);
    ASSERT_NO_FATAL_FAILURE(back(u"ledgerBack"_s));

    // The day's cash count, from the saved bills of the home, lists the receipt.
    ASSERT_NO_FATAL_FAILURE(back(u"pharmacySavedBillBack"_s));
    ASSERT_NO_FATAL_FAILURE(back(u"pharmacyPackingBack"_s));
    ASSERT_TRUE(homeOnTop());
    button(home, u"pharmacySavedBills"_s)->click();
    PharmacyBillHistoryScreen *history = waitForTop<PharmacyBillHistoryScreen>();
    ASSERT_TRUE(history);
    ASSERT_TRUE(
        waitUntil([&] { return !history->loading() && history->loadedBills().size() == 1; }, 20s));
    button(history, u"pharmacyBillHistoryLedger"_s)->click();
    PaymentLedgerScreen *day = waitForLedger();
    ASSERT_TRUE(day);
    EXPECT_FALSE(day->target());
    EXPECT_TRUE(day->pharmacy());
    EXPECT_EQ(day->ownerId(), storeUid);
    EXPECT_EQ(shown(day, u"ledgerTitle"_s), u"भुगतान / कैश मिलान"_s);
    ASSERT_EQ(day->receipts().size(), 1u);
    EXPECT_EQ(day->receipts().front().id(), paid.id());
    EXPECT_EQ(served(u"recordPayment"_s), 1);
    ASSERT_NO_FATAL_FAILURE(back(u"ledgerBack"_s));
    ASSERT_NO_FATAL_FAILURE(back(u"pharmacyBillHistoryBack"_s));

    // One medicine goes back: a corrected bill, with its reason, names the first.
    packing = openPacking();
    ASSERT_TRUE(packing);
    ASSERT_EQ(ticks(packing).size(), 2);
    EXPECT_TRUE(ticks(packing)[0]->isChecked());
    EXPECT_TRUE(ticks(packing)[1]->isChecked());
    ticks(packing)[1]->click();
    EXPECT_EQ(shown(packing, u"pharmacyPackingAmount"_s), u"कुल देय राशि: ₹ 115.50"_s);
    issue = button(packing, u"pharmacyPackingBill"_s);
    EXPECT_EQ(issue->text(), u"नया संशोधित बिल बनाएँ"_s);
    ASSERT_TRUE(waitUntil([&] { return issue->isEnabled(); }));
    issue->click();
    QDialog *reason = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QDialog *dialog : window->findChildren<QDialog *>(u"pharmacyReasonDialog"_s))
            if (dialog->isVisible())
                reason = dialog;
        return reason != nullptr;
    }));
    typeText(reason->findChild<QPlainTextEdit *>(u"pharmacyReason"_s), kReason);
    button(reason, u"pharmacyReasonSave"_s)->click();
    PharmacySavedBillScreen *corrected = waitForTop<PharmacySavedBillScreen>();
    ASSERT_TRUE(corrected);
    const QString correctedBill = corrected->bill().billId();
    EXPECT_NE(correctedBill, firstBill);
    EXPECT_EQ(corrected->bill().correctsBillId(), firstBill);
    EXPECT_EQ(shown(corrected, u"pharmacySavedBillCorrects"_s),
              u"संशोधित बिल • पहले का बिल: MB-"_s + firstBill);
    EXPECT_EQ(shown(corrected, u"pharmacySavedBillReason"_s), u"कारण: "_s + kReason);
    EXPECT_EQ(shown(corrected, u"pharmacySavedBillTotal"_s), u"कुल देय राशि: ₹ 115.50"_s);
    keepScreenshot(window.get(), u"pharmacy_billing_flow_corrected_bill"_s);

    // The visit's account now collects for the corrected bill: what was paid is over it.
    button(corrected, u"pharmacySavedBillAccount"_s)->click();
    account = waitForLedger();
    ASSERT_TRUE(account);
    ASSERT_TRUE(account->account())
        << account->accountErrorText().value_or(QString()).toStdString();
    EXPECT_EQ(account->account()->billId(), correctedBill);
    EXPECT_EQ(account->account()->amountPaise(), 11550);
    EXPECT_EQ(account->account()->creditPaise(), 4000);
    EXPECT_EQ(account->receipts().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(back(u"ledgerBack"_s));
    ASSERT_EQ(top(), corrected);

    // A payment still aimed at the first bill is refused, and nothing is written.
    const PaymentRecordRequest stale {.target
                                      = PaymentTarget::pharmacy(clinic, encounter, storeUid),
                                      .operationId = u"StalePayment1"_s,
                                      .amountPaise = 15550,
                                      .method = PaymentMethod::cash,
                                      .expectedBillId = firstBill,
                                      .expectedAmountPaise = 15550};
    std::optional<QString> refusal;
    try {
        runTask(SecureApi::call(u"recordPayment"_s, stale.payload()));
    } catch (const SecureApiException &refused) {
        refusal = refused.message();
    }
    EXPECT_EQ(refusal, kBillChanged);
    EXPECT_EQ(served(u"recordPayment"_s), 2);

    // Today's saved bills of a busy day: the correction first, then the first; a search by
    // part of the name keeps both and says it looked only at the loaded bills.
    ASSERT_NO_FATAL_FAILURE(back(u"pharmacySavedBillBack"_s));
    ASSERT_NO_FATAL_FAILURE(back(u"pharmacyPackingBack"_s));
    ASSERT_TRUE(homeOnTop());
    seedEarlierBills(firstBilledAt);
    button(home, u"pharmacySavedBills"_s)->click();
    history = waitForTop<PharmacyBillHistoryScreen>();
    ASSERT_TRUE(history);
    ASSERT_TRUE(
        waitUntil([&] { return !history->loading() && !history->loadedBills().isEmpty(); }, 20s));
    ASSERT_GE(history->shownBills().size(), 2);
    EXPECT_EQ(history->shownBills()[0].billId(), correctedBill);
    EXPECT_EQ(history->shownBills()[1].billId(), firstBill);
    EXPECT_TRUE(history->hasMore());
    auto *rows = history->findChild<QAbstractItemView *>(u"pharmacyBillHistoryRows"_s);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->model()->index(0, 0).data(Qt::DisplayRole).toString(),
              u"टोकन 1 • "_s + kPatient);
    EXPECT_TRUE(rows->model()
                    ->index(0, 0)
                    .data(Qt::AccessibleDescriptionRole)
                    .toString()
                    .contains(u"संशोधित बिल • ₹ 115.50"_s))
        << rows->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString().toStdString();
    auto *search = history->findChild<QLineEdit *>(u"pharmacyBillHistorySearch"_s);
    ASSERT_TRUE(search);
    search->setFocus();
    typeText(search, u"mesh K"_s);
    ASSERT_EQ(history->shownBills().size(), 2);
    EXPECT_EQ(history->shownBills()[0].billId(), correctedBill);
    EXPECT_EQ(history->shownBills()[1].billId(), firstBill);
    EXPECT_EQ(shown(history, u"pharmacyBillHistorySearchNote"_s),
              u"नाम की खोज लोड किए गए बिलों में होती है। सभी परिणाम देखने के लिए और बिल लोड करें।"_s);
    keepScreenshot(window.get(), u"pharmacy_billing_flow_history"_s);
}

} // namespace
} // namespace parvelo::pharmacy_billing_flow_test
