// The owner's tests-and-prices page over the real diagnostic service and a local store: what
// the form refuses before anything is written, what a save writes, a list changed elsewhere,
// the live staff switches and the grant they write whole, and the keyboard path through the
// suggestions.

#include "ui/diagnostics/diagnostic_settings_screen.h"

#include "models/booking/suggested_tests.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "models/staff/staff_grant_schema.h"
#include "platform/async/completion.h"
#include "services/diagnostics/diagnostic_staff_session.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/drivers/typing.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/shell/test_session.h"
#include "support/held_commit_server.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/forms/switch_tile.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <optional>
#include <set>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_settings_screen_test {
namespace {

using test::fields;
using test::keepScreenshot;
using test::otherOwnerUid;
using test::ownerUid;
using test::runTask;
using test::typeText;
using test::waitUntil;

// Also the name that typing "cbc" must be completed to, so its spelling has to match the
// suggestion list.
const QString kCbc = u"CBC (Complete Blood Count)"_s;
const QString kLipid = u"Lipid Profile (Mini / Complete)"_s;
const QString kSaved = u"क्लिनिक की टेस्ट सूची सेव हो गई। पुराने पर्चों की कीमतें नहीं बदलेंगी।"_s;
// One refusal serves every price here that is not a plain amount: too many decimals, a sign, a
// currency mark, a comma, or nothing at all.
const QString kTwoDecimals
    = u"टेस्ट की कीमत must be a non-negative amount with up to two decimals."_s;
const QString kFirstPhone = u"+919800000011"_s;
const QString kSecondPhone = u"+919800000022"_s;

// Prices are held as whole paise, a hundredth of a rupee: 15000 is shown as ₹150.00.
Value item(const QString &name, qint64 paise)
{
    return fields({{u"testName"_s, name}, {u"pricePaise"_s, paise}});
}

// A seeded catalogue has no updatedAt; a save from the page adds one.
Value catalogDocument(const ValueList &items)
{
    return fields({{u"schemaVersion"_s, 1}, {u"items"_s, items}, {u"updatedBy"_s, ownerUid}});
}

/// keepScreenshot() of `page` with the suggestion panel, a window of its own, drawn where it
/// stands over the page.
void keepScreenshotWithPanel(QWidget *page, QWidget *panel, const QString &name)
{
    // Without this variable in the environment no picture is taken and nothing is written to disk.
    const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
    if (shots.isEmpty())
        return;
    settle();
    // Grabbing the page draws it with its child widgets but not another window, so the panel is
    // grabbed separately and painted at its place in the page's coordinates.
    QPixmap picture = page->grab();
    {
        // The painter has a block of its own so that it has finished with the picture before the
        // picture is saved.
        QPainter painter(&picture);
        painter.drawPixmap(page->mapFromGlobal(panel->mapToGlobal(QPoint(0, 0))), panel->grab());
    }
    QDir().mkpath(shots);
    picture.save(shots + u'/' + name + u".png"_s);
}

/// A store whose commits a test can hold until it releases them.
using HeldServer = test::HeldCommitServer;

// The page works through ownerStore, whose commits pass through held, so a test can stop a save
// halfway. Seeding and reading back go through the world's own helpers and admin. A test opens the
// page with open(), acts on its widgets by object name, and then compares the page with what is
// stored.
class DiagnosticSettingsTest : public test::BusinessAccessWorld
{
public:
    void SetUp() override
    {
        // The base goes first, because the lines below build on its clock and server.
        BusinessAccessWorld::SetUp();
        setSnackBarTimers(&clock);
        auth.addAccount(ownerUid, u"owner@example.com"_s, u"owner pass"_s);
        auth.addAccount(otherOwnerUid, u"other@example.com"_s, u"other pass"_s);
        auth.setCurrentUser(ownerUid);
        held = std::make_shared<HeldServer>(server);
        write(u"users/"_s + ownerUid, Value(test::activeOwner()));
    }

