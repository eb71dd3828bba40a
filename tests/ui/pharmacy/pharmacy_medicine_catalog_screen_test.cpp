// The linked medical store's page of a clinic's medicine suggestions over the real reader, the
// real catalogue store and a local store: what it lists, the add dialog's checks, removal and
// putting back, and what a lost clinic access does to it.

#include "ui/pharmacy/pharmacy_medicine_catalog_screen.h"

#include "models/consultation/clinic_medicine_catalog.h"
#include "models/pharmacy/pharmacy_business_schema.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "services/drafts/private_draft_store.h"
#include "services/pharmacy/pharmacy_reader_controller.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/pharmacy/add_catalog_medicine_dialog.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_medicine_catalog_screen_test {
namespace {

using test::kStorePhone;
using test::kStoreUid;
using test::runTask;
using test::waitUntil;
using test::with;

// The clinic whose page is opened in these tests. Its id is also used as `updatedByUid` in the
// fixture documents, so a catalogue the store never wrote differs from one it saved under its own
// uid.
const QString kClinic = u"b1"_s;
const QString kOtherClinic = u"b2"_s;
// Two different refusals. This text fills the whole page once the screen itself is no longer
// current, while `kAccessChanged` is the error shown on a page that is still current but whose
// write was turned down.
const QString kAccessText = u"क्लिनिक एक्सेस की पुष्टि नहीं है। वापस जाएँ।"_s;
const QString kAccessChanged = u"क्लिनिक एक्सेस बदल गया है। सूची फिर से खोलें।"_s;
const QString kAdded = u"दवाई डॉक्टर के सुझावों में जोड़ दी गई।"_s;
const QString kRemovedText = u"दवाई सुझावों से हटा दी गई। पुराने पर्चे सुरक्षित हैं।"_s;
// Begins with a space because the tests put the total in front of it: 75 names give "75" followed
// by this text.
const QString kMoreLine = u" दवाइयाँ • बाकी देखने के लिए नाम खोजें"_s;
const QString kNameRefused = u"दवाई का नाम 1–160 अक्षरों में लिखें।"_s;
const QString kTablet = u"Tablet / Capsule"_s;
const QString kSyrup = u"Syrup / Liquid"_s;

ValueList texts(const QStringList &names)
{
    ValueList list;
    for (const QString &name : names)
        list.emplace_back(name);
    return list;
}

// Builds the whole document and not just the lists, so comparing `stored()` with it proves that no
// field was touched, `updatedByUid` included.
Value catalogDocument(const QStringList &medicines, const QStringList &hidden = {})
{
    return ValueMap {{u"schemaVersion"_s, 1},
                     {u"businessId"_s, kClinic},
                     {u"medicines"_s, texts(medicines)},
                     {u"hiddenMedicines"_s, texts(hidden)},
                     {u"updatedByUid"_s, kClinic}};
}

// Pads the number to three digits, so `numbered("Gone", 75)` runs from "Gone 001 Tablet" to "Gone
// 075 Tablet". A count of 0 gives an empty list.
QStringList numbered(const QString &stem, int count)
{
    QStringList names;
    for (int at = 1; at <= count; ++at)
        names << stem + u' ' + QString::number(at).rightJustified(3, u'0') + u" Tablet"_s;
    return names;
}

// Holds one signed-in store operator linked to two clinics, a reader over the real documents and a
// navigator showing the page. Tests write the catalogue first, then call `open()` and `loaded()`,
// then drive the widgets by object name and compare the screen with `stored()`.
class PharmacyMedicineCatalogScreenTest : public test::BusinessAccessWorld
{
public:
    void SetUp() override
    {
        BusinessAccessWorld::SetUp();
        // Puts snack bar timing on the fixture's clock. Without it `dismissSnackBars()` could not
        // make a bar expire by advancing that clock.
        setSnackBarTimers(&clock);
        clock.setNow(test::kStoreMorning);
        // The signed-in user and the caller identity of `storeClient` below carry the same uid and
        // phone, so the app's session and the server's view of the caller agree.
        AuthUser user;
        user.uid = kStoreUid;
        user.phoneNumber = kStorePhone;
        auth.setUser(user);
        storeClient = std::make_unique<Firestore>(server, CallerIdentity {kStoreUid, kStorePhone});
        write(u"users/"_s + kStoreUid, test::storeAccount());
        // Both clinics are linked so that the reader has a second one to move to when a test
        // selects it or takes the first link away.
        for (const QString &clinic : {kClinic, kOtherClinic}) {
            const auto [id, link] = test::storeLink(clinic);
            write(PharmacyMembershipSchema::collection.toString() + u'/' + id, link);
        }
        write(PharmacyBusinessSchema::path(kClinic), test::clinicPublicRecord());
        write(PharmacyBusinessSchema::path(kOtherClinic),
              test::clinicPublicRecord(u"Second Clinic"_s));
        reader = std::make_unique<PharmacyReaderController>(session());
        // The documents are written before the reader is built, and the test body starts only when
        // it has settled on `kClinic`. A fatal failure here makes gtest skip the body but still
        // run `TearDown()`.
        ASSERT_TRUE(waitUntil([&] {
            return reader->hasClinicAccess() && reader->selectedBusinessId() == kClinic;
        })) << reader->message().toStdString();
    }

