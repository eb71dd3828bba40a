// A token issued over loopback by the program's own queue service, printed as the combined
// token and payment slip: the 58 mm roll PDF read back from outside, and the same token on A4.

#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "models/payments/combined_token_receipt.h"
#include "models/payments/token_payment_summary.h"
#include "models/printing/thermal_english_text.h"
#include "models/queue/queue_logic.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/booking/booking_submission.h"
#include "services/printing/thermal_text_document.h"
#include "services/printing/token_pdf_renderer.h"
#include "services/queue/queue_service.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/local_cloud_support.h"
#include "support/pdf_tools.h"

#include "support/async/run_task.h"
#include "support/qt_printers.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace parvelo::combined_slip_pdf_test {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::with;

// The roll layout's 4 mm margin and Courier's 0.6 em advance at 7 pt (6 pt in the footer).
constexpr double kMargin = 11.338582677165356;
// In points, like kMargin: 4 / 25.4 * 72 = 11.3386 and 0.6 * 7 = 4.2, so a body word in column 10
// starts at 11.34 + 42 = 53.34.
constexpr double kColumn = 4.2;
constexpr double kFooterColumn = 3.6;

// Used for both the stored record and the token data; the two have to agree, or the token would
// not meet the charged visit stored in SetUp.
const QString kPatientId = u"P-sunita-0001"_s;

// Runs a whole local cloud in a temporary folder, with one signed-up clinic owner and one patient.
// A test calls issue() for a real token and combinedSlip() to turn that token into a printable
// document. SetUp goes in steps that need each other: the cloud gives the host, the sign-up gives
// the owner id, and that id names the stored documents and the Firestore caller.
class CombinedSlipPdf : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cloud = std::make_unique<LocalCloud>(test::quickCloudSettings(dir.path()), backEndActions(),
                                             backEndTriggers());
        cloud->start();
        auth = test::authClientFor(*cloud);
        // Takes a plain pointer to auth, which the fixture goes on owning.
        SecureApi::configure({cloud->hostUrl(), auth.get(), nullptr});
        owner = runTask(
                    auth->createUserWithEmailAndPassword(u"owner@example.in"_s, u"owner pass 1"_s))
                    .uid;
        // Has to be set before the patient record, whose last charged visit lies 19800 s (5 h 30
        // min) before the timestamp made from this date.
        today = businessDate(clock.now());
        // Charged earlier today: this visit falls in the follow-up window.
        const ValueMap patient
            = with(test::patientRecord(owner, kPatientId),
                   {{u"name"_s, u"सुनीता क्षत्रिय"_s},
                    {u"address"_s, u"ग्राम प्रज्ञापुर"_s},
                    {u"lastChargedVisitAt"_s, Timestamp::fromDate(today) - 19800s}});
        // Profile and patient go straight into the store on the cloud's own thread, in one commit,
        // before the client that issues tokens exists.
        cloud->runOnCloudThread([&] {
            cloud->store()->commitWrites(
                {{DocumentWrite::Kind::Set, u"users/"_s + owner, Value(profile()), {}, false},
                 {DocumentWrite::Kind::Set,
                  u"patients_history/"_s + owner + u"/patients/"_s + kPatientId,
                  Value(patient),
                  {},
                  false}});
        });
        firestore = std::make_unique<Firestore>(cloud->clientServer(), CallerIdentity {owner, {}});
    }

    void TearDown() override
    {
        if (firestore)
            runTask(firestore->terminate());
        // Clears the pointer to auth while auth is still alive; the fixture's members are
        // destroyed only after TearDown.
        SecureApi::configure({});
        cloud->stop();
    }

    static ValueMap profile()
    {
        return with(
            test::clinicOwnerProfile(),
            {{u"doctorDegree"_s, u"MBBS"_s}, {u"doctorRegistrationNumber"_s, u"RMC-45678"_s}});
    }

    // Issues through the queue service, which needs the SecureApi configuration from SetUp, and
    // waits for the result. Each call has a new booking request id, and the name and address
    // repeat those of the stored patient.
    IssuedToken issue()
    {
        QueueService queue(*firestore, SecureApi::callFunction());
        const ValueMap tokenData
            = with(test::patientTokenData(kPatientId),
                   {{u"customerName"_s, u"सुनीता क्षत्रिय"_s}, {u"address"_s, u"ग्राम प्रज्ञापुर"_s}});
        return runTask(queue.issueTokenWithReceipt(today, newBookingRequestId(), owner, tokenData));
    }

    // Builds the slip from the issued token without a payment summary. The date key comes from the
    // same `today` the token was issued under.
    TokenPrintDocument combinedSlip(const IssuedToken &issued)
    {
        return buildCombinedTokenReceipt(queueDateKey(today), TokenPaymentSummary::unavailable(0),
                                         issued.token().map(), issued.tokenNumber());
    }

    // Declared before the cloud, as members are destroyed in reverse order: the folder is removed
    // after everything that works in it has gone.
    QTemporaryDir dir;
    SystemClock clock;
    std::unique_ptr<LocalCloud> cloud;
    std::unique_ptr<RestAuthClient> auth;
    std::unique_ptr<Firestore> firestore;
    QString owner;
    QDate today;
};

