// The clinic owner's page of linked medical stores and its dialog over the real link service
// and a local store: what the list shows, who sees it, the dialog's checks and failures, the
// removal's question and its outcomes, and a retry after the list failed.

#include "ui/pharmacy/pharmacy_management_screen.h"

#include "models/pharmacy/pharmacy_membership.h"
#include "platform/async/completion.h"
#include "platform/store/store_exception.h"
#include "services/drafts/private_draft_store.h"
#include "services/pharmacy/pharmacy_link_list_session.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/pharmacy/pharmacy_edit_dialog.h"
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
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_management_screen_test {
namespace {

using test::fields;
using test::ownerUid;
using test::runTask;
using test::waitUntil;
using test::with;
namespace Schema = PharmacyMembershipSchema;

// The two result texts are compared whole, and a test waits for them as the sign that a save or a
// removal has finished.
const QString kSaved = u"Medical access saved. They can sign in with this mobile number."_s;
const QString kRemoved = u"Medical access removed."_s;
// The numbers run against the names: Alpha has the lower number, yet Zeta comes first in the list,
// so an order by number would be noticed.
const QString kZetaPhone = u"+919000000002"_s;
const QString kAlphaPhone = u"+919000000001"_s;

/// A store whose queries can fail and whose commits a test can hold or fail.
class StoreSwitch final : public test::ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // The work is done in a static coroutine that takes its arguments by value, so they live in
    // its own frame while it is suspended. It keeps a plain pointer to the switch, which must
    // outlive the query.
    QCoro::Task<std::vector<StoredDocument>> runQuery(CallerIdentity caller,
                                                      QuerySpec query) override
    {
        return switchedQuery(this, std::move(caller), std::move(query));
    }
    // Takes the same path as runQuery(), through a static coroutine that can also be held at the
    // gate.
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        return heldCommit(this, std::move(caller), std::move(writes));
    }

    // Read when a query starts, so setting it back to false lets the next query through without a
    // new store.
    bool failQueries = false;
    // Counts failed queries too, which lets a test show that none was tried.
    int queries = 0;
    // While set, a commit waits here. To let it go, a test calls complete() first and then resets;
    // a reset alone would leave the waiting commit with nobody to wake it.
    std::optional<Completion<>> commitGate;
    // Looked at after the gate, so it can still be switched on while a commit is held.
    bool failCommits = false;
    int commits = 0;

private:
    static QCoro::Task<std::vector<StoredDocument>>
    switchedQuery(StoreSwitch *self, CallerIdentity caller, QuerySpec query)
    {
        ++self->queries;
        // Thrown inside the coroutine, the exception is kept in the task and reaches whoever
        // awaits it, as a failing store's would.
        if (self->failQueries)
            throw StoreException(storecode::unavailable, u"The store is not reachable."_s);
        auto querying = self->inner()->runQuery(std::move(caller), std::move(query));
        std::vector<StoredDocument> found = co_await querying;
        co_return found;
    }
    static QCoro::Task<CommitResult> heldCommit(StoreSwitch *self, CallerIdentity caller,
                                                std::vector<DocumentWrite> writes)
    {
        // Counted before the gate, so `commits > 0` tells a test that a commit has arrived and may
        // be held, not that anything was written.
        ++self->commits;
        if (self->commitGate) {
            // The coroutine waits on its own copy, since the test may reset commitGate while the
            // commit is suspended. Completing the original wakes the copy.
            Completion<> gate = *self->commitGate;
            co_await gate;
        }
        if (self->failCommits)
            throw StoreException(storecode::unavailable, u"The store is not reachable."_s);
        auto committing = self->inner()->commit(std::move(caller), std::move(writes));
        CommitResult result = co_await committing;
        co_return result;
    }
};

// A link document as the store holds it, complete and with empty address and details. `changes` is
// applied last, so a test can replace any of these values, `businessId` included.
Value storedStore(const QString &phone, const QString &medicalName, bool active,
                  std::initializer_list<ValueMap::Entry> changes = {})
{
    return with(fields({{u"schemaVersion"_s, qint64(1)},
                        {u"businessId"_s, ownerUid},
                        {u"phoneE164"_s, phone},
                        {u"operatorName"_s, u"Ravi"_s},
                        {u"medicalName"_s, medicalName},
                        {u"address"_s, u""_s},
                        {u"details"_s, u""_s},
                        {u"active"_s, active}}),
                changes);
}