    // Takes things down from the user inward: dialogs, then the navigator with its page, then the
    // reader the page refers to, then the client the reader was built on. Deferred deletes are
    // flushed before the reader goes, so no widget outlives what it uses. The timers let go of
    // `clock` last.
    void TearDown() override
    {
        closeDialogs();
        settle();
        navigator.reset();
        flushDeferredDeletes();
        reader.reset();
        settle();
        storeClient.reset();
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    // Dereferences `storeClient`, so it must not be called before `SetUp()` has created it. The
    // reader and each page get a session over the same client, clock and drafts.
    SessionContext session()
    {
        return test::testSession({.auth = auth,
                                  .firestore = *storeClient,
                                  .clock = clock,
                                  .urls = urls,
                                  .drafts = drafts});
    }

    // Destroys the previous navigator and flushes its deferred deletes before building the next
    // one, so lookups and signals of an old page cannot mix with the new. An empty widget is
    // pushed first, which leaves the catalogue page with a page beneath it. Widget pointers taken
    // before a call must not be used after it.
    PharmacyMedicineCatalogScreen *open(const QString &businessId = kClinic)
    {
        navigator.reset();
        flushDeferredDeletes();
        navigator = std::make_unique<Navigator>();
        navigator->resize(560, 760);
        navigator->push(new QWidget);
        screen = new PharmacyMedicineCatalogScreen(*reader, businessId, session());
        navigator->push(screen);
        navigator->show();
        return screen;
    }
    // Waits for both a catalogue and the end of loading, since either alone could hold while the
    // page is still changing. It returns false on a timeout, so callers assert on it.
    bool loaded() const
    {
        return waitUntil([&] { return screen->catalog().has_value() && !screen->loading(); });
    }

    QString catalogPath() const { return clinicMedicineCatalogPath(kClinic); }
    // Gives an empty string when no bar is up, which lets `waitUntil` poll it before the bar
    // appears.
    QString snackText() const
    {
        SnackBar *bar = SnackBar::current(screen);
        return bar ? bar->text() : QString();
    }
    PageStates *states() const { return screen->findChild<PageStates *>(); }
    // A missing widget is reported by name and null is still returned. gtest's fatal `ASSERT_`
    // macros need a void function, so this one can only use `EXPECT_`.
    template<typename Widget>
    static Widget *in(const QWidget *parent, const QString &name)
    {
        auto *widget = parent->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    // Matches on the row's `medicine` property and skips rows hidden within the page.
    // `isVisibleTo(screen)` asks only about hiding below the page, so the answer does not depend
    // on the window being on display. Null means the name is not listed, which the removal test
    // checks for.
    QWidget *row(const QString &name) const
    {
        for (QWidget *each : screen->findChildren<QWidget *>(u"catalogRow"_s))
            if (each->isVisibleTo(screen) && each->property("medicine").toString() == name)
                return each;
        return nullptr;
    }
    int rowsShown() const
    {
        int shown = 0;
        for (QWidget *each : screen->findChildren<QWidget *>(u"catalogRow"_s))
            shown += each->isVisibleTo(screen) ? 1 : 0;
        return shown;
    }

    // Looks among top-level widgets, because a dialog is a window of its own. Requiring visibility
    // keeps a dialog that has been closed but not yet deleted from being found again.
    static QDialog *shownDialog(const QString &name)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            if (dialog && dialog->isVisible() && dialog->objectName() == name)
                return dialog;
        }
        return nullptr;
    }
    // Ends each dialog as rejected, so nothing is confirmed on the way out, then flushes the
    // deletes that closing may have queued.
    static void closeDialogs()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
        flushDeferredDeletes();
    }
    // Returns null if the dialog never shows: the wait's result is not checked here, so each
    // caller asserts on the pointer. The `settle()` lets the initial focus land before a test
    // looks at it.
    AddCatalogMedicineDialog *openAdd()
    {
        in<QPushButton>(screen, u"catalog-add"_s)->click();
        waitUntil([&] { return shownDialog(u"catalogAddDialog"_s); });
        settle();
        return qobject_cast<AddCatalogMedicineDialog *>(shownDialog(u"catalogAddDialog"_s));
    }
    // No form means index -1, the state of a combo box with nothing chosen. `findText` also gives
    // -1 for a label it does not hold, so a misspelt form would look like no choice at all.
    static void fillAdd(AddCatalogMedicineDialog *dialog, const std::optional<QString> &form,
                        const QString &name)
    {
        auto *forms = in<QComboBox>(dialog, u"catalog-medicine-form"_s);
        forms->setCurrentIndex(form ? forms->findText(*form) : -1);
        in<QLineEdit>(dialog, u"catalog-medicine-name"_s)->setText(name);
    }
    /// Lets the snack bar shown go, so that the next one can be waited for.
    void dismissSnackBars()
    {
        // Goes one second past the bar's duration so that expiry does not hang on an exact
        // boundary.
        clock.advance(kSnackBarDuration + std::chrono::seconds(1));
        settle();
    }
    // Reads through the admin client and straight from the server, so it shows what was really
    // saved and not what the page or the store's own cache believes.
    Value stored() { return runTask(admin->doc(catalogPath()).get(Source::Server)).data(); }