/// The words of `line` with the column each starts at.
std::vector<std::pair<QString, int>> wordsOf(const QString &line)
{
    // Blanks are skipped but still counted, so "A  BC" gives {"A", 0} and {"BC", 3}. An empty or
    // blank line gives no words.
    std::vector<std::pair<QString, int>> words;
    for (int at = 0; at < line.size();) {
        if (line[at] == u' ') {
            ++at;
            continue;
        }
        int end = at;
        while (end < line.size() && line[end] != u' ')
            ++end;
        words.emplace_back(line.mid(at, end - at), at);
        at = end;
    }
    return words;
}

TEST_F(CombinedSlipPdf, RollSlipReadsBackAsItsTextLinesOnTheColumnGrid)
{
    const IssuedToken issued = issue();
    const TokenPrintDocument slip = combinedSlip(issued);
    // The free category shows that the charged visit stored in SetUp was taken into account.
    EXPECT_EQ(slip.category(), u"FREE FOLLOW-UP (WALK-IN ENTRY)"_s);

    // One renderer makes both the PDF and the expected lines, so the two share their settings.
    const TokenPdfRenderer renderer;
    const QString folder = test::lookFolder(u"roll_combined"_s);
    const QString pdf
        = test::savedFile(folder, u"slip.pdf"_s, runTask(renderer.render(slip, true)));
    // 58 mm is 164.4 pt and 200 mm is 566.9 pt, shown here as whole points.
    EXPECT_EQ(test::pdfInfoField(pdf, u"Page size"_s), u"164 x 567 pts"_s);
    EXPECT_EQ(test::pdfInfoField(pdf, u"Pages"_s), u"1"_s);
    // qpdf exits with 3 when it has only warnings, so asking for 0 refuses those files too.
    const test::ToolRun check = test::runTool(u"qpdf"_s, {u"--check"_s, pdf});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString() << check.errors.toStdString();
    EXPECT_TRUE(check.output.contains("No syntax or stream encoding errors found"));

    // Title, body and footer, each word where its column puts it.
    const ThermalTextDocument text = renderer.thermalText(slip);
    // The title is not among the lines of the thermal text, so it is built and wrapped here and
    // put in front of them. Its 32 columns take 32 * 4.2 = 134.4 pt.
    QStringList expected = ThermalTextDocument::wrap(
        thermalEnglishText(u"Token "_s + QString::number(issued.tokenNumber()) + u" - "_s
                           + slip.customerName()),
        32);
    // Taken before the body lines are added, so it counts the title alone.
    const qsizetype titleLines = expected.size();
    for (const ThermalTextLine &line : text.lines())
        expected.push_back(line.text);
    const std::vector<test::PdfWord> words = test::pdfWords(pdf);
    // Runs on through title, body and footer without a reset, so a missing, extra or swapped word
    // shifts every later comparison.
    std::size_t next = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].toStdString());
        for (const auto &[word, column] : wordsOf(expected[i])) {
            // Stops the test here, because the next lines index into `words`.
            ASSERT_LT(next, words.size());
            EXPECT_EQ(words[next].text, word);
            // A tolerance of 0.3 pt is far below the 4.2 pt of a column, so a word one column off
            // fails.
            EXPECT_NEAR(words[next].xMin, kMargin + column * kColumn, 0.3) << word.toStdString();
            ++next;
        }
    }
    // The footer, at 6 pt, has its own grid of 3.6 pt a column.
    QStringList rest;
    for (const auto &[word, column] : wordsOf(u"Page 1/1"_s)) {
        // When the words have run out, `rest` stays short and the comparison below reports it,
        // without a read past the end.
        if (next < words.size()) {
            rest.push_back(words[next].text);
            EXPECT_NEAR(words[next].xMin, kMargin + column * kFooterColumn, 0.3)
                << word.toStdString();
        }
        ++next;
    }
    // Words left after the footer are collected too, so stray text at the end of the page fails
    // the comparison.
    for (; next < words.size(); ++next)
        rest.push_back(words[next].text);
    EXPECT_EQ(rest, QStringList({u"Page"_s, u"1/1"_s}));
    EXPECT_GT(titleLines, 0);

    // What the roll says, in its own words.
    const QStringList lines = test::pdfTextLines(pdf);
    // The name was given in Devanagari; the roll has to show it in English letters.
    EXPECT_TRUE(lines.contains(u"PATIENT NAME: Sunita Kshatriya"_s))
        << lines.join(u'\n').toStdString();
    // 42 characters: wrapped at the last blank within the 32 columns.
    EXPECT_TRUE(lines.contains(u"ENTRY TYPE: FREE FOLLOW-UP"_s));
    // The line before holds 26 characters; a blank and "(WALK-IN" would make it 35, over the 32
    // columns.
    EXPECT_TRUE(lines.contains(u"(WALK-IN ENTRY)"_s));
    EXPECT_TRUE(lines.contains(u"PLEASE WAIT FOR YOUR TURN"_s));
    // Leaves an image of the roll for looking at; its outcome is not checked.
    test::runTool(u"pdftoppm"_s, {u"-r"_s, u"203"_s, u"-png"_s, pdf, folder + u"/roll"_s});
}