// Joins a signed-in owner, a store that can be made to fail and the real page. The page works
// through `ownerStore`, which runs over the switch, while write() seeds without adding to its
// commits.
class PharmacyManagementScreenTest : public test::BusinessAccessWorld
{
public:
    // The base comes first, as it sets up the server that the switch wraps. The owner then gets a
    // profile with category Clinic, which the tests start from.
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        setSnackBarTimers(&clock);
        auth.addAccount(ownerUid, u"owner@example.com"_s, u"owner pass"_s);
        auth.addAccount(test::staffUid, u"staff@example.com"_s, u"staff pass"_s);
        auth.setCurrentUser(ownerUid);
        switched = std::make_shared<StoreSwitch>(server);
        write(u"users/"_s + ownerUid,
              with(Value(test::activeOwner()),
                   {{u"category"_s, u"Clinic"_s}, {u"businessName"_s, u"Asha Clinic"_s}}));
    }

    // The order matters: dialogs close before their page goes, a held commit is completed so that
    // no coroutine stays suspended, and the page is deleted before `ownerStore`, to which its
    // session refers. The snack bar lets go of the clock before the base is torn down.
    void TearDown() override
    {
        closeDialogs();
        if (switched->commitGate)
            switched->commitGate->complete();
        switched->commitGate.reset();
        settle();
        navigator.reset();
        flushDeferredDeletes();
        ownerStore.reset();
        settle();
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    /// Two stores, with an inactive one, one with another schema version and another clinic's
    /// link beside.
    void seedStores()
    {
        write(Schema::path(ownerUid, kAlphaPhone),
              storedStore(kAlphaPhone, u"alpha medical"_s, true, {{u"operatorName"_s, u"Asha"_s}}));
        write(Schema::path(ownerUid, kZetaPhone),
              storedStore(kZetaPhone, u"Zeta Medical"_s, true,
                          {{u"address"_s, u"12 MG Road, Jaipur"_s},
                           {u"details"_s, u"Open 8 am to 8 pm"_s}}));
        write(Schema::path(ownerUid, u"+919000000003"_s),
              storedStore(u"+919000000003"_s, u"Removed Medical"_s, false));
        // Sound in itself, but kept under the other owner's path, so it must not turn up in this
        // owner's list.
        write(Schema::path(test::otherOwnerUid, u"+919000000004"_s),
              storedStore(u"+919000000004"_s, u"Elsewhere"_s, true,
                          {{u"businessId"_s, test::otherOwnerUid}}));
    }

    // Builds the page anew for whoever is signed in now. The old page is deleted first, because
    // `ownerStore`, which it uses, is replaced next. With nobody signed in the caller's uid is
    // empty, though the page is still asked for ownerUid's clinic.
    PharmacyManagementScreen *open()
    {
        navigator.reset();
        flushDeferredDeletes();
        ownerStore = std::make_unique<Firestore>(
            switched, CallerIdentity {auth.currentUid().value_or(QString()), {}});
        navigator = std::make_unique<Navigator>();
        navigator->resize(640, 720);
        // A blank page goes underneath, so the screen is not the navigator's first page.
        navigator->push(new QWidget);
        screen = new PharmacyManagementScreen(session(), ownerUid);
        navigator->push(screen);
        navigator->show();
        return screen;
    }

    // Hands out references to the fixture's own parts, so `ownerStore` must already exist; open()
    // creates it just before.
    SessionContext session()
    {
        return test::testSession({.auth = auth,
                                  .firestore = *ownerStore,
                                  .clock = clock,
                                  .urls = urls,
                                  .drafts = drafts});
    }

    PageStates *states() const { return screen->findChild<PageStates *>(); }
    // Empty when no snack bar is up, so a test can compare with an empty string to show that
    // nothing was said.
    QString snackText() const
    {
        SnackBar *bar = SnackBar::current(screen);
        return bar ? bar->text() : QString();
    }

    // Hidden cards are left out and the rest are sorted from top to bottom, because findChildren
    // follows the object tree and not the layout. y() counts from the parent, so the order holds
    // for cards in one container.
    std::vector<QWidget *> cards() const
    {
        std::vector<QWidget *> shown;
        for (QWidget *card : screen->findChildren<QWidget *>(u"pharmacyLink"_s))
            if (card->isVisibleTo(screen))
                shown.push_back(card);
        std::sort(shown.begin(), shown.end(),
                  [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return shown;
    }
    // Finds a card by the number it carries and not by its title, which a test may change or leave
    // empty. Null when no such card is shown, so tests wait for the cards first.
    QWidget *card(const QString &phone) const
    {
        for (QWidget *candidate : cards())
            if (candidate->property("phoneE164").toString() == phone)
                return candidate;
        return nullptr;
    }
    // Settles before reading: until the layout has placed the cards, their y() says nothing about
    // their order.
    QStringList titles() const
    {
        settle();
        QStringList shown;
        for (QWidget *each : cards())
            shown << each->findChild<QLabel *>(u"pharmacyLinkTitle"_s)->text();
        return shown;
    }
    // Waits for the list session to be ready as well as for the count, so cards seen before the
    // list has loaded don't satisfy it. The session is null when the page follows no list.
    bool waitForCards(std::size_t count)
    {
        return waitUntil([&] {
            return screen->listSession()
                && screen->listSession()->phase() == PharmacyLinkListSession::Phase::ready
                && cards().size() == count;
        });
    }

    // A dialog is a window of its own even when it has a parent, so it is looked for among the
    // application's top-level widgets. One that is closed but not yet deleted is passed over.
    static QDialog *shownDialog(const QString &name)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            if (dialog && dialog->isVisible() && dialog->objectName() == name)
                return dialog;
        }
        return nullptr;
    }
    // Every visible dialog is rejected first and the deletions run after the loop, because the
    // list being walked holds plain pointers.
    static void closeDialogs()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
        flushDeferredDeletes();
    }
    // A missing child is recorded as a failure with its name, which a bare findChild would not
    // give, but null is still returned. `parent` must not be null.
    template<typename Widget>
    static Widget *in(const QWidget *parent, const QString &name)
    {
        auto *widget = parent->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    // A dialog that never appears gives null and no failure here, so callers check the result
    // before they use it.
    PharmacyEditDialog *openDialog(QPushButton *button)
    {
        button->click();
        waitUntil([&] { return shownDialog(u"pharmacyEditDialog"_s); });
        settle();
        return qobject_cast<PharmacyEditDialog *>(shownDialog(u"pharmacyEditDialog"_s));
    }
    PharmacyEditDialog *openAdd() { return openDialog(in<QPushButton>(screen, u"pharmacyAdd"_s)); }
    // setText puts the texts in at once, without key presses, so a blank inside the number gets in
    // as well. Address and details stay as they are.
    static void fill(PharmacyEditDialog *dialog, const QString &operatorName,
                     const QString &medicalName, const QString &phone)
    {
        in<QLineEdit>(dialog, u"pharmacyOperator"_s)->setText(operatorName);
        in<QLineEdit>(dialog, u"pharmacyMedical"_s)->setText(medicalName);
        in<QLineEdit>(dialog, u"pharmacyPhone"_s)->setText(phone);
    }
    // Only opens the question; nothing is removed until a test presses its confirm button. The
    // card must be on the page.
    QDialog *pressRemove(const QString &phone)
    {
        in<QPushButton>(card(phone), u"pharmacyLinkRemove"_s)->click();
        EXPECT_TRUE(waitUntil([&] { return shownDialog(u"pharmacyRemoveDialog"_s); }));
        return shownDialog(u"pharmacyRemoveDialog"_s);
    }

    // Reads the document from the server with the admin's access, past the page and the switch, so
    // it works while commits are set to fail. Empty when there is no such document.
    std::optional<Value> stored(const QString &path)
    {
        const DocumentSnapshot snapshot = runTask(admin->doc(path).get(Source::Server));
        return snapshot.dataIfExists();
    }

    test::FakeAuthClient auth;
    std::shared_ptr<StoreSwitch> switched;
    std::unique_ptr<Firestore> ownerStore;
    test::FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    // Built from draftStorage and the clock, so it has to be declared after draftStorage.
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<Navigator> navigator;
    // The pushed page, good until the next open() or TearDown() deletes it with the navigator.
    PharmacyManagementScreen *screen = nullptr;
};

