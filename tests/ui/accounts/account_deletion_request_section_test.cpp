/*
 * Drives the account deletion card through its real widgets and compares what a person would see
 * with the stored profile and request. The fixture tests share one pattern: put documents into the
 * world, open the section, wait until it has left its loading text, then act and wait for the next
 * visible state. Results arrive through the event loop, so a change is awaited before the whole
 * card is compared. The last test replaces the fixture's world with a local cloud and runs the
 * administrators' command on the same data folder, to show that an outside change reaches a card
 * that is already open.
 */
#include "ui/accounts/account_deletion_request_section.h"

#include "backend/actions/back_end_actions.h"
#include "backend/admin/admin_tool.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/auth/rest_auth_client.h"
#include "support/async/run_task.h"
#include "support/drivers/screenshots.h"
#include "support/fixtures/accounts/account_deletion_world.h"
#include "support/fixtures/local_cloud_support.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::account_deletion_request_section_test {
namespace {

using namespace test;
using World = AccountDeletionWorld;

// The expected texts are written out here, so changed wording in the section fails these tests.
// This one is also the signal that settled() waits on: if it no longer matched the section,
// settled() would return too early.
const QString kLoading = u"अनुरोध की स्थिति लोड हो रही है…"_s;
const QString kOffline = u"स्थिति की ऑनलाइन पुष्टि होने पर अनुरोध भेज सकेंगे। इंटरनेट जाँचें।"_s;
const QString kAccepted = u"एडमिन ने अनुरोध स्वीकार कर लिया है। आपका क्लिनिक खाता निष्क्रिय है। पुराने "
                          u"रिकॉर्ड सुरक्षित हैं।"_s;
const QString kClosed = u"यह क्लिनिक खाता निष्क्रिय किया जा चुका है। पुराने रिकॉर्ड सुरक्षित हैं।"_s;
const QString kPending = u"आपका अनुरोध एडमिन के पास लंबित है। स्वीकार होने तक खाता अपने मौजूदा नियमों "
                         u"के अनुसार उपलब्ध रहेगा।"_s;
const QString kExplain = u"एडमिन की स्वीकृति के बाद क्लिनिक खाता निष्क्रिय होगा। मरीजों और बिलों सहित "
                         u"पुराने रिकॉर्ड सुरक्षित रहेंगे।"_s;
const QString kDamaged = u"अनुरोध का रिकॉर्ड सही नहीं है। सहायता से संपर्क करें।"_s;
const QString kUnknownStatus = u"अनुरोध की स्थिति सही नहीं है। सहायता से संपर्क करें।"_s;
const QString kSession = u"लॉगिन खाता बदल गया है। इस स्क्रीन को बंद करके फिर खोलें।"_s;
const QString kUnconfirmed = u"अनुरोध की स्थिति की पुष्टि नहीं हो सकी। इंटरनेट जाँचकर फिर प्रयास करें।"_s;

/// What the card shows, read the way a person would see it.
struct Shown
{
    // The defaults describe a card with no text and no controls, so {true} alone is the full
    // expectation for a hidden section.
    bool hidden = false;
    QString text {};
    bool send = false;
    bool recheck = false;
    bool sign = false;

    // Comparing all fields at once also catches a control that is visible when it should not be.
    bool operator==(const Shown &) const = default;
};

// GoogleTest finds this overload through the type's namespace and uses it to print both sides of a
// failed comparison.
void PrintTo(const Shown &shown, std::ostream *os)
{
    *os << "{hidden " << shown.hidden << ", \"" << shown.text.toStdString() << "\", send "
        << shown.send << ", recheck " << shown.recheck << ", sign " << shown.sign << "}";
}

class AccountDeletionRequestSectionTest : public ::testing::Test
{
protected:
    // The section refers to the world's store and auth client, so it is destroyed while they still
    // exist. Objects it handed to deleteLater() are then flushed before the world goes as well.
    ~AccountDeletionRequestSectionTest() override
    {
        section.reset();
        flushDeferredDeletes();
    }