    void TearDown() override
    {
        // A commit still held by a test is let through first, so that no write is left waiting.
        // Then the page goes, and only after it the store it works with.
        release();
        navigator.reset();
        flushDeferredDeletes();
        ownerStore.reset();
        settle();
        // The timers give up the clock before the base takes the world down.
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    void release()
    {
        // TearDown calls this for every test, also when no gate was set. The gate is completed
        // before it is dropped, so a waiting commit goes on, and later commits find no gate.
        if (held->commitGate)
            held->commitGate->complete();
        held->commitGate.reset();
        settle();
    }

    /// Opens the page of the owner's clinic for the signed-in user and waits for its load.
    DiagnosticSettingsScreen *open()
    {
        // A test may open the page more than once. The old page must be fully deleted before the
        // next lines replace the store it was using.
        navigator.reset();
        flushDeferredDeletes();
        // The store's caller stays the owner even when somebody else or nobody is signed in to
        // auth, so the account cases change what the page sees in auth and not who the store
        // answers.
        ownerStore = std::make_unique<Firestore>(held, CallerIdentity {ownerUid, {}});
        navigator = std::make_unique<Navigator>();
        navigator->resize(640, 900);
        // An empty page lies underneath, so that the settings page can be popped like one opened
        // from elsewhere in the program.
        navigator->push(new QWidget);
        screen = new DiagnosticSettingsScreen(session(), ownerUid);
        navigator->push(screen);
        navigator->show();
        // Qt gives keyboard focus to widgets of the active window, and several tests check
        // hasFocus().
        QApplication::setActiveWindow(navigator.get());
        EXPECT_TRUE(waitUntil([&] { return !screen->loading(); }));
        settle();
        return screen;
    }

    // Passes on the fixture's own fakes and store. It dereferences ownerStore, so open() has to
    // create the store before calling it.
    SessionContext session()
    {
        return test::testSession({.auth = auth,
                                  .firestore = *ownerStore,
                                  .clock = clock,
                                  .urls = urls,
                                  .drafts = drafts});
    }

    template<typename Widget>
    Widget *find(const QString &name) const
    {
        // Callers use the result without a check, so the failure recorded here tells by name which
        // widget was missing.
        auto *widget = screen->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QLineEdit *nameField() const { return find<QLineEdit>(u"diagnosticTestName"_s); }
    QLineEdit *priceField() const { return find<QLineEdit>(u"diagnosticTestPrice"_s); }
    QPushButton *saveButton() const { return find<QPushButton>(u"diagnosticTestSave"_s); }
    QLabel *errorLine() const { return find<QLabel>(u"diagnosticCatalogError"_s); }
    QString snackText() const
    {
        // No bar on the page gives an empty string, which differs from each of the expected
        // messages.
        SnackBar *bar = SnackBar::current(screen);
        return bar ? bar->text() : QString();
    }

    /// Fills both fields and presses the save button; waits until a save has ended.
    void save(const QString &name, const QString &price)
    {
        // setText enters the text without key presses and so gets past the limit on typing: a name
        // of 151 units stands in the field, while typed keys stop at 150.
        nameField()->setText(name);
        priceField()->setText(price);
        saveButton()->click();
        // The page is busy until its write has ended. A failed ASSERT leaves this helper but not
        // the calling test.
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        settle();
    }

    std::optional<Value> stored(const QString &path)
    {
        // Read from the server and not from a cache, so the answer is what was really committed; a
        // missing document gives nullopt.
        const DocumentSnapshot snapshot = runTask(admin->doc(path).get(Source::Server));
        return snapshot.dataIfExists();
    }
    std::optional<Value> storedCatalog() { return stored(DiagnosticPaths::catalog(ownerUid)); }
    ValueList storedItems()
    {
        const std::optional<Value> catalog = storedCatalog();
        // A missing catalogue and one without items both give an empty list. Tests for which the
        // difference matters use storedCatalog().
        return catalog ? (*catalog)[u"items"].list() : ValueList();
    }

    /// The rows shown now, top to bottom: each test's name and price line.
    std::vector<std::pair<QString, QString>> rows() const
    {
        // The layout must have placed the rows before their positions can be compared.
        settle();
        std::vector<QWidget *> listed;
        // Hidden rows can still be children of the page, so they are left out of what counts as
        // shown.
        for (QWidget *row : screen->findChildren<QWidget *>(u"diagnosticTestRow"_s))
            if (!row->isHidden())
                listed.push_back(row);
        // findChildren follows the tree of children, which need not be the order on the page, so
        // the rows are sorted by their height on it.
        std::sort(listed.begin(), listed.end(), [](const QWidget *above, const QWidget *below) {
            return above->y() < below->y();
        });
        std::vector<std::pair<QString, QString>> shown;
        for (QWidget *row : listed)
            shown.emplace_back(row->findChild<QLabel *>(u"diagnosticTestRowName"_s)->text(),
                               row->findChild<QLabel *>(u"diagnosticTestRowPrice"_s)->text());
        return shown;
    }
    QPushButton *rowButton(const QString &testName, const QString &button) const
    {
        // Rows are told apart by their testName property, and hidden ones are passed over so that
        // a press goes to the row the user would see.
        for (QWidget *row : screen->findChildren<QWidget *>(u"diagnosticTestRow"_s)) {
            if (!row->isHidden() && row->property("testName").toString() == testName)
                return row->findChild<QPushButton *>(button);
        }
        ADD_FAILURE() << "no row " << testName.toStdString();
        return nullptr;
    }

    // The assignment ties a phone number to a clinic through businessId. The grant is a document
    // of its own, so an assignment alone lists the member with the switch off.
    void seedAssignment(const QString &phone, const Value &data) const
    {
        runTask(admin->doc(StaffGrantSchema::assignmentPath(phone)).set(data));
    }
    // The tiles stay in the order findChildren gives them; unlike rows(), nothing is sorted by
    // position.
    std::vector<SwitchTile *> switches() const
    {
        std::vector<SwitchTile *> shown;
        for (SwitchTile *tile : screen->findChildren<SwitchTile *>(u"diagnosticStaffSwitch"_s))
            if (!tile->isHidden())
                shown.push_back(tile);
        return shown;
    }
    // Searches again on each call, since the live list may have changed its tiles since the last
    // one. Null means that no shown tile carries this number.
    SwitchTile *switchOf(const QString &phone) const
    {
        for (SwitchTile *tile : switches())
            if (tile->property("phoneE164").toString() == phone)
                return tile;
        return nullptr;
    }
    bool staffReady() const
    {
        // There is no staff session when the page is refused to the account, so the pointer is
        // checked before its phase.
        return screen->staffSession()
            && screen->staffSession()->phase() == DiagnosticStaffSession::Phase::ready;
    }

    test::FakeAuthClient auth;
    std::shared_ptr<HeldServer> held;
    std::unique_ptr<Firestore> ownerStore;
    test::FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    // Declared after draftStorage, which it is built on.
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<Navigator> navigator;
    // Belongs to the navigator once pushed. open() sets it anew, and after a pop it must not be
    // used.
    DiagnosticSettingsScreen *screen = nullptr;
};

TEST_F(DiagnosticSettingsTest, RefusedInputWritesNothingAndKeepsBothFields)
{
    write(DiagnosticPaths::catalog(ownerUid), catalogDocument({item(kCbc, 15000)}));
    open();
    ASSERT_EQ(screen->items().size(), 1u);
    // The whole document is kept and not just its items, so that even a write with the same list
    // but a new updatedAt would show at the end.
    const std::optional<Value> before = storedCatalog();

    // 76 syllables of two UTF-16 units each: the field takes them, as the user sees 76
    // characters, but the catalogue counts 152.
    QString longHindi;
    for (int i = 0; i < 76; ++i)
        longHindi += u"कि"_s;
    struct Case
    {
        const char *what;
        QString name;
        QString price;
        QString shown;
    };
    // The price case 1000000.01 lies one paisa above 1000000, which the next test saves. The last
    // name matches the stored CBC entry once it is trimmed and its case is ignored, and it comes
    // with a valid price so that only the name can be refused.
    const std::vector<Case> cases = {
        {"empty name", QString(), u"150"_s, u"टेस्ट का नाम लिखें (अधिकतम 150 अक्षर)।"_s},
        {"blank name", u"   "_s, u"150"_s, u"टेस्ट का नाम लिखें (अधिकतम 150 अक्षर)।"_s},
        {"151 units", QString(151, u'a'), u"150"_s, u"टेस्ट का नाम लिखें (अधिकतम 150 अक्षर)।"_s},
        {"152 units of 76 characters", longHindi, u"150"_s, u"टेस्ट का नाम लिखें (अधिकतम 150 अक्षर)।"_s},
        {"three decimals", u"ESR"_s, u"12.345"_s, kTwoDecimals},
        {"negative", u"ESR"_s, u"-5"_s, kTwoDecimals},
        {"rupee sign", u"ESR"_s, u"₹50"_s, kTwoDecimals},
        {"thousands comma", u"ESR"_s, u"1,200"_s, kTwoDecimals},
        {"empty price", u"ESR"_s, QString(), kTwoDecimals},
        {"above ten lakh", u"ESR"_s, u"1000000.01"_s, u"टेस्ट की कीमत बहुत अधिक है।"_s},
        {"stored name in small letters", u" cbc (complete blood count) "_s, u"99"_s,
         u"यह टेस्ट पहले से सेव है। उसकी पंक्ति में बदलें दबाएँ।"_s},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.what);
        save(entry.name, entry.price);
        EXPECT_EQ(snackText(), entry.shown);
        // The text stays exactly as entered, spaces included, so the user can correct it.
        EXPECT_EQ(nameField()->text(), entry.name);
        EXPECT_EQ(priceField()->text(), entry.price);
        EXPECT_EQ(screen->items().size(), 1u);
        // Refused input is told in the snack bar; the error text is kept for a load or a save that
        // failed.
        EXPECT_FALSE(screen->errorText());
    }
    EXPECT_EQ(storedCatalog(), before);

    // Typing stops at 150 characters; the counter follows.
    nameField()->clear();
    // Sent key by key, as the limit on typing acts on keys: of 155 letters the first 150 stay.
    QTest::keyClicks(nameField(), QString(155, u'b'));
    EXPECT_EQ(nameField()->text(), QString(150, u'b'));
    EXPECT_EQ(find<QLabel>(u"diagnosticTestNameCounter"_s)->text(), u"150/150"_s);
}

TEST_F(DiagnosticSettingsTest, ASaveWritesTheWholeListSortedWithTheTypedPrice)
{
    open();
    EXPECT_EQ(find<QLabel>(u"diagnosticCatalogHeading"_s)->text(), u"क्लिनिक पर उपलब्ध: 0 टेस्ट"_s);
    EXPECT_TRUE(find<QLabel>(u"diagnosticCatalogEmpty"_s)->isVisibleTo(screen));

    struct Case
    {
        QString name;
        QString price;
        qint64 paise;
    };
    // The prices become paise: " 12.5 " is trimmed and gives 1250, and 1000000 gives 100'000'000,
    // the highest amount tried here that is accepted. Zero is a valid price.
    const std::vector<Case> cases = {
        {u"Urine for R/M"_s, u"0"_s, 0},
        {u"  ESR (Erythrocyte Sedimentation Rate) "_s, u" 12.5 "_s, 1250},
        {u"ecg"_s, u"1000000"_s, 100'000'000},
        {kCbc, u"150.00"_s, 15000},
    };
    // Each save starts from the list the one before left, so the last write has to hold all four
    // tests.
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name.toStdString());
        save(entry.name, entry.price);
        EXPECT_EQ(snackText(), kSaved);
        EXPECT_EQ(nameField()->text(), QString());
        EXPECT_EQ(priceField()->text(), QString());
    }
    // Sorted by the lower-cased name; names are stored trimmed.
    const ValueList expected
        = {item(kCbc, 15000), item(u"ecg"_s, 100'000'000),
           item(u"ESR (Erythrocyte Sedimentation Rate)"_s, 1250), item(u"Urine for R/M"_s, 0)};
    // In plain character order "ecg" would stand last, after "Urine", as small letters sort behind
    // capitals. Lower-cased it falls between CBC and ESR, because c comes before s.
    EXPECT_EQ(screen->items(), expected);
    const std::optional<Value> catalog = storedCatalog();
    ASSERT_TRUE(catalog);
    EXPECT_EQ((*catalog)[u"schemaVersion"], Value(1));
    EXPECT_EQ((*catalog)[u"items"].list(), expected);
    EXPECT_EQ((*catalog)[u"updatedBy"], Value(ownerUid));
    // The time depends on the moment of the save, so only its type is checked.
    EXPECT_TRUE((*catalog)[u"updatedAt"].isTimestamp());
    // The price line has two decimals and no grouping: 100'000'000 paise read ₹1000000.00.
    EXPECT_EQ(rows(),
              (std::vector<std::pair<QString, QString>> {
                  {kCbc, u"₹150.00"_s},
                  {u"ecg"_s, u"₹1000000.00"_s},
                  {u"ESR (Erythrocyte Sedimentation Rate)"_s, u"₹12.50"_s},
                  {u"Urine for R/M"_s, u"₹0.00"_s}}));
    EXPECT_EQ(find<QLabel>(u"diagnosticCatalogHeading"_s)->text(), u"क्लिनिक पर उपलब्ध: 4 टेस्ट"_s);
    EXPECT_FALSE(find<QLabel>(u"diagnosticCatalogEmpty"_s)->isVisibleTo(screen));
}