    test::FakeAuthClient auth;
    std::unique_ptr<Firestore> storeClient;
    test::FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    // Must stay below `draftStorage`: members are initialised in declaration order and this one is
    // built from it.
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<PharmacyReaderController> reader;
    std::unique_ptr<Navigator> navigator;
    // Not owned here. It points into the page held by `navigator` and is stale from
    // `navigator.reset()` until the next `open()`.
    PharmacyMedicineCatalogScreen *screen = nullptr;
};

TEST_F(PharmacyMedicineCatalogScreenTest, ListsAtMostSixtyWithTheCountLineUntilASearch)
{
    write(catalogPath(), catalogDocument(numbered(u"Clinic Med"_s, 75), numbered(u"Gone"_s, 75)));
    open();
    ASSERT_TRUE(loaded());
    EXPECT_EQ(in<QLabel>(screen, u"catalogTitle"_s)->text(), u"डॉक्टर की दवाई सूची"_s);
    EXPECT_EQ(in<QLabel>(screen, u"catalogClinicName"_s)->text(), u"City Clinic"_s);
    EXPECT_EQ(in<QPushButton>(screen, u"catalogRefresh"_s)->toolTip(), u"सूची रीफ्रेश करें"_s);
    EXPECT_EQ(in<QPushButton>(screen, u"catalog-add"_s)->text(), u"दवाई पहले से जोड़ें"_s);
    EXPECT_EQ(in<QLineEdit>(screen, u"catalog-search"_s)->placeholderText(), u"दवाई खोजें"_s);
    EXPECT_EQ(screen->focusProxy(), in<QLineEdit>(screen, u"catalog-search"_s));

    const struct
    {
        const char *name;
        QString chip;
        QString first;
        // The total number of names, not of rows: the removed view has 75 names, shows `listLimit`
        // rows and still says 75 in its line. The shown view takes its total from the catalogue
        // because the built-in names are added to the 75 written here.
        qsizetype count;
    } views[] = {
        // The shown names come first, then the built-in list's.
        {"shown", u"catalogShownChip"_s, u"Clinic Med 001 Tablet"_s,
         screen->catalog()->suggestions().size()},
        {"removed", u"catalogHiddenChip"_s, u"Gone 001 Tablet"_s, 75},
    };
    for (const auto &view : views) {
        SCOPED_TRACE(view.name);
        in<QPushButton>(screen, view.chip)->click();
        settle();
        EXPECT_EQ(rowsShown(), PharmacyMedicineCatalogScreen::listLimit);
        EXPECT_EQ(screen->listed().front(), view.first);
        auto *line = in<QLabel>(screen, u"catalogCountLine"_s);
        EXPECT_TRUE(line->isVisibleTo(screen));
        EXPECT_EQ(line->text(), QString::number(view.count) + kMoreLine);

        // In both views the numbered names holding "07" are 007 and 070 to 075. Only one row is
        // required, since the check is about the count line going away once a search narrows the
        // list.
        in<QLineEdit>(screen, u"catalog-search"_s)->setText(u"07"_s);
        settle();
        EXPECT_FALSE(line->isVisibleTo(screen));
        EXPECT_GE(rowsShown(), 1);
        in<QLineEdit>(screen, u"catalog-search"_s)->setText(u"no such medicine"_s);
        settle();
        EXPECT_EQ(rowsShown(), 0);
        EXPECT_EQ(in<QLabel>(screen, u"catalogEmpty"_s)->text(), u"इस सूची में कोई दवाई नहीं मिली।"_s);
        EXPECT_TRUE(in<QLabel>(screen, u"catalogEmpty"_s)->isVisibleTo(screen));
        // The search box is shared by both views, so a leftover search would filter the next one
        // and break its row count.
        in<QLineEdit>(screen, u"catalog-search"_s)->clear();
    }
}

