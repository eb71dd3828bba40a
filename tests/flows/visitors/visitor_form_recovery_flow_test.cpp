// The visitor form of an office and of a politician's office over the program's own wiring
// and the real local back end, with a network that can lose a reply after the back end has
// committed: what the form shows then, how its main button recovers the same request, what a
// restart brings back, and how a definite refusal frees the form.

#include "backend/admin/admin_tool.h"
#include "models/business/business_clock.h"
#include "models/drafts/private_draft_scope.h"
#include "models/queue/queue_schema.h"
#include "models/queue/queue_texts.h"
#include "models/queue/token_schema.h"
#include "models/visitors/politician_visit.h"
#include "platform/clock.h"
#include "platform/http/network_http_client.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/drafts/private_draft_controller.h"
#include "services/queue/live_queue_session.h"
#include "support/case_name.h"
#include "support/drivers/typing.h"
#include "support/fakes/interrupting_http_client.h"
#include "support/fixtures/program_fixture.h"
#include "support/qt_printers.h"
#include "ui/business/home/business_home.h"
#include "ui/business/home/queue_home_card.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/visitors/politician_reception.h"
#include "ui/visitors/politician_reception_screen.h"
#include "ui/visitors/visitor_booking_form.h"
#include "ui/visitors/visitor_token_receipt_dialog.h"
#include "ui/widgets/home_action_card.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <ostream>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::visitor_form_recovery_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"office@example.in"_s;
const QString kCouldNotConnect
    = u"Could not connect. Check your internet connection and try again."_s;

/// One of the form's two paths, and the back end's action behind it.
struct FormPath
{
    const char *name;
    QString category;
    QString action;
    bool politician;
};

void PrintTo(const FormPath &path, std::ostream *out)
{
    *out << path.name;
}

const FormPath officePath {"Office", u"Office"_s, u"issueCounterToken"_s, false};
const FormPath politicianPath {"Politician", u"Politician"_s, u"registerPoliticianVisit"_s, true};

/// A visitor as typed into the form.
struct Visitor
{
    QString name;
    QString phone;
    QString address;
    QString reason;
};

const Visitor ramesh {u"रमेश कुमार"_s, u"9876543210"_s, u"वार्ड 4, बिसवां"_s, u"पेंशन रुकी है"_s};

/// What the back end stored of one visitor, on either path.
struct StoredVisitor
{
    QString id;
    QString name;
    QString phone;
    QString address;
};

