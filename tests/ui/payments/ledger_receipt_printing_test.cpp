// The ledger's receipt prints over the real local store: a receipt on the 58 mm roll or saved
// as a PDF, a consultation's combined token and payment slip on the roll, on A4 or as a PDF,
// one at a time, and what each failure tells the counter.

#include "ui/payments/ledger_receipt_printing.h"

#include "models/printing/print_result.h"
#include "platform/errors.h"
#include "services/api/secure_api_exception.h"
#include "services/reports/report_export_platform.h"
#include "support/async/run_task.h"
#include "support/pdf_tools.h"
#include "ui/payments/ledger_receipt_world.h"

#include <QFile>
#include <QPageLayout>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace parvelo::ledger_receipt_printing_test {
namespace {

using test::ledgerEntry;
using test::ledgerOwner;
using test::ledgerQueueId;
using test::runTask;
using test::startTask;
using test::waitUntil;

// Checks what reaches the printer, the disk and the snack bar when a ledger receipt or a combined
// slip is asked for. The page tests open a ledger page, run `print` or `printCombined` to its end,
// or start it and step in midway, and then read the fake printer's record, the saved files and the
// shown text. Tables that need a new page per case drop the access watch and delete the old page
// first, so no snack bar or half-done state carries over. Two plain tests cover the helpers that
// turn errors into text and tokens into names. The expected Hindi texts are written out here, so a
// changed wording makes a test fail.
const QString kDetailsMissing
    = u"इस टोकन की पूरी जानकारी उपलब्ध नहीं है। भुगतान सुरक्षित है; काउंटर से टोकन की जाँच करें।"_s;
// Says that the receipt's PDF was not saved, that the payment stands, and to check the disk space
// and retry. Failures while writing the file are expected to end here.
const QString kSaverText
    = u"रसीद की PDF सेव नहीं हुई। भुगतान सुरक्षित है; डिस्क की जगह जाँचकर फिर प्रयास करें।"_s;
// Says that the print did not finish, that the payment stands, and to check the printer. It is
// also the expected fallback for errors of an unlisted kind.
const QString kPrinterText = u"प्रिंट पूरा नहीं हुआ। भुगतान सुरक्षित है; प्रिंटर जाँचकर फिर प्रयास करें।"_s;
// Says that the payment is not confirmed and that money must not be taken again before the receipt
// is checked. It is here to be ruled out: after a mere print failure it would put a recorded
// payment in doubt.
const QString kUnconfirmed = u"भुगतान की पुष्टि नहीं हुई। इंटरनेट और अनुमति जाँचें। रसीद की "
                             u"जाँच किए बिना दोबारा पैसे न लें।"_s;
// Says that the print service accepted the request and that the slip should be checked at the
// printer. The wording claims acceptance, not finished paper.
const QString kPrintSubmitted = u"प्रिंट सेवा ने अनुरोध स्वीकार किया। प्रिंटर पर पर्ची जाँचें।"_s;

PaymentTarget diagnosticTarget()
{
    return PaymentTarget::diagnostic(ledgerOwner, u"order-1"_s);
}

// A cash receipt of 15000 paise, Rs. 150, for the same order on each call. `extra` adds entry
// fields, which is how a test plants a patient name the roll cannot write.
PaymentReceipt diagnosticReceipt(std::initializer_list<ValueMap::Entry> extra = {})
{
    return PaymentReceipt(u"Rcpt0001"_s,
                          ledgerEntry(diagnosticTarget(), "payment", "cash", 15000, extra));
}

// The target names a token by its source id as text, so "007" and "7" are different documents even
// though both read as token number 7.
PaymentTarget tokenTarget(const QString &sourceId)
{
    return PaymentTarget::consultation(ledgerOwner, ledgerQueueId, sourceId);
}

/// Width and height in millimetres of a printed page, and whether it has no margins.
struct PageFormat
{
    double widthMm;
    double heightMm;
    bool marginless;
};

// The full rectangle includes any margins, so the size alone would not reveal them; that is why
// they are reported separately.
PageFormat formatOf(const QPageLayout &layout)
{
    const QSizeF size = layout.fullRect(QPageLayout::Millimeter).size();
    return {size.width(), size.height(), layout.margins().isNull()};
}

// Reads the size in points from the PDF itself, so the finished file is checked and not just the
// layout handed to the printer. The pattern is anchored at the start only, so text after "pts"
// does no harm. Without a match the default QSizeF has a width and height of -1, which fails the
// size checks instead of passing unnoticed.
QSizeF pdfPageSize(const QString &path)
{
    const QRegularExpressionMatch size = QRegularExpression(uR"(^([\d.]+) x ([\d.]+) pts)"_s)
                                             .match(test::pdfInfoField(path, u"Page size"_s));
    return size.hasMatch() ? QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble())
                           : QSizeF();
}

