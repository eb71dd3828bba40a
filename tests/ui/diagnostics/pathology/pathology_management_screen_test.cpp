// The clinic owner's page of linked labs and its dialog over the real link service and a local
// store: what the list shows and in what order, who sees it, the dialog's checks and failures,
// the removal's question and its outcomes, and a retry after the list failed.

#include "ui/diagnostics/pathology/pathology_management_screen.h"

#include "models/diagnostics/pathology_membership.h"
#include "platform/async/completion.h"
#include "platform/store/store_exception.h"
#include "services/diagnostics/pathology/pathology_link_list_session.h"
#include "services/diagnostics/pathology/pathology_membership_service.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/diagnostics/pathology/pathology_edit_dialog.h"
#include "ui/widgets/forms/field_error_line.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_management_screen_test {
namespace {

using test::fields;
using test::ownerUid;
using test::runTask;
using test::waitUntil;
using test::with;
namespace Schema = PathologyMembershipSchema;

// Shown after an edit as well as after an add, so tests also wait for it as the sign that a save
// has finished.
const QString kLinked
    = u"Pathology linked. Ask the operator to sign in with this mobile number and OTP."_s;
const QString kRemoved = u"Pathology access removed."_s;
// The last line of each expected card text, whichever other lines the card has.
const QString kOrdersLine = u"Orders: view only; lab billing allowed"_s;
// Zeta has the higher number but is expected first in the list, so a list ordered by phone would
// fail these tests.
const QString kZetaPhone = u"+919000000002"_s;
const QString kAlphaPhone = u"+919000000001"_s;

/// A store whose queries can fail and whose commits a test can hold or fail.
class SwitchedServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // The override is not itself a coroutine. It moves its arguments into a static one, whose
    // frame then owns them for as long as the query runs.
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        return switchedQuery(this, std::move(caller), std::move(query));
    }
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        return heldCommit(this, std::move(caller), std::move(writes));
    }

    // Read when a query starts, so it must be set before open() to make the first load fail.
    bool failQueries = false;
    // Counts attempts, failed ones included. It is not reset between the cases of one test, so
    // compare it with an earlier reading.
    int queries = 0;
    // Empty lets commits through at once. When filled, each commit waits on it until the test
    // calls complete().
    std::optional<Completion<>> commitGate;
    bool failCommits = false;
    // Goes up as a commit arrives, before the gate and the failure switch, so a value above zero
    // tells a test that a save is under way even while it is held.
    int commits = 0;

private:
    static QCoro::Task<std::vector<StoredDocument>>
    switchedQuery(SwitchedServer *self, CallerIdentity caller, QuerySpec query)
    {
        ++self->queries;
        if (self->failQueries)
            throw StoreException(storecode::unavailable, u"The store is not reachable."_s);
        auto querying = self->inner()->runQuery(std::move(caller), std::move(query));
        std::vector<StoredDocument> found = co_await querying;
        co_return found;
    }
    // The frame keeps `self` as a plain pointer, which does not hold the server alive. A held
    // commit must therefore be let go before the fixture drops the server.
    static QCoro::Task<CommitResult> heldCommit(SwitchedServer *self, CallerIdentity caller,
                                                std::vector<DocumentWrite> writes)
    {
        ++self->commits;
        if (self->commitGate) {
            // The copy lives in the coroutine's frame. Tests reset commitGate right after
            // completing it, and without the copy that would destroy the object this coroutine is
            // waiting on.
            Completion<> gate = *self->commitGate;
            co_await gate;
        }
        // Checked after the gate, so the value that counts is the one set when the commit is
        // released. A failed commit does not reach the inner server.
        if (self->failCommits)
            throw StoreException(storecode::unavailable, u"The store is not reachable."_s);
        auto committing = self->inner()->commit(std::move(caller), std::move(writes));
        CommitResult result = co_await committing;
        co_return result;
    }
};

// Builds a whole link document of the owner's clinic. Entries in `changes` replace the defaults of
// the same name: passing an address puts it in place of the empty one, and passing a businessId
// makes the link another clinic's.
Value storedLink(const QString &phone, const QString &labName, bool active,
                 std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(fields({{u"schemaVersion"_s, qint64(1)},
                        {u"businessId"_s, ownerUid},
                        {u"phoneE164"_s, phone},
                        {u"clinicName"_s, u"Asha Clinic"_s},
                        {u"doctorName"_s, u"Dr. Asha"_s},
                        {u"operatorName"_s, u"Ravi"_s},
                        {u"labName"_s, labName},
                        {u"address"_s, u""_s},
                        {u"details"_s, u""_s},
                        {u"active"_s, active}}),
                changes);
}

