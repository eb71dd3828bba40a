// The staff page and its edit dialog over the real grant service and a local store: what the
// form refuses before anything is read, what stays disabled while a write or a read runs, the
// list's states, the dialog's switches and failures, and the questions that change nothing.

#include "ui/staff/staff_management_screen.h"

#include "models/staff/staff_grant_schema.h"
#include "platform/async/completion.h"
#include "platform/store/store_exception.h"
#include "services/drafts/private_draft_store.h"
#include "services/staff/staff_grant_service.h"
#include "services/staff/staff_list_session.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/failing_document_server.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/staff/staff_edit_dialog.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/forms/switch_tile.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::staff_management_screen_test {
namespace {

using test::fields;
using test::otherOwnerUid;
using test::ownerUid;
using test::runTask;
using test::waitUntil;

// The add form and the edit dialog refuse bad input with different texts, and the tests compare
// them word for word.
const QString kAddInput = u"Enter a name, role and valid 10-digit mobile number."_s;
const QString kEditInput = u"Enter a name, role and valid mobile number."_s;
const QString kPhone = u"9876543210"_s;
// The +91 form of kPhone. Assignments and grants are stored under this id, while the form and the
// dialog show the ten digits.
const QString kPhoneId = u"+919876543210"_s;

/// A store whose commits or reads a test can hold until it releases them, or fail.
class HeldServer final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Not a coroutine itself: it moves its arguments into a static one, whose by-value parameters
    // live in the coroutine's own frame for as long as it is suspended.
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        return heldCommit(this, std::move(caller), std::move(writes));
    }

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        return heldRead(this, std::move(caller), std::move(paths));
    }

    // While this holds a gate, each new commit waits for it; empty lets commits through. Tests
    // fill it with emplace() and open it with releaseAll().
    std::optional<Completion<>> commitGate;
    // The same for batchGet(), the read that runs before the edit dialog opens.
    std::optional<Completion<>> readGate;
    bool failCommits = false;
    // Counts attempts, so a commit that is held or refused is included.
    int commits = 0;
    // Counts just the reads that met a gate, so a value above zero means that a read is stuck
    // there now or was before.
    int heldReads = 0;

private:
    static QCoro::Task<CommitResult> heldCommit(HeldServer *self, CallerIdentity caller,
                                                std::vector<DocumentWrite> writes)
    {
        // Counted before the gate, so a test can wait for commits == 1 and know that the write is
        // being held.
        ++self->commits;
        if (self->commitGate) {
            // Waits on its own copy of the gate, because releaseAll() empties the member right
            // after completing it, possibly before this coroutine has resumed.
            Completion<> gate = *self->commitGate;
            co_await gate;
        }
        // Looked at after the gate, so for a held commit the value at its release decides. A
        // refused commit never reaches the inner server.
        if (self->failCommits)
            throw StoreException(storecode::permissionDenied, u"Write refused by the store."_s);
        auto committing = self->inner()->commit(std::move(caller), std::move(writes));
        CommitResult result = co_await committing;
        co_return result;
    }

    static QCoro::Task<std::vector<std::optional<StoredDocument>>>
    heldRead(HeldServer *self, CallerIdentity caller, std::vector<QString> paths)
    {
        if (self->readGate) {
            // Raised before the wait, so that a test can see the read arrive while it is held.
            ++self->heldReads;
            Completion<> gate = *self->readGate;
            co_await gate;
        }
        auto reading = self->inner()->batchGet(std::move(caller), std::move(paths));
        std::vector<std::optional<StoredDocument>> found = co_await reading;
        co_return found;
    }
};