TEST_F(DiagnosticSettingsTest, EditingRenamesOrRepricesAndRemoveTakesTheRowAway)
{
    write(DiagnosticPaths::catalog(ownerUid),
          catalogDocument({item(kCbc, 15000), item(kLipid, 50000)}));
    open();
    EXPECT_EQ(saveButton()->text(), u"टेस्ट सेव करें"_s);
    auto *cancel = find<QPushButton>(u"diagnosticTestCancelEdit"_s);
    EXPECT_FALSE(cancel->isVisibleTo(screen));

    // The same name with a new price updates the price.
    rowButton(kCbc, u"diagnosticTestRowEdit"_s)->click();
    // Editing fills both fields from the row, with the price written as an amount: 15000 paise
    // become 150.00.
    EXPECT_EQ(screen->editedName(), kCbc);
    EXPECT_EQ(nameField()->text(), kCbc);
    EXPECT_EQ(priceField()->text(), u"150.00"_s);
    EXPECT_EQ(saveButton()->text(), u"कीमत / नाम अपडेट करें"_s);
    EXPECT_TRUE(cancel->isVisibleTo(screen));
    // The edited entry does not count as a duplicate of itself. Outside of editing the same name
    // would be refused.
    save(kCbc, u"175"_s);
    EXPECT_EQ(storedItems(), (ValueList {item(kCbc, 17500), item(kLipid, 50000)}));
    EXPECT_FALSE(screen->editedName());
    EXPECT_EQ(saveButton()->text(), u"टेस्ट सेव करें"_s);

    // A rename replaces the entry and sorts again; the old name is gone.
    rowButton(kCbc, u"diagnosticTestRowEdit"_s)->click();
    // Each save ends the editing, so the row has to be opened again before the rename.
    save(u"Widal Test (Typhoid - Slide / Tube)"_s, u"175"_s);
    EXPECT_EQ(
        storedItems(),
        (ValueList {item(kLipid, 50000), item(u"Widal Test (Typhoid - Slide / Tube)"_s, 17500)}));

    // Renaming onto another stored name, whatever its case, is refused.
    rowButton(kLipid, u"diagnosticTestRowEdit"_s)->click();
    save(u"WIDAL TEST (TYPHOID - SLIDE / TUBE)"_s, u"500"_s);
    EXPECT_EQ(snackText(), u"यह टेस्ट पहले से सेव है। उसकी पंक्ति में बदलें दबाएँ।"_s);
    // A refused rename leaves the editing open on the same entry, so the user can choose another
    // name.
    EXPECT_EQ(screen->editedName(), kLipid);

    // Cancel ends the editing and empties both fields.
    cancel->click();
    EXPECT_FALSE(screen->editedName());
    EXPECT_EQ(nameField()->text(), QString());
    EXPECT_EQ(priceField()->text(), QString());

    // Remove asks nothing and saves the list without the row.
    rowButton(kLipid, u"diagnosticTestRowRemove"_s)->click();
    // Remove writes the list at once, so the page is busy just as after the save button.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(snackText(), kSaved);
    EXPECT_EQ(storedItems(), (ValueList {item(u"Widal Test (Typhoid - Slide / Tube)"_s, 17500)}));
    EXPECT_EQ(rows(),
              (std::vector<std::pair<QString, QString>> {
                  {u"Widal Test (Typhoid - Slide / Tube)"_s, u"₹175.00"_s}}));
}