// The screen works through `switched`, while the tests seed and check the store by the base's own
// means. Seeding therefore does not raise the counters, and an expected commit count of 0 holds
// even after seedLabs().
class PathologyManagementScreenTest : public test::BusinessAccessWorld
{
public:
    void SetUp() override
    {
        // The base goes first because the lines below use its clock, its server and write().
        BusinessAccessWorld::SetUp();
        // Puts the snack bars on the test's clock. The setting outlives the fixture object unless
        // it is taken back, which TearDown() does with nullptr.
        setSnackBarTimers(&clock);
        auth.addAccount(ownerUid, u"owner@example.com"_s, u"owner pass"_s);
        auth.addAccount(test::staffUid, u"staff@example.com"_s, u"staff pass"_s);
        auth.setCurrentUser(ownerUid);
        // Wraps the base's server, so what the screen saves and what the tests write end up in the
        // same documents.
        switched = std::make_shared<SwitchedServer>(server);
        // The signed-in owner's account, with the same clinic and doctor names that storedLink()
        // puts in its links.
        write(u"users/"_s + ownerUid,
              with(Value(test::activeOwner()),
                   {{u"category"_s, u"Clinic"_s},
                    {u"businessName"_s, u"Asha Clinic"_s},
                    {u"name"_s, u"Dr. Asha"_s}}));
    }

