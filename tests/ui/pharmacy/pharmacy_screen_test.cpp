// The medical store's home over a reader whose streams the test feeds by hand: what it shows
// at each stage of the reader, its doors (rows, saved bills, the medicine list, the account),
// the date picker's bounds, paging and sign-out.

#include "ui/pharmacy/pharmacy_screen.h"

#include "platform/async/completion.h"
#include "platform/store/firestore.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"
#include "support/fixtures/pharmacy/pharmacy_hand_stream.h"
#include "support/fixtures/pharmacy/pharmacy_reader_script.h"
#include "support/fixtures/shell/test_session.h"
#include "support/fixtures/sqlite_server_test.h"
#include "ui/pharmacy/billing/pharmacy_billing_screen.h"
#include "ui/pharmacy/pharmacy_bill_history_screen.h"
#include "ui/pharmacy/pharmacy_message_card.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/forms/elided_combo_box.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_screen_test {
namespace {

using namespace test;
using Reader = PharmacyReaderController;

// A record that came from the cache without a server's answer. The home treats a clinic with such
// a record as not yet confirmed: it gets a numbered entry instead of its name, and the medicine
// list stays closed.
const SnapshotMetadata kCachedRecord {.hasPendingWrites = false, .isFromCache = true};

/// Token `token` of b1 today, saved `revision` times, for patient `name`.
PharmacyPrescription prescription(qint64 token, qint64 revision = 1, const QString &name = {})
{
    // Each token gets its own time, a second after the one before: token 8 is at 10:00:08 in India
    // on 4 March 2025. A higher token is therefore also the later one.
    ValueMap data = feedDocument(u"b1"_s, kStoreToday, token,
                                 Timestamp::fromMSecs(1741062600000 + token * 1000))
                        .map();
    // Inserting under an existing key replaces its value. From revision 2 on the row carries the
    // mark of a revised prescription; the default of 1 leaves it out.
    data.insert(u"revision"_s, revision);
    // An empty name keeps the one feedDocument wrote, so tests that don't care about names need
    // not give one.
    if (!name.isEmpty())
        data.insert(u"patientName"_s, name);
    // The id, clinic and day are the same ones the document was made with. They have to be changed
    // together, or the prescription would not match its own key.
    return PharmacyPrescription::fromData(feedEncounterId(u"b1"_s, kStoreToday, token), Value(data),
                                          u"b1"_s, kStoreToday);
}

// Both ends count: tokens(1, 51) gives 51 prescriptions, one more than the 50 a page shows. That
// extra one is how a test says that another page follows; tokens(51, 60) gives 10 and ends the
// list.
std::vector<PharmacyPrescription> tokens(int from, int to)
{
    std::vector<PharmacyPrescription> page;
    for (int token = from; token <= to; ++token)
        page.push_back(prescription(token));
    return page;
}

// Puts a real home screen in a navigator with a reader fed by `script`. A test pushes account,
// clinic and prescription events through the script, then looks at the widgets or at
// screen->reader(). Time moves only through `clock`, so waits of seconds cost none.
class PharmacyScreenTest : public SqliteServerTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base set-up only leaves that function, so it has to be checked
        // here before `sqlite` is used. TearDown still runs afterwards and must cope with a
        // half-built fixture.
        SqliteServerTest::SetUp();
        if (HasFatalFailure())
            return;
        store = std::make_unique<Firestore>(sqlite, CallerIdentity {kStoreUid, {}});
        // Snack bars count their time on the manual clock, which lets a test step past their end.
        // TearDown undoes this because the clock goes away with the fixture.
        setSnackBarTimers(&clock);
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 700);
        PharmacyScreenDeps deps {
            .session = testSession({.auth = auth,
                                    .firestore = *store,
                                    .clock = clock,
                                    .urls = urls,
                                    .drafts = drafts,
                                    .signOut = [this]() -> QCoro::Task<> {
                                        // Counts the attempt first, then waits if the test holds
                                        // it, then fails if the test wants that. A held sign-out
                                        // can thus still be made to fail once it is released.
                                        ++signOuts;
                                        if (holdSignOut) {
                                            // The copy lives in the coroutine's frame, so the
                                            // awaited object stays even if the test resets the
                                            // optional. Copies share their state: complete() on
                                            // the member resumes the wait on this one.
                                            const Completion<bool> held = *holdSignOut;
                                            co_await held;
                                        }
                                        if (signOutFails)
                                            throw std::runtime_error("offline");
                                        co_return;
                                    }}),
            .accountSecurity =
                [] {
                    // A bare page known by its object name, which is enough to tell that the right
                    // door opened.
                    auto *page = new QWidget;
                    page->setObjectName(u"accountSecurityPage"_s);
                    return page;
                },
            .medicineCatalog = [this](Reader &reader, const QString &businessId) -> QWidget * {
                // Records what the home hands to the medicine list, so a test can check that it is
                // the home's own reader and the selected clinic.
                catalogReader = &reader;
                catalogBusinessId = businessId;
                auto *page = new QWidget;
                page->setObjectName(u"catalogPage"_s);
                return page;
            }};
        // `deps` is moved from here and must not be used afterwards. The reader's streams come
        // from the script, not from the store above.
        screen = new PharmacyScreen(std::move(deps), script.deps());
        navigator->push(screen);
        navigator->show();
        settle();
    }

    void TearDown() override
    {
        // The pages go first, while the store, the script and the clock they use are still alive.
        // Deferred deletes are flushed next, and the store is terminated only when no page is left
        // to use it.
        navigator.reset();
        flushDeferredDeletes();
        setSnackBarTimers(nullptr);
        // Null when SetUp returned early, before the store was made.
        if (store)
            runTask(store->terminate());
    }

    template<typename T>
    T *part(const QString &name) const
    {
        return screen->findChild<T *>(name);
    }
    // Reads a hidden label as readily as a visible one, so a check of what the user sees needs
    // shown() as well. The label has to exist.
    QString text(const QString &name) const { return part<QLabel>(name)->text(); }
    bool shown(const QString &name) const
    {
        auto *widget = part<QWidget>(name);
        return widget && widget->isVisibleTo(screen);
    }
    // Tells only whether the button can be pressed, not whether it is on show; the paging buttons
    // need both questions.
    bool enabled(const QString &name) const { return part<QPushButton>(name)->isEnabled(); }
    // Skips hidden rows, because the home keeps spare ones after a shorter list. The order is that
    // of the widget tree, which the tests expect to match the list.
    std::vector<QPushButton *> rows() const
    {
        std::vector<QPushButton *> found;
        for (auto *row : screen->findChildren<QPushButton *>(u"pharmacyPrescriptionRow"_s)) {
            if (row->isVisibleTo(screen))
                found.push_back(row);
        }
        return found;
    }
    QStringList rowLines() const
    {
        QStringList lines;
        for (QPushButton *row : rows())
            lines.append(row->findChild<QLabel *>(u"pharmacyRowLine"_s)->text());
        return lines;
    }
    // The entries in their order, whether the drop-down is on show or not. Stage tests call it
    // only when they expect one.
    QStringList clinicEntries() const
    {
        QStringList entries;
        auto *box = part<QComboBox>(u"pharmacyClinic"_s);
        for (int index = 0; index < box->count(); ++index)
            entries.append(box->itemText(index));
        return entries;
    }
    // click() on a disabled button does nothing, so a door that ought to be open but is not shows
    // up in the checks after it. Settling lets the work started by the click run first.
    void click(const QString &name)
    {
        part<QPushButton>(name)->click();
        settle();
    }

    // Declared before the script and the drafts, which are built with it. Members are destroyed in
    // reverse order, so the clock outlives both; the same goes for draftStorage and `drafts`.
    ManualClock clock {kStoreMorning};
    ReaderScript script {clock};
    FakeAuthClient auth;
    std::unique_ptr<Firestore> store;
    FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<Navigator> navigator;
    // Handed to the navigator by push. It must not be used once TearDown has reset the navigator.
    PharmacyScreen *screen = nullptr;
    Reader *catalogReader = nullptr;
    QString catalogBusinessId;
    int signOuts = 0;
    bool signOutFails = false;
    // Empty lets a sign-out run straight through. A test that wants to see the state in between
    // sets it before the click and completes it later.
    std::optional<Completion<bool>> holdSignOut;
};