class StaffScreenTest : public test::BusinessAccessWorld
{
public:
    // The base set-up comes first because held wraps the server it provides. The world's own
    // write() does not pass through held, so seeding leaves held->commits at zero.
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        // Puts snack bars on the test clock. The setting lives outside the fixture, so TearDown()
        // has to take it back before the clock is destroyed.
        setSnackBarTimers(&clock);
        auth.addAccount(ownerUid, u"owner@example.com"_s, u"owner pass"_s);
        auth.addAccount(otherOwnerUid, u"other@example.com"_s, u"other pass"_s);
        auth.setCurrentUser(ownerUid);
        held = std::make_shared<HeldServer>(server);
    }

    // The order matters. Dialogs close and held coroutines finish while page and store still
    // exist; then the page goes, its deferred deletions run, and after that the store it listens
    // to can be destroyed. The snack bar timers are cleared while the clock is still alive.
    void TearDown() override
    {
        closeDialogs();
        releaseAll();
        navigator.reset();
        flushDeferredDeletes();
        ownerStore.reset();
        settle();
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    // Completes each gate before emptying it: without the first step a waiting coroutine would
    // never resume, and without the second later calls would still meet the old gate. Does nothing
    // harmful when no gate is set, so TearDown() can call it in any case.
    void releaseAll()
    {
        if (held->commitGate)
            held->commitGate->complete();
        if (held->readGate)
            held->readGate->complete();
        held->commitGate.reset();
        held->readGate.reset();
        settle();
    }

    void seedOwner(const QString &category = u"Clinic"_s)
    {
        // Starts from the standard active owner and replaces the category, which decides whether
        // visitor access exists.
        write(u"users/"_s + ownerUid,
              test::with(Value(test::activeOwner()), {{u"category"_s, category}}));
    }

    /// Opens the page for the signed-in owner over `documents` (the held store by default),
    /// pushed above a plain page so that Back has somewhere to go.
    StaffManagementScreen *open(std::optional<QString> category = std::nullopt,
                                std::shared_ptr<DocumentServer> documents = nullptr)
    {
        // The page of an earlier open must be gone before the store it listens to.
        navigator.reset();
        // Widgets queued with deleteLater() may still listen to the old store, and the next line
        // destroys it.
        flushDeferredDeletes();
        // The store acts as ownerUid whatever auth says, so a test that signs out or changes the
        // account alters the session's view of the user and not the rights of the store.
        ownerStore = std::make_unique<Firestore>(documents ? documents : held,
                                                 CallerIdentity {ownerUid, {}});
        navigator = std::make_unique<Navigator>();
        navigator->resize(640, 900);
        auto *below = new QWidget;
        below->setObjectName(u"below"_s);
        navigator->push(below);
        // session() refers to *ownerStore, so the store has to be in place by now. A second open()
        // replaces screen, and widgets taken from the earlier page must not be used after it.
        screen = new StaffManagementScreen(session(), std::move(category));
        navigator->push(screen);
        navigator->show();
        return screen;
    }

    // Hands out references to the fixture's objects, so a page made from it must be gone before
    // they are.
    SessionContext session()
    {
        return test::testSession({.auth = auth,
                                  .firestore = *ownerStore,
                                  .clock = clock,
                                  .urls = urls,
                                  .drafts = drafts});
    }

    // For widgets that have to exist: a wrong name is reported as a failure and null is returned.
    // Tests that expect a widget to be absent call findChild() directly.
    template<typename Widget>
    Widget *find(const QString &name) const
    {
        auto *widget = screen->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QLineEdit *field(const QString &name) const { return find<QLineEdit>(name); }
    SwitchTile *tile(const QString &name) const { return find<SwitchTile>(name); }
    BusyButton *addButton() const { return find<BusyButton>(u"staffAdd"_s); }
    PageStates *states() const { return screen->findChild<PageStates *>(); }

    // Gives an empty string when no bar is shown, so comparing with a text also proves that a bar
    // is there.
    QString snackText() const
    {
        SnackBar *bar = SnackBar::current(screen);
        return bar ? bar->text() : QString();
    }

    // Leaves the switches as they are. setText() does not pass the limit on typed digits, which
    // lets a test enter eleven of them.
    void fillForm(const QString &name, const QString &role, const QString &phone)
    {
        field(u"staffName"_s)->setText(name);
        field(u"staffRole"_s)->setText(role);
        field(u"staffPhone"_s)->setText(phone);
    }

    /// Presses Add and waits until the add has ended.
    void pressAdd()
    {
        addButton()->click();
        // A form refused by its own check is not busy after the click, so the wait ends at once. A
        // failed ASSERT leaves this helper and not the test.
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        settle();
    }

    /// The rows the list shows now.
    std::vector<QWidget *> rows() const
    {
        // Rows are filtered by visibility towards the screen, because a hidden row can still be a
        // child of the page.
        std::vector<QWidget *> shown;
        for (QWidget *row : screen->findChildren<QWidget *>(u"staffRow"_s))
            if (row->isVisibleTo(screen))
                shown.push_back(row);
        return shown;
    }
    // Looks for the full id, such as "+919876543210", and returns null when no shown row has it.
    QWidget *row(const QString &phoneId) const
    {
        for (QWidget *candidate : rows())
            if (candidate->property("phoneId").toString() == phoneId)
                return candidate;
        return nullptr;
    }
    // The order is name, details, note; tests pick single entries by index, 0 for the name and 1
    // for role and phone.
    static QStringList rowTexts(const QWidget *row)
    {
        return {row->findChild<QLabel *>(u"staffRowName"_s)->text(),
                row->findChild<QLabel *>(u"staffRowDetails"_s)->text(),
                row->findChild<QLabel *>(u"staffRowNote"_s)->text()};
    }
    bool waitForRows(std::size_t count)
    {
        // Asks for the ready phase as well as the count, so rows that happen to match before the
        // query has answered do not end the wait.
        return waitUntil([&] {
            return screen->listSession()->phase() == StaffListSession::Phase::ready
                && rows().size() == count;
        });
    }

    // Reads through admin and from the server, so the result is what was really stored and not
    // what the page's own store believes. A document that does not exist gives an empty optional.
    std::optional<Value> stored(const QString &path)
    {
        const DocumentSnapshot snapshot = runTask(admin->doc(path).get(Source::Server));
        return snapshot.dataIfExists();
    }

    /// An assignment and an enabled tenant grant of this owner, as an add would leave them.
    void seedStaff(const QString &mobile, const QString &name, bool payments = false,
                   bool queue = false)
    {
        // Turns "9876543210" into "+919876543210", the id that both documents are stored under.
        const QString phoneId = u"+91"_s + mobile;
        write(StaffGrantSchema::assignmentPath(phoneId),
              fields({{u"businessId"_s, ownerUid},
                      {u"name"_s, name},
                      {u"phone"_s, mobile},
                      {u"role"_s, u"Receptionist"_s},
                      {u"canControlQueue"_s, queue}}));
        // The queue right is written to both documents, the payment right to the grant alone. No
        // visitor grant is made; a test that needs one writes it itself.
        write(StaffGrantSchema::tenantGrantPath(ownerUid, phoneId),
              fields({{u"businessId"_s, ownerUid},
                      {u"phoneE164"_s, phoneId},
                      {u"enabled"_s, true},
                      {u"canControlQueue"_s, queue},
                      {u"canManagePayments"_s, payments}}));
    }

    // Searches the top-level widgets, since a dialog is a window of its own even when it has a
    // parent. A hidden dialog counts as closed, which is what the waits for its end rely on.
    static QDialog *shownDialog(const QString &name)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            if (dialog && dialog->isVisible() && dialog->objectName() == name)
                return dialog;
        }
        return nullptr;
    }
    // Ends dialogs left open by a test with the rejected result. The flush then removes those
    // queued for deletion, so a later search does not meet them.
    static void closeDialogs()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
        flushDeferredDeletes();
    }

    /// Presses Edit on the row and waits for the dialog (or for the read to end without one).
    StaffEditDialog *openEdit(const QString &phoneId)
    {
        QWidget *target = row(phoneId);
        EXPECT_TRUE(target);
        if (!target)
            return nullptr;
        target->findChild<QPushButton *>(u"staffRowEdit"_s)->click();
        // Two things end the wait: the dialog appears, or the read of the grants ends without one.
        // The outcome is not checked here, since the caller sees it as a dialog or a null pointer.
        waitUntil(
            [&] { return shownDialog(u"staffEditDialog"_s) || !screen->checkingPermissions(); });
        settle();
        return qobject_cast<StaffEditDialog *>(shownDialog(u"staffEditDialog"_s));
    }

    // Works like find() but searches below a given widget, which the dialog tests need because
    // they look inside the dialog and not the page.
    template<typename Widget>
    static Widget *in(const QWidget *parent, const QString &name)
    {
        auto *widget = parent->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    test::FakeAuthClient auth;
    std::shared_ptr<HeldServer> held;
    std::unique_ptr<Firestore> ownerStore;
    test::FakeUrlOpener urls;
    // Declared before drafts, which is built on it and must be destroyed first.
    MemorySecureStorage draftStorage;
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<Navigator> navigator;
    StaffManagementScreen *screen = nullptr;
};