    // The order matters: dialogs close first, a held commit then finishes, the pages go, and the
    // store they were given goes last.
    void TearDown() override
    {
        closeDialogs();
        // A test that stopped at a failed ASSERT may leave a commit waiting. Completing the gate
        // and settling lets that coroutine run to its end while the store and the server still
        // exist.
        if (switched->commitGate)
            switched->commitGate->complete();
        switched->commitGate.reset();
        settle();
        // The screen was handed a session with `*ownerStore`, so the pages and their deferred
        // deletes must be done before that store is destroyed.
        navigator.reset();
        flushDeferredDeletes();
        ownerStore.reset();
        settle();
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    /// The two labs most tests start from, with an inactive and another clinic's link beside.
    void seedLabs()
    {
        // The operator is changed from the default "Ravi", so the two cards differ in their
        // operator too. Address and details stay empty, which makes this the card without those
        // lines.
        write(Schema::path(ownerUid, kAlphaPhone),
              storedLink(kAlphaPhone, u"alpha labs"_s, true, {{u"operatorName"_s, u"Asha"_s}}));
        write(Schema::path(ownerUid, kZetaPhone),
              storedLink(kZetaPhone, u"Zeta Labs"_s, true,
                         {{u"address"_s, u"12 MG Road, Jaipur"_s},
                          {u"details"_s, u"Open 8 am to 8 pm"_s}}));
        write(Schema::path(ownerUid, u"+919000000003"_s),
              storedLink(u"+919000000003"_s, u"Removed Lab"_s, false));
        // Both the path and the businessId belong to the other owner, so this is a proper link
        // that just is not this clinic's.
        write(Schema::path(test::otherOwnerUid, u"+919000000004"_s),
              storedLink(u"+919000000004"_s, u"Elsewhere"_s, true,
                         {{u"businessId"_s, test::otherOwnerUid}}));
    }

    // Builds a fresh store, navigator and screen, and may be called again within a test. The
    // signed-in account is read here, so set it on `auth` before calling.
    PathologyManagementScreen *open()
    {
        // The previous screen goes before ownerStore is replaced, since its session refers to the
        // old store.
        navigator.reset();
        flushDeferredDeletes();
        // With nobody signed in the caller's uid is an empty string.
        ownerStore = std::make_unique<Firestore>(
            switched, CallerIdentity {auth.currentUid().value_or(QString()), {}});
        navigator = std::make_unique<Navigator>();
        navigator->resize(640, 720);
        // An empty page lies underneath, so the screen is opened over another page rather than as
        // the navigator's first.
        navigator->push(new QWidget);
        screen = new PathologyManagementScreen(session(), ownerUid);
        navigator->push(screen);
        navigator->show();
        return screen;
    }

    // Dereferences ownerStore, so it can be called only once open() has made the store.
    SessionContext session()
    {
        return test::testSession({.auth = auth,
                                  .firestore = *ownerStore,
                                  .clock = clock,
                                  .urls = urls,
                                  .drafts = drafts});
    }

    // Null when the page has no such child. Callers use the result at once, so call it where the
    // owner's list is shown.
    PageStates *states() const { return screen->findChild<PageStates *>(); }
    // An empty text means that no snack bar is showing, which is how tests check that nothing was
    // told.
    QString snackText() const
    {
        SnackBar *bar = SnackBar::current(screen);
        return bar ? bar->text() : QString();
    }

    // findChildren() gives the order in the object tree, not the order on screen, so the visible
    // cards are sorted by their top edge. y() is relative to the parent, so this relies on the
    // cards sharing one.
    std::vector<QWidget *> cards() const
    {
        std::vector<QWidget *> shown;
        for (QWidget *card : screen->findChildren<QWidget *>(u"pathologyLink"_s))
            if (card->isVisibleTo(screen))
                shown.push_back(card);
        std::sort(shown.begin(), shown.end(),
                  [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return shown;
    }
    // Null when no visible card carries that number, so wait for the list before using the result.
    QWidget *card(const QString &phone) const
    {
        for (QWidget *candidate : cards())
            if (candidate->property("phoneE164").toString() == phone)
                return candidate;
        return nullptr;
    }
    // Settles first because cards() orders by position, and positions are right only after the
    // layout has run.
    QStringList titles() const
    {
        settle();
        QStringList shown;
        for (QWidget *each : cards())
            shown << each->findChild<QLabel *>(u"pathologyLinkTitle"_s)->text();
        return shown;
    }
    // Asks for a ready session as well as the exact count, so cards on screen while the list is
    // not ready do not pass. listSession() may be null, as it is for anyone but the owner.
    bool waitForCards(std::size_t count)
    {
        return waitUntil([&] {
            return screen->listSession()
                && screen->listSession()->phase() == PathologyLinkListSession::Phase::ready
                && cards().size() == count;
        });
    }

    // Dialogs are windows of their own, so they are looked for among the top-level widgets and not
    // under the screen. The visibility check passes over one that has closed but is not yet
    // deleted.
    static QDialog *shownDialog(const QString &name)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            if (dialog && dialog->isVisible() && dialog->objectName() == name)
                return dialog;
        }
        return nullptr;
    }
    // Ends each open dialog as rejected and deletes it at once, so that the next shownDialog()
    // cannot find one left from an earlier case.
    static void closeDialogs()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
        flushDeferredDeletes();
    }
    // Finds a child by both type and object name. A miss records a failure with the name but does
    // not stop the test, and the caller still receives null.
    template<typename Widget>
    static Widget *in(const QWidget *parent, const QString &name)
    {
        auto *widget = parent->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    // Returns null if the dialog did not appear in time, so callers assert on the result. The
    // settle lets the opening finish, including the first focus, before a test looks at the
    // fields.
    PathologyEditDialog *openDialog(QPushButton *button)
    {
        button->click();
        waitUntil([&] { return shownDialog(u"pathologyEditDialog"_s); });
        settle();
        return qobject_cast<PathologyEditDialog *>(shownDialog(u"pathologyEditDialog"_s));
    }
    PathologyEditDialog *openAdd()
    {
        return openDialog(in<QPushButton>(screen, u"pathologyAdd"_s));
    }
    // A missing card fails the expectation and gives null, which the caller's ASSERT then turns
    // into a stop.
    PathologyEditDialog *openEdit(const QString &phone)
    {
        QWidget *target = card(phone);
        EXPECT_TRUE(target);
        return target ? openDialog(in<QPushButton>(target, u"pathologyLinkEdit"_s)) : nullptr;
    }
    // Sets the texts directly. QLineEdit::setText() does not pass through a validator, so numbers
    // that are too short can be put in for the save's own check to refuse. Address and details are
    // left alone.
    static void fill(PathologyEditDialog *dialog, const QString &operatorName,
                     const QString &labName, const QString &phone)
    {
        in<QLineEdit>(dialog, u"pathologyOperator"_s)->setText(operatorName);
        in<QLineEdit>(dialog, u"pathologyLab"_s)->setText(labName);
        in<QLineEdit>(dialog, u"pathologyPhone"_s)->setText(phone);
    }
    // The card must already be on screen. The removal has not started when this returns: it waits
    // for the answer to the question.
    QDialog *pressRemove(const QString &phone)
    {
        in<QPushButton>(card(phone), u"pathologyLinkRemove"_s)->click();
        EXPECT_TRUE(waitUntil([&] { return shownDialog(u"pathologyRemoveDialog"_s); }));
        return shownDialog(u"pathologyRemoveDialog"_s);
    }

    // Reads with `admin` from the server and not through the screen's store, so it shows what was
    // really saved and does not count in `switched->queries`. Empty when there is no document.
    std::optional<Value> stored(const QString &path)
    {
        const DocumentSnapshot snapshot = runTask(admin->doc(path).get(Source::Server));
        return snapshot.dataIfExists();
    }

    test::FakeAuthClient auth;
    // Shared with ownerStore, so a switch flipped here takes effect in the store the open screen
    // is already using.
    std::shared_ptr<SwitchedServer> switched;
    std::unique_ptr<Firestore> ownerStore;
    test::FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    // Built from draftStorage, so it must stay declared after it: members are constructed in the
    // order of declaration.
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<Navigator> navigator;
    // A plain pointer that open() sets anew each time. It is not cleared when the navigator goes,
    // so do not use it after that.
    PathologyManagementScreen *screen = nullptr;
};

TEST_F(PathologyManagementScreenTest, TheOwnerSeesTheActiveLabsByNameUnitByUnitWithTheirLines)
{
    seedLabs();
    open();
    EXPECT_EQ(in<QLabel>(screen, u"pathologyManagementTitle"_s)->text(), u"Pathology access"_s);
    EXPECT_EQ(in<QPushButton>(screen, u"pathologyHelp"_s)->toolTip(), u"How to connect a lab"_s);
    EXPECT_TRUE(in<QLabel>(screen, u"pathologyIntro"_s)
                    ->text()
                    .startsWith(u"Link the operator’s mobile number; they sign in with OTP."_s));
    EXPECT_EQ(in<QPushButton>(screen, u"pathologyAdd"_s)->text(), u"Add Pathology"_s);

    // The inactive link and the other clinic's never show.
    ASSERT_TRUE(waitForCards(2));
    // Capitals come before small letters here: "Z" is U+005A and "a" is U+0061, so "Zeta Labs"
    // stands above "alpha labs".
    EXPECT_EQ(titles(), (QStringList {u"Zeta Labs"_s, u"alpha labs"_s}));
    // Zeta has an address and details and shows four lines. Alpha has neither and shows two, so an
    // empty field leaves no blank line.
    EXPECT_EQ(in<QLabel>(card(kZetaPhone), u"pathologyLinkLines"_s)->text(),
              u"Ravi • +919000000002\n12 MG Road, Jaipur\nOpen 8 am to 8 pm\n"_s + kOrdersLine);
    EXPECT_EQ(in<QLabel>(card(kAlphaPhone), u"pathologyLinkLines"_s)->text(),
              u"Asha • +919000000001\n"_s + kOrdersLine);
    for (QWidget *each : cards()) {
        EXPECT_EQ(in<QPushButton>(each, u"pathologyLinkEdit"_s)->toolTip(),
                  u"Edit pathology details"_s);
        EXPECT_EQ(in<QPushButton>(each, u"pathologyLinkRemove"_s)->toolTip(),
                  u"Remove pathology access"_s);
    }

    // A lab's name from the store is shown as it is, never as markup.
    write(Schema::path(ownerUid, kAlphaPhone), storedLink(kAlphaPhone, u"<b>Bold</b> Lab"_s, true));
    // The number of cards stays at two, so waiting for a count would succeed before the change
    // arrived. The new title is what tells.
    ASSERT_TRUE(waitUntil([&] { return titles().contains(u"<b>Bold</b> Lab"_s); }));
    // The renamed lab moves to the top because "<" is U+003C, which comes before "Z".
    EXPECT_EQ(titles(), (QStringList {u"<b>Bold</b> Lab"_s, u"Zeta Labs"_s}));
    // QLabel's default format guesses whether a text is markup, and would render the tags in this
    // name.
    for (QWidget *each : cards())
        EXPECT_EQ(in<QLabel>(each, u"pathologyLinkTitle"_s)->textFormat(), Qt::PlainText);

    // The last lab removed elsewhere leaves the empty list's text.
    write(Schema::path(ownerUid, kAlphaPhone), storedLink(kAlphaPhone, u"alpha labs"_s, false));
    write(Schema::path(ownerUid, kZetaPhone), storedLink(kZetaPhone, u"Zeta Labs"_s, false));
    ASSERT_TRUE(
        waitUntil([&] { return states()->messageText() == u"No pathology labs linked yet."_s; }));
}

TEST_F(PathologyManagementScreenTest, AnyoneButTheOwnerSeesOnlyTheOwnersTextAndNothingIsFollowed)
{
    seedLabs();
    const struct
    {
        const char *name;
        std::optional<QString> signedIn;
    } cases[] = {{"staff", test::staffUid}, {"nobody", std::nullopt}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        auth.setCurrentUser(each.signedIn);
        // The counter keeps running from case to case, so each case compares with its own starting
        // value.
        const int queriesBefore = switched->queries;
        open();
        settle();
        EXPECT_EQ(in<QLabel>(screen, u"pathologyNotOwner"_s)->text(),
                  u"Only the clinic owner can manage pathology access."_s);
        EXPECT_FALSE(screen->findChild<QPushButton *>(u"pathologyAdd"_s));
        EXPECT_FALSE(screen->findChild<QLabel *>(u"pathologyIntro"_s));
        // No session and no new query together show that the links are not even asked for, rather
        // than fetched and hidden.
        EXPECT_FALSE(screen->listSession());
        EXPECT_TRUE(cards().empty());
        EXPECT_EQ(switched->queries, queriesBefore);
        // The help is there for everyone.
        EXPECT_TRUE(screen->findChild<QPushButton *>(u"pathologyHelp"_s));
    }
}

TEST_F(PathologyManagementScreenTest, AnAddedLabIsSavedListedAndTheOperatorToldToSignIn)
{
    open();
    ASSERT_TRUE(
        waitUntil([&] { return states()->messageText() == u"No pathology labs linked yet."_s; }));
    PathologyEditDialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), u"Add Pathology"_s);
    EXPECT_TRUE(in<QLineEdit>(dialog, u"pathologyPhone"_s)->isEnabled());
    EXPECT_EQ(in<QLabel>(dialog, u"pathologyPhoneNote"_s)->text(),
              u"Use the number they will sign in with."_s);
    EXPECT_EQ(QApplication::focusWidget(), in<QLineEdit>(dialog, u"pathologyOperator"_s));

    // The spaces around the name are dropped on saving, and the ten digits are stored with the
    // country code: "9876543210" becomes "+919876543210", which is also in the document's path.
    fill(dialog, u" Meena "_s, u"City Path Lab"_s, u"9876543210"_s);
    in<QPlainTextEdit>(dialog, u"pathologyAddress"_s)->setPlainText(u"Station Road"_s);
    in<QPushButton>(dialog, u"pathologyEditSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return snackText() == kLinked; }));
    EXPECT_FALSE(shownDialog(u"pathologyEditDialog"_s));
    const std::optional<Value> saved = stored(Schema::path(ownerUid, u"+919876543210"_s));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)[u"operatorName"_s], Value(u"Meena"_s));
    EXPECT_EQ((*saved)[u"address"_s], Value(u"Station Road"_s));
    EXPECT_EQ((*saved)[u"active"_s], Value(true));
    // Nothing is reopened: the list that was showing its empty text takes up the new link by
    // itself.
    ASSERT_TRUE(waitForCards(1));
    EXPECT_EQ(titles(), QStringList {u"City Path Lab"_s});
}