/// What the home shows at one stage of its reader.
struct Stage
{
    const char *name;
    // Brings the home to the stage. It gets the reader as well as the script because later pages
    // are reached by calling loadMore() between two pushes.
    std::function<void(ReaderScript &, Reader &)> reach;
    /// The drop-down's entries; none when it is hidden.
    std::optional<QStringList> clinics;
    /// Clinic, doctor, degree: the shown ones, in order.
    QStringList header;
    /// The rows' second lines; none when the rows are not checked.
    std::optional<QStringList> lines;
    /// The count's text; empty when it is hidden.
    QString count;
    // On as soon as there is a clinic, even with an unconfirmed record, while `catalog` also waits
    // for the confirmation. The stage with two cached or absent records has true here and false
    // there.
    bool savedBills;
    bool catalog;
    bool previous;
    bool next;
    // Compared only for a paging button that is on show. In the stages without paging its value
    // plays no part.
    bool pagingEnabled;
    // This and `retry` belong to the card that stands in for the rows, so they are checked only
    // when there are none.
    bool progress;
    bool retry;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Stage. Without
// it a failing stage would be printed as raw bytes.
void PrintTo(const Stage &stage, std::ostream *out)
{
    *out << stage.name;
}

// Begins with a line break: the count and the hint are one label with two lines, so the hint is
// part of the text that is compared.
const QString kTap = u"\nनाम पर टैप करके दवाइयाँ खोलें"_s;
const QStringList kHeader {u"City Clinic"_s, u"Dr. Rao"_s, u"MBBS"_s};

// Uses kTap and kHeader in its initialisers. Objects in one source file are initialised in order
// of definition, so both have to stay above it.
const Stage kStages[] = {
    {"CheckingTheAccount",
     [](ReaderScript &, Reader &) {},
     std::nullopt,
     {},
     std::nullopt,
     {},
     false,
     false,
     false,
     false,
     true,
     true,
     false},
    {"OneClinicNoDropDownItsNameDoctorAndDegree",
     [](ReaderScript &s, Reader &) {
         s.openFeed();
         // The second prescription has revision 2, and only its line ends with the mark of a
         // revised one.
         s.feed.push({prescription(1), prescription(2, 2)});
     },
     std::nullopt, kHeader,
     QStringList {u"टोकन 1 • 2 दवाइयाँ"_s, u"टोकन 2 • 2 दवाइयाँ • संशोधित पर्चा"_s},
     u"2 मरीज दिख रहे हैं • पृष्ठ 1"_s + kTap, true, true, false, false, true, false, false},
    {"TwoClinicsWhoseRecordsAreNotConfirmed",
     [](ReaderScript &s, Reader &) {
         // The first clinic has only a cached record and the second none at all. Both entries fall
         // back to a number, by position from 1, and the header stays empty.
         s.accountIs(storeAccount());
         s.linkedTo({u"b1"_s, u"b2"_s});
         s.ownerIs(u"b1"_s, clinicPublicRecord(), kCachedRecord);
     },
     QStringList {u"क्लिनिक 1"_s, u"क्लिनिक 2"_s},
     {},
     std::nullopt,
     {},
     true,
     false,
     false,
     false,
     true,
     true,
     false},
    {"TwoClinicsConfirmedByNameAndDoctor",
     [](ReaderScript &s, Reader &) {
         // The second clinic's record has a business name but no doctor, so its entry is the name
         // alone, without the dash that joins the two for the first.
         s.openFeed({u"b1"_s, u"b2"_s});
         s.ownerIs(u"b2"_s, fields({{u"businessName"_s, u"Sunrise Hospital"_s}}));
         s.feed.push({prescription(1)});
     },
     QStringList {u"City Clinic — Dr. Rao"_s, u"Sunrise Hospital"_s}, kHeader,
     QStringList {u"टोकन 1 • 2 दवाइयाँ"_s}, u"1 मरीज दिख रहे हैं • पृष्ठ 1"_s + kTap, true, true, false,
     false, true, false, false},
    {"AClinicRecordWithoutAName",
     [](ReaderScript &s, Reader &) {
         // Without a business name the header shows the general word for a clinic, still followed
         // by the doctor. The missing degree leaves no label on show, and the record counts as
         // confirmed, so the medicine list is open.
         s.accountIs(storeAccount());
         s.linkedTo({u"b1"_s});
         s.ownerIs(u"b1"_s, fields({{u"name"_s, u"Dr. Rao"_s}}));
     },
     std::nullopt,
     QStringList {u"क्लिनिक"_s, u"Dr. Rao"_s},
     std::nullopt,
     {},
     true,
     true,
     false,
     false,
     true,
     true,
     false},
    {"FirstPageWhileMoreFollow",
     [](ReaderScript &s, Reader &) {
         // 51 prescriptions arrive and 50 are shown. The last one never becomes a row on this
         // page; it only brings up the button for the next.
         s.openFeed();
         s.feed.push(tokens(1, 51));
     },
     std::nullopt, kHeader, std::nullopt, u"50 मरीज दिख रहे हैं • पृष्ठ 1"_s + kTap, true, true, false,
     true, true, false, false},
    {"PageTwoWhileMoreFollow",
     [](ReaderScript &s, Reader &reader) {
         s.openFeed();
         s.feed.push(tokens(1, 51));
         // loadMore() has to come before the second push, because it is what asks for page two.
         // The 51 tokens from 51 to 101 again show 50, so both paging buttons are there.
         reader.loadMore();
         s.feed.push(tokens(51, 101));
     },
     std::nullopt, kHeader, std::nullopt, u"50 मरीज दिख रहे हैं • पृष्ठ 2"_s + kTap, true, true, true,
     true, true, false, false},
    {"LastPage",
     [](ReaderScript &s, Reader &reader) {
         s.openFeed();
         s.feed.push(tokens(1, 51));
         reader.loadMore();
         // Ten tokens, 51 to 60, fit on the page with none left over, so the way forward goes and
         // only the way back stays.
         s.feed.push(tokens(51, 60));
     },
     std::nullopt, kHeader, std::nullopt, u"10 मरीज दिख रहे हैं • पृष्ठ 2"_s + kTap, true, true, true,
     false, true, false, false},
    {"WaitingForPageTwoDisablesPagingAndHidesRetry",
     [](ReaderScript &s, Reader &reader) {
         s.openFeed();
         s.feed.push(tokens(1, 51));
         // No second push follows, so the reader is still waiting. The rows of page one are
         // already gone, and the way back is on show but disabled until the page arrives.
         reader.loadMore();
     },
     std::nullopt,
     kHeader,
     std::nullopt,
     {},
     true,
     true,
     true,
     false,
     false,
     true,
     false},
    {"AnAccountNotConfirmedActive",
     [](ReaderScript &s, Reader &) {
         // A blocked account ends the waiting: no spinner, a retry button, and both the saved
         // bills and the medicine list closed although a clinic is linked.
         s.accountIs(storeAccount(u"pharmacy"_s, u"blocked"_s));
         s.linkedTo({u"b1"_s});
     },
     std::nullopt,
     {},
     std::nullopt,
     {},
     false,
     false,
     false,
     false,
     true,
     false,
     true},
};

class PharmacyScreenStageTest : public PharmacyScreenTest,
                                public ::testing::WithParamInterface<Stage>
{ };

TEST_P(PharmacyScreenStageTest, ShowsItsHeaderRowsAndButtons)
{
    const Stage &stage = GetParam();
    // The stage acts on the reader of a home that is already on show, so the widgets have to
    // follow its changes and not merely start out right.
    stage.reach(script, screen->reader());
    settle();

    EXPECT_EQ(shown(u"pharmacyClinic"_s), stage.clinics.has_value());
    if (stage.clinics) {
        EXPECT_EQ(clinicEntries(), *stage.clinics);
    }
    QStringList header;
    // Hidden labels are skipped and the rest kept in order, so one comparison covers which of the
    // three show and what they say.
    for (const QString &name :
         {u"pharmacyClinicName"_s, u"pharmacyDoctor"_s, u"pharmacyDegree"_s}) {
        if (shown(name))
            header.append(text(name));
    }
    EXPECT_EQ(header, stage.header);
    // Stages with a page of 50 give no lines; their count text stands for the rows instead.
    if (stage.lines) {
        EXPECT_EQ(rowLines(), *stage.lines);
    }
    EXPECT_EQ(shown(u"pharmacyCount"_s), !stage.count.isEmpty());
    if (!stage.count.isEmpty()) {
        EXPECT_EQ(text(u"pharmacyCount"_s), stage.count);
    }
    EXPECT_EQ(enabled(u"pharmacySavedBills"_s), stage.savedBills);
    EXPECT_EQ(enabled(u"pharmacy-medicine-catalog"_s), stage.catalog);
    EXPECT_EQ(shown(u"pharmacy-previous-page"_s), stage.previous);
    EXPECT_EQ(shown(u"pharmacy-load-more"_s), stage.next);
    // The strip around the paging buttons goes when neither is needed, so it leaves no empty band.
    EXPECT_EQ(shown(u"pharmacyPaging"_s), stage.previous || stage.next);
    if (stage.previous) {
        EXPECT_EQ(enabled(u"pharmacy-previous-page"_s), stage.pagingEnabled);
    }
    if (stage.next) {
        EXPECT_EQ(enabled(u"pharmacy-load-more"_s), stage.pagingEnabled);
    }
    // The card and the rows exclude each other: it shows exactly when no row does.
    EXPECT_EQ(shown(u"pharmacyEmpty"_s), rows().empty());
    if (rows().empty()) {
        EXPECT_EQ(shown(u"pharmacyProgress"_s), stage.progress);
        EXPECT_EQ(shown(u"pharmacyEmptyRetry"_s), stage.retry);
        // The wording belongs to the reader, so the card is compared with message() and not with a
        // text repeated here.
        EXPECT_EQ(text(u"pharmacyMessage"_s), screen->reader().message());
    }
    // Every bar button works while nobody signs out.
    for (const QString &name :
         {u"pharmacyLoginSecurity"_s, u"pharmacyRetry"_s, u"pharmacySignOut"_s})
        EXPECT_TRUE(enabled(name)) << name.toStdString();
    EXPECT_EQ(part<QPushButton>(u"pharmacyDate"_s)->text(), u"04/03/2025"_s);
}

// CaseName() names the test of each stage. GoogleTest wants such names unique and made of letters,
// digits and underscores, so a new stage needs a name that fits.
INSTANTIATE_TEST_SUITE_P(Stages, PharmacyScreenStageTest, ::testing::ValuesIn(kStages), CaseName());

TEST_F(PharmacyScreenTest, NamesFromDocumentsShowAsPlainText)
{
    script.openFeed({u"b1"_s, u"b2"_s});
    script.ownerIs(u"b2"_s, fields({{u"businessName"_s, u"<b>Sunrise</b>"_s}}));
    // The name holds both tags and an ampersand, two things that rich text would draw differently
    // from how they were typed.
    script.feed.push({prescription(1, 1, u"<i>Asha</i> & Co"_s)});
    auto *name = rows().front()->findChild<QLabel *>(u"pharmacyRowName"_s);
    EXPECT_EQ(name->text(), u"<i>Asha</i> & Co"_s);
    for (QLabel *label : screen->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    // The drop-down is no label and so escapes the loop above. Its entry for the second clinic has
    // to keep the tags as typed too.
    EXPECT_EQ(clinicEntries().back(), u"<b>Sunrise</b>"_s);
}

// The home keeps its rows from one list to the next: each takes the texts and key of the
// prescription now in its place, and the ones past a shorter list are hidden, not left with
// an earlier patient.
TEST_F(PharmacyScreenTest, KeptRowsTakeEachNewListsTextsAndSpareOnesHide)
{
    script.openFeed();
    script.feed.push({prescription(1, 1, u"Asha"_s), prescription(2, 2, u"Ravi"_s),
                      prescription(3, 1, u"Meena"_s)});
    EXPECT_EQ(rowLines(),
              (QStringList {u"टोकन 1 • 2 दवाइयाँ"_s, u"टोकन 2 • 2 दवाइयाँ • संशोधित पर्चा"_s,
                            u"टोकन 3 • 2 दवाइयाँ"_s}));

    // Three rows shrink to one. The first row passes from token 1 to token 12, so its name,
    // number, line and key must all change, and the mark of a revised prescription must appear.
    script.feed.push({prescription(12, 2, u"Sita"_s)});
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rowLines(), QStringList {u"टोकन 12 • 2 दवाइयाँ • संशोधित पर्चा"_s});
    EXPECT_EQ(rows().front()->findChild<QLabel *>(u"pharmacyRowName"_s)->text(), u"Sita"_s);
    EXPECT_EQ(rows().front()->findChild<QLabel *>(u"pharmacyRowToken"_s)->text(), u"12"_s);
    // The key is the clinic's id, a slash and the encounter's id. A row that kept its old key
    // would show one patient and stand for another.
    EXPECT_EQ(rows().front()->property("rowKey").toString(),
              u"b1/"_s + feedEncounterId(u"b1"_s, kStoreToday, 12));

    // An empty list hides the last row as well. The next push brings two rows back into use, and
    // neither may still hold a text from before.
    script.feed.push({});
    EXPECT_TRUE(rows().empty());
    script.feed.push({prescription(4, 1, u"Abdul"_s), prescription(5, 1, u"Gita"_s)});
    EXPECT_EQ(rowLines(), (QStringList {u"टोकन 4 • 2 दवाइयाँ"_s, u"टोकन 5 • 2 दवाइयाँ"_s}));
    QStringList names;
    for (QPushButton *row : rows())
        names << row->findChild<QLabel *>(u"pharmacyRowName"_s)->text();
    EXPECT_EQ(names, (QStringList {u"Abdul"_s, u"Gita"_s}));
}

TEST_F(PharmacyScreenTest, ARowOpensItsPackingAndTheSavedBillsTheHistory)
{
    script.openFeed();
    script.feed.push({prescription(7), prescription(8)});
    ASSERT_EQ(rows().size(), 2u);
    const QString encounterId = feedEncounterId(u"b1"_s, kStoreToday, 8);
    EXPECT_EQ(rows().back()->property("rowKey").toString(), u"b1/"_s + encounterId);

    // The second row's own prescription, whatever place it holds.
    rows().back()->click();
    settle();
    // The cast gives null for a page of another type, so this also checks which screen opened.
    auto *packing = qobject_cast<PharmacyPackingScreen *>(navigator->currentPage());
    ASSERT_TRUE(packing);
    EXPECT_EQ(packing->openedPrescription().encounterId(), encounterId);
    EXPECT_EQ(packing->openedPrescription().tokenNumber(), 8);
    // Back to the home before the next door, so that the page found afterwards can only have come
    // from the next click.
    navigator->pop();
    settle();

    click(u"pharmacySavedBills"_s);
    settle();
    EXPECT_TRUE(qobject_cast<PharmacyBillHistoryScreen *>(navigator->currentPage()));
    navigator->pop();
    settle();

    click(u"pharmacyLoginSecurity"_s);
    EXPECT_EQ(navigator->currentPage()->objectName(), u"accountSecurityPage"_s);
}

TEST_F(PharmacyScreenTest, TheMedicineListOpensOverTheHomesReader)
{
    script.openFeed();
    click(u"pharmacy-medicine-catalog"_s);
    EXPECT_EQ(navigator->currentPage()->objectName(), u"catalogPage"_s);
    EXPECT_EQ(catalogReader, &screen->reader());
    // Needed beside the next line: with no clinic selected, value_or would yield an empty string
    // and two empty ids would compare equal.
    EXPECT_FALSE(catalogBusinessId.isEmpty());
    EXPECT_EQ(catalogBusinessId, screen->reader().selectedBusinessId().value_or(QString()));
}

TEST_F(PharmacyScreenTest, PagingAndTheDrop_downDriveTheReader)
{
    script.openFeed({u"b1"_s, u"b2"_s});
    script.feed.push(tokens(1, 51));
    click(u"pharmacy-load-more"_s);
    EXPECT_EQ(screen->reader().pageNumber(), 2);
    // Page two has to arrive before the way back can be pressed, because paging is disabled while
    // the reader waits.
    script.feed.push(tokens(51, 60));
    click(u"pharmacy-previous-page"_s);
    EXPECT_EQ(screen->reader().pageNumber(), 1);

    auto *box = part<QComboBox>(u"pharmacyClinic"_s);
    EXPECT_EQ(box->currentIndex(), 0);
    // Emits the signal a user's choice sends, without moving the box's own index. The index
    // checked below can therefore only be 1 because the home set it after the reader took the
    // second clinic.
    box->activated(1);
    settle();
    EXPECT_EQ(screen->reader().selectedBusinessId(), u"b2"_s);
    EXPECT_EQ(box->currentIndex(), 1);
}

TEST_F(PharmacyScreenTest, TheDatePickerRunsFrom2020ToTodaysBusinessDate)
{
    script.openFeed();
    part<QPushButton>(u"pharmacyDate"_s)->click();
    DatePickerDialog *picker = nullptr;
    // The dialog is looked for below the window, not below the page, and may appear some time
    // after the click.
    ASSERT_TRUE(waitUntil([&] {
        picker = screen->window()->findChild<DatePickerDialog *>();
        return picker && picker->isVisible();
    }));
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
    // The upper bound is the day on the manual clock, not the day the test runs, so the dates here
    // stay fixed.
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2025, 3, 4));
    EXPECT_EQ(picker->calendar()->selectedDate(), QDate(2025, 3, 4));
    picker->calendar()->setSelectedDate(QDate(2025, 3, 1));
    picker->accept();
    settle();
    // The reader keeps the day as 2025-03-01, while the button shows the same day as 01/03/2025.
    EXPECT_EQ(screen->reader().dateKey(), u"2025-03-01"_s);
    EXPECT_EQ(part<QPushButton>(u"pharmacyDate"_s)->text(), u"01/03/2025"_s);
}