TEST_F(StaffScreenTest, TheFormTakesOnlyAValidNumberWithANameAndARole)
{
    seedOwner();
    open();
    struct Case
    {
        const char *what;
        QString name;
        QString role;
        QString phone;
        bool signedOut = false;
    };
    // One fault per case, with the other fields valid, so each refusal has a single cause. A valid
    // number has ten ASCII digits, and neither 5 nor 0 is accepted as the first one.
    const std::vector<Case> refused = {
        {"nine digits", u"Ravi"_s, u"Reception"_s, u"987654321"_s},
        {"eleven digits", u"Ravi"_s, u"Reception"_s, u"98765432101"_s},
        {"first digit 5", u"Ravi"_s, u"Reception"_s, u"5876543210"_s},
        {"first digit 0", u"Ravi"_s, u"Reception"_s, u"0876543210"_s},
        {"letters", u"Ravi"_s, u"Reception"_s, u"98765abcde"_s},
        {"Devanagari digits", u"Ravi"_s, u"Reception"_s, u"९८७६५४३२१०"_s},
        {"blank name", u"   "_s, u"Reception"_s, kPhone},
        {"blank role", u"Ravi"_s, u" "_s, kPhone},
    };
    ASSERT_TRUE(waitUntil([&] { return states()->state() != PageStates::State::loading; }));
    for (const Case &entry : refused) {
        SCOPED_TRACE(entry.what);
        fillForm(entry.name, entry.role, entry.phone);
        // Switched on in each round, because the form must keep the choices as well as the texts
        // after a refusal.
        tile(u"newStaffPaymentAccess"_s)->setChecked(true);
        tile(u"newStaffQueueControl"_s)->setChecked(true);
        // Taken before the press: an unchanged count afterwards shows that the form refused
        // without trying to write.
        const int commits = held->commits;
        pressAdd();
        EXPECT_EQ(snackText(), kAddInput);
        EXPECT_EQ(held->commits, commits);
        // Values and choices stay for the owner to correct.
        EXPECT_EQ(field(u"staffName"_s)->text(), entry.name);
        EXPECT_EQ(field(u"staffRole"_s)->text(), entry.role);
        EXPECT_EQ(field(u"staffPhone"_s)->text(), entry.phone);
        EXPECT_TRUE(tile(u"newStaffPaymentAccess"_s)->isChecked());
        EXPECT_TRUE(tile(u"newStaffQueueControl"_s)->isChecked());
    }
    EXPECT_FALSE(stored(StaffGrantSchema::assignmentPath(kPhoneId)));

    // Blanks around ten digits are trimmed; the field limits the digits, not the blanks.
    field(u"staffPhone"_s)->clear();
    // Eleven digits are typed between two blanks. The last digit, 9, is dropped and both blanks
    // stay, so the field holds twelve characters.
    QTest::keyClicks(field(u"staffPhone"_s), u" 98765432109 "_s);
    EXPECT_EQ(field(u"staffPhone"_s)->text(), u" 9876543210 "_s);
}

// Follows one add from the form to the list and the stored grant, including what the form looks
// like afterwards.
TEST_F(StaffScreenTest, AnAddShowsTheRowAndResetsTheForm)
{
    seedOwner();
    open();
    ASSERT_TRUE(
        waitUntil([&] { return states()->messageText() == u"No staff members added yet."_s; }));
    // A clinic's form has no visitor switch. findChild() is used directly, since find() would
    // report its absence as a failure.
    EXPECT_FALSE(screen->findChild<SwitchTile *>(u"newStaffVisitorAccess"_s));
    EXPECT_EQ(tile(u"newStaffQueueControl"_s)->title(), u"Allow Live Queue Control"_s);

    // The blanks around the number are deliberate: the row and the document id below must come out
    // without them.
    fillForm(u"Ravi Kumar"_s, u"Receptionist"_s, u" 9876543210 "_s);
    tile(u"newStaffPaymentAccess"_s)->setChecked(true);
    pressAdd();
    EXPECT_EQ(snackText(), u"New staff member added successfully."_s);
    for (const QString &name : {u"staffName"_s, u"staffRole"_s, u"staffPhone"_s})
        EXPECT_EQ(field(name)->text(), QString()) << name.toStdString();
    EXPECT_FALSE(tile(u"newStaffPaymentAccess"_s)->isChecked());
    EXPECT_FALSE(tile(u"newStaffQueueControl"_s)->isChecked());

    ASSERT_TRUE(waitForRows(1));
    EXPECT_EQ(rowTexts(row(kPhoneId)),
              QStringList({u"Ravi Kumar"_s, u"Receptionist  •  9876543210"_s,
                           u"सत्यापित अनुमतियाँ: Edit में देखें"_s}));
    const std::optional<Value> grant
        = stored(StaffGrantSchema::tenantGrantPath(ownerUid, kPhoneId));
    // Fatal, because the next lines read fields from the optional.
    ASSERT_TRUE(grant);
    // The grant mirrors the switches at the time of the press: payments was turned on, queue
    // control was left off.
    EXPECT_EQ((*grant)[u"canManagePayments"], Value(true));
    EXPECT_EQ((*grant)[u"canControlQueue"], Value(false));
}

// Adds three people without the mouse, ending in turn with Enter in the number field, Enter on Add
// and the keypad's Enter on Add.
TEST_F(StaffScreenTest, TheKeyboardAloneAddsStaffWithEnter)
{
    seedOwner();
    open();
    ASSERT_TRUE(
        waitUntil([&] { return states()->messageText() == u"No staff members added yet."_s; }));
    const struct
    {
        const char *name;
        QString phone;
        /// The keys after the number: Enter in it, or Tab to "Add" and Enter there.
        std::vector<Qt::Key> keys;
    } cases[] = {
        {"Enter in the number", u"9876543210"_s, {Qt::Key_Return}},
        {"Enter on Add", u"9876543211"_s, {Qt::Key_Tab, Qt::Key_Return}},
        {"keypad Enter on Add", u"9876543212"_s, {Qt::Key_Tab, Qt::Key_Enter}},
    };
    int added = 0;
    // Keys are sent to the focused widget, and QApplication::focusWidget() finds one only in an
    // active window.
    screen->activateWindow();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts again from the name, because a successful add has emptied the form.
        field(u"staffName"_s)->setFocus(Qt::OtherFocusReason);
        // Enter moves from field to field.
        for (const auto &[typed, next] : {std::pair {u"Ravi Kumar"_s, u"staffRole"_s},
                                          std::pair {u"Receptionist"_s, u"staffPhone"_s}}) {
            // The focused widget is asked for anew before each key, so the keys follow the focus
            // as a user's would and not a fixed field.
            QTest::keyClicks(QApplication::focusWidget(), typed);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Fatal, because the text for the next field would otherwise be typed into the wrong
            // one.
            ASSERT_EQ(QApplication::focusWidget(), field(next));
        }
        QTest::keyClicks(QApplication::focusWidget(), c.phone);
        for (const Qt::Key key : c.keys)
            QTest::keyClick(QApplication::focusWidget(), key);
        // The list grows to 1, 2 and 3 rows. The cases need different numbers, since one that
        // already has an assignment is refused.
        ASSERT_TRUE(waitForRows(++added)) << "nothing added";
        EXPECT_EQ(snackText(), u"New staff member added successfully."_s);
    }
}