TEST_F(PathologyManagementScreenTest,
       EditingShowsTheNumberWithoutTheCountryCodeLockedAndRewritesTheLink)
{
    seedLabs();
    open();
    ASSERT_TRUE(waitForCards(2));
    PathologyEditDialog *dialog = openEdit(kZetaPhone);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), u"Edit Pathology"_s);
    auto *phone = in<QLineEdit>(dialog, u"pathologyPhone"_s);
    // The stored "+919000000002" is split in two: "+91 " stands in a label of its own and the
    // field holds the other ten digits.
    EXPECT_EQ(phone->text(), u"9000000002"_s);
    EXPECT_FALSE(phone->isEnabled());
    EXPECT_EQ(in<QLabel>(dialog, u"pathologyPhonePrefix"_s)->text(), u"+91 "_s);
    EXPECT_EQ(in<QLabel>(dialog, u"pathologyPhoneNote"_s)->text(),
              u"To change the number, remove this access and add it again."_s);
    EXPECT_EQ(in<QLineEdit>(dialog, u"pathologyOperator"_s)->text(), u"Ravi"_s);
    EXPECT_EQ(in<QLineEdit>(dialog, u"pathologyLab"_s)->text(), u"Zeta Labs"_s);
    EXPECT_EQ(in<QPlainTextEdit>(dialog, u"pathologyAddress"_s)->toPlainText(),
              u"12 MG Road, Jaipur"_s);
    EXPECT_EQ(in<QPlainTextEdit>(dialog, u"pathologyDetails"_s)->toPlainText(),
              u"Open 8 am to 8 pm"_s);

    // Enter walks the fields, passing over the locked number, and saves from the last.
    auto *lab = in<QLineEdit>(dialog, u"pathologyLab"_s);
    lab->setText(u"Zeta Diagnostics"_s);
    lab->setFocus();
    // The number is disabled in an edit, so Enter goes from the lab's name straight to the
    // address.
    QTest::keyClick(lab, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), in<QPlainTextEdit>(dialog, u"pathologyAddress"_s));
    // In a plain text box Enter would normally add a line break. Here it must move on, and from
    // the details it must save.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), in<QPlainTextEdit>(dialog, u"pathologyDetails"_s));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return snackText() == kLinked; }));
    EXPECT_EQ((*stored(Schema::path(ownerUid, kZetaPhone)))[u"labName"_s],
              Value(u"Zeta Diagnostics"_s));
    // The message and the list's update arrive separately, so the new title needs a wait of its
    // own.
    ASSERT_TRUE(waitUntil([&] { return titles().contains(u"Zeta Diagnostics"_s); }));
    // Still two cards: the edit rewrote the link under the same number instead of adding another.
    EXPECT_EQ(cards().size(), 2u);
}