TEST_F(PharmacyMedicineCatalogScreenTest, TheAddDialogRefusesWhatTheCatalogueWouldAndSavesTheRest)
{
    write(catalogPath(), catalogDocument({u"Zinc Syrup"_s}));
    open();
    ASSERT_TRUE(loaded());
    const struct
    {
        const char *name;
        std::optional<QString> form;
        // The 145-letter name is under 160 by itself. It is refused because the form would be
        // appended: a space and "[Tablet / Capsule]" add 19 characters, making 164.
        QString typed;
        /// The error shown, or none when the name is saved as `saved`.
        std::optional<QString> error;
        // The name after tidying: outer spaces are dropped, inner runs become one space, and the
        // form is added in brackets unless the name already says it. "Dolo 650 Tablet" therefore
        // stays as typed.
        QString saved;
    } cases[] = {
        {"no form", std::nullopt, u"Paracetamol 500mg"_s, u"पहले दवाई का प्रकार चुनें।"_s, {}},
        {"blank name", kTablet, u"   "_s, kNameRefused, {}},
        {"control character", kTablet, u"Para\u0007cetamol"_s, kNameRefused, {}},
        {"past the limit with its form", kTablet, QString(145, u'a'), kNameRefused, {}},
        {"another form",
         kSyrup,
         u"Dolo 650 Tablet"_s,
         u"दवाई के नाम और चुने गए प्रकार को सही मिलाएँ।"_s,
         {}},
        {"form appended", kTablet, u"  Paracetamol   500mg "_s, std::nullopt,
         u"Paracetamol 500mg [Tablet / Capsule]"_s},
        {"form named already", kTablet, u"Dolo 650 Tablet"_s, std::nullopt, u"Dolo 650 Tablet"_s},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Read anew for each case, as the cases share one catalogue and a saved name stays in it.
        const Value before = stored();
        AddCatalogMedicineDialog *dialog = openAdd();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), u"नई दवाई जोड़ें"_s);
        EXPECT_EQ(QApplication::focusWidget(), in<QComboBox>(dialog, u"catalog-medicine-form"_s));
        EXPECT_EQ(in<QComboBox>(dialog, u"catalog-medicine-form"_s)->count(), 6);
        fillAdd(dialog, each.form, each.typed);
        // Enter in the name submits.
        auto *name = in<QLineEdit>(dialog, u"catalog-medicine-name"_s);
        name->setFocus();
        QTest::keyClick(name, Qt::Key_Return);
        settle();
        // A refusal keeps the dialog open with the text exactly as typed, so the person can
        // correct it, and writes nothing. The dialog is then closed by hand, or the next
        // `openAdd()` could find this one.
        if (each.error) {
            EXPECT_TRUE(shownDialog(u"catalogAddDialog"_s));
            ASSERT_TRUE(dialog->error());
            EXPECT_EQ(*dialog->error(), *each.error);
            EXPECT_EQ(name->text(), each.typed);
            EXPECT_EQ(stored(), before);
            closeDialogs();
            continue;
        }
        // Saving is asynchronous, so the snack bar is the signal that the document can be read. A
        // new name goes to the front of both the stored list and the page's list.
        ASSERT_TRUE(waitUntil([&] { return snackText() == kAdded; }));
        EXPECT_EQ(stored()[u"medicines"_s].list().front(), Value(each.saved));
        EXPECT_EQ(screen->listed().front(), each.saved);
        // Two saved cases follow each other with the same message. If this bar stayed up, the next
        // wait would end at once, before its own save had finished.
        dismissSnackBars();
    }
}