// A failed sign-out is told for four seconds; the spinner goes and the reader starts again.
TEST_F(PharmacyScreenTest, AFailedSignOutIsToldForFourSecondsAndTheReaderStartsAgain)
{
    script.openFeed();
    script.feed.push({prescription(1)});
    // Remembered before the click, because the proof that the reader started again is that the
    // account stream was opened more often than this.
    const int accountsOpened = script.account.opened();
    signOutFails = true;
    part<QPushButton>(u"pharmacySignOut"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(screen) != nullptr; }));
    EXPECT_EQ(SnackBar::current(screen)->text(), u"लॉगआउट नहीं हो सका। फिर प्रयास करें।"_s);
    EXPECT_EQ(signOuts, 1);
    EXPECT_FALSE(screen->signingOut());
    EXPECT_FALSE(shown(u"pharmacySigningOut"_s));
    EXPECT_TRUE(shown(u"pharmacyList"_s));
    EXPECT_GT(script.account.opened(), accountsOpened);
    EXPECT_EQ(screen->reader().message(), Reader::checkingText);
    // 3900 ms is just short of the four seconds; the 200 ms below bring it to 4100 and past them.
    // Both steps are on the manual clock.
    clock.advance(std::chrono::milliseconds(3900));
    settle();
    EXPECT_TRUE(SnackBar::current(screen));
    clock.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_FALSE(SnackBar::current(screen));
}