TEST_F(PathologyManagementScreenTest, TheDialogShowsEachFieldsErrorUnderItAndWritesNothing)
{
    open();
    const struct
    {
        const char *name;
        QString operatorName, labName, phone;
        QString field;
        /// What the error sits under: the field, or the number's row with its "+91 ".
        QString under;
        QString text;
    } cases[] = {
        {"operator blank", u"  "_s, u"Lab"_s, u"9876543210"_s, u"pathologyOperator"_s,
         u"pathologyOperator"_s, u"Enter operator name."_s},
        {"lab blank", u"Ravi"_s, u""_s, u"9876543210"_s, u"pathologyLab"_s, u"pathologyLab"_s,
         u"Enter pathology lab name."_s},
        {"nine digits", u"Ravi"_s, u"Lab"_s, u"987654321"_s, u"pathologyPhone"_s,
         u"pathologyPhoneRow"_s, u"Enter a valid 10-digit mobile number."_s},
        {"no number", u"Ravi"_s, u"Lab"_s, u""_s, u"pathologyPhone"_s, u"pathologyPhoneRow"_s,
         u"Enter a valid 10-digit mobile number."_s},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        PathologyEditDialog *dialog = openAdd();
        ASSERT_TRUE(dialog);
        fill(dialog, each.operatorName, each.labName, each.phone);
        in<QPushButton>(dialog, u"pathologyEditSave"_s)->click();
        settle();
        auto *field = in<QWidget>(dialog, each.field);
        FieldErrorLine *shown = nullptr;
        // Takes a visible error line wherever it is in the dialog. The checks on its text and its
        // field then show that it belongs to the case's field.
        for (auto *line : dialog->findChildren<FieldErrorLine *>())
            if (line->isVisibleTo(dialog))
                shown = line;
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text(), each.text);
        auto *under = in<QWidget>(dialog, each.under);
        EXPECT_EQ(shown->field(), under);
        // Both points are mapped to the dialog because the two widgets may have different parents.
        // The line's top must be at or below the bottom edge of what it sits under.
        EXPECT_GE(shown->mapTo(dialog, QPoint()).y(),
                  under->mapTo(dialog, QPoint(0, under->height())).y());
        EXPECT_EQ(field->property("invalid").toString(), u"true"_s);
        EXPECT_EQ(QApplication::focusWidget(), field);
        EXPECT_FALSE(dialog->saving());
        // Nothing is saved in any case, so the count stays at 0 through the whole loop.
        EXPECT_EQ(switched->commits, 0);
        // Closed here so that the next openAdd() cannot pick up this dialog with its old texts.
        closeDialogs();
    }
    // The number takes ten ASCII digits and nothing else.
    PathologyEditDialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    auto *phone = in<QLineEdit>(dialog, u"pathologyPhone"_s);
    phone->setFocus();
    // Typed key by key, so the field's input limits apply, unlike with setText(). The letter, the
    // hyphen and the space are refused, and the last two nines find the ten places already taken.
    QTest::keyClicks(phone, u"98a765-43210 99"_s);
    EXPECT_EQ(phone->text(), u"9876543210"_s);

    // Escape cancels as "Cancel" does: nothing saved, nothing told.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"pathologyEditDialog"_s); }));
    settle();
    EXPECT_EQ(switched->commits, 0);
    EXPECT_EQ(snackText(), QString());
}