class VisitorFormRecoveryFlowTest : public ProgramFixture,
                                    public ::testing::WithParamInterface<FormPath>
{
protected:
    const FormPath &path() const { return GetParam(); }

    /// The owner's account and business of the path's category; signs in and waits for the
    /// home.
    void openBusiness()
    {
        ownerUid = createOwnerWithBusiness(ownerEmail, visitorOffice(path().category));
        // The back end dates requests by this computer's clock; the program's clock agrees.
        clock.setNow(SystemClock().now());
        openProgram(thisComputer);
        signInToQueueHome(ownerEmail);
    }

    /// Puts a network between the program and its back end that can lose a reply after the
    /// request has arrived.
    void interruptActions()
    {
        network = std::make_unique<InterruptingHttpClient>();
        SecureApi::configure({cloud->cloud().hostUrl(), cloud->auth(), network.get()});
    }

    /// The form by the path's own door, once it takes input: an office's console and its add
    /// button, a politician's reception and its "नया विजिटर".
    VisitorBookingForm *openForm()
    {
        auto *home = qobject_cast<BusinessHome *>(shownPage());
        EXPECT_TRUE(home);
        if (!home)
            return nullptr;
        QPushButton *add = nullptr;
        if (path().politician) {
            auto *card = home->findChild<HomeActionCard *>(u"politicianReceptionCard"_s);
            EXPECT_TRUE(card);
            if (!card)
                return nullptr;
            card->click();
            EXPECT_TRUE(waitUntil([&] {
                auto *screen = qobject_cast<PoliticianReceptionScreen *>(shownPage());
                add = screen && screen->reception()
                    ? screen->reception()->findChild<QPushButton *>(u"politicianReceptionAdd"_s)
                    : nullptr;
                return add && add->isVisible() && add->isEnabled();
            }));
        } else {
            // Today's queue, started or already running.
            auto *holder = home->findChild<QueueHomeCard *>();
            EXPECT_TRUE(waitUntil([&] { return holder->card() && holder->card()->isVisible(); }));
            holder->card()->click();
            EXPECT_TRUE(waitUntil([&] {
                auto *console = qobject_cast<LiveQueueScreen *>(shownPage());
                add = console && console->liveQueue().status() == QueueStatus::active
                    ? console->findChild<QPushButton *>(u"liveQueueWalkIn"_s)
                    : nullptr;
                return add && add->isEnabled();
            }));
        }
        if (!add)
            return nullptr;
        add->click();
        VisitorBookingForm *form = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            form = qobject_cast<VisitorBookingForm *>(shownPage());
            return form && form->draftController() && !form->draftController()->loading();
        }));
        if (form) {
            EXPECT_EQ(form->politician(), path().politician);
        }
        return form;
    }

    template<typename Widget = QWidget>
    static Widget *part(const QWidget *page, const QString &name)
    {
        auto *found = page->findChild<Widget *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    static bool shows(const QWidget *form, const QString &name)
    {
        auto *widget = form->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(form);
    }

    void fill(VisitorBookingForm *form, const Visitor &visitor) const
    {
        typeText(part(form, u"visitorBookingName"_s), visitor.name);
        typeText(part(form, u"visitorBookingPhone"_s), visitor.phone);
        typeText(part(form, u"visitorBookingAddress"_s), visitor.address);
        if (path().politician)
            typeText(part(form, u"visitorBookingReason"_s), visitor.reason);
        else
            part<QPushButton>(form, u"visitorBookingMale"_s)->click();
    }

    static void save(VisitorBookingForm *form)
    {
        part<QPushButton>(form, u"visitorBookingSave"_s)->click();
    }

    /// Presses the main button and waits until the press has ended in an error under the form.
    static bool saveAndFail(VisitorBookingForm *form)
    {
        save(form);
        const bool failed = waitUntil([&] { return !form->busy() && form->error().has_value(); },
                                      std::chrono::seconds(20));
        EXPECT_TRUE(failed);
        return failed;
    }

    /// Presses the main button while the network loses the reply.
    void saveAndLoseTheReply(VisitorBookingForm *form)
    {
        const int before = served(path().action);
        network->next = InterruptingHttpClient::Next::LoseReply;
        ASSERT_TRUE(saveAndFail(form));
        // The back end did receive it.
        EXPECT_EQ(served(path().action), before + 1);
    }

    /// Presses the main button and waits for the outcome: an office's slip (closed again) or
    /// a politician's registered visit. The number of an office's token, else 0.
    qint64 saveAndConfirm(VisitorBookingForm *form)
    {
        save(form);
        if (path().politician) {
            EXPECT_TRUE(
                waitUntil([&] { return form->visitId().has_value(); }, std::chrono::seconds(20)))
                << "error: " << form->error().value_or(QString()).toStdString();
            EXPECT_TRUE(shows(form, u"visitorBookingDone"_s));
            return 0;
        }
        VisitorTokenReceiptDialog *slip = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] { return (slip = qobject_cast<VisitorTokenReceiptDialog *>(shownPage())); },
            std::chrono::seconds(20)))
            << "error: " << form->error().value_or(QString()).toStdString();
        if (!slip)
            return 0;
        const qint64 number = slip->token().tokenNumber();
        slipName = part<QLabel>(slip, u"visitorTokenReceiptName"_s)->text();
        part<QPushButton>(slip, u"visitorTokenReceiptClose"_s)->click();
        EXPECT_TRUE(waitUntil([&] { return shownPage() == form; }));
        EXPECT_TRUE(shows(form, u"visitorBookingDone"_s));
        return number;
    }

    /// Every visitor the back end stored for today on the path: an office's tokens of
    /// today's queue, a politician's visits.
    std::vector<StoredVisitor> stored() const
    {
        const QString collection = path().politician
            ? PoliticianVisitSchema::visitsPath(ownerUid)
            : TokenSchema::collectionPath(
                QueueSchema::queueId(ownerUid, businessDate(SystemClock().now())));
        const QuerySnapshot snapshot
            = runTask(cloud->firestore()->collection(collection).get(Source::Server));
        std::vector<StoredVisitor> visitors;
        for (const DocumentSnapshot &document : snapshot.docs()) {
            const Value data = document.data();
            const auto text
                = [&data](QStringView key) { return data[key].toText().value_or(u"-"_s); };
            visitors.push_back(
                path().politician
                    ? StoredVisitor {document.id(), text(u"name"), text(u"phone"), text(u"address")}
                    : StoredVisitor {document.id(), text(u"customerName"), text(u"customerPhone"),
                                     text(u"address")});
        }
        return visitors;
    }

    /// The id the back end gives the owner's visit sent under `key`; the token's number on an
    /// office's path.
    QString expectedId(const QString &key, qint64 tokenNumber) const
    {
        return path().politician ? politicianVisitId(ownerUid, ownerUid, key)
                                 : QString::number(tokenNumber);
    }

    /// The refusal the back end gives a request for a day that is neither today nor tomorrow.
    QString dateRefusal() const
    {
        return path().politician ? PoliticianVisitText::dateChanged : QueueText::dateChanged;
    }

    bool anyDraftKept()
    {
        runTask(drafts->whenIdle());
        for (const auto &[key, value] : thisComputer.entries()) {
            if (key.startsWith(kPrivateDraftKeyPrefix))
                return true;
        }
        return false;
    }

    QString ownerUid;
    /// The visitor's name on the latest slip an office's press opened.
    QString slipName;
    std::unique_ptr<InterruptingHttpClient> network;
};