TEST_F(PharmacyScreenTest, WhileSigningOutOnlyTheSpinnerShowsAndTheBarIsDisabled)
{
    script.openFeed();
    script.feed.push({prescription(1)});
    // Set before the click, since the sign-out looks at it as soon as it runs. It stays pending
    // until complete() below, which leaves time to look at the spinner.
    holdSignOut = Completion<bool>();
    part<QPushButton>(u"pharmacySignOut"_s)->click();
    settle();
    EXPECT_TRUE(screen->signingOut());
    EXPECT_TRUE(shown(u"pharmacySigningOut"_s));
    EXPECT_FALSE(shown(u"pharmacyList"_s));
    for (const QString &name : {u"pharmacySavedBills"_s, u"pharmacyLoginSecurity"_s,
                                u"pharmacyRetry"_s, u"pharmacySignOut"_s})
        EXPECT_FALSE(enabled(name)) << name.toStdString();
    // The reader let go before the sign-out: a signed-out event changes nothing it shows.
    EXPECT_EQ(screen->reader().message(), Reader::signingOutText);

    holdSignOut->complete(true);
    settle();
    EXPECT_EQ(signOuts, 1);
    EXPECT_FALSE(screen->signingOut());
    // A sign-out that succeeds says nothing; the snack bar belongs to the failure alone.
    EXPECT_FALSE(SnackBar::current(screen));
}