TEST_F(PathologyManagementScreenTest,
       AFailedSaveKeepsTheTextsAndShowsWhyBelowTheFieldsAndCancelSaysNothing)
{
    const struct
    {
        const char *name;
        // Takes the fixture as an argument so that the table can be laid out first and each
        // failure arranged later, once the screen is open.
        std::function<void(PathologyManagementScreenTest &)> arrange;
        QString text;
    } cases[] = {
        {"store unreachable",
         [](PathologyManagementScreenTest &t) { t.switched->failCommits = true; },
         u"Could not save pathology access. Check your connection and retry."_s},
        {"owner blocked",
         [](PathologyManagementScreenTest &t) {
             // Replaces the whole account document, and nothing in the loop puts it back. This
             // case must therefore stay last, or the cases after it would also find the owner
             // blocked.
             t.write(u"users/"_s + ownerUid,
                     with(Value(test::activeOwner()), {{u"adminAccessBlocked"_s, true}}));
         },
         u"An active clinic account is required to add or update pathology access."_s},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Clears the switch left on by the case before, so that each case fails for its own
        // reason.
        switched->failCommits = false;
        open();
        each.arrange(*this);
        PathologyEditDialog *dialog = openAdd();
        ASSERT_TRUE(dialog);
        fill(dialog, u"Ravi"_s, u"City Lab"_s, u"9876543210"_s);
        in<QPlainTextEdit>(dialog, u"pathologyDetails"_s)->setPlainText(u"Sundays closed"_s);
        in<QPushButton>(dialog, u"pathologyEditSave"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return dialog->error().has_value(); }));
        settle();
        EXPECT_EQ(*dialog->error(), each.text);
        auto *line = in<FieldErrorLine>(dialog, u"pathologyEditError"_s);
        EXPECT_TRUE(line->isVisibleTo(dialog));
        EXPECT_EQ(line->text(), each.text);
        // Compares top edges within the dialog: the line begins lower than the details box, the
        // last of the fields.
        EXPECT_GT(line->mapTo(dialog, QPoint()).y(),
                  in<QWidget>(dialog, u"pathologyDetails"_s)->mapTo(dialog, QPoint()).y());
        EXPECT_EQ(in<QLineEdit>(dialog, u"pathologyOperator"_s)->text(), u"Ravi"_s);
        EXPECT_EQ(in<QLineEdit>(dialog, u"pathologyLab"_s)->text(), u"City Lab"_s);
        EXPECT_EQ(in<QLineEdit>(dialog, u"pathologyPhone"_s)->text(), u"9876543210"_s);
        EXPECT_EQ(in<QPlainTextEdit>(dialog, u"pathologyDetails"_s)->toPlainText(),
                  u"Sundays closed"_s);
        // After a failure the dialog can be used again: the fields are open and the button says
        // "Save" instead of "Saving…", so the owner can retry without typing it all again.
        EXPECT_TRUE(in<QLineEdit>(dialog, u"pathologyOperator"_s)->isEnabled());
        EXPECT_EQ(in<QPushButton>(dialog, u"pathologyEditSave"_s)->text(), u"Save"_s);
        EXPECT_FALSE(stored(Schema::path(ownerUid, u"+919876543210"_s)));

        in<QPushButton>(dialog, u"pathologyEditCancel"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"pathologyEditDialog"_s); }));
        settle();
        EXPECT_EQ(snackText(), QString());
    }
}

