// Receipts as the ledger shows and prints them: the Hindi dialog text and the roll slip's
// romanised lines against golden files, and the 80 mm PDF read back with pdfinfo and pdftotext.

#include "services/payments/payment_receipt_print.h"

#include "models/payments/payment_ledger.h"
#include "models/printing/print_result.h"
#include "support/async/run_task.h"
#include "support/fixtures/document_builders.h"
#include "support/golden_file.h"
#include "support/pdf_tools.h"
#include "support/thrown_message.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::payment_receipt_print_test {
namespace {

using test::runTask;
using test::thrownMessage;

// 2025-03-04 18:45:09.250 UTC, a quarter past midnight in India.
const Timestamp kRecordedAt = Timestamp::fromDate(QDate(2025, 3, 4)) + 18h + 45min + 9s + 250ms;

// Builds the stored fields of one ledger entry: a cash payment of 15000 paise with `changes` laid
// over it. A test names just the fields it is about, and the rest stay valid.
ValueMap entry(std::initializer_list<ValueMap::Entry> changes)
{
    // These defaults hang together: accountId is made of kind, parentId and sourceId, as in
    // consultation__owner-1_2025-03-05__7. A change to one of them alone gives an entry that
    // contradicts itself. The day in parentId is the Indian date of kRecordedAt, one later than
    // its UTC date.
    ValueMap data {{u"schemaVersion"_s, 1},
                   {u"createdAt"_s, kRecordedAt},
                   {u"operation"_s, u"payment"_s},
                   {u"method"_s, u"cash"_s},
                   {u"amountPaise"_s, 15000},
                   {u"accountId"_s, u"consultation__owner-1_2025-03-05__7"_s},
                   {u"kind"_s, u"consultation"_s},
                   {u"businessId"_s, u"owner-1"_s},
                   {u"sourceId"_s, u"7"_s},
                   {u"parentId"_s, u"owner-1_2025-03-05"_s},
                   {u"patientName"_s, u"सुनीता क्षत्रिय"_s},
                   {u"billId"_s, u"7"_s},
                   {u"sourceAmountPaise"_s, 15000},
                   {u"reference"_s, u""_s},
                   {u"note"_s, u""_s},
                   {u"refundOf"_s, u""_s},
                   {u"actorUid"_s, u"counter-uid-1"_s}};
    // A key already in the map takes the new value, and an unknown key is added without complaint,
    // so a misspelt field name leaves the default in force.
    for (const auto &[key, value] : changes)
        data.insert(key, value);
    return data;
}

// The receipt's id is passed beside the data because the stored fields do not hold it.
PaymentReceipt receipt(const QString &id, const ValueMap &data)
{
    return PaymentReceipt(id, Value(data));
}

// Writes each slip line with its weight in front, "B|" for bold and " |" for plain, so a golden
// file catches a change of weight as well as of words. Both marks are two characters wide, which
// keeps the columns aligned.
QString thermalListing(const ThermalTextDocument &document)
{
    QString out;
    for (const ThermalTextLine &line : document.lines())
        out += (line.bold ? u"B|"_s : u" |"_s) + line.text + u'\n';
    return out;
}

// Gives the slip's text without its weight, for tests that look for whole lines or prefixes. The
// default of 48 columns is the width the PDF is compared with.
QStringList thermalLines(const PaymentReceipt &r, int columns = 48)
{
    // The document needs a name here: a temporary could be gone before the loop below has finished
    // with its lines.
    const ThermalTextDocument document = paymentReceiptThermalText(r, columns);
    QStringList lines;
    for (const ThermalTextLine &line : document.lines())
        lines << line.text;
    return lines;
}

struct ReceiptCase
{
    // Becomes part of the golden file names, so renaming a case means renaming its files too.
    const char *name;
    QString id;
    ValueMap data;
};

// The order matters: the PDF test takes its data from index 1, the UPI case, so a new case belongs
// at the end.
std::vector<ReceiptCase> receiptCases()
{
    // The cases also carry awkward values: the UPI reference has spaces around it, and the refund
    // is of 5 paise, or 0.05 rupees, where a lost zero would show.
    return {
        {"cash", u"Ab3kQ9xPz0LmN7tRw2Yc"_s, entry({})},
        {"upi", u"Up1pAyMeNt0000000001"_s,
         entry({{u"method"_s, u"upi"_s},
                {u"amountPaise"_s, 10000},
                {u"reference"_s, u"  UPI-4471 "_s},
                {u"note"_s, u"आंशिक भुगतान"_s}})},
        {"online", u"rzp_order_PQ12"_s,
         entry({{u"method"_s, u"razorpay"_s},
                {u"reference"_s, u"pay_Nc81sKq"_s},
                {u"actorUid"_s, u"server"_s}})},
        {"refund", u"ReFuNd00000000000002"_s,
         entry({{u"operation"_s, u"refund"_s},
                {u"amountPaise"_s, 5},
                {u"refundOf"_s, u"Ab3kQ9xPz0LmN7tRw2Yc"_s},
                {u"note"_s, u"गलत राशि ली गई"_s}})},
    };
}

// Each case is compared with one text file and two slip files, such as payment_receipt_text_upi,
// payment_receipt_thermal_upi_32 and payment_receipt_thermal_upi_48. A mismatch does not stop the
// loop, so one run reports every file that differs.
TEST(PaymentReceiptPrint, GoldenTextsOfEachKindOfEntry)
{
    for (const ReceiptCase &c : receiptCases()) {
        SCOPED_TRACE(c.name);
        const PaymentReceipt r = receipt(c.id, c.data);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_TRUE(test::matchesGoldenText(paymentReceiptText(r) + u'\n',
                                            u"payment_receipt_text_"_s + name, "the receipt text"));
        for (const int columns : {32, 48}) {
            SCOPED_TRACE(columns);
            EXPECT_TRUE(test::matchesGoldenText(
                thermalListing(paymentReceiptThermalText(r, columns)),
                u"payment_receipt_thermal_%1_%2"_s.arg(name).arg(columns), "the roll slip"));
        }
    }
}

TEST(PaymentReceiptPrint, Timestamps)
{
    // India is 5:30 ahead of UTC. 18:45:09.250 becomes 00:15:09 on the next day, and 18:30 on 31
    // December is exactly midnight of the new year. 05:29:59.999999 becomes 10:59:59, as the
    // fraction is cut off and not rounded up to 11:00:00.
    const struct
    {
        Timestamp instant;
        QString text;
    } cases[] = {
        {kRecordedAt, u"2025-03-05 00:15:09 IST"_s},
        {Timestamp::fromDate(QDate(2025, 12, 31)) + 18h + 30min, u"2026-01-01 00:00:00 IST"_s},
        {Timestamp::fromDate(QDate(2025, 6, 1)) + 5h + 29min + 59s + 999999us,
         u"2025-06-01 10:59:59 IST"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(paymentTimestamp(c.instant), c.text);
    }
}

// Matches on the label at the start of a line, so the answer does not depend on the value printed
// after it.
bool hasLine(const QStringList &lines, const QString &prefix)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString &line) { return line.startsWith(prefix); });
}

