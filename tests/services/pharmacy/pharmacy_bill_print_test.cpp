// A medical bill's slip: its lines in both languages, the roll text and PDF it prints as, the
// print head's strips, and the size past which it is refused.

#include "services/pharmacy/pharmacy_bill_print.h"

#include "models/printing/print_result.h"
#include "support/async/run_task.h"
#include "support/fixtures/pharmacy/printed_pharmacy_bill.h"
#include "support/golden_file.h"
#include "support/pdf_tools.h"
#include "support/print_paragraph_listing.h"
#include "support/thrown_message.h"

#include <QImage>
#include <QPageSize>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_bill_print_test {
namespace {

using test::printedBill;
using test::PrintedBillSpec;
using test::thrownMessage;

const QString kTooLarge = u"बिल बहुत बड़ा है। दवाइयों की जानकारी जाँचकर फिर प्रयास करें।"_s;
/// A dosage line as the prescription writes it: the heavy arrow between the medicine and its
/// dose.
const QString kDosageLine = u"Pantoprazole 40mg [Tablet / Capsule]  ➔  1 Tablet (1-0-0) Morning | "
                            u"खाने से पहले | 5 Days"_s;

QString listing(const std::vector<PrintParagraph> &paragraphs)
{
    return QString::fromStdString(test::printParagraphListing(paragraphs));
}

QSizeF pageSizeOf(const QString &pdf)
{
    static const QRegularExpression size(u"^([0-9.]+) x ([0-9.]+) pts"_s);
    const QRegularExpressionMatch match = size.match(test::pdfInfoField(pdf, u"Page size"_s));
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble())
                            : QSizeF();
}

struct BillCase
{
    const char *name;
    PrintedBillSpec spec;
};

// The bills whose slips differ: which totals, which notes, which heading lines.
const BillCase kBills[] = {
    // Every packed medicine priced and no discount: no subtotal or discount line, "कुल".
    {"all_priced", {}},
    // 50 paise off with one medicine unpriced; the unpriced one carries the dosage arrow.
    {"discount_and_unpriced",
     {.medicines = {u"Paracetamol 500mg"_s, kDosageLine, u"ORS"_s},
      .lineState = u"12550,?,-"_s,
      .discountPaise = 50}},
    // Every medicine priced, a discount: "कुल देय राशि"; a correction with its reason.
    {"corrected_with_reason",
     {.lineState = u"12550,4000"_s,
      .discountPaise = 1000,
      .correctsBillId = u"bill-0"_s,
      .correctionReason = u"एक दवा वापस"_s}},
    // A reason of blanks only prints no correction line.
    {"corrected_blank_reason", {.correctsBillId = u"bill-0"_s, .correctionReason = u"   "_s}},
    // No address, phone, degree or patient phone: the store's name, then the heading. An
    // unpriced medicine without a discount: "दर्ज कीमतों का कुल". Issued at 20:00 UTC on 31
    // January 2024, 1 February in India.
    {"bare_store",
     {.lineState = u"?,4000"_s,
      .address = u" "_s,
      .phoneE164 = u""_s,
      .createdAt = Timestamp::fromMSecs(1706731200000),
      .doctorDegree = u"  "_s,
      .patientPhone = u""_s}},
};

TEST(PharmacyBillPrintTest, ParagraphsAreTheBillsLinesInBothLanguages)
{
    for (const BillCase &c : kBills) {
        const PharmacyBill bill = printedBill(c.spec);
        for (const bool english : {false, true}) {
            const QString name = u"pharmacy_bill_paragraphs_%1_%2"_s.arg(
                QString::fromLatin1(c.name), english ? u"en"_s : u"hi"_s);
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(test::matchesGoldenText(listing(pharmacyBillParagraphs(bill, english)),
                                                name, "the bill's lines"));
        }
    }
}

TEST(PharmacyBillPrintTest, TheTwoLanguagesGiveTheSameLinesWithTheSameValues)
{
    for (const BillCase &c : kBills) {
        SCOPED_TRACE(c.name);
        const PharmacyBill bill = printedBill(c.spec);
        const std::vector<PrintParagraph> hindi = pharmacyBillParagraphs(bill);
        const std::vector<PrintParagraph> english = pharmacyBillParagraphs(bill, true);
        ASSERT_EQ(hindi.size(), english.size());
        for (std::size_t i = 0; i < hindi.size(); ++i) {
            EXPECT_EQ(hindi[i].size(), english[i].size()) << i;
            EXPECT_EQ(hindi[i].bold(), english[i].bold()) << i;
            EXPECT_EQ(hindi[i].align(), PrintAlign::left) << i;
            EXPECT_FALSE(hindi[i].isRow()) << i;
        }
    }
}