TEST_F(PathologyManagementScreenTest, TheDialogCannotBeClosedWhileItSaves)
{
    open();
    PathologyEditDialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    fill(dialog, u"Ravi"_s, u"City Lab"_s, u"9876543210"_s);
    // The gate must be in place before the click, or the save could finish before the test looks
    // at it.
    switched->commitGate.emplace();
    in<QPushButton>(dialog, u"pathologyEditSave"_s)->click();
    // From here the commit waits at the gate, so the checks below see the dialog in the middle of
    // saving.
    ASSERT_TRUE(waitUntil([&] { return switched->commits > 0; }));
    EXPECT_TRUE(dialog->saving());
    EXPECT_EQ(in<QPushButton>(dialog, u"pathologyEditSave"_s)->text(), u"Saving…"_s);
    for (const QString &name : {u"pathologyEditSave"_s, u"pathologyEditCancel"_s,
                                u"pathologyOperator"_s, u"pathologyAddress"_s})
        EXPECT_FALSE(in<QWidget>(dialog, name)->isEnabled()) << name.toStdString();
    // Escape and close() are two different ways out of a dialog, and both must be refused while
    // the save runs.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    settle();
    EXPECT_TRUE(shownDialog(u"pathologyEditDialog"_s));

    // Completing lets the held commit go on, and resetting lets later ones through without
    // waiting.
    switched->commitGate->complete();
    switched->commitGate.reset();
    ASSERT_TRUE(waitUntil([&] { return snackText() == kLinked; }));
    EXPECT_FALSE(shownDialog(u"pathologyEditDialog"_s));
}

TEST_F(PathologyManagementScreenTest, RemovingAsksWithTheLabsNameAndLocksOnlyThatCardWhileItRuns)
{
    seedLabs();
    open();
    ASSERT_TRUE(waitForCards(2));

    QDialog *question = pressRemove(kZetaPhone);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->windowTitle(), u"Remove pathology access?"_s);
    EXPECT_EQ(in<QLabel>(question, u"pathologyRemoveText"_s)->text(),
              u"Zeta Labs will no longer be able to view your referred test orders. Their "
              u"previously saved bills remain available to them."_s);
    // Cancelling ends it there: no commit is sent and no message is shown. Asking again afterwards
    // must still work.
    in<QPushButton>(question, u"pathologyRemoveCancel"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"pathologyRemoveDialog"_s); }));
    settle();
    EXPECT_EQ(switched->commits, 0);
    EXPECT_EQ(snackText(), QString());

    question = pressRemove(kZetaPhone);
    ASSERT_TRUE(question);
    // Set once the question is open, so it is the removal's own commit that waits.
    switched->commitGate.emplace();
    in<QPushButton>(question, u"pathologyRemoveConfirm"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return switched->commits > 0; }));
    // removals() holds the numbers being removed at the moment. The checks below show that this
    // locks both buttons of that card and leaves the other card's free.
    EXPECT_TRUE(screen->removals().contains(kZetaPhone));
    for (const QString &name : {u"pathologyLinkEdit"_s, u"pathologyLinkRemove"_s}) {
        EXPECT_FALSE(in<QPushButton>(card(kZetaPhone), name)->isEnabled());
        EXPECT_TRUE(in<QPushButton>(card(kAlphaPhone), name)->isEnabled());
    }

    switched->commitGate->complete();
    switched->commitGate.reset();
    ASSERT_TRUE(waitUntil([&] { return snackText() == kRemoved; }));
    EXPECT_TRUE(screen->removals().empty());
    // Removing keeps the document and turns `active` to false, and that is what takes the card off
    // the list.
    EXPECT_EQ((*stored(Schema::path(ownerUid, kZetaPhone)))[u"active"_s], Value(false));
    ASSERT_TRUE(waitForCards(1));
    EXPECT_EQ(titles(), QStringList {u"alpha labs"_s});
}

TEST_F(PathologyManagementScreenTest, AFailedRemovalSaysWhyAndFreesTheCard)
{
    const struct
    {
        const char *name;
        std::function<void(PathologyManagementScreenTest &)> arrange;
        QString text;
    } cases[] = {
        {"store unreachable",
         [](PathologyManagementScreenTest &t) { t.switched->failCommits = true; },
         u"Could not remove pathology access. Check your connection and retry."_s},
        // The stored link names another number than its id: not this clinic's to remove.
        {"a foreign link",
         [](PathologyManagementScreenTest &t) {
             // Only businessId differs from the seeded link. The card and the question were made
             // from the earlier document, so the refusal shows that the removal looks at what is
             // stored when it runs.
             t.writeUnseen(Schema::path(ownerUid, kAlphaPhone),
                           storedLink(kAlphaPhone, u"alpha labs"_s, true,
                                      {{u"businessId"_s, test::otherOwnerUid}}));
         },
         u"This assignment does not belong to your clinic."_s},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        switched->failCommits = false;
        // Written again for each case, so that each starts from two proper links whatever the case
        // before it left.
        seedLabs();
        open();
        ASSERT_TRUE(waitForCards(2));
        QDialog *question = pressRemove(kAlphaPhone);
        ASSERT_TRUE(question);
        // Arranged after the question is open, so the list and the dialog come up normally and
        // only the removal itself meets the failure.
        each.arrange(*this);
        in<QPushButton>(question, u"pathologyRemoveConfirm"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return snackText() == each.text; }));
        EXPECT_TRUE(screen->removals().empty());
        // The card is still there and its button works again, so the owner can try once more.
        EXPECT_TRUE(in<QPushButton>(card(kAlphaPhone), u"pathologyLinkRemove"_s)->isEnabled());
    }
}