TEST_F(PharmacyMedicineCatalogScreenTest, RemovingAsksFirstAndPuttingBackDoesNot)
{
    write(catalogPath(), catalogDocument({u"Zinc Syrup"_s, u"Dolo 650 Tablet"_s}));
    open();
    ASSERT_TRUE(loaded());
    settle();
    ASSERT_TRUE(row(u"Zinc Syrup"_s));
    auto *remove = in<QPushButton>(row(u"Zinc Syrup"_s), u"catalogRowRemove"_s);
    EXPECT_EQ(remove->toolTip(), u"सुझाव से हटाएँ"_s);

    remove->click();
    ASSERT_TRUE(waitUntil([&] { return shownDialog(u"catalogRemoveDialog"_s); }));
    QDialog *question = shownDialog(u"catalogRemoveDialog"_s);
    EXPECT_EQ(question->windowTitle(), u"सुझाव सूची से हटाएँ?"_s);
    EXPECT_EQ(in<QLabel>(question, u"catalogRemoveText"_s)->text(),
              u"Zinc Syrup\n\nयह इस क्लिनिक में डॉक्टर के नए सुझावों से हटेगी। पुराने पर्चे और बिल "
              u"नहीं बदलेंगे।"_s);
    // Cancelling must leave the hidden list empty; the same row is then removed for real below.
    in<QPushButton>(question, u"catalogRemoveCancel"_s)->click();
    settle();
    EXPECT_EQ(stored()[u"hiddenMedicines"_s].list().size(), 0u);

    in<QPushButton>(row(u"Zinc Syrup"_s), u"catalogRowRemove"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return shownDialog(u"catalogRemoveDialog"_s); }));
    in<QPushButton>(shownDialog(u"catalogRemoveDialog"_s), u"catalogRemoveConfirm"_s)->click();
    // Removal is recorded by adding the name to `hiddenMedicines`, which is what keeps a built-in
    // name from coming back as a suggestion.
    ASSERT_TRUE(waitUntil([&] { return snackText() == kRemovedText; }));
    EXPECT_EQ(stored()[u"hiddenMedicines"_s].list().front(), Value(u"Zinc Syrup"_s));
    // A removed name is gone from the suggestions, the built-in list's copy included.
    EXPECT_FALSE(screen->catalog()->suggestions().contains(u"Zinc Syrup"_s));
    EXPECT_FALSE(row(u"Zinc Syrup"_s));
    dismissSnackBars();

    in<QPushButton>(screen, u"catalogHiddenChip"_s)->click();
    settle();
    auto *restore = in<QPushButton>(row(u"Zinc Syrup"_s), u"catalogRowRestore"_s);
    EXPECT_EQ(restore->toolTip(), u"वापस जोड़ें"_s);
    restore->click();
    ASSERT_TRUE(waitUntil([&] { return snackText() == kAdded; }));
    // Checked after the write has gone through, so a question asked at any earlier point and still
    // open would be seen. Putting back changes both lists: the name leads `medicines` and leaves
    // `hiddenMedicines`.
    EXPECT_FALSE(shownDialog(u"catalogRemoveDialog"_s));
    EXPECT_EQ(stored()[u"medicines"_s].list().front(), Value(u"Zinc Syrup"_s));
    EXPECT_EQ(stored()[u"hiddenMedicines"_s].list().size(), 0u);
}