TEST_F(StaffScreenTest, TheEditDialogWalksItsFieldsWithEnterAndSavesFromTheLast)
{
    seedOwner();
    seedStaff(u"9876543210"_s, u"Ravi Kumar"_s);
    open();
    ASSERT_TRUE(waitForRows(1));
    StaffEditDialog *dialog = openEdit(kPhoneId);
    ASSERT_TRUE(dialog);
    dialog->activateWindow();
    in<QLineEdit>(dialog, u"staffEditName"_s)->setFocus(Qt::OtherFocusReason);
    // Enter leads from the name to the role and then to the phone, without saving on the way.
    for (const char *next : {"staffEditRole", "staffEditPhone"}) {
        SCOPED_TRACE(next);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(QApplication::focusWidget(), in<QLineEdit>(dialog, QString::fromLatin1(next)));
    }
    // In the last field the same key saves, which shows as the dialog closing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"staffEditDialog"_s); }));
    // Waited for separately, because the message may come after the dialog has gone.
    EXPECT_TRUE(waitUntil([&] { return snackText() == u"Staff details updated successfully."_s; }));
}

// Makes an add fail for three reasons and checks that the form stays filled in, so the owner can
// try again.
TEST_F(StaffScreenTest, AFailedAddKeepsTheValuesAndChoices)
{
    seedOwner();
    // Occupies kPhoneId for another business, which makes the first case fail.
    write(StaffGrantSchema::assignmentPath(kPhoneId),
          fields({{u"businessId"_s, otherOwnerUid}, {u"name"_s, u"Elsewhere"_s}}));
    struct Case
    {
        const char *what;
        // Runs after open(), so the change hits a page that already belongs to the owner.
        std::function<void(StaffScreenTest &)> before;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"a number held by another business", [](StaffScreenTest &) {},
         u"Could not add staff: Bad state: This mobile number already has a staff assignment. "
         u"Edit the existing assignment or remove it first."_s},
        {"the account changed after the page opened",
         [](StaffScreenTest &t) { t.auth.setCurrentUser(otherOwnerUid); },
         u"Could not add staff: Bad state: Your account changed. Reopen staff management."_s},
        {"a write the store refuses", [](StaffScreenTest &t) { t.held->failCommits = true; },
         u"Could not add staff: Write refused by the store."_s},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.what);
        // Undoes what the case before changed. It has to happen before open(), as the page takes
        // its owner from the session.
        auth.setCurrentUser(ownerUid);
        held->failCommits = false;
        open();
        entry.before(*this);
        // The expected text picks the number: the case that says "already" uses the taken one, and
        // the other two use a free one so that nothing but their own cause can fail.
        const QString phone = entry.shown.contains(u"already"_s) ? kPhone : u"9123456789"_s;
        fillForm(u"Ravi Kumar"_s, u"Receptionist"_s, phone);
        tile(u"newStaffPaymentAccess"_s)->setChecked(true);
        tile(u"newStaffQueueControl"_s)->setChecked(true);
        pressAdd();
        EXPECT_EQ(snackText(), entry.shown);
        EXPECT_EQ(field(u"staffName"_s)->text(), u"Ravi Kumar"_s);
        EXPECT_EQ(field(u"staffPhone"_s)->text(), phone);
        EXPECT_TRUE(tile(u"newStaffPaymentAccess"_s)->isChecked());
        EXPECT_TRUE(tile(u"newStaffQueueControl"_s)->isChecked());
        EXPECT_TRUE(addButton()->isEnabled());
    }
    // None of the refused adds may leave an assignment behind, and the other business keeps its
    // own.
    EXPECT_FALSE(stored(StaffGrantSchema::assignmentPath(u"+919123456789"_s)));
    EXPECT_EQ((*stored(StaffGrantSchema::assignmentPath(kPhoneId)))[u"businessId"],
              Value(otherOwnerUid));
}

// Holds first a commit and then a read, and compares eight controls before, during and after.
TEST_F(StaffScreenTest, AWriteOrAReadUnderWayDisablesWhatCouldInterfere)
{
    seedOwner();
    seedStaff(u"9000000001"_s, u"Asha"_s);
    open();
    ASSERT_TRUE(waitForRows(1));
    // The order is three text fields, Add, the two switches, and the row's Edit and Remove. The
    // row is looked up on each call, because the list may have changed in between.
    const auto enabledOf = [&] {
        QWidget *target = row(u"+919000000001"_s);
        return std::vector<bool> {
            field(u"staffName"_s)->isEnabled(),
            field(u"staffRole"_s)->isEnabled(),
            field(u"staffPhone"_s)->isEnabled(),
            addButton()->isEnabled(),
            tile(u"newStaffPaymentAccess"_s)->isEnabled(),
            tile(u"newStaffQueueControl"_s)->isEnabled(),
            target->findChild<QPushButton *>(u"staffRowEdit"_s)->isEnabled(),
            target->findChild<QPushButton *>(u"staffRowRemove"_s)->isEnabled(),
        };
    };
    EXPECT_EQ(enabledOf(), std::vector<bool>(8, true));

    // An add held at its commit: everything waits, the button shows its spinner.
    held->commitGate.emplace();
    fillForm(u"Ravi Kumar"_s, u"Receptionist"_s, kPhone);
    addButton()->click();
    // The count rises before the gate, so from here on the add is known to be waiting inside its
    // commit.
    ASSERT_TRUE(waitUntil([&] { return held->commits == 1; }));
    EXPECT_TRUE(screen->busy());
    EXPECT_TRUE(addButton()->isBusy());
    EXPECT_EQ(enabledOf(), std::vector<bool>(8, false));
    // A second press, Enter in the number field or a row's buttons start nothing meanwhile.
    QTest::keyClick(field(u"staffPhone"_s), Qt::Key_Return);
    // Gives a second add the time to reach the store, so the unchanged count means something.
    settle();
    EXPECT_EQ(held->commits, 1);
    releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    // The row of the new member arrives through the list's listener, which can be later than the
    // end of the add.
    ASSERT_TRUE(waitForRows(2));
    EXPECT_EQ(enabledOf(), std::vector<bool>(8, true));

    // The grant reads before an edit held: only the text fields stay usable.
    held->readGate.emplace();
    row(u"+919000000001"_s)->findChild<QPushButton *>(u"staffRowEdit"_s)->click();
    // Makes sure that the read for the dialog is held before the controls are compared.
    ASSERT_TRUE(waitUntil([&] { return held->heldReads > 0; }));
    EXPECT_TRUE(screen->checkingPermissions());
    // The three text fields stay usable; Add, both switches, Edit and Remove do not.
    EXPECT_EQ(enabledOf(),
              std::vector<bool>({true, true, true, false, false, false, false, false}));
    // Once released, the same read goes on and opens the dialog without another click.
    releaseAll();
    ASSERT_TRUE(waitUntil([&] { return shownDialog(u"staffEditDialog"_s); }));
    EXPECT_FALSE(screen->checkingPermissions());
}