TEST(PharmacyBillPrintTest, ThePapersSizesColumnsHeadsAndPickerTitles)
{
    struct Case
    {
        const char *name;
        PharmacyBillPaper paper;
        QSizeF points;
        QSizeF millimetres;
        int columns;
        double imageWidth;
        QString pickerTitle;
    };
    const Case cases[] = {
        {"58mm",
         PharmacyBillPaper::mm58,
         {164.40944881889766, 566.9291338582677},
         {58, 200},
         32,
         384,
         u"58mm थर्मल प्रिंटर चुनें"_s},
        {"80mm",
         PharmacyBillPaper::mm80,
         {226.7716535433071, 566.9291338582677},
         {80, 200},
         48,
         576,
         u"80mm थर्मल प्रिंटर चुनें"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PharmacyBillPaperSize::format(c.paper),
                  (DiagnosticPageFormat {c.points.width(), c.points.height(), 0, 0, 0, 0}));
        const QPageLayout layout = PharmacyBillPaperSize::pageLayout(c.paper);
        EXPECT_EQ(layout.pageSize().size(QPageSize::Millimeter), c.millimetres);
        EXPECT_EQ(layout.margins(), QMarginsF());
        EXPECT_EQ(layout.orientation(), QPageLayout::Portrait);
        EXPECT_EQ(PharmacyBillPaperSize::columns(c.paper), c.columns);
        EXPECT_EQ(PharmacyBillPaperSize::imageWidth(c.paper), c.imageWidth);
        EXPECT_EQ(PharmacyBillPaperSize::pickerTitle(c.paper), c.pickerTitle);
    }
}

// The roll text is the English lines romanised, the dosage arrow included, wrapped to the
// paper's columns and closed by the product line.
TEST(PharmacyBillPrintTest, ThermalTextWrapsTheEnglishLinesToThePapersColumns)
{
    const PharmacyBill bill = printedBill(kBills[1].spec);
    for (const auto &[paper, columns] :
         {std::pair {PharmacyBillPaper::mm58, 32}, std::pair {PharmacyBillPaper::mm80, 48}}) {
        SCOPED_TRACE(columns);
        const ThermalTextDocument text = PharmacyBillPdfRenderer::thermalText(bill, paper);
        EXPECT_EQ(text.columns(), columns);
        ASSERT_FALSE(text.lines().empty());
        EXPECT_EQ(text.lines().front(), (ThermalTextLine {u"Asha Medical"_s, true}));
        EXPECT_EQ(text.lines().back(), (ThermalTextLine {u"POWERED BY PARVELO"_s, false}));
        QStringList all;
        for (const ThermalTextLine &line : text.lines()) {
            EXPECT_LE(line.text.size(), columns) << line.text.toStdString();
            all.append(line.text);
        }
        const QString joined = all.join(u' ');
        EXPECT_TRUE(joined.contains(u"->"_s)) << joined.toStdString();
        EXPECT_TRUE(joined.contains(u"Khane Se Pahle"_s)) << joined.toStdString();
    }
}

TEST(PharmacyBillPrintTest, RollPdfsAreTheBillsTextOnPagesOfThePaper)
{
    const QString folder = test::lookFolder(u"pharmacy_bill_roll"_s);
    struct Case
    {
        const char *name;
        PharmacyBillPaper paper;
        int columns;
        QSizeF page;
    };
    const Case cases[] = {
        {"58mm", PharmacyBillPaper::mm58, 32, {164.4, 566.9}},
        {"80mm", PharmacyBillPaper::mm80, 48, {226.8, 566.9}},
    };
    const PharmacyBill bill = printedBill(kBills[1].spec);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Laid out and written on the worker: the task cannot have ended when it is started.
        auto rendering = test::startTask(PharmacyBillPdfRenderer().render(bill, c.paper));
        EXPECT_FALSE(rendering->done());
        ASSERT_TRUE(test::waitUntil([&] { return rendering->done(); }));
        const QString pdf
            = test::savedFile(folder, QString::fromLatin1(c.name) + u".pdf"_s, rendering->result());
        test::runTool(
            u"pdftoppm"_s,
            {u"-r"_s, u"150"_s, u"-png"_s, pdf, folder + u'/' + QString::fromLatin1(c.name)});

        EXPECT_EQ(test::pdfInfoField(pdf, u"Title"_s), u"MB-bill-1"_s);
        EXPECT_EQ(test::pdfInfoField(pdf, u"Pages"_s), u"1"_s);
        const QSizeF page = pageSizeOf(pdf);
        EXPECT_NEAR(page.width(), c.page.width(), 1);
        EXPECT_NEAR(page.height(), c.page.height(), 1);

        const QStringList lines = test::pdfTextLines(pdf);
        for (const QString &line : lines)
            EXPECT_LE(line.size(), c.columns) << line.toStdString();
        const QString text = lines.join(u'\n');
        ASSERT_GE(lines.size(), 4) << text.toStdString();
        EXPECT_EQ(lines.first(), u"MB-bill-1"_s);
        EXPECT_EQ(lines[1], u"Asha Medical"_s);
        EXPECT_EQ(lines[lines.size() - 2], u"POWERED BY PARVELO"_s);
        EXPECT_EQ(lines.last(), u"Page 1/1"_s);
        for (const QString &expected :
             {u"Bill No.: MB-bill-1"_s, u"Bill date: 04/03/2025 23:59 IST"_s,
              u"Discount: - Rs. 0.50"_s, u"Token 7 | Patient 7"_s})
            EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n"
                                                  << text.toStdString();
        EXPECT_TRUE(text.contains(u"->"_s)) << text.toStdString();
    }
}