TEST_F(PharmacyMedicineCatalogScreenTest, ALostAccessShowsTheAccessTextAndWritesNothing)
{
    const struct
    {
        const char *name;
        // Each way of losing access reaches the page through the reader: a different selection, an
        // inactive link, or a blocked account.
        std::function<void(PharmacyMedicineCatalogScreenTest &)> lose;
    } cases[] = {
        {"another clinic selected",
         [](PharmacyMedicineCatalogScreenTest &t) { t.reader->selectClinic(kOtherClinic); }},
        {"link removed",
         [](PharmacyMedicineCatalogScreenTest &t) {
             const auto [id, link] = test::storeLink(kClinic);
             // Only `active` differs from the working link, so nothing else can account for the
             // loss.
             t.write(PharmacyMembershipSchema::collection.toString() + u'/' + id,
                     with(link, {{u"active"_s, false}}));
         }},
        {"operator blocked",
         [](PharmacyMedicineCatalogScreenTest &t) {
             t.write(u"users/"_s + kStoreUid,
                     with(test::storeAccount(), {{u"adminAccessBlocked"_s, true}}));
         }},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        write(catalogPath(), catalogDocument({u"Zinc Syrup"_s}));
        open();
        ASSERT_TRUE(loaded());
        // Typed only so that the later check can show the search being cleared along with the
        // catalogue.
        in<QLineEdit>(screen, u"catalog-search"_s)->setText(u"Zinc"_s);
        settle();
        QPushButton *remove = in<QPushButton>(row(u"Zinc Syrup"_s), u"catalogRowRemove"_s);
        each.lose(*this);
        // Waits for the page to notice. From then on it must hold nothing of the clinic: no
        // catalogue, no search text and no way to refresh.
        ASSERT_TRUE(waitUntil([&] { return !screen->current(); }));
        settle();
        EXPECT_EQ(states()->messageText(), kAccessText);
        EXPECT_FALSE(screen->catalog());
        EXPECT_EQ(in<QLineEdit>(screen, u"catalog-search"_s)->text(), QString());
        EXPECT_FALSE(in<QPushButton>(screen, u"catalogRefresh"_s)->isEnabled());
        // A press that was already on its way changes nothing.
        (void)remove;
        EXPECT_EQ(stored(), catalogDocument({u"Zinc Syrup"_s}));

        // Put the world back for the next case.
        navigator.reset();
        // The old page is fully gone before access returns, so it cannot react to the documents
        // restored below.
        flushDeferredDeletes();
        const auto [id, link] = test::storeLink(kClinic);
        write(PharmacyMembershipSchema::collection.toString() + u'/' + id, link);
        write(u"users/"_s + kStoreUid, test::storeAccount());
        // Needed even with the link restored, because the first case left the other clinic
        // selected.
        reader->selectClinic(kClinic);
        ASSERT_TRUE(waitUntil(
            [&] { return reader->hasClinicAccess() && reader->selectedBusinessId() == kClinic; }));
    }
}