TEST_F(PharmacyManagementScreenTest, TheOwnerSeesTheActiveStoresByNameWithTheirLines)
{
    seedStores();
    open();
    EXPECT_EQ(in<QLabel>(screen, u"pharmacyManagementTitle"_s)->text(), u"Medical access"_s);
    EXPECT_EQ(in<QLabel>(screen, u"pharmacyIntro"_s)->text(),
              u"Every linked medical store can view your clinic’s saved prescriptions and patient "
              u"details. They cannot edit them. Add only the stores you want to share with."_s);
    EXPECT_EQ(in<QPushButton>(screen, u"pharmacyAdd"_s)->text(), u"Add Medical"_s);
    // Focusing the page lands on its one action.
    EXPECT_EQ(screen->focusProxy(), in<QPushButton>(screen, u"pharmacyAdd"_s));

    // The inactive link, though the stream delivers it, and the other clinic's never show.
    ASSERT_TRUE(waitForCards(2));
    // Names are ordered by character code, not by alphabet: capital Z (0x5A) comes before small a
    // (0x61), so "Zeta Medical" stands above "alpha medical".
    EXPECT_EQ(titles(), (QStringList {u"Zeta Medical"_s, u"alpha medical"_s}));
    EXPECT_EQ(in<QLabel>(card(kZetaPhone), u"pharmacyLinkLines"_s)->text(),
              u"Ravi • +919000000002\n12 MG Road, Jaipur\nOpen 8 am to 8 pm\nView only"_s);
    // Alpha's address and details are empty and leave no blank lines: two lines here against
    // Zeta's four.
    EXPECT_EQ(in<QLabel>(card(kAlphaPhone), u"pharmacyLinkLines"_s)->text(),
              u"Asha • +919000000001\nView only"_s);
    for (QWidget *each : cards()) {
        EXPECT_EQ(in<QPushButton>(each, u"pharmacyLinkEdit"_s)->toolTip(),
                  u"Edit medical details"_s);
        EXPECT_EQ(in<QPushButton>(each, u"pharmacyLinkRemove"_s)->toolTip(),
                  u"Remove medical access"_s);
    }

    // A store's name from the document is shown as it is, never as markup.
    write(Schema::path(ownerUid, kAlphaPhone), storedStore(kAlphaPhone, u"<b>Bold</b>"_s, true));
    // The page is not opened again: the change reaches it through the list it follows.
    ASSERT_TRUE(waitUntil([&] { return titles().contains(u"<b>Bold</b>"_s); }));
    for (QWidget *each : cards())
        EXPECT_EQ(in<QLabel>(each, u"pharmacyLinkTitle"_s)->textFormat(), Qt::PlainText);

    // With both links inactive, the documents are still there, yet the page says that no store is
    // linked.
    write(Schema::path(ownerUid, kAlphaPhone), storedStore(kAlphaPhone, u"alpha"_s, false));
    write(Schema::path(ownerUid, kZetaPhone), storedStore(kZetaPhone, u"Zeta"_s, false));
    ASSERT_TRUE(
        waitUntil([&] { return states()->messageText() == u"No medical stores linked yet."_s; }));
}