class LedgerReceiptPrintingTest : public test::LedgerReceiptWorld
{
public:
    /// The account of `target` holding cash received and refunded.
    void writeTotals(const PaymentTarget &target, qint64 received, qint64 refunded)
    {
        PaymentTotals totals;
        // The revision grows with the refund, so a later write with a larger refund also carries a
        // higher revision: 0 refunded gives 1, and 5000 refunded gives 5001.
        totals.revision = 1 + refunded;
        // Everything is booked as cash, so the cash figures must equal the overall ones; setting
        // one without the other would make an account that does not add up.
        totals.receivedPaise = totals.cashReceivedPaise = received;
        totals.refundedPaise = totals.cashRefundedPaise = refunded;
        write(PaymentPaths::account(target), test::ledgerAccount(target, totals));
    }

    // Writes the bytes to a file, because the PDF helpers read from a path. The returned path is
    // the one to inspect.
    QString keep(const QString &name, const QByteArray &bytes) const
    {
        return test::savedFile(test::lookFolder(u"ledger_receipt_printing"_s), name, bytes);
    }
};

TEST_F(LedgerReceiptPrintingTest, AReceiptPrintsAsThirtyTwoColumnsOnAFiftyEightMillimetreRoll)
{
    LedgerReceiptPrinting &printing = openPage();
    runTask(printing.print(diagnosticReceipt()));

    EXPECT_EQ(printer.dialogCount, 1);
    EXPECT_EQ(printer.lastJobName, u"Receipt_Rcpt0001"_s);
    ASSERT_TRUE(printer.lastFormat.has_value());
    const PageFormat format = formatOf(*printer.lastFormat);
    EXPECT_NEAR(format.widthMm, 58, 0.5);
    EXPECT_NEAR(format.heightMm, 250, 0.5);
    EXPECT_TRUE(format.marginless);
    // The roll printer keeps its own paper settings.
    EXPECT_TRUE(printer.lastUsePrinterSettings);
    EXPECT_EQ(snackText(), kPrintSubmitted);
    EXPECT_FALSE(printing.printing());

    ASSERT_FALSE(printer.received.empty());
    const QString path = keep(u"receipt_roll.pdf"_s, printer.received.back());
    EXPECT_EQ(test::pdfInfoField(path, u"Title"_s), u"Receipt Rcpt0001"_s);
    const QSizeF size = pdfPageSize(path);
    // A point is 1/72 inch, so 58 mm / 25.4 * 72 = 164.41 and 250 mm / 25.4 * 72 = 708.66. The PDF
    // must match the paper asked for above.
    EXPECT_NEAR(size.width(), 164.41, 1);
    EXPECT_NEAR(size.height(), 708.66, 1);
    const QStringList lines = test::pdfTextLines(path);
    EXPECT_TRUE(lines.contains(u"RECORDED BY: owner-1"_s)) << lines.join(u'\n').toStdString();
    // Padding at the ends is trimmed before counting, so the limit of 32 applies to the text a
    // line really carries.
    for (const QString &line : lines)
        EXPECT_LE(line.trimmed().size(), 32) << line.toStdString();
}