TEST(PharmacyBillPrintTest, HeadStripsAreTheHindiLinesAsWideAsTheHead)
{
    const QString folder = test::lookFolder(u"pharmacy_bill_strips"_s);
    const PharmacyBill bill = printedBill(kBills[1].spec);
    const std::size_t lines = pharmacyBillParagraphs(bill).size() + 1; // and "PARVELO"
    for (const auto &[paper, width] :
         {std::pair {PharmacyBillPaper::mm58, 384}, std::pair {PharmacyBillPaper::mm80, 576}}) {
        SCOPED_TRACE(width);
        auto painting = test::startTask(PharmacyBillPdfRenderer().renderThermalImages(bill, paper));
        EXPECT_FALSE(painting->done());
        ASSERT_TRUE(test::waitUntil([&] { return painting->done(); }));
        const std::vector<QByteArray> strips = painting->result();
        // One strip a line at least, four text lines a strip at most.
        EXPECT_GE(strips.size(), lines);
        for (std::size_t i = 0; i < strips.size(); ++i) {
            const QImage image = QImage::fromData(strips[i], "PNG");
            ASSERT_FALSE(image.isNull()) << i;
            EXPECT_EQ(image.width(), width) << i;
            test::savedFile(folder, u"%1_%2.png"_s.arg(width).arg(i, 2, 10, QChar(u'0')),
                            strips[i]);
        }
        // The address is body text, drawn at 20 px; "PARVELO" is 8 pt, drawn at 16.
        ASSERT_GE(strips.size(), 2u);
        EXPECT_GT(QImage::fromData(strips[1], "PNG").height(),
                  QImage::fromData(strips.back(), "PNG").height());
    }
}

// The limit is on the lines' characters, in both languages and on every form of the slip; the
// long text sits in a medicine, which is read without a length limit.
TEST(PharmacyBillPrintTest, ASlipOfMoreThan200000CharactersIsRefused)
{
    const auto billWith = [](qsizetype length) {
        return printedBill({.medicines = {QString(length, u'x'), u"ORS"_s}});
    };
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english);
        qsizetype base = 0;
        for (const PrintParagraph &line : pharmacyBillParagraphs(billWith(0), english))
            base += line.text().size();
        const qsizetype atLimit = 200'000 - base;
        EXPECT_EQ(thrownMessage<PrintDocumentException>(
                      [&] { pharmacyBillParagraphs(billWith(atLimit), english); }),
                  test::kNothingThrown);
        EXPECT_EQ(thrownMessage<PrintDocumentException>(
                      [&] { pharmacyBillParagraphs(billWith(atLimit + 1), english); }),
                  kTooLarge);
    }
    const PharmacyBill tooLarge = billWith(200'000);
    EXPECT_EQ(thrownMessage<PrintDocumentException>(
                  [&] { PharmacyBillPdfRenderer::thermalText(tooLarge, PharmacyBillPaper::mm80); }),
              kTooLarge);
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] {
                  test::runTask(
                      PharmacyBillPdfRenderer().render(tooLarge, PharmacyBillPaper::mm58));
              }),
              kTooLarge);
    EXPECT_EQ(thrownMessage<PrintDocumentException>([&] {
                  test::runTask(PharmacyBillPdfRenderer().renderThermalImages(
                      tooLarge, PharmacyBillPaper::mm58));
              }),
              kTooLarge);
}

// A bill holds at most a hundred medicines (one line a prescribed medicine), far inside the
// slip's thousand; the largest bill lays out on one 80 mm roll page or more.
TEST(PharmacyBillPrintTest, TheLargestBillPrintsEveryMedicine)
{
    QStringList medicines;
    QStringList tokens;
    for (int i = 1; i <= 100; ++i) {
        medicines.append(u"Medicine %1 500mg"_s.arg(i));
        tokens.append(QString::number(i * 100));
    }
    const PharmacyBill bill = printedBill({.medicines = medicines, .lineState = tokens.join(u',')});
    const std::vector<PrintParagraph> lines = pharmacyBillParagraphs(bill, true);
    QStringList texts;
    for (const PrintParagraph &line : lines)
        texts.append(line.text());
    EXPECT_TRUE(texts.contains(u"100. Medicine 100 500mg"_s));
    EXPECT_TRUE(texts.contains(u"TOTAL: Rs. 5050.00"_s));
    EXPECT_TRUE(texts.contains(u"Packed medicines: 100"_s));
}

} // namespace
} // namespace parvelo::pharmacy_bill_print_test