TEST_F(PharmacyManagementScreenTest, AnyoneButTheOwnerSeesOnlyTheOwnersTextAndNothingIsFollowed)
{
    seedStores();
    // `signedIn` is empty for the case in which nobody is signed in. In both cases the page is
    // opened for ownerUid's clinic, whose stores exist, so there would be something to show.
    const struct
    {
        const char *name;
        std::optional<QString> signedIn;
    } cases[] = {{"staff", test::staffUid}, {"nobody", std::nullopt}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        auth.setCurrentUser(each.signedIn);
        // Taken before open(), where a query would start. An equal count afterwards shows that the
        // list was not even asked for, which an empty page alone would not prove.
        const int queriesBefore = switched->queries;
        open();
        settle();
        EXPECT_EQ(in<QLabel>(screen, u"pharmacyNotOwner"_s)->text(),
                  u"Only the clinic owner can manage medical access."_s);
        EXPECT_FALSE(screen->findChild<QPushButton *>(u"pharmacyAdd"_s));
        EXPECT_FALSE(screen->listSession());
        EXPECT_TRUE(cards().empty());
        EXPECT_EQ(switched->queries, queriesBefore);
    }
}

TEST_F(PharmacyManagementScreenTest, AnAddedStoreIsSavedAndListedAndEditingLocksTheNumber)
{
    open();
    ASSERT_TRUE(
        waitUntil([&] { return states()->messageText() == u"No medical stores linked yet."_s; }));
    PharmacyEditDialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), u"Add Medical"_s);
    EXPECT_EQ(in<QLabel>(dialog, u"pharmacyMedicalLabel"_s)->text(), u"Medical store name"_s);
    EXPECT_EQ(in<QLabel>(dialog, u"pharmacyPhoneNote"_s)->text(),
              u"Use the number they will sign in with."_s);
    EXPECT_EQ(QApplication::focusWidget(), in<QLineEdit>(dialog, u"pharmacyOperator"_s));

    // Enter walks the fields and saves from the last.
    auto *operatorField = in<QLineEdit>(dialog, u"pharmacyOperator"_s);
    // The blanks around " Ravi " are dropped on saving, as the stored name shows. The ten digits
    // are saved as +919812345678, which is also the last part of the document's path.
    fill(dialog, u" Ravi "_s, u"Asha Medical"_s, u"9812345678"_s);
    operatorField->setFocus();
    // Each Enter goes to whichever field has the focus at that moment, so a single wrong step
    // breaks the rest of the walk.
    for (const QString &next :
         {u"pharmacyMedical"_s, u"pharmacyPhone"_s, u"pharmacyAddress"_s, u"pharmacyDetails"_s}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return snackText() == kSaved; }));
    EXPECT_FALSE(shownDialog(u"pharmacyEditDialog"_s));
    const std::optional<Value> saved = stored(Schema::path(ownerUid, u"+919812345678"_s));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)[u"operatorName"_s], Value(u"Ravi"_s));
    EXPECT_EQ((*saved)[u"medicalName"_s], Value(u"Asha Medical"_s));
    ASSERT_TRUE(waitForCards(1));
    EXPECT_EQ(in<QLabel>(cards().front(), u"pharmacyLinkLines"_s)->text(),
              u"Ravi • +919812345678\nView only"_s);

    dialog = openDialog(in<QPushButton>(cards().front(), u"pharmacyLinkEdit"_s));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), u"Edit Medical"_s);
    auto *phone = in<QLineEdit>(dialog, u"pharmacyPhone"_s);
    // The field shows the ten digits without +91. It is locked, because the number is part of the
    // document's path: another number would mean another link.
    EXPECT_EQ(phone->text(), u"9812345678"_s);
    EXPECT_FALSE(phone->isEnabled());
    EXPECT_EQ(in<QLabel>(dialog, u"pharmacyPhoneNote"_s)->text(),
              u"To change the number, remove this access and add it again."_s);
    EXPECT_EQ(in<QLineEdit>(dialog, u"pharmacyMedical"_s)->text(), u"Asha Medical"_s);
    in<QLineEdit>(dialog, u"pharmacyMedical"_s)->setText(u"Asha Medicos"_s);
    in<QPushButton>(dialog, u"pharmacyEditSave"_s)->click();
    // Exactly one title means that the edit changed the same link and did not add a second.
    ASSERT_TRUE(waitUntil([&] { return titles() == QStringList {u"Asha Medicos"_s}; }));
}