// Pictures for a person to look at: two linked clinics on page 2 of a day, with long and
// Hindi names, then the same home waiting long for a page.
TEST_F(PharmacyScreenTest, Screenshots)
{
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    script.openFeed({u"b1"_s, u"b2"_s});
    script.ownerIs(u"b2"_s,
                   fields({{u"businessName"_s,
                            u"Sunrise Multispeciality Hospital and Research Centre, Civil Lines"_s},
                           {u"name"_s, u"Dr. Meera Iyer"_s}}));
    script.feed.push(tokens(1, 51));
    screen->reader().loadMore();
    const QString names[] = {u"रमेश कुमार"_s, u"Sita Devi Sharma Agarwal Chaturvedi Srivastava"_s,
                             u"Meena"_s, u"अब्दुल रहमान खान"_s};
    std::vector<PharmacyPrescription> page;
    // Token 51 divides by 3, so it is a revised one, and 51 % 4 = 3 picks the last name; token 52
    // has revision 1 and the first name. The page thus mixes short, long and Hindi names with and
    // without the mark.
    for (int token = 51; token <= 101; ++token)
        page.push_back(prescription(token, token % 3 == 0 ? 2 : 1, names[token % 4]));
    script.feed.push(page);
    ASSERT_EQ(screen->reader().pageNumber(), 2);
    // The narrow width comes last and stays for the pictures after the loop, as the 420 in the
    // next one's name says.
    for (const int width : {600, 420}) {
        navigator->resize(width, 760);
        settle();
        keepScreenshot(navigator.get(), u"pharmacy_home_page2_%1"_s.arg(width));
    }
    auto *list = part<QScrollArea>(u"pharmacyList"_s);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    keepScreenshot(navigator.get(), u"pharmacy_home_page2_420_end"_s);
    // Asks for page three and pushes nothing, so the reader keeps waiting. Going one second past
    // its limit turns its message into the one for a slow load.
    screen->reader().loadMore();
    clock.advance(Reader::slowLoadLimit + std::chrono::seconds(1));
    settle();
    ASSERT_EQ(screen->reader().message(), Reader::slowText);
    keepScreenshot(navigator.get(), u"pharmacy_home_slow"_s);
}