    void open(const QString &uid = World::uid)
    {
        // The new section is built before the assignment destroys an older one; a test that must
        // not have two alive at once resets the pointer first.
        section = std::make_unique<AccountDeletionRequestSection>(*world.store, world.auth, uid);
        section->resize(520, 260);
        section->show();
    }

    // A missing child is reported by name, but the test is not stopped and the caller receives
    // null.
    template<typename Widget = QWidget>
    Widget *part(const QString &name) const
    {
        auto *found = section->findChild<Widget *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    /// Visible as a person would see it: shown, and every parent up to the section too.
    bool seen(const QString &name) const { return part(name)->isVisibleTo(section.get()); }

    // Visibility is asked relative to the section, so the answer does not depend on whether the
    // section's own window is on screen.
    Shown shown() const
    {
        // A hidden section reports nothing else, since text left in its label is not something a
        // person would see.
        if (section->isHidden())
            return {true};
        return {false, part<QLabel>(u"accountDeletionStatus"_s)->text(),
                seen(u"send-account-deletion-request"_s), seen(u"accountDeletionRecheck"_s),
                seen(u"accountDeletionSign"_s)};
    }

    /// Waits until the card has left the loading text.
    Shown settled()
    {
        // Hidden counts as settled as well: for staff and customers the section disappears, and
        // waiting for a text would run into the time limit.
        EXPECT_TRUE(waitUntil([&] {
            return section->isHidden()
                || part<QLabel>(u"accountDeletionStatus"_s)->text() != kLoading;
        }));
        return shown();
    }

    // Null is a valid answer here, unlike in part(), because tests also check that no dialog was
    // opened.
    QDialog *dialog() const { return section->findChild<QDialog *>(u"accountDeletionConfirm"_s); }

    QPushButton *sendButton() const
    {
        return part<QPushButton>(u"send-account-deletion-request"_s);
    }

    World world;
    std::unique_ptr<AccountDeletionRequestSection> section;
};

// Runs each combination of profile, request and connection through a fresh section. Read together,
// the rows fix the precedence: a deactivated account with a pending request shows the closed text
// without the sign, while an accepted request shows the accepted text with the sign whether or not
// the account is deactivated.
TEST_F(AccountDeletionRequestSectionTest, TheCardShowsWhereTheRequestStands)
{
    const Value owner = World::ownerProfile();
    const Value closedOwner = with(owner, {{u"accountDeactivated"_s, true}});
    const Value staff = fields({{u"role"_s, u"staff"_s}});
    const Value customer = fields({{u"role"_s, u"customer"_s}});
    struct Case
    {
        const char *name;
        // std::nullopt stands for a document that does not exist, which differs from one with
        // damaged fields.
        std::optional<Value> profile;
        std::optional<Value> request;
        Shown expected;
        bool offline = false;
    };
    const std::vector<Case> cases {
        {"owner without a request", owner, std::nullopt, {false, kExplain, true, false, false}},
        {"pending", owner, World::requestRecord(), {false, kPending, false, false, true}},
        {"accepted",
         owner,
         World::requestRecord(u"accepted"_s),
         {false, kAccepted, false, false, true}},
        {"closed with a pending request",
         closedOwner,
         World::requestRecord(),
         {false, kClosed, false, false, false}},
        {"closed with an accepted request",
         closedOwner,
         World::requestRecord(u"accepted"_s),
         {false, kAccepted, false, false, true}},
        {"schema version 2",
         owner,
         with(World::requestRecord(), {{u"schemaVersion"_s, 2}}),
         {false, kDamaged, false, true, false}},
        {"sent by someone else",
         owner,
         with(World::requestRecord(), {{u"requestedBy"_s, u"owner-2"_s}}),
         {false, kDamaged, false, true, false}},
        {"rejected",
         owner,
         World::requestRecord(u"rejected"_s),
         {false, kUnknownStatus, false, true, false}},
        {"staff", staff, std::nullopt, {true}},
        {"customer", customer, std::nullopt, {true}},
        // Read from the cache, nobody can tell what the server holds: never hidden, never sent.
        {"staff from the cache", staff, std::nullopt, {false, kOffline, false, true, false}, true},
        {"owner from the cache", owner, std::nullopt, {false, kOffline, false, true, false}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's section goes first, so it does not react to the documents being
        // changed for the next one.
        section.reset();
        // An offline case leaves the network switched off, so each case begins by switching it on.
        runTask(world.store->enableNetwork());
        world.put(World::profilePath, c.profile);
        world.put(World::requestPath, c.request);
        // Both documents are read while the store is online so that its cache knows them; only
        // then is the network cut. Without these reads the case would test an empty cache instead
        // of a cached answer.
        if (c.offline) {
            runTask(world.store->doc(World::profilePath).get());
            runTask(world.store->doc(World::requestPath).get());
            runTask(world.store->disableNetwork());
        }
        open();
        EXPECT_EQ(settled(), c.expected);
    }
}

TEST_F(AccountDeletionRequestSectionTest, AConfirmedSendShowsThePendingRequest)
{
    world.put(World::profilePath, World::ownerProfile());
    open();
    ASSERT_EQ(settled().text, kExplain);
    ASSERT_TRUE(sendButton()->isEnabled());

    sendButton()->click();
    // A QPointer turns null if the dialog is deleted, so the test never holds a dangling pointer
    // once the question has been answered.
    QPointer<QDialog> asking = dialog();
    ASSERT_TRUE(asking);
    // While the question is open the button cannot send a second time.
    EXPECT_FALSE(sendButton()->isEnabled());
    auto *yes = asking->findChild<QPushButton *>(u"confirm-account-deletion-request"_s);
    ASSERT_TRUE(yes);
    EXPECT_EQ(yes->text(), u"हाँ, अनुरोध भेजें"_s);
    yes->click();

    // Waits for the text alone and then compares the whole card, so a wrong button shows up as a
    // readable difference and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return shown().text == kPending; }));
    EXPECT_EQ(shown(), (Shown {false, kPending, false, false, true}));
    keepScreenshot(section.get(), u"account_deletion_pending"_s);
    EXPECT_FALSE(seen(u"accountDeletionSending"_s));
    EXPECT_FALSE(seen(u"account-deletion-error"_s));
    // The card could show the pending text without a write having happened, so the stored record
    // is checked too.
    const std::optional<StoredDocument> written = world.stored(World::requestPath);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->data[u"status"], Value(u"pending"_s));
}

TEST_F(AccountDeletionRequestSectionTest, AnsweringNoSendsNothingAndFreesTheButton)
{
    world.put(World::profilePath, World::ownerProfile());
    open();
    ASSERT_EQ(settled().text, kExplain);
    // The answers run one after another on the same section, so each round also proves that the
    // one before left the button usable.
    const std::vector<std::pair<const char *, std::function<void(QDialog *)>>> answers {
        {"वापस",
         [](QDialog *asking) {
             asking->findChild<QPushButton *>(u"accountDeletionConfirmBack"_s)->click();
         }},
        {"Esc", [](QDialog *asking) { QTest::keyClick(asking->focusWidget(), Qt::Key_Escape); }},
        // The request cannot be taken back: Enter answers no.
        {"Enter", [](QDialog *asking) { QTest::keyClick(asking->focusWidget(), Qt::Key_Return); }},
        {"closed", [](QDialog *asking) { asking->close(); }},
    };
    for (const auto &[name, answer] : answers) {
        SCOPED_TRACE(name);
        sendButton()->click();
        QPointer<QDialog> asking = dialog();
        ASSERT_TRUE(asking);
        answer(asking);
        // The button is freed through the event loop, not necessarily by the time the answer
        // returns.
        ASSERT_TRUE(waitUntil([&] { return sendButton()->isEnabled(); }));
        EXPECT_EQ(shown(), (Shown {false, kExplain, true, false, false}));
        EXPECT_FALSE(world.stored(World::requestPath));
        // dialog() searches by object name. A closed dialog that still waited for its deferred
        // deletion could be found in the next round in place of the new one.
        flushDeferredDeletes();
    }
}

TEST_F(AccountDeletionRequestSectionTest, TheSectionSendsOnlyWhileThePageAllowsIt)
{
    world.put(World::profilePath, World::ownerProfile());
    open();
    ASSERT_EQ(settled().text, kExplain);
    section->setSectionEnabled(false);
    EXPECT_FALSE(sendButton()->isEnabled());
    // A click that reaches it anyway asks nothing.
    QMetaObject::invokeMethod(sendButton(), "clicked", Q_ARG(bool, false));
    // Gives queued work a chance to run first; checked at once, a missing dialog might only be a
    // late one.
    settle();
    EXPECT_FALSE(dialog());
    section->setSectionEnabled(true);
    EXPECT_TRUE(sendButton()->isEnabled());
}

// Follows one section through three states in a row: a send that fails offline, a recheck that
// recovers, and a change of the signed-in user. Each step starts from what the previous one left.
TEST_F(AccountDeletionRequestSectionTest, AFailedSendShowsItsTextAndAnotherUserOnlyTheSessionText)
{
    world.put(World::profilePath, World::ownerProfile());
    open();
    ASSERT_EQ(settled().text, kExplain);
    // The computer goes offline while the question is open: the view still says "confirmed"
    // until the listener hears of it, and the server read fails.
    sendButton()->click();
    QPointer<QDialog> asking = dialog();
    ASSERT_TRUE(asking);
    runTask(world.store->disableNetwork());
    asking->findChild<QPushButton *>(u"confirm-account-deletion-request"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return seen(u"account-deletion-error"_s); }));
    EXPECT_EQ(part<QLabel>(u"account-deletion-error"_s)->text(), kUnconfirmed);
    // The failed send must leave no request behind, since the user is told that the status could
    // not be confirmed.
    EXPECT_FALSE(world.stored(World::requestPath));
    ASSERT_TRUE(waitUntil([&] { return shown().text == kOffline; }));