TEST_F(PharmacyManagementScreenTest, TheDialogRefusesBadInputSendingNothingAndKeepingTheTexts)
{
    open();
    // Each case has one wrong field; `field` names the one that must take the focus. "98765 4321"
    // is ten characters long but has just nine digits, so counting characters would let it pass.
    const struct
    {
        const char *name;
        QString operatorName, medicalName, phone;
        QString field;
        QString text;
    } cases[] = {
        {"operator blank", u"  "_s, u"Asha Medical"_s, u"9812345678"_s, u"pharmacyOperator"_s,
         u"Enter operator name."_s},
        {"store blank", u"Ravi"_s, u" "_s, u"9812345678"_s, u"pharmacyMedical"_s,
         u"Enter medical store name."_s},
        {"nine digits with a blank", u"Ravi"_s, u"Asha Medical"_s, u"98765 4321"_s,
         u"pharmacyPhone"_s, u"Enter a valid 10-digit mobile number."_s},
        {"no number", u"Ravi"_s, u"Asha Medical"_s, u""_s, u"pharmacyPhone"_s,
         u"Enter a valid 10-digit mobile number."_s},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        PharmacyEditDialog *dialog = openAdd();
        ASSERT_TRUE(dialog);
        fill(dialog, each.operatorName, each.medicalName, each.phone);
        in<QPushButton>(dialog, u"pharmacyEditSave"_s)->click();
        settle();
        // An error line that has nothing to say is hidden, so the visible one belongs to the wrong
        // field.
        FieldErrorLine *shown = nullptr;
        for (auto *line : dialog->findChildren<FieldErrorLine *>())
            if (line->isVisibleTo(dialog))
                shown = line;
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text(), each.text);
        EXPECT_EQ(QApplication::focusWidget(), in<QWidget>(dialog, each.field));
        // The texts stay just as they were typed, blanks included: the check doesn't trim what the
        // person sees.
        EXPECT_EQ(in<QLineEdit>(dialog, u"pharmacyOperator"_s)->text(), each.operatorName);
        EXPECT_EQ(in<QLineEdit>(dialog, u"pharmacyMedical"_s)->text(), each.medicalName);
        EXPECT_EQ(in<QLineEdit>(dialog, u"pharmacyPhone"_s)->text(), each.phone);
        EXPECT_FALSE(dialog->saving());
        // Still zero after settle(), so the input was refused before anything went to the store.
        EXPECT_EQ(switched->commits, 0);
        closeDialogs();
    }
    // The number stops at ten digits.
    PharmacyEditDialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    auto *phone = in<QLineEdit>(dialog, u"pharmacyPhone"_s);
    phone->setFocus();
    // Twelve digits are typed as key presses; the first ten stay and the final 99 is dropped.
    QTest::keyClicks(phone, u"981234567899"_s);
    EXPECT_EQ(phone->text(), u"9812345678"_s);

    // Escape leaves the dialog without a commit or a message.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"pharmacyEditDialog"_s); }));
    settle();
    EXPECT_EQ(switched->commits, 0);
    EXPECT_EQ(snackText(), QString());
}