// Each block opens the page again with its own user, store or data, so the states do not depend on
// one another.
TEST_F(StaffScreenTest, TheListShowsItsStates)
{
    seedOwner();
    {
        SCOPED_TRACE("no owner");
        // Signed out before open(), so the page starts without an owner.
        auth.setCurrentUser(std::nullopt);
        open();
        EXPECT_EQ(states()->messageText(), u"Please sign in to manage staff."_s);
        // Without an owner the form refuses before anything is read.
        fillForm(u"Ravi"_s, u"Reception"_s, kPhone);
        pressAdd();
        // Even valid input gets the message for bad input here, since there is no owner to add it
        // for.
        EXPECT_EQ(snackText(), kAddInput);
        auth.setCurrentUser(ownerUid);
    }
    {
        SCOPED_TRACE("a failed query");
        // Takes the place of the held server for this page, so the list's query fails with
        // permission denied.
        open(std::nullopt,
             std::make_shared<test::FailingDocumentServer>(storecode::permissionDenied));
        ASSERT_TRUE(waitUntil([&] { return states()->state() == PageStates::State::message; }));
        EXPECT_EQ(states()->messageText(),
                  u"Unable to load staff. Please check your connection and permissions."_s);
    }
    {
        SCOPED_TRACE("no answer yet");
        open();
        // Checked straight after open(), before the event loop could deliver an answer.
        EXPECT_EQ(states()->state(), PageStates::State::loading);
        EXPECT_TRUE(screen->findChild<QWidget *>(u"staffListSpinner"_s));
    }
    {
        SCOPED_TRACE("a hundred of a hundred and one");
        // The page is closed before the 101 entries are written, so no open list has to follow
        // each write.
        navigator.reset();
        flushDeferredDeletes();
        // The index is padded to five digits behind "90000": 7 gives 9000000007 and 100 gives
        // 9000000100, ten digits in both cases.
        for (int index = 0; index < 101; ++index)
            seedStaff(u"90000%1"_s.arg(index, 5, 10, QLatin1Char('0')), u"Staff %1"_s.arg(index));
        // Another business's staff never shows.
        write(StaffGrantSchema::assignmentPath(u"+919999999999"_s),
              fields({{u"businessId"_s, otherOwnerUid}, {u"name"_s, u"Elsewhere"_s}}));
        open();
        // With 101 entries stored, a page of rows is shown and the one beyond it is left out.
        ASSERT_TRUE(waitForRows(StaffListSession::pageSize));
        EXPECT_FALSE(row(u"+919999999999"_s));
        test::keepScreenshot(navigator.get(), u"staff_page_hundred_rows"_s);
    }
}

TEST_F(StaffScreenTest, TheListFollowsTheStoreAndKeepsTheRowsThatDidNotChange)
{
    seedOwner();
    seedStaff(u"9000000001"_s, u"Asha"_s);
    seedStaff(u"9000000002"_s, u"Bina"_s);
    open();
    ASSERT_TRUE(waitForRows(2));
    // A QPointer turns null when its row is deleted, so the comparisons below cannot be fooled by
    // a new row at the same address.
    const QPointer<QWidget> asha = row(u"+919000000001"_s);

    write(StaffGrantSchema::assignmentPath(u"+919000000002"_s),
          fields({{u"businessId"_s, ownerUid}, {u"name"_s, u"Bina Rao"_s}}));
    // The row may exist with its old text for a while, so the wait is for the new name and not for
    // the row.
    ASSERT_TRUE(waitUntil([&] {
        QWidget *bina = row(u"+919000000002"_s);
        return bina && rowTexts(bina)[0] == u"Bina Rao"_s;
    }));
    // A row that had been replaced would really be gone after this, which makes the next check
    // strict.
    flushDeferredDeletes();
    EXPECT_EQ(row(u"+919000000001"_s), asha.data());
    EXPECT_EQ(rows().size(), 2U);

    remove(StaffGrantSchema::assignmentPath(u"+919000000002"_s));
    ASSERT_TRUE(waitForRows(1));
    // Removing the neighbour must leave this row the same object, as changing it did.
    EXPECT_EQ(row(u"+919000000001"_s), asha.data());
    seedStaff(u"9000000003"_s, u"Chitra"_s);
    ASSERT_TRUE(waitForRows(2));
    // The new row's buttons follow the page's state like the others.
    EXPECT_TRUE(row(u"+919000000003"_s)->findChild<QPushButton *>(u"staffRowEdit"_s)->isEnabled());
}

// Shows a full entry with payments, one with queue control, and one that has nothing but a
// business id.
TEST_F(StaffScreenTest, AClinicsPageWithThreeRows)
{
    seedOwner();
    seedStaff(u"9876543210"_s, u"Ravi Kumar"_s, true);
    seedStaff(u"9123456780"_s, u"Sunita Devi"_s, false, true);
    // An entry made by the administrators: no name, role or phone stored.
    write(StaffGrantSchema::assignmentPath(u"+918800000001"_s),
          fields({{u"businessId"_s, ownerUid}}));
    open();
    ASSERT_TRUE(waitForRows(3));
    EXPECT_EQ(rowTexts(row(u"+918800000001"_s)),
              QStringList({u"Unknown"_s, u"Staff  •  "_s, u"सत्यापित अनुमतियाँ: Edit में देखें"_s}));
    test::keepScreenshot(navigator.get(), u"staff_page_clinic"_s);
}