TEST_P(VisitorFormRecoveryFlowTest, ALostReplyIsRecoveredByTheMainButtonWithTheFirstRequest)
{
    openBusiness();
    interruptActions();
    VisitorBookingForm *form = openForm();
    ASSERT_TRUE(form);
    const QString key = form->bookingSubmission().requestId();
    fill(form, ramesh);
    saveAndLoseTheReply(form);

    // The back end committed; the counter only knows that the answer did not come.
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(form->error(), kCouldNotConnect);
    EXPECT_EQ(part<QLabel>(form, u"visitorBookingError"_s)->text(), kCouldNotConnect);
    EXPECT_TRUE(shows(form, u"visitorBookingPending"_s));
    EXPECT_EQ(form->bookingSubmission().requestId(), key);
    EXPECT_FALSE(shows(form, u"visitorBookingDone"_s));

    // What is typed now is not what was sent: the main button sends the frozen request.
    typeText(part(form, u"visitorBookingName"_s), u" शर्मा"_s);
    typeText(part(form, u"visitorBookingAddress"_s), u", सीतापुर"_s);
    const qint64 number = saveAndConfirm(form);
    EXPECT_EQ(sent->count(path().action), 2);
    EXPECT_EQ(served(path().action), 1);
    const std::vector<StoredVisitor> visitors = stored();
    ASSERT_EQ(visitors.size(), 1u);
    EXPECT_EQ(visitors.front().id, expectedId(key, 1));
    EXPECT_EQ(visitors.front().name, ramesh.name);
    EXPECT_EQ(visitors.front().address, ramesh.address);
    if (path().politician) {
        EXPECT_EQ(form->visitId(), visitors.front().id);
    } else {
        // The slip shows the token the back end issued first, not what the fields show now.
        EXPECT_EQ(number, 1);
        EXPECT_EQ(slipName, ramesh.name);
    }
    EXPECT_FALSE(shows(form, u"visitorBookingPending"_s));
    EXPECT_FALSE(anyDraftKept());
}