TEST_F(PharmacyManagementScreenTest, AFailedSaveKeepsTheTextsAndShowsWhy)
{
    // The first case fails in the store, the other two through the owner's own profile, which is
    // no longer that of an active owner. The person gets a different text for each of the two
    // kinds.
    const struct
    {
        const char *name;
        std::function<void(PharmacyManagementScreenTest &)> arrange;
        QString text;
    } cases[] = {
        {"store unreachable",
         [](PharmacyManagementScreenTest &t) { t.switched->failCommits = true; },
         u"Could not save medical access. Check your connection and retry."_s},
        {"owner blocked",
         [](PharmacyManagementScreenTest &t) {
             t.write(u"users/"_s + ownerUid,
                     with(Value(test::activeOwner()), {{u"adminAccessBlocked"_s, true}}));
         },
         u"Only an active clinic owner can manage medical access."_s},
        {"owner not active",
         [](PharmacyManagementScreenTest &t) {
             t.write(u"users/"_s + ownerUid,
                     with(Value(test::activeOwner()), {{u"status"_s, u"pending"_s}}));
         },
         u"Only an active clinic owner can manage medical access."_s},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Cleared in each round, or the first case's failing store would hide the reasons of the
        // next two.
        switched->failCommits = false;
        open();
        // Arranged after the page is open, so the page starts out normally and the save is what
        // meets the trouble.
        each.arrange(*this);
        PharmacyEditDialog *dialog = openAdd();
        ASSERT_TRUE(dialog);
        fill(dialog, u"Ravi"_s, u"Asha Medical"_s, u"9812345678"_s);
        in<QPushButton>(dialog, u"pharmacyEditSave"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return dialog->error().has_value(); }));
        settle();
        EXPECT_EQ(*dialog->error(), each.text);
        EXPECT_EQ(in<FieldErrorLine>(dialog, u"pharmacyEditError"_s)->text(), each.text);
        EXPECT_EQ(in<QLineEdit>(dialog, u"pharmacyMedical"_s)->text(), u"Asha Medical"_s);
        EXPECT_EQ(in<QLineEdit>(dialog, u"pharmacyPhone"_s)->text(), u"9812345678"_s);
        // The error must not hide a write that went through after all.
        EXPECT_FALSE(stored(Schema::path(ownerUid, u"+919812345678"_s)));
        closeDialogs();
    }
}