// With this category the form has a visitor switch, and queue control depends on it.
TEST_F(StaffScreenTest, APoliticiansFormTiesQueueControlToVisitorAccess)
{
    seedOwner(u"Politician"_s);
    // The category is given to the page as well as stored with the owner.
    open(u"Politician"_s);
    ASSERT_TRUE(waitUntil([&] { return states()->state() != PageStates::State::loading; }));
    SwitchTile *visitor = tile(u"newStaffVisitorAccess"_s);
    SwitchTile *queue = tile(u"newStaffQueueControl"_s);
    EXPECT_EQ(visitor->title(), u"विजिटर सूची और मिलने का कारण देखें"_s);
    EXPECT_EQ(queue->title(), u"विजिटर को बुलाने की अनुमति"_s);
    EXPECT_TRUE(visitor->isChecked());

    // Queue control goes on first, because it can no longer be changed by the user once visitor
    // access is off.
    queue->setChecked(true);
    visitor->setChecked(false);
    EXPECT_FALSE(queue->isEnabled());
    // The switch keeps showing its choice while disabled; what is saved is a different matter,
    // checked below.
    EXPECT_TRUE(queue->isChecked());
    test::keepScreenshot(navigator.get(), u"staff_page_politician"_s);

    fillForm(u"Meena"_s, u"PA"_s, kPhone);
    pressAdd();
    EXPECT_EQ(snackText(), u"New staff member added successfully."_s);
    // Queue control counts just together with visitor access: checked but disabled is stored as
    // false.
    EXPECT_EQ((*stored(StaffGrantSchema::assignmentPath(kPhoneId)))[u"canControlQueue"],
              Value(false));
    EXPECT_FALSE(stored(StaffGrantSchema::visitorGrantPath(ownerUid, kPhoneId)));
    // The reset turns visitor access on again.
    EXPECT_TRUE(visitor->isChecked());
    EXPECT_TRUE(queue->isEnabled());
}

// An assignment without a tenant grant is what makes an entry an older one here, and saving it
// must not give access by itself.
TEST_F(StaffScreenTest, AnOlderEntryOpensWithTheNoteAndSavesADisabledGrant)
{
    seedOwner();
    write(StaffGrantSchema::assignmentPath(kPhoneId),
          fields({{u"businessId"_s, ownerUid},
                  {u"name"_s, u"Old Entry"_s},
                  {u"phone"_s, kPhone},
                  {u"role"_s, u"Helper"_s}}));
    open();
    ASSERT_TRUE(waitForRows(1));
    StaffEditDialog *dialog = openEdit(kPhoneId);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(in<QLabel>(dialog, u"staffEditOlderEntry"_s)->text(),
              u"पुरानी स्टाफ एंट्री अपने-आप अनुमति नहीं देती। पहचान जाँचकर नीचे स्टाफ पहुँच चालू करें।"_s);
    for (const QString &name :
         {u"editStaffEnabled"_s, u"editStaffPaymentAccess"_s, u"editStaffQueueControl"_s}) {
        // With no grant to read, the three rights start off instead of being guessed from the
        // assignment.
        EXPECT_FALSE(in<SwitchTile>(dialog, name)->isChecked()) << name.toStdString();
    }
    EXPECT_EQ(in<QLineEdit>(dialog, u"staffEditName"_s)->text(), u"Old Entry"_s);
    EXPECT_EQ(in<QLineEdit>(dialog, u"staffEditPhone"_s)->text(), kPhone);
    EXPECT_EQ(in<QLabel>(dialog, u"staffEditPhoneCounter"_s)->text(), u"10/10"_s);
    EXPECT_FALSE(dialog->findChild<SwitchTile *>(u"editStaffVisitorAccess"_s));
    test::keepScreenshot(dialog, u"staff_edit_dialog_older_entry"_s);

    // Saved without touching a switch, so the values stored below are the dialog's starting ones.
    in<QPushButton>(dialog, u"staffEditSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"staffEditDialog"_s); }));
    settle();
    EXPECT_EQ(snackText(), u"Staff details updated successfully."_s);
    const std::optional<Value> grant
        = stored(StaffGrantSchema::tenantGrantPath(ownerUid, kPhoneId));
    ASSERT_TRUE(grant);
    // The save creates the grant but leaves it disabled, so access needs a deliberate switch by
    // the owner.
    EXPECT_EQ((*grant)[u"enabled"], Value(false));
    EXPECT_EQ((*grant)[u"canManagePayments"], Value(false));
    EXPECT_EQ((*grant)[u"canControlQueue"], Value(false));
}

// Checks the two levels of dependence: staff access governs all three rights, and visitor access
// governs queue control.
TEST_F(StaffScreenTest, StaffAccessOffGreysTheRightsAndKeepsThem)
{
    seedOwner(u"Politician"_s);
    seedStaff(u"9876543210"_s, u"Ravi Kumar"_s, true, true);
    // seedStaff() writes no visitor grant, so without this one the visitor switch would not start
    // on.
    write(
        StaffGrantSchema::visitorGrantPath(ownerUid, kPhoneId),
        fields({{u"phoneE164"_s, kPhoneId}, {u"enabled"_s, true}, {u"canControlVisits"_s, true}}));
    open(u"Politician"_s);
    ASSERT_TRUE(waitForRows(1));
    StaffEditDialog *dialog = openEdit(kPhoneId);
    ASSERT_TRUE(dialog);
    auto *enabled = in<SwitchTile>(dialog, u"editStaffEnabled"_s);
    auto *payments = in<SwitchTile>(dialog, u"editStaffPaymentAccess"_s);
    auto *visitor = in<SwitchTile>(dialog, u"editStaffVisitorAccess"_s);
    auto *queue = in<SwitchTile>(dialog, u"editStaffQueueControl"_s);
    EXPECT_FALSE(dialog->findChild<QLabel *>(u"staffEditOlderEntry"_s));
    // All four must start on, or the checks that a disabled switch keeps its value would prove
    // nothing.
    EXPECT_EQ(std::vector<bool>({enabled->isChecked(), payments->isChecked(), visitor->isChecked(),
                                 queue->isChecked()}),
              std::vector<bool>(4, true));

    // Visitor access off greys the queue control of a public office and keeps its value.
    visitor->setChecked(false);
    EXPECT_FALSE(queue->isEnabled());
    EXPECT_TRUE(queue->isChecked());
    visitor->setChecked(true);
    EXPECT_TRUE(queue->isEnabled());

    enabled->setChecked(false);
    // Disabled must not mean unchecked: turning staff access back on has to bring the old choices
    // back.
    for (SwitchTile *right : {payments, visitor, queue}) {
        EXPECT_FALSE(right->isEnabled()) << right->objectName().toStdString();
        EXPECT_TRUE(right->isChecked()) << right->objectName().toStdString();
    }
    enabled->setChecked(true);
    // Leaves queue control checked but disabled at the moment of saving, which is the case that
    // matters for the stored value.
    visitor->setChecked(false);
    in<QPushButton>(dialog, u"staffEditSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"staffEditDialog"_s); }));
    // Queue control was on but visitor access off: written false, the visitor grant gone.
    EXPECT_EQ((*stored(StaffGrantSchema::tenantGrantPath(ownerUid, kPhoneId)))[u"canControlQueue"],
              Value(false));
    // The seeded grant is deleted and not merely switched off.
    EXPECT_FALSE(stored(StaffGrantSchema::visitorGrantPath(ownerUid, kPhoneId)));
}

TEST_F(StaffScreenTest, TheDialogKeepsItsValuesAfterAFailedSave)
{
    seedOwner();
    seedStaff(u"9876543210"_s, u"Ravi Kumar"_s);
    // Gives 9123456780 to another business, so moving Ravi's entry there has to fail.
    write(StaffGrantSchema::assignmentPath(u"+919123456780"_s),
          fields({{u"businessId"_s, otherOwnerUid}}));
    open();
    ASSERT_TRUE(waitForRows(1));
    struct Case
    {
        const char *what;
        QString phone;
        bool failCommits;
        QString error;
    };
    // The cases fail at different points: in the dialog's own check, at the taken number, and at
    // the commit.
    const std::vector<Case> cases = {
        {"an invalid number", u"12345"_s, false, kEditInput},
        {"a move onto a taken number", u"9123456780"_s, false,
         u"The new number already has a staff assignment."_s},
        {"a write the store refuses", kPhone, true,
         u"Could not update staff. Check your connection and try again."_s},
    };
    // One dialog serves all three cases, so each error has to replace the one before it.
    StaffEditDialog *dialog = openEdit(kPhoneId);
    ASSERT_TRUE(dialog);
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.what);
        held->failCommits = entry.failCommits;
        in<QLineEdit>(dialog, u"staffEditName"_s)->setText(u"Ravi K"_s);
        in<QLineEdit>(dialog, u"staffEditPhone"_s)->setText(entry.phone);
        in<QPushButton>(dialog, u"staffEditSave"_s)->click();
        // The invalid number is refused without saving, so the wait ends at once there; the others
        // have to finish first.
        ASSERT_TRUE(waitUntil([&] { return !dialog->saving(); }));
        settle();
        // The same dialog must still be on show. Fatal, because the lines below read from it.
        ASSERT_EQ(shownDialog(u"staffEditDialog"_s), dialog);
        EXPECT_EQ(in<QLabel>(dialog, u"staffEditError"_s)->text(), entry.error);
        EXPECT_TRUE(in<QLabel>(dialog, u"staffEditError"_s)->isVisibleTo(dialog));
        EXPECT_EQ(in<QLineEdit>(dialog, u"staffEditName"_s)->text(), u"Ravi K"_s);
        EXPECT_EQ(in<QLineEdit>(dialog, u"staffEditPhone"_s)->text(), entry.phone);
    }
    held->failCommits = false;
    // The stored name is unchanged, so none of the three attempts wrote a part of its changes.
    EXPECT_EQ((*stored(StaffGrantSchema::assignmentPath(kPhoneId)))[u"name"],
              Value(u"Ravi Kumar"_s));
}