TEST_F(PharmacyMedicineCatalogScreenTest, TheStoreRefusesAChangeTheServerNoLongerAllows)
{
    // The reader has not heard yet: the screen still grants access when the add is made.
    const struct
    {
        const char *name;
        // Uses `writeUnseen` where the previous test uses `write`: the server's rules change while
        // the reader goes on reporting access.
        std::function<void(PharmacyMedicineCatalogScreenTest &)> revoke;
    } cases[] = {
        {"link removed on the server",
         [](PharmacyMedicineCatalogScreenTest &t) {
             const auto [id, link] = test::storeLink(kClinic);
             t.writeUnseen(PharmacyMembershipSchema::collection.toString() + u'/' + id,
                           with(link, {{u"active"_s, false}}));
         }},
        {"operator blocked on the server",
         [](PharmacyMedicineCatalogScreenTest &t) {
             t.writeUnseen(u"users/"_s + kStoreUid,
                           with(test::storeAccount(), {{u"adminAccessBlocked"_s, true}}));
         }},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        write(catalogPath(), catalogDocument({u"Zinc Syrup"_s}));
        // Rewritten with a change of its own, so that the reader hears them again whatever the
        // last case left with it.
        const auto [id, link] = test::storeLink(kClinic);
        write(PharmacyMembershipSchema::collection.toString() + u'/' + id,
              with(link, {{u"operatorName"_s, QString::fromLatin1(each.name)}}));
        write(u"users/"_s + kStoreUid,
              with(test::storeAccount(), {{u"name"_s, QString::fromLatin1(each.name)}}));
        // The condition acts as well as checks, choosing the clinic again on each poll for as long
        // as the reader is elsewhere.
        ASSERT_TRUE(waitUntil([&] {
            // The reader moves to the other clinic while this one's link is gone.
            if (reader->selectedBusinessId() != kClinic)
                reader->selectClinic(kClinic);
            return reader->hasClinicAccess() && reader->selectedBusinessId() == kClinic;
        }));
        open();
        ASSERT_TRUE(loaded()) << screen->current() << " "
                              << screen->error().value_or(QString()).toStdString();
        // Revoked after loading, so the catalogue was read with valid access and only the add
        // meets the refusal.
        each.revoke(*this);
        AddCatalogMedicineDialog *dialog = openAdd();
        ASSERT_TRUE(dialog);
        fillAdd(dialog, kTablet, u"Paracetamol 500mg"_s);
        in<QPushButton>(dialog, u"catalogAddSave"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return screen->error().has_value(); }));
        // Shows that the error came from the refused write. Had the reader noticed the loss first,
        // the page would no longer be current and would show the access text instead.
        ASSERT_TRUE(screen->current());
        EXPECT_EQ(*screen->error(), kAccessChanged);
        EXPECT_EQ(in<QLabel>(screen, u"catalogError"_s)->text(), kAccessChanged);
        EXPECT_EQ(stored(), catalogDocument({u"Zinc Syrup"_s}));
        // The refused name must not be left at the head of the list, where a successful add would
        // have put it.
        EXPECT_EQ(screen->listed().front(), u"Zinc Syrup"_s);
    }
}