TEST_F(PharmacyManagementScreenTest, RemovingAsksWithTheStoresNameAndLocksOnlyThatCard)
{
    seedStores();
    // Alpha loses its name, so the question about it has to fall back on "This medical store".
    write(Schema::path(ownerUid, kAlphaPhone), storedStore(kAlphaPhone, u""_s, true));
    open();
    ASSERT_TRUE(waitForCards(2));

    const struct
    {
        QString phone;
        QString text;
    } questions[] = {
        {kZetaPhone, u"Zeta Medical will no longer be able to view your clinic prescriptions."_s},
        {kAlphaPhone,
         u"This medical store will no longer be able to view your clinic prescriptions."_s},
    };
    for (const auto &each : questions) {
        QDialog *question = pressRemove(each.phone);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->windowTitle(), u"Remove medical access?"_s);
        EXPECT_EQ(in<QLabel>(question, u"pharmacyRemoveText"_s)->text(), each.text);
        EXPECT_EQ(in<QPushButton>(question, u"pharmacyRemoveCancel"_s)->text(), u"Cancel"_s);
        in<QPushButton>(question, u"pharmacyRemoveCancel"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return !shownDialog(u"pharmacyRemoveDialog"_s); }));
    }
    // Settling first gives a stray commit time to be counted before the test states that
    // cancelling sent none.
    settle();
    EXPECT_EQ(switched->commits, 0);

    QDialog *question = pressRemove(kZetaPhone);
    ASSERT_TRUE(question);
    EXPECT_EQ(in<QPushButton>(question, u"pharmacyRemoveConfirm"_s)->text(), u"Remove"_s);
    // The gate is set before the confirm button is pressed, so the removal stays under way while
    // the buttons are looked at.
    switched->commitGate.emplace();
    in<QPushButton>(question, u"pharmacyRemoveConfirm"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return switched->commits > 0; }));
    // A removal under way is kept by its phone number, and just that card is locked: Zeta's two
    // buttons are off while Alpha's still work.
    EXPECT_TRUE(screen->removals().contains(kZetaPhone));
    for (const QString &name : {u"pharmacyLinkEdit"_s, u"pharmacyLinkRemove"_s}) {
        EXPECT_FALSE(in<QPushButton>(card(kZetaPhone), name)->isEnabled());
        EXPECT_TRUE(in<QPushButton>(card(kAlphaPhone), name)->isEnabled());
    }
    // Completed first, then reset, so that the held commit goes on and later ones don't wait.
    switched->commitGate->complete();
    switched->commitGate.reset();
    ASSERT_TRUE(waitUntil([&] { return snackText() == kRemoved; }));
    EXPECT_TRUE(screen->removals().empty());
    // Removing does not delete the document; it sets `active` to false, and the list then leaves
    // the link out.
    EXPECT_EQ((*stored(Schema::path(ownerUid, kZetaPhone)))[u"active"_s], Value(false));
    ASSERT_TRUE(waitForCards(1));
}