    // Checking again forgets the failed send and follows the request anew.
    part<QPushButton>(u"accountDeletionRecheck"_s)->click();
    // Checked straight after the click and before the network returns, so the old error has to
    // vanish because of the click and not because of a fresh answer.
    EXPECT_FALSE(seen(u"account-deletion-error"_s));
    runTask(world.store->enableNetwork());
    ASSERT_TRUE(waitUntil([&] { return shown().text == kExplain; }));
    EXPECT_TRUE(sendButton()->isEnabled());

    // The section was opened for World::uid. Once someone else is signed in, the session text must
    // replace the card, so the first account's request is no longer on view.
    world.auth.setCurrentUser(u"owner-2"_s);
    ASSERT_TRUE(waitUntil([&] { return seen(u"accountDeletionSessionText"_s); }));
    EXPECT_EQ(part<QLabel>(u"accountDeletionSessionText"_s)->text(), kSession);
    EXPECT_FALSE(seen(u"accountDeletionCard"_s));
}

TEST_F(AccountDeletionRequestSectionTest, TheConfirmationDialogLooksRight)
{
    world.put(World::profilePath, World::ownerProfile());
    open();
    ASSERT_EQ(settled().text, kExplain);
    keepScreenshot(section.get(), u"account_deletion_card"_s);
    sendButton()->click();
    QPointer<QDialog> asking = dialog();
    ASSERT_TRUE(asking);
    EXPECT_EQ(asking->windowTitle(), u"खाता बंद करने का अनुरोध?"_s);
    EXPECT_EQ(asking->findChild<QLabel *>(u"accountDeletionConfirmText"_s)->text(),
              u"यह केवल एडमिन को भेजा जाने वाला अनुरोध है। एडमिन स्वीकार करने पर आपका क्लिनिक खाता "
              u"निष्क्रिय होगा। मरीजों, पर्चों, बिलों और बाकी पुराने रिकॉर्ड का डेटा सुरक्षित रहेगा; इसे "
              u"हटाया नहीं जाएगा।"_s);
    keepScreenshot(asking, u"account_deletion_confirmation"_s);
    // Answers no, then waits for the button, so that the question has run its course before the
    // fixture destroys the section.
    asking->reject();
    ASSERT_TRUE(waitUntil([&] { return sendButton()->isEnabled(); }));
}