TEST(PharmacyMessageCardTest, AButtonShowsOnlyWithAnAction)
{
    int pressed = 0;
    // The message has tags in it: message() must return them as given, and the label must show
    // them as plain text.
    PharmacyMessageCard with(u"<b>Asha</b> बंद है"_s, u"फिर प्रयास करें"_s, [&] { ++pressed; });
    EXPECT_EQ(with.message(), u"<b>Asha</b> बंद है"_s);
    ASSERT_TRUE(with.actionButton());
    EXPECT_EQ(with.actionButton()->text(), u"फिर प्रयास करें"_s);
    with.actionButton()->click();
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(with.findChild<QLabel *>(u"pharmacyMessageText"_s)->textFormat(), Qt::PlainText);
    EXPECT_EQ(with.layout()->contentsMargins(), QMargins(12, 12, 12, 12));

    // An empty action leaves the button out even though a text for it is given, so a card cannot
    // offer a button that does nothing.
    PharmacyMessageCard without(u"कोई पर्चा नहीं"_s, u"फिर प्रयास करें"_s, {});
    EXPECT_FALSE(without.actionButton());
    // Looks for a button of whatever name, so it also rules out one that the accessor does not
    // report.
    EXPECT_FALSE(without.findChild<QPushButton *>());
}

} // namespace
} // namespace parvelo::pharmacy_screen_test