TEST_F(PharmacyManagementScreenTest, AFailedRemovalSaysWhyAndFreesTheCard)
{
    const struct
    {
        const char *name;
        std::function<void(PharmacyManagementScreenTest &)> arrange;
        QString text;
    } cases[] = {
        {"store unreachable",
         [](PharmacyManagementScreenTest &t) { t.switched->failCommits = true; },
         u"Could not remove medical access. Check your connection and retry."_s},
        {"a foreign link",
         [](PharmacyManagementScreenTest &t) {
             // The document under this owner's path now names another owner as its `businessId`,
             // while the card from before is still on the page.
             t.writeUnseen(Schema::path(ownerUid, kAlphaPhone),
                           storedStore(kAlphaPhone, u"alpha medical"_s, true,
                                       {{u"businessId"_s, test::otherOwnerUid}}));
         },
         u"This assignment does not belong to your clinic."_s},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        switched->failCommits = false;
        // Seeded again in each round, so that both stores are active and belong to this owner,
        // whatever the round before left behind.
        seedStores();
        open();
        ASSERT_TRUE(waitForCards(2));
        QDialog *question = pressRemove(kAlphaPhone);
        ASSERT_TRUE(question);
        // The trouble comes while the question is already open, so the removal has to find it when
        // it is confirmed, not when the card was drawn.
        each.arrange(*this);
        in<QPushButton>(question, u"pharmacyRemoveConfirm"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return snackText() == each.text; }));
        // A failed removal must leave no entry behind, or the card would stay locked and the
        // person could not try again.
        EXPECT_TRUE(screen->removals().empty());
        EXPECT_TRUE(in<QPushButton>(card(kAlphaPhone), u"pharmacyLinkRemove"_s)->isEnabled());
    }
}

TEST_F(PharmacyManagementScreenTest, RetryAfterTheListFailedFollowsItAnew)
{
    seedStores();
    // Set before open(), so the very first query of the list fails.
    switched->failQueries = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return states()->state() == PageStates::State::retry; }));
    EXPECT_EQ(states()->messageText(), u"Could not load medical stores."_s);
    EXPECT_EQ(in<QPushButton>(screen, u"pharmacyListRetry"_s)->text(), u"Retry"_s);
    // The store works again before the click. The cards then come on the same page, so the retry
    // has started the list afresh.
    switched->failQueries = false;
    in<QPushButton>(screen, u"pharmacyListRetry"_s)->click();
    ASSERT_TRUE(waitForCards(2));
}

/// Keeps `dialog` as a person sees it over `page` (see the lab page's pictures).
void keepOver(QWidget *page, QWidget *dialog, const QString &shots, const QString &name)
{
    // Lets the layout and pending paints finish before the picture is taken.
    settle();
    QPixmap picture;
    // Without PARVELO_WM_DISPLAY the dialog draws itself into the picture, alone. With it, the
    // screen is grabbed over the smallest rectangle that holds both the page's window and the
    // dialog, frames included.
    if (qEnvironmentVariable("PARVELO_WM_DISPLAY").isEmpty()) {
        picture = dialog->grab();
    } else {
        const QRect shown = page->window()->frameGeometry().united(dialog->frameGeometry());
        picture
            = dialog->screen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
    }
    // QPixmap::save makes no folders, so `shots` must already exist.
    picture.save(shots + u'/' + name + u".png"_s);
}

TEST_F(PharmacyManagementScreenTest, Screenshots)
{
    const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
    // Unset and empty count alike. The test is then reported as skipped, not as passed.
    if (shots.isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    seedStores();
    open();
    ASSERT_TRUE(waitForCards(2));
    test::keepScreenshot(navigator.get(), u"medical_access_two_stores"_s);

    PharmacyEditDialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    // All three fields are wrong at once, two empty and a number with nine digits, so that the
    // picture shows the dialog after a refused save.
    fill(dialog, u""_s, u""_s, u"98765 4321"_s);
    in<QPushButton>(dialog, u"pharmacyEditSave"_s)->click();
    keepOver(navigator.get(), dialog, shots, u"medical_access_dialog_errors"_s);
}

} // namespace
} // namespace parvelo::pharmacy_management_screen_test