TEST_F(StaffScreenTest, TheDialogCannotBeClosedWhileSavingAndCancelAnswersNothing)
{
    seedOwner();
    seedStaff(u"9876543210"_s, u"Ravi Kumar"_s);
    open();
    ASSERT_TRUE(waitForRows(1));
    StaffEditDialog *dialog = openEdit(kPhoneId);
    ASSERT_TRUE(dialog);

    // Holds the save at its commit, so the dialog can be examined in the middle of it.
    held->commitGate.emplace();
    in<QLineEdit>(dialog, u"staffEditName"_s)->setText(u"Ravi K"_s);
    in<QPushButton>(dialog, u"staffEditSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return held->commits == 1; }));
    EXPECT_TRUE(dialog->saving());
    EXPECT_FALSE(in<QPushButton>(dialog, u"staffEditCancel"_s)->isEnabled());
    EXPECT_FALSE(in<QLineEdit>(dialog, u"staffEditName"_s)->isEnabled());
    // Escape and the window's close are two separate ways out, and neither may work while the save
    // is running.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    settle();
    EXPECT_EQ(shownDialog(u"staffEditDialog"_s), dialog);
    // The held save then ends as usual, and the dialog closes by itself.
    releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"staffEditDialog"_s); }));
    settle();
    EXPECT_EQ(snackText(), u"Staff details updated successfully."_s);

    // Cancel: no answer, no message, nothing written.
    showSnackBar(screen, u"before"_s);
    const int commits = held->commits;
    dialog = openEdit(kPhoneId);
    ASSERT_TRUE(dialog);
    in<QLineEdit>(dialog, u"staffEditName"_s)->setText(u"Changed"_s);
    in<QPushButton>(dialog, u"staffEditCancel"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"staffEditDialog"_s); }));
    settle();
    // The bar put up before the edit is still the current one, so cancelling showed no message of
    // its own.
    EXPECT_EQ(snackText(), u"before"_s);
    EXPECT_EQ(held->commits, commits);
    // This is the name from the first save; "Changed" was never written.
    EXPECT_EQ((*stored(StaffGrantSchema::assignmentPath(kPhoneId)))[u"name"], Value(u"Ravi K"_s));
}

TEST_F(StaffScreenTest, GrantsThatCannotBeReadOpenNoDialog)
{
    seedOwner();
    seedStaff(u"9876543210"_s, u"Ravi Kumar"_s);
    open();
    ASSERT_TRUE(waitForRows(1));
    // Cut off after the rows have arrived, so the list is there but the grants for the edit cannot
    // be fetched.
    runTask(ownerStore->disableNetwork());
    // Opening with assumed rights would let a save overwrite the real ones, so the page gives a
    // message and no dialog.
    EXPECT_FALSE(openEdit(kPhoneId));
    EXPECT_EQ(snackText(),
              u"Could not verify staff permissions. Check your connection and retry."_s);
    // The failed read must end the checking state too, or the page's controls would stay disabled.
    EXPECT_FALSE(screen->checkingPermissions());
    EXPECT_TRUE(addButton()->isEnabled());
    runTask(ownerStore->enableNetwork());
}