TEST_F(CombinedSlipPdf, SameTokenOnA4HasAsciiTextAndLosslessStrips)
{
    const IssuedToken issued = issue();
    const TokenPrintDocument slip = combinedSlip(issued);
    const QString folder = test::lookFolder(u"a4_combined"_s);
    const QString pdf
        = test::savedFile(folder, u"slip.pdf"_s, runTask(TokenPdfRenderer().render(slip)));
    EXPECT_EQ(test::pdfInfoField(pdf, u"Title"_s),
              u"Token "_s + QString::number(issued.tokenNumber()));
    EXPECT_EQ(test::pdfInfoField(pdf, u"Pages"_s), u"1"_s);
    EXPECT_EQ(slip.category(), u"FREE FOLLOW-UP (WALK-IN ENTRY)"_s);
    const QStringList lines = test::pdfTextLines(pdf);
    EXPECT_TRUE(lines.contains(u"Dr. Asha Verma"_s)) << lines.join(u'\n').toStdString();
    // The degree is set in the stored owner profile, and combinedSlip() hands over no profile, so
    // it has to arrive with the token.
    EXPECT_TRUE(lines.contains(u"MBBS"_s));
    EXPECT_TRUE(lines.contains(u"TOKEN NO: "_s + QString::number(issued.tokenNumber())));
    EXPECT_TRUE(lines.contains(u"Page 1 / 1"_s));
    const auto images = test::pdfImages(pdf);
    // The loop below would pass on an empty list, so there has to be at least one image.
    EXPECT_FALSE(images.empty());
    for (const test::PdfImage &image : images)
        EXPECT_EQ(image.encoding, u"image"_s);
    test::runTool(u"pdftoppm"_s, {u"-r"_s, u"150"_s, u"-png"_s, pdf, folder + u"/page"_s});
}

} // namespace
} // namespace parvelo::combined_slip_pdf_test