TEST_F(LedgerReceiptPrintingTest, AReceiptSavedAsAPdfIsNamedByItsIdAndTheClockAndNothingPrints)
{
    LedgerReceiptPrinting &printing = openPage();
    // The name holds the clock's microseconds, so it is worked out before the print from the same
    // test clock. It matches because nothing advances that clock in between.
    const QString name
        = u"Parvelo_Report_Receipt_Rcpt0001_"_s + QString::number(clock.now().micros()) + u".pdf"_s;
    runTask(printing.print(diagnosticReceipt(), true));

    EXPECT_EQ(savedFiles(), QStringList {name});
    const QString path = documents.path() + u"/ParveloReports/"_s + name;
    EXPECT_EQ(snackText(), u"रसीद सुरक्षित: "_s + path);
    EXPECT_EQ(printer.dialogCount + printer.directCount, 0);
    EXPECT_EQ(test::pdfInfoField(path, u"Title"_s), u"Receipt Rcpt0001"_s);
    // The saved receipt is the wider 80 mm layout.
    EXPECT_NEAR(pdfPageSize(path).width(), 226.77, 1);
}

// Holds a first print at its dialog and tries each kind of second press against it. The second
// press must return at once without a dialog, a file or a message; it is dropped, not queued,
// since the dialog count is still 1 after settling.
TEST_F(LedgerReceiptPrintingTest, APressWhileAPrintRunsDoesNothing)
{
    const PaymentReceipt receipt = diagnosticReceipt();
    const struct
    {
        const char *name;
        std::function<QCoro::Task<>(LedgerReceiptPrinting &)> press;
    } seconds[] = {
        {"roll receipt", [receipt](LedgerReceiptPrinting &p) { return p.print(receipt); }},
        {"receipt PDF", [receipt](LedgerReceiptPrinting &p) { return p.print(receipt, true); }},
        {"combined roll",
         [](LedgerReceiptPrinting &p) {
             return p.printCombined(tokenTarget(u"7"_s), TokenReceiptAction::thermal);
         }},
        {"combined A4",
         [](LedgerReceiptPrinting &p) {
             return p.printCombined(tokenTarget(u"7"_s), TokenReceiptAction::a4);
         }},
        {"combined PDF",
         [](LedgerReceiptPrinting &p) {
             return p.printCombined(tokenTarget(u"7"_s), TokenReceiptAction::pdf);
         }},
    };
    LedgerReceiptPrinting &printing = openPage();
    for (const auto &second : seconds) {
        SCOPED_TRACE(second.name);
        // One page serves all the rounds, so the count starts again here. The checks below then
        // read 1 while the first print waits and 2 after the follow-up print.
        printer.dialogCount = 0;
        printer.holdDialog = true;
        const auto first = startTask(printing.print(receipt));
        // The second press has to come while the dialog is really open. Pressing earlier would not
        // prove that a running print blocks it.
        ASSERT_TRUE(waitUntil([&] { return printer.dialogWaiting(); }));
        EXPECT_TRUE(printing.printing());

        runTask(second.press(printing));
        settle();
        EXPECT_EQ(printer.dialogCount, 1);
        EXPECT_EQ(gate->saves, 0);
        EXPECT_TRUE(savedFiles().isEmpty());
        EXPECT_EQ(snackText(), QString());

        printer.finishDialog(true);
        ASSERT_TRUE(waitUntil([&] { return first->done(); }));
        EXPECT_FALSE(printing.printing());
        // Once the first has ended, the next press prints again.
        printer.holdDialog = false;
        runTask(printing.print(receipt));
        EXPECT_EQ(printer.dialogCount, 2);
        // The follow-up print leaves its message on the shared page, and the next round expects an
        // empty snack bar while its first print waits.
        clearSnackBar();
    }
}