TEST(PaymentReceiptPrint, OptionalLinesFollowTheStoredValues)
{
    // The two outputs part ways on a reference of three spaces: the dialog text counts it as a
    // value and prints the line, while the slip leaves the line out. An absent field and an empty
    // one are treated alike by both.
    const struct
    {
        const char *name;
        ValueMap data;
        bool textHasReference;
        bool thermalHasReference;
    } cases[] = {
        {"absent reference", test::without(entry({}), u"reference"), false, false},
        {"empty reference", entry({{u"reference"_s, u""_s}}), false, false},
        {"blank reference", entry({{u"reference"_s, u"   "_s}}), true, false},
        {"reference", entry({{u"reference"_s, u"R-1"_s}}), true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PaymentReceipt r = receipt(u"id1"_s, c.data);
        // The text is one string, so it is split first; otherwise a prefix could match only at the
        // very start of the receipt.
        const QStringList text = paymentReceiptText(r).split(u'\n');
        const QStringList thermal = thermalLines(r);
        EXPECT_EQ(hasLine(text, u"संदर्भ: "_s), c.textHasReference);
        EXPECT_EQ(hasLine(thermal, u"REFERENCE:"_s), c.thermalHasReference);
    }
}

TEST(PaymentReceiptPrint, RefundNamesItsPaymentEvenWhenTheIdIsMissing)
{
    // The empty refundOf is the point of this entry. The amount stays at the default 15000 paise,
    // which gives the 150.00 expected below.
    const PaymentReceipt r = receipt(
        u"rf1"_s,
        entry({{u"operation"_s, u"refund"_s}, {u"note"_s, u"reason"_s}, {u"refundOf"_s, u""_s}}));
    // The label keeps its trailing space with no id after it, and the comparison is with the whole
    // line.
    EXPECT_TRUE(paymentReceiptText(r).split(u'\n').contains(u"मूल भुगतान रसीद: "_s));
    const QStringList thermal = thermalLines(r);
    // On the slip the label stands on a line of its own, without a trailing space.
    EXPECT_TRUE(thermal.contains(u"ORIGINAL PAYMENT RECEIPT:"_s));
    EXPECT_TRUE(thermal.contains(u"REFUNDED: Rs. 150.00"_s));
}

// A receipt is read from what the server holds: odd field types print as "-" and never end
// the paint or the print.
TEST(PaymentReceiptPrint, UnexpectedFieldTypesPrintAsDash)
{
    // The amount is a double where whole paise are expected, and it is not converted: the bill
    // total becomes a dash, not 150 of anything.
    const PaymentReceipt r = receipt(u"odd1"_s,
                                     entry({{u"sourceAmountPaise"_s, 150.0},
                                            {u"actorUid"_s, 42},
                                            {u"patientName"_s, Value()},
                                            {u"billId"_s, 7}}));
    const QStringList text = paymentReceiptText(r).split(u'\n');
    EXPECT_TRUE(text.contains(u"बिल का कुल: ₹ -"_s));
    EXPECT_TRUE(text.contains(u"दर्ज करने वाला: -"_s));
    // A null name differs from a wrongly typed one: the line is still there, but nothing follows
    // the label, not even a dash.
    EXPECT_TRUE(text.contains(u"मरीज: "_s));
    const QStringList thermal = thermalLines(r, 32);
    EXPECT_TRUE(thermal.contains(u"BILL TOTAL: Rs. -"_s));
    EXPECT_TRUE(thermal.contains(u"RECORDED BY: -"_s));
}

TEST(PaymentReceiptPrint, OtherColumnCountsAreRefused)
{
    const PaymentReceipt r = receipt(u"id1"_s, entry({}));
    // 40 lies between the two accepted widths and is rounded to neither. The message is compared
    // in full, so a change of wording must be made here too.
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] { paymentReceiptThermalText(r, 40); }),
              u"थर्मल कागज का आकार सही चुनें।"_s);
}