TEST_P(VisitorFormRecoveryFlowTest, ARestartRestoresTheDraftWithItsPendingNoteAndRecoversIt)
{
    openBusiness();
    interruptActions();
    VisitorBookingForm *form = openForm();
    ASSERT_TRUE(form);
    const QString key = form->bookingSubmission().requestId();
    fill(form, ramesh);
    saveAndLoseTheReply(form);
    ASSERT_EQ(stored().size(), 1u);

    // Everything goes but this computer's secure store and the data folder.
    closeProgram();
    openProgram(thisComputer);
    signInToQueueHome(ownerEmail);
    form = openForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(part<QLineEdit>(form, u"visitorBookingName"_s)->text(), QString());
    ASSERT_TRUE(waitUntil([&] { return shows(form, u"privateDraftRestoreButton"_s); }));
    part<QPushButton>(form, u"privateDraftRestoreButton"_s)->click();
    EXPECT_EQ(part<QLineEdit>(form, u"visitorBookingName"_s)->text(), ramesh.name);
    EXPECT_EQ(part<QLineEdit>(form, u"visitorBookingPhone"_s)->text(), ramesh.phone);
    EXPECT_EQ(part<QPlainTextEdit>(form, u"visitorBookingAddress"_s)->toPlainText(),
              ramesh.address);
    if (path().politician) {
        EXPECT_EQ(part<QPlainTextEdit>(form, u"visitorBookingReason"_s)->toPlainText(),
                  ramesh.reason);
    }
    EXPECT_TRUE(shows(form, u"visitorBookingPending"_s));
    EXPECT_EQ(form->bookingSubmission().requestId(), key);

    const qint64 number = saveAndConfirm(form);
    EXPECT_EQ(served(path().action), 1);
    if (!path().politician) {
        EXPECT_EQ(number, 1);
        EXPECT_EQ(slipName, ramesh.name);
    }
    const std::vector<StoredVisitor> visitors = stored();
    ASSERT_EQ(visitors.size(), 1u);
    EXPECT_EQ(visitors.front().id, expectedId(key, 1));
    EXPECT_EQ(visitors.front().name, ramesh.name);
    EXPECT_FALSE(anyDraftKept());
}

TEST_P(VisitorFormRecoveryFlowTest, ADefiniteFirstRefusalFreesTheFormForANewRequestWithANewKey)
{
    openBusiness();
    VisitorBookingForm *form = openForm();
    ASSERT_TRUE(form);
    const QString key = form->bookingSubmission().requestId();
    fill(form, ramesh);

    // This computer's clock runs two days behind: the back end refuses the day before it
    // writes anything.
    const Timestamp now = SystemClock().now();
    clock.setNow(now - std::chrono::hours(48));
    ASSERT_TRUE(saveAndFail(form));
    EXPECT_EQ(form->error(), dateRefusal());
    EXPECT_EQ(part<QLabel>(form, u"visitorBookingError"_s)->text(), dateRefusal());
    EXPECT_EQ(served(path().action), 1);
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(shows(form, u"visitorBookingPending"_s));
    EXPECT_FALSE(form->bookingSubmission().pendingPayload());
    const QString next = form->bookingSubmission().requestId();
    EXPECT_NE(next, key);

    // The clock put right, the next save is a new request with what the form shows now.
    clock.setNow(now);
    typeText(part(form, u"visitorBookingName"_s), u" शर्मा"_s);
    const qint64 number = saveAndConfirm(form);
    EXPECT_EQ(served(path().action), 2);
    const std::vector<StoredVisitor> visitors = stored();
    ASSERT_EQ(visitors.size(), 1u);
    EXPECT_EQ(visitors.front().id, expectedId(next, 1));
    EXPECT_EQ(visitors.front().name, ramesh.name + u" शर्मा"_s);
    if (!path().politician) {
        EXPECT_EQ(number, 1);
        EXPECT_EQ(slipName, ramesh.name + u" शर्मा"_s);
    }
    EXPECT_FALSE(anyDraftKept());
}

INSTANTIATE_TEST_SUITE_P(Paths, VisitorFormRecoveryFlowTest,
                         ::testing::Values(officePath, politicianPath), CaseName());

} // namespace
} // namespace parvelo::visitor_form_recovery_flow_test