TEST_F(LedgerReceiptPrintingTest, TheCombinedSlipIsNamedByTheTokenNumberWithoutLeadingZeros)
{
    // The document id is "007", while the names expected below use the parsed number 7.
    writeToken(u"007"_s, {});
    LedgerReceiptPrinting &printing = openPage();
    const PaymentTarget target = tokenTarget(u"007"_s);

    runTask(printing.printCombined(target, TokenReceiptAction::thermal));
    EXPECT_EQ(printer.lastJobName, u"Thermal_Token_7"_s);
    ASSERT_TRUE(printer.lastFormat.has_value());
    const PageFormat roll = formatOf(*printer.lastFormat);
    EXPECT_NEAR(roll.widthMm, 58, 0.5);
    EXPECT_NEAR(roll.heightMm, 200, 0.5);
    EXPECT_TRUE(roll.marginless);
    ASSERT_FALSE(printer.received.empty());
    const QString rollPath = keep(u"combined_roll.pdf"_s, printer.received.back());
    EXPECT_EQ(test::pdfInfoField(rollPath, u"Title"_s), u"Token 7 - Ravi Kumar"_s);
    EXPECT_EQ(snackText(), kPrintSubmitted);

    runTask(printing.printCombined(target, TokenReceiptAction::a4));
    EXPECT_EQ(printer.lastJobName, u"Token_7"_s);
    EXPECT_EQ(snackText(), kPrintSubmitted);

    // Both earlier actions went through the dialog. Keeping the count lets the check after the PDF
    // show that saving added no print.
    const int printed = printer.dialogCount;
    // Moves the clock by 1.234567 seconds, so the expected file name is built from a time with an
    // uneven microsecond part and cannot match a name made from whole seconds.
    clock.advance(std::chrono::microseconds(1234567));
    const QString name
        = u"Parvelo_Report_Token_7_"_s + QString::number(clock.now().micros()) + u".pdf"_s;
    runTask(printing.printCombined(target, TokenReceiptAction::pdf));
    EXPECT_EQ(savedFiles(), QStringList {name});
    EXPECT_EQ(snackText(),
              u"संयुक्त रसीद सुरक्षित: "_s + documents.path() + u"/ParveloReports/"_s + name);
    EXPECT_EQ(printer.dialogCount, printed);
    EXPECT_EQ(test::pdfInfoField(documents.path() + u"/ParveloReports/"_s + name, u"Title"_s),
              u"Token 7"_s);
}

// Prints the same token twice on one open page with the account changed in between. The second
// slip must show the refund, so the payment state has to be read for each print and not kept from
// the first one or from the page's opening.
TEST_F(LedgerReceiptPrintingTest, EveryCombinedSlipCarriesThePaymentStateOfItsMoment)
{
    LedgerReceiptPrinting &printing = openPage();
    const PaymentTarget target = tokenTarget(u"7"_s);
    const struct
    {
        // Amounts are in paise. 15000 received and 0 refunded prints Rs. 150.00; 15000 received
        // and 5000 refunded leaves 10000, printed as a net of Rs. 100.00.
        qint64 received;
        qint64 refunded;
        QString line;
    } moments[] = {{15000, 0, u"CONSULTATION FEE: Rs. 150.00"_s},
                   {15000, 5000, u"NET RECEIVED: Rs. 100.00"_s}};
    for (const auto &moment : moments) {
        SCOPED_TRACE(moment.line.toStdString());
        writeTotals(target, moment.received, moment.refunded);
        runTask(printing.printCombined(target, TokenReceiptAction::thermal));
        ASSERT_FALSE(printer.received.empty());
        const QStringList lines
            = test::pdfTextLines(keep(u"combined_state.pdf"_s, printer.received.back()));
        EXPECT_TRUE(lines.contains(moment.line)) << lines.join(u'\n').toStdString();
    }
}