TEST(PaymentReceiptPrint, PdfIsAnEightyMillimetreRollOfTheFortyEightColumnText)
{
    // Index 1 is the UPI case, and the id repeats the one in that case. The title checks below use
    // the same id.
    const PaymentReceipt r = receipt(u"Up1pAyMeNt0000000001"_s, receiptCases()[1].data);
    const QByteArray pdf = runTask(paymentReceiptPdf(r));
    const QString folder = test::lookFolder(u"payment_receipt"_s);
    // The PDF tools read from a path, so the bytes are saved before anything is checked.
    const QString path = test::savedFile(folder, u"receipt_upi.pdf"_s, pdf);

    EXPECT_EQ(test::pdfInfoField(path, u"Title"_s), u"Receipt Up1pAyMeNt0000000001"_s);
    EXPECT_EQ(test::pdfInfoField(path, u"Pages"_s), u"1"_s);
    // Takes width and height out of a field such as "226.77 x 708.66 pts".
    const QRegularExpressionMatch size = QRegularExpression(uR"(^([\d.]+) x ([\d.]+) pts)"_s)
                                             .match(test::pdfInfoField(path, u"Page size"_s));
    // Without a match the captures are empty and would read as 0, so the test stops here and shows
    // the field it got.
    ASSERT_TRUE(size.hasMatch()) << test::pdfInfoField(path, u"Page size"_s).toStdString();
    // 80 mm at 72 points to 25.4 mm is 226.77 points.
    EXPECT_NEAR(size.captured(1).toDouble(), 226.77, 1);
    // 708.66 points is a length of 250 mm. The tolerance of one point is about a third of a
    // millimetre.
    EXPECT_NEAR(size.captured(2).toDouble(), 708.66, 1);

    QStringList expected;
    // Indents and blank lines are dropped from the expected text, so the comparison is of words
    // and their order and not of spacing.
    for (const QString &line : thermalLines(r))
        expected << line.trimmed();
    // A null QString equals an empty one, so this removes the lines that trimming left empty.
    expected.removeAll(QString());
    QStringList shown = test::pdfTextLines(path, 1);
    // The page's head is the title and its foot the page number; the slip sits between them.
    ASSERT_GE(shown.size(), expected.size() + 2) << shown.join(u'\n').toStdString();
    EXPECT_EQ(shown.first(), u"Receipt Up1pAyMeNt0000000001"_s);
    // Starts after the title and takes as many lines as the slip has, so a line that is missing,
    // added or moved within the slip fails.
    EXPECT_EQ(shown.mid(1, expected.size()), expected) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown.contains(u"RECEIVED: Rs. 100.00"_s));
    // One row of a sentence that wraps at 48 columns; this row is 43 characters long and ends in
    // the middle of the sentence.
    EXPECT_TRUE(shown.contains(u"UPI was not automatically verified with the"_s));
}

} // namespace
} // namespace parvelo::payment_receipt_print_test