/// The program's store and auth clients over the local cloud, and the administrators' command
/// on the same data folder, as they meet on one computer.
TEST(AccountDeletionOverTheLocalCloud, AcceptingTheRequestTurnsTheOpenCardLive)
{
    // Declared before the cloud, so the folder is removed only after the cloud that keeps its data
    // there is gone.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    LocalCloud cloud(quickCloudSettings(folder.path()), backEndActions(), backEndTriggers());
    cloud.start();
    const std::unique_ptr<RestAuthClient> auth = authClientFor(cloud);
    const QString email = u"owner@example.in"_s;
    const QString uid = runTask(auth->createUserWithEmailAndPassword(email, u"owner pass 1"_s)).uid;
    // The profile can be written only now, because the uid comes from the sign-up above; it
    // replaces the uid of the sample profile. The write is handed to the cloud's own thread, where
    // its store is used.
    cloud.runOnCloudThread([&] {
        cloud.store()->commitWrites({{DocumentWrite::Kind::Set,
                                      UserSchema::path(uid),
                                      with(World::ownerProfile(), {{u"uid"_s, uid}}),
                                      {},
                                      false}});
    });
    auto store = std::make_unique<Firestore>(cloud.clientServer(), CallerIdentity {uid, {}});
    auto section = std::make_unique<AccountDeletionRequestSection>(*store, *auth, uid);
    section->show();
    auto *status = section->findChild<QLabel *>(u"accountDeletionStatus"_s);
    auto *send = section->findChild<QPushButton *>(u"send-account-deletion-request"_s);
    // The card has to be ready to send before the click; a text match alone would not show that
    // the button is there.
    ASSERT_TRUE(waitUntil([&] { return status->text() == kExplain && send->isVisible(); }));

    send->click();
    auto *asking = section->findChild<QDialog *>(u"accountDeletionConfirm"_s);
    ASSERT_TRUE(asking);
    asking->findChild<QPushButton *>(u"confirm-account-deletion-request"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return status->text() == kPending && send->isHidden(); }));

    // Runs the administrators' command in this process and returns its exit code with its error
    // text, so both acceptances below go through the same call.
    const auto acceptDeletion = [&] {
        QString none;
        QString out;
        QString err;
        // The command reads from an empty text, so it cannot stall waiting for typed input.
        QTextStream in(&none);
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        const int code = runAdminCommand({u"parvelo-admin"_s, u"accept-deletion"_s, u"--email"_s,
                                          email, u"--data"_s, folder.path()},
                                         in, outStream, errStream);
        errStream.flush();
        return std::pair(code, err);
    };
    const auto [accepted, acceptedErr] = acceptDeletion();
    ASSERT_EQ(accepted, 0) << acceptedErr.toStdString();
    // Nothing touches the section between the command and this wait. The text can change only if
    // the write made through the data folder reaches the listener of the open card.
    ASSERT_TRUE(waitUntil([&] { return status->text() == kAccepted; }));
    EXPECT_TRUE(section->findChild<QLabel *>(u"accountDeletionSign"_s)->isVisible());

    // A second acceptance finds nothing pending and changes nothing.
    const auto [again, againErr] = acceptDeletion();
    EXPECT_EQ(again, 1);
    EXPECT_EQ(againErr, u"This account's request to be closed was accepted already.\n"_s);

    // Teardown runs from the user inwards: the section and its deferred objects first, then the
    // store they used, and the cloud last, so that the store can end its work while the server
    // behind it still runs.
    section.reset();
    flushDeferredDeletes();
    runTask(store->terminate());
    store.reset();
    cloud.stop();
}

} // namespace
} // namespace parvelo::account_deletion_request_section_test