// A slip needs a positive token number and a queue date. If either is missing, all three actions
// must show the same message and stop before the printer or the saver is touched.
TEST_F(LedgerReceiptPrintingTest, ACombinedSlipWithoutTheTokensDetailsPrintsNothing)
{
    const struct
    {
        const char *name;
        QString sourceId;
        bool dropQueueDate;
    } cases[] = {
        {"a source id that is no number", u"abc"_s, false},
        {"token number 0", u"0"_s, false},
        {"no queue date on the token or its queue", u"7"_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The token document exists in each case and is built with the number 7 whatever its id,
        // so "abc" and "0" are refused because of the id and not because a document is absent.
        writeToken(c.sourceId, {});
        // This changes the queue that `SetUp` wrote, and the loop does not put it back. The case
        // therefore stays last; a case after it would run without a queue date too.
        if (c.dropQueueDate) {
            ValueMap queue = test::paymentQueue(ledgerOwner).map();
            queue.remove(u"date"_s);
            write(PaymentPaths::queue(ledgerQueueId), Value(queue));
        }
        LedgerReceiptPrinting &printing = openPage();
        for (const TokenReceiptAction action :
             {TokenReceiptAction::thermal, TokenReceiptAction::a4, TokenReceiptAction::pdf}) {
            runTask(printing.printCombined(tokenTarget(c.sourceId), action));
            EXPECT_EQ(snackText(), kDetailsMissing);
            EXPECT_FALSE(printing.printing());
        }
        EXPECT_EQ(printer.dialogCount, 0);
        EXPECT_EQ(gate->saves, 0);
        EXPECT_TRUE(savedFiles().isEmpty());
        // The watch ends before the page it reports to is deleted. Deleting the page also ends
        // `printing`, so the reference must not be used after this point.
        access = Subscription();
        delete page.data();
        flushDeferredDeletes();
    }
}

TEST_F(LedgerReceiptPrintingTest, APrintOrFileFailureNeverReadsAsAnUnconfirmedPayment)
{
    // U+738B is the first character of the name 王芳 used below. The text says it cannot be written
    // in English letters, and the same text is expected whether the receipt is printed or saved.
    const QString layoutRefusal
        = u"इस अक्षर (U+738B) को अंग्रेज़ी अक्षरों में सुरक्षित रूप से नहीं लिखा जा सका। थर्मल "
          u"प्रिंट के लिए इसे अंग्रेज़ी में लिखें या A4/PDF इस्तेमाल करें।"_s;
    // Builds the name the coming save will choose. The clock stands still between arranging and
    // pressing, so the file placed under this name is sure to collide.
    const auto takenName = [this]() -> QString {
        return u"Parvelo_Report_Receipt_Rcpt0001_"_s + QString::number(clock.now().micros())
            + u".pdf"_s;
    };
    const struct
    {
        const char *name;
        std::function<void()> arrange;
        std::function<QCoro::Task<>(LedgerReceiptPrinting &)> press;
        QString shown;
    } cases[] = {
        {"a name the roll cannot write, printed", [] {},
         [](LedgerReceiptPrinting &p) {
             return p.print(diagnosticReceipt({{u"patientName"_s, u"王芳"_s}}));
         },
         layoutRefusal},
        {"a name the roll cannot write, saved", [] {},
         [](LedgerReceiptPrinting &p) {
             return p.print(diagnosticReceipt({{u"patientName"_s, u"王芳"_s}}), true);
         },
         layoutRefusal},
        {"a file of that name already there",
         [&] {
             QDir().mkpath(documents.path() + u"/ParveloReports"_s);
             QFile taken(documents.path() + u"/ParveloReports/"_s + takenName());
             ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
         },
         [](LedgerReceiptPrinting &p) { return p.print(diagnosticReceipt(), true); }, kSaverText},
        {"a reports folder that cannot be made",
         [&] {
             // A plain file sits where the reports folder belongs, so the folder cannot be
             // created.
             QFile blocker(documents.path() + u"/ParveloReports"_s);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         [](LedgerReceiptPrinting &p) {
             return p.printCombined(tokenTarget(u"7"_s), TokenReceiptAction::pdf);
         },
         kSaverText},
        {"an account whose token is gone", [] {},
         [](LedgerReceiptPrinting &p) {
             // Token 8 is not written by this test or by `SetUp`, so the slip has no token
             // document to start from.
             return p.printCombined(tokenTarget(u"8"_s), TokenReceiptAction::thermal);
         },
         u"इस पुराने टोकन में सत्यापित बिल नहीं है। पहले बिल की जाँच करें; paid निशान को रसीद "
         u"नहीं माना जाएगा।"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty Documents folder. Otherwise the colliding file, or the
        // file standing in the folder's place, would still be there for the next case.
        QDir(documents.path()).removeRecursively();
        QDir().mkpath(documents.path());
        c.arrange();
        LedgerReceiptPrinting &printing = openPage();
        runTask(c.press(printing));
        EXPECT_EQ(snackText(), c.shown);
        // The equality above already implies this; the line spells out the rule that a printing
        // fault must not make the counter doubt the payment.
        EXPECT_NE(snackText(), kUnconfirmed);
        EXPECT_EQ(printer.dialogCount, 0);
        EXPECT_FALSE(printing.printing());
        access = Subscription();
        delete page.data();
        flushDeferredDeletes();
    }
}

// Four kinds of error carry text meant for the user and pass through unchanged. A file error
// becomes the saver text and all else the printer text, so internal English such as "Invalid
// report filename." or "disk" does not reach the counter.
TEST(LedgerReceiptPrintError, KeepsTheUsersOwnMessagesAndNamesWhatFailed)
{
    const struct
    {
        const char *name;
        std::exception_ptr error;
        QString shown;
    } cases[] = {
        {"back end", std::make_exception_ptr(SecureApiException(u"from the back end"_s)),
         u"from the back end"_s},
        {"state", std::make_exception_ptr(StateError(u"a state"_s)), u"a state"_s},
        {"format", std::make_exception_ptr(FormatError(u"a format"_s)), u"a format"_s},
        {"layout", std::make_exception_ptr(PrintDocumentException(u"the layout"_s)),
         u"the layout"_s},
        {"saver", std::make_exception_ptr(ReportFileError(u"Report already exists."_s)),
         kSaverText},
        {"argument", std::make_exception_ptr(ArgumentError(u"Invalid report filename."_s)),
         kPrinterText},
        {"anything else", std::make_exception_ptr(std::runtime_error("disk")), kPrinterText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(receiptPrintError(c.error), c.shown);
    }
}

// The whole id must be digits with a value above zero. The line-break cases guard against a
// pattern whose `$` also matches before a final newline, which would let "7\n" pass as 7. The
// twenty-digit id is above the qint64 maximum of 9223372036854775807 and must give no number
// instead of a wrapped one.
TEST(LedgerReceiptNames, TokenNumbersAndFileNames)
{
    const struct
    {
        QString sourceId;
        std::optional<qint64> number;
    } numbers[] = {{u"7"_s, 7},
                   {u"007"_s, 7},
                   {u"0"_s, std::nullopt},
                   {u"-3"_s, std::nullopt},
                   {u"abc"_s, std::nullopt},
                   {u"7a"_s, std::nullopt},
                   {u"7\n"_s, std::nullopt},
                   {u"7\r"_s, std::nullopt},
                   {u"7\n8"_s, std::nullopt},
                   {u""_s, std::nullopt},
                   {u"99999999999999999999"_s, std::nullopt}};
    for (const auto &n : numbers) {
        SCOPED_TRACE(n.sourceId.toStdString());
        EXPECT_EQ(receiptTokenNumber(n.sourceId), n.number);
    }
    const Timestamp at = Timestamp::fromMicros(1'773'290'000'123'456);
    EXPECT_EQ(receiptPdfFileName(u"Rcpt0001"_s, at),
              u"Parvelo_Report_Receipt_Rcpt0001_1773290000123456.pdf"_s);
    EXPECT_EQ(combinedReceiptPdfFileName(7, at), u"Parvelo_Report_Token_7_1773290000123456.pdf"_s);
}

// Holds a save at the gate, changes the page's standing, then lets the save go on. The file is
// still written, but no message appears, because the page that asked is no longer the one in
// force. `printing()` must still fall back to false.
TEST_F(LedgerReceiptPrintingTest, AReloadOrALostRightDuringASaveStopsQuietlyAndKeepsTheFile)
{
    const struct
    {
        const char *name;
        std::function<void(LedgerReceiptWorld &)> meanwhile;
    } cases[] = {
        {"the page reloads", [](LedgerReceiptWorld &w) { w.loads.advance(); }},
        {"the right is withdrawn",
         [](LedgerReceiptWorld &w) {
             w.grantPayments(false);
             // Waits until the page has heard of the withdrawal; opening the gate sooner could let
             // the save finish while the right still held.
             EXPECT_TRUE(waitUntil([&] { return !w.permission->value(); }));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The clock does not move between the cases, so the second save would choose the first
        // one's file name and collide with it. Removing the folder also keeps the count of one
        // file honest.
        QDir(documents.path() + u"/ParveloReports"_s).removeRecursively();
        signInStaff(true);
        LedgerReceiptPrinting &printing = openPage();
        gate->holding = true;
        gate->waiting = 0;
        // The previous case completed its gate, and a completed one would let the next save
        // straight through, so each case gets a new one.
        gate->open = Completion<>();
        const auto saving = startTask(printing.print(diagnosticReceipt(), true));
        ASSERT_TRUE(waitUntil([&] { return gate->waiting == 1; }));
        c.meanwhile(*this);
        gate->open.complete();
        ASSERT_TRUE(waitUntil([&] { return saving->done(); }));
        EXPECT_EQ(savedFiles().size(), 1);
        EXPECT_EQ(snackText(), QString());
        EXPECT_FALSE(printing.printing());
        access = Subscription();
        delete page.data();
        flushDeferredDeletes();
        grantPayments(true);
    }
}

// Deletes the page while a combined PDF waits at the gate. The task must still finish and leave
// its file, without reaching back into the page. `printing` belongs to the page, so the test does
// not use it after the deletion.
TEST_F(LedgerReceiptPrintingTest, APageClosedDuringASaveEndsWithoutTouchingIt)
{
    LedgerReceiptPrinting &printing = openPage();
    gate->holding = true;
    const auto saving
        = startTask(printing.printCombined(tokenTarget(u"7"_s), TokenReceiptAction::pdf));
    ASSERT_TRUE(waitUntil([&] { return gate->waiting == 1; }));
    access = Subscription();
    delete page.data();
    gate->open.complete();
    ASSERT_TRUE(waitUntil([&] { return saving->done(); }));
    EXPECT_EQ(savedFiles().size(), 1);
}

// The staff member has no payment right, so the page is not current from the start. Even the
// printer's information must not be asked for, which is why `infoCount` is checked along with the
// dialogs.
TEST_F(LedgerReceiptPrintingTest, NothingStartsOnAPageThatIsNotCurrent)
{
    signInStaff(false);
    LedgerReceiptPrinting &printing = openPage(false);
    runTask(printing.print(diagnosticReceipt()));
    runTask(printing.print(diagnosticReceipt(), true));
    for (const TokenReceiptAction action :
         {TokenReceiptAction::thermal, TokenReceiptAction::a4, TokenReceiptAction::pdf})
        runTask(printing.printCombined(tokenTarget(u"7"_s), action));
    EXPECT_EQ(printer.infoCount + printer.dialogCount, 0);
    EXPECT_EQ(gate->saves, 0);
    EXPECT_EQ(snackText(), QString());
}

} // namespace
} // namespace parvelo::ledger_receipt_printing_test