TEST_F(DiagnosticSettingsTest, TheCatalogueRuleAndAListChangedElsewhereStopTheSave)
{
    ValueList full;
    // The number is padded to three digits so that name order and number order agree: "Test 002"
    // sorts before "Test 010", which unpadded names would reverse.
    for (int i = 0; i < 500; ++i)
        full.push_back(item(u"Test %1"_s.arg(i, 3, 10, QLatin1Char('0')), 100));
    write(DiagnosticPaths::catalog(ownerUid), catalogDocument(full));
    open();
    ASSERT_EQ(screen->items().size(), 500u);
    // A long list is built a few rows at a time; all of them arrive, in the stored order.
    ASSERT_TRUE(waitUntil([&] {
        // The rows are looked up afresh at each try, because more are added while the test waits.
        const QList<QWidget *> built = screen->findChildren<QWidget *>(u"diagnosticTestRow"_s);
        return std::count_if(built.begin(), built.end(),
                             [](const QWidget *row) { return !row->isHidden(); })
            == 500;
    }));
    const std::vector<std::pair<QString, QString>> shown = rows();
    EXPECT_EQ(shown.front(), std::pair(u"Test 000"_s, u"₹1.00"_s));
    EXPECT_EQ(shown.back(), std::pair(u"Test 499"_s, u"₹1.00"_s));
    const std::optional<Value> before = storedCatalog();

    // The 501st is the catalogue rule's to refuse, in its own words.
    save(u"Test 500"_s, u"1"_s);
    // This refusal comes from the save itself, so it stands in the error line with the reload
    // button, and not in the snack bar as a field's refusal does.
    EXPECT_EQ(screen->errorText(), u"Choose up to 500 clinic tests."_s);
    EXPECT_TRUE(errorLine()->isVisibleTo(screen));
    EXPECT_EQ(errorLine()->text(), u"Choose up to 500 clinic tests."_s);
    EXPECT_TRUE(find<QPushButton>(u"diagnosticCatalogReload"_s)->isVisibleTo(screen));
    // The failed save keeps the typed test, and so does the reload further down.
    EXPECT_EQ(nameField()->text(), u"Test 500"_s);
    EXPECT_EQ(priceField()->text(), u"1"_s);
    EXPECT_EQ(storedCatalog(), before);

    // Another device saves meanwhile; this page's list no longer matches what is stored.
    const Value other = catalogDocument({item(kLipid, 40000)});
    // The store changes without the page being told, so the page goes on with its 500 tests.
    writeUnseen(DiagnosticPaths::catalog(ownerUid), other);
    // Removing a row would write the remaining 499 over the other device's list. The save compares
    // what the page loaded with what is stored and stops.
    rowButton(u"Test 000"_s, u"diagnosticTestRowRemove"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(screen->errorText(), u"The clinic test catalog changed. Reload it before saving."_s);
    // The failed removal is not applied on the page either: the row is still in its list, and the
    // store keeps the other device's single test.
    EXPECT_EQ(screen->items().size(), 500u);
    EXPECT_EQ(storedItems(), (ValueList {item(kLipid, 40000)}));

    // A reload shows the stored list and clears the error; the next save then goes through.
    find<QPushButton>(u"diagnosticCatalogReload"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_FALSE(screen->errorText());
    EXPECT_FALSE(errorLine()->isVisibleTo(screen));
    EXPECT_EQ(screen->items(), (ValueList {item(kLipid, 40000)}));
    EXPECT_EQ(nameField()->text(), u"Test 500"_s);
    // The page now starts from the list it reloaded, so the new test joins the lipid entry instead
    // of replacing it.
    save(kCbc, u"150"_s);
    EXPECT_EQ(storedItems(), (ValueList {item(kCbc, 15000), item(kLipid, 40000)}));
}

TEST_F(DiagnosticSettingsTest, AnUnreadableCatalogueOrAnotherAccountShowsNoList)
{
    // An empty message marks the owner's cases, where the load fails but the tabs stay. The other
    // cases must show their message in place of the tabs.
    struct Case
    {
        const char *what;
        std::optional<Value> catalog;
        std::optional<QString> signedIn;
        QString message;
    };
    const QString failed = u"टेस्ट की सेटिंग लोड नहीं हुई। डॉक्टर खाते और कनेक्शन की जाँच करें।"_s;
    const QString ownerOnly = u"यह सेटिंग केवल डॉक्टर खाते से बदलें।"_s;
    const std::vector<Case> cases = {
        {"a price stored as a double",
         catalogDocument({fields({{u"testName"_s, kCbc}, {u"pricePaise"_s, 12.5}})}), ownerUid,
         QString()},
        {"items that are not a list", fields({{u"schemaVersion"_s, 1}, {u"items"_s, u"CBC"_s}}),
         ownerUid, QString()},
        {"another owner", std::nullopt, otherOwnerUid, ownerOnly},
        {"nobody", std::nullopt, std::nullopt, ownerOnly},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.what);
        // The case before may have left a catalogue behind, so a case without one removes it.
        if (entry.catalog)
            write(DiagnosticPaths::catalog(ownerUid), *entry.catalog);
        else
            remove(DiagnosticPaths::catalog(ownerUid));
        auth.setCurrentUser(entry.signedIn);
        // Opened anew for each case, after the account and the catalogue are in place, as the page
        // is built for whoever is signed in.
        open();
        auto *states = screen->findChild<PageStates *>();
        ASSERT_TRUE(states);
        if (entry.message.isEmpty()) {
            // The owner keeps the tabs, with the load's error and the way to load again.
            EXPECT_EQ(states->currentPage(), find<QTabWidget>(u"diagnosticSettingsTabs"_s));
            EXPECT_EQ(screen->errorText(), failed);
            EXPECT_TRUE(find<QPushButton>(u"diagnosticCatalogReload"_s)->isVisibleTo(screen));
            // An entry that cannot be read makes the whole list unavailable, so that a save cannot
            // drop it unnoticed.
            EXPECT_TRUE(screen->items().empty());
        } else {
            EXPECT_EQ(states->state(), PageStates::State::message);
            EXPECT_EQ(states->messageText(), entry.message);
            // Another account gets no staff session, and so no staff list behind the message.
            EXPECT_FALSE(screen->staffSession());
            keepScreenshot(navigator.get(), u"diagnostic_settings_not_owner"_s);
        }
    }
}

TEST_F(DiagnosticSettingsTest, TheStaffTabListsTheClinicsStaffWithTheirGrants)
{
    // Seeded with the second number first, so the order checked below is not simply the order of
    // writing.
    seedAssignment(kSecondPhone, fields({{u"businessId"_s, ownerUid}, {u"name"_s, u"Ravi"_s}}));
    seedAssignment(kFirstPhone, fields({{u"businessId"_s, ownerUid}}));
    // Assigned to another clinic, so this member must not appear in the list.
    seedAssignment(u"+919800000033"_s,
                   fields({{u"businessId"_s, otherOwnerUid}, {u"name"_s, u"Elsewhere"_s}}));
    write(DiagnosticPaths::staff(ownerUid, kSecondPhone),
          StaffGrantSchema::counterGrantData(ownerUid, kSecondPhone, true));
    // "true" as text is not the boolean true; a grant without an assignment is not listed.
    write(DiagnosticPaths::staff(ownerUid, kFirstPhone),
          fields(
              {{u"schemaVersion"_s, 1}, {u"phoneE164"_s, kFirstPhone}, {u"enabled"_s, u"true"_s}}));
    write(DiagnosticPaths::staff(ownerUid, u"+919800000044"_s),
          StaffGrantSchema::counterGrantData(ownerUid, u"+919800000044"_s, true));
    open();
    find<QTabWidget>(u"diagnosticSettingsTabs"_s)->setCurrentIndex(1);
    // Both are waited for: the session can be ready before its tiles are built.
    ASSERT_TRUE(waitUntil([&] { return staffReady() && switches().size() == 2; }));
    const std::vector<SwitchTile *> shown = switches();
    // A member without a name gets the general word for staff as the title, and the number below
    // tells who it is.
    EXPECT_EQ(shown[0]->title(), u"स्टाफ"_s);
    EXPECT_EQ(shown[0]->line(), kFirstPhone);
    // The grant exists, but its enabled field is a text, so the switch stays off.
    EXPECT_FALSE(shown[0]->isChecked());
    EXPECT_EQ(shown[1]->title(), u"Ravi"_s);
    EXPECT_EQ(shown[1]->line(), kSecondPhone);
    EXPECT_TRUE(shown[1]->isChecked());
    EXPECT_FALSE(find<QLabel>(u"diagnosticStaffNone"_s)->isVisibleTo(screen));
    keepScreenshot(navigator.get(), u"diagnostic_settings_staff"_s);

    // The list is live: an assignment taken away goes, and the last one leaves the hint.
    remove(StaffGrantSchema::assignmentPath(kSecondPhone));
    // Nothing is reloaded between the removal and this check; the change has to come in through
    // the live list.
    ASSERT_TRUE(waitUntil([&] { return switches().size() == 1; }));
    remove(StaffGrantSchema::assignmentPath(kFirstPhone));
    ASSERT_TRUE(waitUntil([&] { return switches().empty(); }));
    EXPECT_TRUE(find<QLabel>(u"diagnosticStaffNone"_s)->isVisibleTo(screen));
    EXPECT_EQ(find<QLabel>(u"diagnosticStaffNone"_s)->text(),
              u"पहले Staff & Medical → Staff में स्टाफ जोड़ें।"_s);
}

TEST_F(DiagnosticSettingsTest, ASwitchWritesTheGrantWholeAndTurnsWhenItArrives)
{
    seedAssignment(kFirstPhone, fields({{u"businessId"_s, ownerUid}, {u"name"_s, u"Asha"_s}}));
    open();
    find<QTabWidget>(u"diagnosticSettingsTabs"_s)->setCurrentIndex(1);
    ASSERT_TRUE(waitUntil([&] { return staffReady() && switchOf(kFirstPhone); }));
    // The key set is compared as a whole, so a field too many fails as well as one left out.
    const std::set<QString> grantKeys {u"schemaVersion"_s, u"phoneE164"_s, u"enabled"_s,
                                       u"updatedAt"_s, u"updatedBy"_s};
    struct Case
    {
        bool on;
        QString shown;
    };
    // On comes first and off second, so the second round starts from the grant the first one
    // wrote. Turning off keeps the document and sets enabled to false.
    for (const Case &entry :
         {Case {true, u"स्टाफ को टेस्ट पर्चे, बिल और कतार में वापसी की अनुमति मिल गई।"_s},
          Case {false, u"स्टाफ की टेस्ट-काउंटर अनुमति हटा दी गई।"_s}}) {
        SCOPED_TRACE(entry.on);
        SwitchTile *tile = switchOf(kFirstPhone);
        ASSERT_TRUE(tile);
        QApplication::setActiveWindow(navigator.get());
        // The switch is worked by the keyboard, because the test also follows where the focus is
        // after the write.
        tile->setFocus();
        ASSERT_TRUE(tile->hasFocus());
        QTest::keyClick(tile, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
        // The switch was disabled while the grant was written; the keyboard is back on it.
        EXPECT_TRUE(tile->hasFocus());
        EXPECT_EQ(snackText(), entry.shown);
        const std::optional<Value> grant = stored(DiagnosticPaths::staff(ownerUid, kFirstPhone));
        ASSERT_TRUE(grant);
        std::set<QString> keys;
        for (const auto &[key, value] : grant->map())
            keys.insert(key);
        EXPECT_EQ(keys, grantKeys);
        EXPECT_EQ((*grant)[u"schemaVersion"], Value(1));
        EXPECT_EQ((*grant)[u"phoneE164"], Value(kFirstPhone));
        EXPECT_EQ((*grant)[u"enabled"], Value(entry.on));
        EXPECT_TRUE((*grant)[u"updatedAt"].isTimestamp());
        EXPECT_EQ((*grant)[u"updatedBy"], Value(ownerUid));
        // The end of the write is not yet the turn of the switch: it follows the stored grant,
        // which reaches the live list on its own, so this is waited for separately.
        ASSERT_TRUE(waitUntil([&] {
            return switchOf(kFirstPhone) && switchOf(kFirstPhone)->isChecked() == entry.on;
        }));
    }
}

TEST_F(DiagnosticSettingsTest, AMemberMovedToAnotherClinicCannotBeSwitched)
{
    seedAssignment(kFirstPhone, fields({{u"businessId"_s, ownerUid}, {u"name"_s, u"Asha"_s}}));
    open();
    // The staff list loads while the catalogue tab is in front, so this test has no need to change
    // tabs.
    ASSERT_TRUE(waitUntil([&] { return staffReady() && switchOf(kFirstPhone); }));
    // The move reaches the store but not yet this page's list.
    writeUnseen(StaffGrantSchema::assignmentPath(kFirstPhone),
                fields({{u"businessId"_s, otherOwnerUid}, {u"name"_s, u"Asha"_s}}));
    // The tile still looks valid to the page. The refusal must come from reading the assignment
    // again at the time of the write.
    switchOf(kFirstPhone)->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
    EXPECT_EQ(snackText(), u"यह स्टाफ अब इस क्लिनिक से जुड़ा नहीं है।"_s);
    // No grant may be left behind, not even one that is switched off.
    EXPECT_FALSE(stored(DiagnosticPaths::staff(ownerUid, kFirstPhone)));
    EXPECT_FALSE(switchOf(kFirstPhone)->isChecked());
}

TEST_F(DiagnosticSettingsTest, WhileAWriteRunsEveryControlWaitsAndTheWriteOutlivesThePage)
{
    seedAssignment(kFirstPhone, fields({{u"businessId"_s, ownerUid}, {u"name"_s, u"Asha"_s}}));
    open();
    ASSERT_TRUE(waitUntil([&] { return staffReady() && switchOf(kFirstPhone); }));
    // The gate is set before the click, so the commit of this save stops there until release().
    held->commitGate.emplace();
    nameField()->setText(kCbc);
    priceField()->setText(u"150"_s);
    saveButton()->click();
    // No waiting here: the page must be busy as soon as the click returns, or a second press could
    // start another write.
    ASSERT_TRUE(screen->busy());
    EXPECT_FALSE(nameField()->isEnabled());
    EXPECT_FALSE(priceField()->isEnabled());
    EXPECT_FALSE(saveButton()->isEnabled());
    // Both tabs show the bar; the staff tab's is shown once that tab is.
    EXPECT_TRUE(find<BusyBar>(u"diagnosticCatalogBusy"_s)->isVisibleTo(screen));
    // isHidden() asks about the bar alone. isVisibleTo() would be false here, because the tab page
    // around the bar is not in front.
    EXPECT_FALSE(find<BusyBar>(u"diagnosticStaffBusy"_s)->isHidden());
    EXPECT_FALSE(switchOf(kFirstPhone)->isEnabled());
    // A switch pressed meanwhile is not taken.
    switchOf(kFirstPhone)->click();
    EXPECT_FALSE(switchOf(kFirstPhone)->isChecked());

    // The page goes; the save still lands.
    navigator->pop();
    // Deletes the popped page for real, so that the commit ends with no page to report to. From
    // here on the test looks only at the store.
    flushDeferredDeletes();
    release();
    ASSERT_TRUE(waitUntil([&] { return !storedItems().empty(); }));
    EXPECT_EQ(storedItems(), (ValueList {item(kCbc, 15000)}));
    // Shows that the press on the disabled switch was not kept for later: no grant was written
    // after the save ended.
    EXPECT_FALSE(stored(DiagnosticPaths::staff(ownerUid, kFirstPhone)));
}

TEST_F(DiagnosticSettingsTest, TheKeyboardRunsThroughSuggestionsToTheSave)
{
    open();
    // The page puts the keyboard on the name field by itself when it opens.
    ASSERT_TRUE(waitUntil([&] { return nameField()->hasFocus(); }));
    // The panel is a window of its own over the page.
    QAbstractItemView *panel = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == u"diagnosticTestSuggestions"_s)
            panel = qobject_cast<QAbstractItemView *>(window);
    ASSERT_TRUE(panel);

    // At most twelve names, in the list's order, for the trimmed text.
    typeText(nameField(), u" x-ray"_s);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    // The offered names are read from the panel's model, so rows outside its visible part are
    // compared too.
    QStringList offered;
    for (int row = 0; row < panel->model()->rowCount(); ++row)
        offered << panel->model()->index(row, 0).data().toString();
    EXPECT_EQ(offered, suggestTestNames(u"x-ray", 12));
    // Shows that the limit is reached; with fewer matches the comparison above would not test it.
    EXPECT_EQ(offered.size(), 12);
    keepScreenshotWithPanel(navigator.get(), panel, u"diagnostic_settings_suggestions"_s);

    // Enter with no row highlighted keeps the typed text and moves on to the price.
    QTest::keyClick(panel, Qt::Key_Return);
    // The leading space stays in the name field as well; trimming is left to the save.
    EXPECT_TRUE(priceField()->hasFocus());
    EXPECT_EQ(nameField()->text(), u" x-ray"_s);

    // A highlighted row is taken by Enter.
    nameField()->setFocus();
    nameField()->clear();
    typeText(nameField(), u"cbc"_s);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    // The first Down highlights the first row, which for "cbc" is the full CBC name.
    QTest::keyClick(panel, Qt::Key_Down);
    QTest::keyClick(panel, Qt::Key_Return);
    EXPECT_EQ(nameField()->text(), kCbc);
    EXPECT_TRUE(priceField()->hasFocus());
    EXPECT_FALSE(panel->isVisible());

    // A blank field offers nothing.
    nameField()->setFocus();
    nameField()->clear();
    typeText(nameField(), u"  "_s);
    // Nothing will happen that could be waited for, so pending events are run before checking that
    // the panel stayed closed.
    settle();
    EXPECT_FALSE(panel->isVisible());
    nameField()->setText(kCbc);

    // Enter in the price saves.
    priceField()->setFocus();
    QTest::keyClicks(priceField(), u"150"_s);
    QTest::keyClick(priceField(), Qt::Key_Return);
    // The page is not busy before a save starts either, so the stored list is asked for as well.
    ASSERT_TRUE(waitUntil([&] { return !screen->busy() && !storedItems().empty(); }));
    EXPECT_EQ(storedItems(), (ValueList {item(kCbc, 15000)}));
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, QString>> {{kCbc, u"₹150.00"_s}}));
    // The form is ready for the next test.
    EXPECT_TRUE(nameField()->hasFocus());
    keepScreenshot(navigator.get(), u"diagnostic_settings_catalog"_s);
}

} // namespace
} // namespace parvelo::diagnostic_settings_screen_test