TEST_F(PathologyManagementScreenTest, RetryAfterTheListFailedFollowsItAnew)
{
    seedLabs();
    // Set before open(), because the screen starts its query as it opens.
    switched->failQueries = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return states()->state() == PageStates::State::retry; }));
    EXPECT_EQ(states()->messageText(), u"Could not load pathology labs."_s);
    // The owner may still add while the list is down.
    EXPECT_TRUE(in<QPushButton>(screen, u"pathologyAdd"_s)->isEnabled());

    // Must come before the click, or the retry would fail in the same way.
    switched->failQueries = false;
    in<QPushButton>(screen, u"pathologyListRetry"_s)->click();
    ASSERT_TRUE(waitForCards(2));
    EXPECT_EQ(titles(), (QStringList {u"Zeta Labs"_s, u"alpha labs"_s}));
}

TEST_F(PathologyManagementScreenTest, TheHelpTellsHowToConnectALabAndGotItClosesIt)
{
    open();
    in<QPushButton>(screen, u"pathologyHelp"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return shownDialog(u"pathologyHelpDialog"_s); }));
    QDialog *help = shownDialog(u"pathologyHelpDialog"_s);
    EXPECT_EQ(help->windowTitle(), u"Connect a pathology lab"_s);
    auto *text = in<QPlainTextEdit>(help, u"pathologyHelpText"_s);
    const QStringList paragraphs = text->toPlainText().split(u"\n\n"_s);
    // The five paragraphs read at once, without scrolling.
    settle();
    // A scroll bar whose maximum is 0 has nothing to scroll. The settle before it matters, since
    // the range depends on the finished layout.
    EXPECT_EQ(text->verticalScrollBar()->maximum(), 0);
    // Asserted, so that front() and back() below are read from a list of the expected length.
    ASSERT_EQ(paragraphs.size(), 5);
    EXPECT_EQ(paragraphs.front(),
              u"1. Add the lab operator’s mobile number, name and lab details."_s);
    EXPECT_EQ(paragraphs.back(),
              u"Removing access stops access to clinic orders; the lab’s own "
              u"saved bills remain in its history."_s);
    auto *gotIt = in<QPushButton>(help, u"pathologyHelpClose"_s);
    EXPECT_EQ(gotIt->text(), u"Got it"_s);
    gotIt->click();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"pathologyHelpDialog"_s); }));
}

/// Keeps `dialog` as a person sees it over `page`: a dialog is a window of its own, placed by
/// the window manager and often wider than the page, so under one the screen is grabbed where
/// both windows show, frames and all; without one, only the dialog's own window.
void keepOver(QWidget *page, QWidget *dialog, const QString &shots, const QString &name)
{
    // Lets the windows finish painting and take their places before the picture is taken.
    settle();
    QPixmap picture;
    // Without this variable the dialog is drawn straight from the widget, which needs no window
    // manager but leaves out the frame and the page behind.
    if (qEnvironmentVariable("PARVELO_WM_DISPLAY").isEmpty()) {
        picture = dialog->grab();
    } else {
        // The smallest rectangle that covers both frames. With the page at x 100 and 640 wide, and
        // the dialog at x 40 and 760 wide, it runs from 40 to 800.
        const QRect shown = page->window()->frameGeometry().united(dialog->frameGeometry());
        // Window 0 stands for the whole screen, so the picture holds both windows as they overlap
        // and not one of them alone.
        picture
            = dialog->screen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
    }
    // The ending in the name chooses the format. The folder must already exist, as save() does not
    // create it.
    picture.save(shots + u'/' + name + u".png"_s);
}

TEST_F(PathologyManagementScreenTest, Screenshots)
{
    const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
    // Skipped rather than passed, so an ordinary run shows that no pictures were made.
    if (shots.isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    seedLabs();
    open();
    ASSERT_TRUE(waitForCards(2));
    test::keepScreenshot(navigator.get(), u"pathology_access_two_labs"_s);

    PathologyEditDialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    // Two blank names and a five-digit number, so one picture shows the errors of all three
    // checked fields.
    fill(dialog, u""_s, u""_s, u"98765"_s);
    in<QPushButton>(dialog, u"pathologyEditSave"_s)->click();
    keepOver(navigator.get(), dialog, shots, u"pathology_edit_dialog_errors"_s);
    closeDialogs();

    in<QPushButton>(screen, u"pathologyHelp"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return shownDialog(u"pathologyHelpDialog"_s); }));
    keepOver(navigator.get(), shownDialog(u"pathologyHelpDialog"_s), shots, u"pathology_help"_s);
}

} // namespace
} // namespace parvelo::pathology_management_screen_test