TEST_F(StaffScreenTest, TheRemovalAsksFirstAndActsOnTheRowsDocumentId)
{
    seedOwner();
    // An entry made by the administrators has no `phone`: the row's id names the number.
    write(StaffGrantSchema::assignmentPath(kPhoneId), fields({{u"businessId"_s, ownerUid}}));
    write(StaffGrantSchema::tenantGrantPath(ownerUid, kPhoneId),
          fields({{u"businessId"_s, ownerUid}, {u"phoneE164"_s, kPhoneId}, {u"enabled"_s, true}}));
    open();
    ASSERT_TRUE(waitForRows(1));
    const auto pressRemove = [&] {
        row(kPhoneId)->findChild<QPushButton *>(u"staffRowRemove"_s)->click();
        // EXPECT and not ASSERT, because the lambda returns a value and a fatal assertion needs a
        // void function. The callers check the pointer instead.
        EXPECT_TRUE(waitUntil([&] { return shownDialog(u"staffRemoveDialog"_s); }));
        return shownDialog(u"staffRemoveDialog"_s);
    };

    // Cancel and Escape change nothing.
    QDialog *question = pressRemove();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->windowTitle(), u"Remove Staff?"_s);
    in<QPushButton>(question, u"staffRemoveCancel"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"staffRemoveDialog"_s); }));
    question = pressRemove();
    ASSERT_TRUE(question);
    test::keepScreenshot(question, u"staff_remove_dialog"_s);
    QTest::keyClick(question, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"staffRemoveDialog"_s); }));
    settle();
    // Seeding does not pass through held, so zero means that neither way of declining has written.
    EXPECT_EQ(held->commits, 0);
    EXPECT_TRUE(stored(StaffGrantSchema::assignmentPath(kPhoneId)));

    // Another client removes the entry while the question is open: nothing is removed twice.
    question = pressRemove();
    ASSERT_TRUE(question);
    // Goes past the page's store, as a change by another client would, while the question is still
    // open.
    remove(StaffGrantSchema::assignmentPath(kPhoneId));
    in<QPushButton>(question, u"staffRemoveConfirm"_s)->click();
    // Not busy alone could be true before the removal has begun, so the wait asks for a message as
    // well.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !snackText().isEmpty(); }));
    EXPECT_EQ(snackText(),
              u"Could not remove staff: Bad state: This staff entry no longer exists. "
              u"Nothing was removed."_s);
    // The whole removal is refused when the assignment is gone, so the grant stays too.
    EXPECT_TRUE(stored(StaffGrantSchema::tenantGrantPath(ownerUid, kPhoneId)));

    // Back again, the removal deletes the assignment and the grant under the id's number.
    write(StaffGrantSchema::assignmentPath(kPhoneId), fields({{u"businessId"_s, ownerUid}}));
    // The row has to come back before its Remove button can be pressed again.
    ASSERT_TRUE(waitForRows(1));
    question = pressRemove();
    ASSERT_TRUE(question);
    in<QPushButton>(question, u"staffRemoveConfirm"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return snackText() == u"Staff access has been removed."_s; }));
    // The entry has no phone field, so both documents were found through the number in the row's
    // id.
    EXPECT_FALSE(stored(StaffGrantSchema::assignmentPath(kPhoneId)));
    EXPECT_FALSE(stored(StaffGrantSchema::tenantGrantPath(ownerUid, kPhoneId)));
    ASSERT_TRUE(
        waitUntil([&] { return states()->messageText() == u"No staff members added yet."_s; }));
}

// The row's id and its stored phone name different numbers here, and the edit has to follow the
// id.
TEST_F(StaffScreenTest, AnEditStartsFromTheNumberTheRowsIdNames)
{
    seedOwner();
    // The stored `phone` differs from the id: the id's documents are the row's.
    write(StaffGrantSchema::assignmentPath(kPhoneId),
          fields({{u"businessId"_s, ownerUid},
                  {u"name"_s, u"Ravi Kumar"_s},
                  {u"phone"_s, u"9111111111"_s},
                  {u"role"_s, u"Receptionist"_s}}));
    open();
    ASSERT_TRUE(waitForRows(1));
    // The list shows the stored phone as it is.
    EXPECT_EQ(rowTexts(row(kPhoneId))[1], u"Receptionist  •  9111111111"_s);
    StaffEditDialog *dialog = openEdit(kPhoneId);
    ASSERT_TRUE(dialog);
    // The dialog takes its number from the id instead. Starting from 9111111111 would make a plain
    // save look like a move to another number.
    EXPECT_EQ(in<QLineEdit>(dialog, u"staffEditPhone"_s)->text(), kPhone);
    in<SwitchTile>(dialog, u"editStaffEnabled"_s)->setChecked(true);
    in<QPushButton>(dialog, u"staffEditSave"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"staffEditDialog"_s); }));
    EXPECT_EQ((*stored(StaffGrantSchema::tenantGrantPath(ownerUid, kPhoneId)))[u"enabled"],
              Value(true));
    // Nothing may appear under the stored phone's number, neither an assignment nor a grant.
    EXPECT_FALSE(stored(StaffGrantSchema::assignmentPath(u"+919111111111"_s)));
    EXPECT_FALSE(stored(StaffGrantSchema::tenantGrantPath(ownerUid, u"+919111111111"_s)));
}

TEST_F(StaffScreenTest, TheFormKeepsToItsShareOfThePage)
{
    seedOwner();
    // This category's form has the extra visitor switch and so needs more height.
    open(u"Politician"_s);
    settle();
    const auto *scroll = screen->findChild<QScrollArea *>(u"staffFormScroll"_s);
    const auto *body = screen->findChild<QWidget *>(u"staffManagementBody"_s);
    struct Case
    {
        int height;
        /// The whole form fits, or it scrolls within its share.
        bool fits;
    };
    // From tall to short and back to tall, so the form must also grow again after it has been
    // squeezed.
    for (const Case &entry : {Case {900, true}, Case {420, false}, Case {1000, true}}) {
        SCOPED_TRACE(entry.height);
        navigator->resize(640, entry.height);
        settle();
        // The form may take 65 % of the body, plus a pixel for rounding: a body of 400 allows 260
        // + 1 = 261.
        EXPECT_LE(scroll->height(), int(body->height() * 0.65) + 1);
        // A scroll bar shows when the form does not fit into its share, and must be hidden when it
        // does.
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), !entry.fits);
        // The list keeps some height even in the short window.
        EXPECT_GT(states()->height(), 0);
    }
}

} // namespace
} // namespace parvelo::staff_management_screen_test