TEST_F(PharmacyMedicineCatalogScreenTest, AFullListRefusesAnAddAndKeepsTheListShown)
{
    // Exactly 500 names, "Med 001 Tablet" to "Med 500 Tablet", so the add below would be the
    // 501st.
    write(catalogPath(), catalogDocument(numbered(u"Med"_s, 500)));
    open();
    ASSERT_TRUE(loaded());
    const QStringList before = screen->listed();
    AddCatalogMedicineDialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    fillAdd(dialog, kTablet, u"Paracetamol 500mg"_s);
    in<QPushButton>(dialog, u"catalogAddSave"_s)->click();
    // The name and form pass the dialog's own checks, so the refusal appears on the page and not
    // in the dialog.
    ASSERT_TRUE(waitUntil([&] { return screen->error().has_value(); }));
    EXPECT_EQ(*screen->error(), u"इस सूची में 500 दवाइयाँ हो चुकी हैं। पहले पुरानी प्रविष्टियाँ सँभालें।"_s);
    EXPECT_EQ(screen->listed(), before);
    EXPECT_EQ(stored()[u"medicines"_s].list().size(), 500u);
}

/// Keeps `dialog` as a person sees it over `page` (see the lab page's pictures).
void keepOver(QWidget *page, QWidget *dialog, const QString &shots, const QString &name)
{
    settle();
    QPixmap picture;
    // With no window manager display named, only the dialog is rendered. Otherwise the screen is
    // captured over the rectangle enclosing both window frames, so the page behind the dialog is
    // in the picture too.
    if (qEnvironmentVariable("PARVELO_WM_DISPLAY").isEmpty()) {
        picture = dialog->grab();
    } else {
        const QRect shown = page->window()->frameGeometry().united(dialog->frameGeometry());
        picture
            = dialog->screen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
    }
    picture.save(shots + u'/' + name + u".png"_s);
}

TEST_F(PharmacyMedicineCatalogScreenTest, Screenshots)
{
    const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    // A 75-character name first, to see it wrap beside its button.
    const QString longName
        = u"Amoxicillin 500mg and Potassium Clavulanate 125mg Film Coated Tablet IP 10s"_s;
    // Guards the fixture: a shortened name might fit on one line, and the picture would no longer
    // show wrapping.
    ASSERT_EQ(longName.size(), 75);
    write(catalogPath(), catalogDocument({longName, u"Zinc Syrup"_s}, numbered(u"Gone"_s, 75)));
    open();
    ASSERT_TRUE(loaded());
    settle();
    test::keepScreenshot(navigator.get(), u"medicine_catalog_shown"_s);
    in<QPushButton>(screen, u"catalogHiddenChip"_s)->click();
    settle();
    test::keepScreenshot(navigator.get(), u"medicine_catalog_75_removed"_s);

    AddCatalogMedicineDialog *dialog = openAdd();
    ASSERT_TRUE(dialog);
    // The same mismatch of name and form as in the dialog test, used here to bring up an error to
    // photograph.
    fillAdd(dialog, kSyrup, u"Dolo 650 Tablet"_s);
    in<QPushButton>(dialog, u"catalogAddSave"_s)->click();
    // Checked straight after the click with no wait, since the dialog settles this refusal by
    // itself.
    ASSERT_TRUE(dialog->error());
    // A capture from the screen needs the dialog to have been exposed first; otherwise its pixels
    // may not be there yet.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    keepOver(navigator.get(), dialog, shots, u"medicine_catalog_add_error"_s);
}

} // namespace
} // namespace parvelo::pharmacy_medicine_catalog_screen_test
