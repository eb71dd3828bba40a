// A token issued over loopback by the program's own queue service, printed as the combined
// token and payment slip on A4 and read back from outside.

#include "backend/actions/back_end_actions.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "models/business/business_clock.h"
#include "models/payments/token_payment_summary.h"
#include "models/printing/combined_token_receipt.h"
#include "models/queue/queue_logic.h"
#include "platform/auth/rest_auth_client.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/booking/booking_submission.h"
#include "services/printing/token_pdf_renderer.h"
#include "services/queue/queue_service.h"
#include "support/document_builders.h"
#include "support/local_cloud_support.h"
#include "support/pdf_tools.h"

#include "support/qt_printers.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace parvelo {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;
using test::with;

const QString kPatientId = u"P-sunita-0001"_s;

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
        SecureApi::configure({cloud->hostUrl(), auth.get(), nullptr});
        owner = runTask(
                    auth->createUserWithEmailAndPassword(u"owner@example.in"_s, u"owner pass 1"_s))
                    .uid;
        today = businessDate(clock.now());
        // Charged earlier today: this visit falls in the follow-up window.
        const ValueMap patient
            = with(test::patientRecord(owner, kPatientId),
                   {{u"name"_s, u"सुनीता क्षत्रिय"_s},
                    {u"address"_s, u"ग्राम प्रज्ञापुर"_s},
                    {u"lastChargedVisitAt"_s, Timestamp::fromDate(today) - 19800s}});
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
        SecureApi::configure({});
        cloud->stop();
    }

    static ValueMap profile()
    {
        return with(
            test::clinicOwnerProfile(),
            {{u"doctorDegree"_s, u"MBBS"_s}, {u"doctorRegistrationNumber"_s, u"RMC-45678"_s}});
    }

    IssuedToken issue()
    {
        QueueService queue(*firestore, SecureApi::callFunction());
        const ValueMap tokenData
            = with(test::patientTokenData(kPatientId),
                   {{u"customerName"_s, u"सुनीता क्षत्रिय"_s}, {u"address"_s, u"ग्राम प्रज्ञापुर"_s}});
        return runTask(queue.issueTokenWithReceipt(today, newBookingRequestId(), owner, tokenData));
    }

    TokenPrintDocument combinedSlip(const IssuedToken &issued)
    {
        return buildCombinedTokenReceipt(queueDateKey(today), TokenPaymentSummary::unavailable(0),
                                         issued.token().map(), issued.tokenNumber());
    }

    QTemporaryDir dir;
    SystemClock clock;
    std::unique_ptr<LocalCloud> cloud;
    std::unique_ptr<RestAuthClient> auth;
    std::unique_ptr<Firestore> firestore;
    QString owner;
    QDate today;
};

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
    EXPECT_TRUE(lines.contains(u"MBBS"_s));
    EXPECT_TRUE(lines.contains(u"TOKEN NO: "_s + QString::number(issued.tokenNumber())));
    EXPECT_TRUE(lines.contains(u"Page 1 / 1"_s));
    const auto images = test::pdfImages(pdf);
    EXPECT_FALSE(images.empty());
    for (const test::PdfImage &image : images)
        EXPECT_EQ(image.encoding, u"image"_s);
    test::runTool(u"pdftoppm"_s, {u"-r"_s, u"150"_s, u"-png"_s, pdf, folder + u"/page"_s});
}

} // namespace
} // namespace parvelo
