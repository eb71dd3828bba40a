// The lab home over a reader whose streams the test scripts: what it shows at each stage, the
// search, the cards, the clinic drop-down, the date picker's bounds, the search row's width
// rule and the bar's actions.

#include "ui/diagnostics/pathology/pathology_screen.h"

#include "platform/store/firestore.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/diagnostic_documents.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/diagnostics/computer_zone.h"
#include "support/fixtures/diagnostics/lab_reader_script.h"
#include "support/fixtures/shell/test_session.h"
#include "support/fixtures/sqlite_server_test.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/forms/elided_combo_box.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pathology_screen_test {
namespace {

using namespace test;

// These three messages are compared with the label's whole text, so a change of wording in the
// screen must be made here as well.
const QString kNoLink = u"No active clinic link. Saved bills are available in history."_s;
const QString kNoMatch = u"No matching patients in the loaded list."_s;
const QString kLoadingOrders = u"Loading referred tests…"_s;

// The clock sits in a base class so that it is built before, and destroyed after, the fixture
// members that refer to it, such as the script and the drafts.
struct ClockHolder
{
    ManualClock clock {kLabMorning};
};

// Builds a real PathologyScreen inside a Navigator, with its session on fakes and its reader fed
// by the script. A test pushes stream events through the script, lets the event loop settle and
// then reads the widgets by object name. Pages the screen would open are replaced by bare widgets
// whose object names tell which one came up.
class PathologyScreenTest : public SqliteServerTest, public ClockHolder
{
protected:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so this one has to
        // stop by itself. The store and the navigator then stay null, which TearDown allows for.
        if (HasFatalFailure())
            return;
        store = std::make_unique<Firestore>(sqlite, CallerIdentity {kLabUid, {}});
        // Snack bars take their timers from the manual clock. TearDown undoes this, because the
        // setting outlives the fixture while the clock does not.
        setSnackBarTimers(&clock);
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 700);
        PathologyScreenDeps deps {
            .session = testSession({.auth = auth,
                                    .firestore = *store,
                                    .clock = clock,
                                    .urls = urls,
                                    .drafts = drafts,
                                    .signOut = [this]() -> QCoro::Task<> {
                                        // Counted before the failure, so a sign-out that throws is
                                        // still recorded as tried. As the lambda is a coroutine,
                                        // the exception is kept in the task and reaches whoever
                                        // awaits it, not the caller that starts it.
                                        ++signOuts;
                                        if (signOutFails)
                                            throw std::runtime_error("offline");
                                        co_return;
                                    }}),
            .accountSecurity =
                [] {
                    auto *page = new QWidget;
                    page->setObjectName(u"accountSecurityPage"_s);
                    return page;
                },
            .billPage =
                [this](PathologyReaderController &reader, const DiagnosticReferral &order) {
                    // Addresses are compared: the bill page must get the home's own reader, not a
                    // second one with its own streams. The member screen is still null when this
                    // lambda is made, but it is read only when a card is opened, after SetUp has
                    // assigned it.
                    EXPECT_EQ(&reader, &screen->reader());
                    billsOpened.append(order.orderId());
                    auto *page = new QWidget;
                    page->setObjectName(u"billPage"_s);
                    return page;
                },
            .savedBillsPage =
                [this](PathologyReaderController &reader) {
                    EXPECT_EQ(&reader, &screen->reader());
                    auto *page = new QWidget;
                    page->setObjectName(u"savedBillsPage"_s);
                    return page;
                }};
        // The session and page factories come from the fixture, while the script supplies what the
        // reader runs on, so nothing arrives on its streams until a test says so.
        screen = new PathologyScreen(std::move(deps), script.deps());
        navigator->push(screen);
        navigator->show();
        settle();
    }

    // The order matters. The navigator and its pages go first, and their deferred deletes are run
    // while the store, clock and script they refer to still exist. Only then are the snack bar
    // timers reset and the store shut down.
    void TearDown() override
    {
        navigator.reset();
        flushDeferredDeletes();
        setSnackBarTimers(nullptr);
        if (store)
            runTask(store->terminate());
    }

    template<typename T>
    T *part(const QString &name) const
    {
        // Searches all descendants and gives null when no widget has this name and type. The text
        // helper uses the result unchecked, so it may only be asked for labels the screen has
        // built.
        return screen->findChild<T *>(name);
    }
    QString text(const QString &name) const { return part<QLabel>(name)->text(); }
    bool shown(const QString &name) const
    {
        auto *widget = part<QWidget>(name);
        // Visibility is judged relative to the screen, so the answer does not depend on whether
        // the screen itself is on display. A widget that does not exist counts as not shown.
        return widget && widget->isVisibleTo(screen);
    }
    std::vector<QPushButton *> cards() const
    {
        std::vector<QPushButton *> found;
        for (QPushButton *card : screen->findChildren<QPushButton *>(u"pathologyOrderCard"_s)) {
            // Hidden cards are still found by name, so they are filtered out here. What remains
            // keeps the order of findChildren, and the tests read that as the order of the list.
            if (card->isVisibleTo(screen))
                found.push_back(card);
        }
        return found;
    }
    QStringList cardTokens() const
    {
        QStringList tokens;
        for (QPushButton *card : cards())
            tokens.append(card->findChild<QLabel *>(u"pathologyOrderToken"_s)->text());
        return tokens;
    }
    void search(const QString &query)
    {
        part<QLineEdit>(u"pathologySearch"_s)->setText(query);
        settle();
    }
    /// The date picker the date button opened, once it shows.
    DatePickerDialog *openPicker()
    {
        part<QPushButton>(u"pathologyDate"_s)->click();
        DatePickerDialog *picker = nullptr;
        // Waits until the picker exists instead of settling once. Visible top-level windows are
        // looked at first, then the children of the screen's window, in case the picker is not a
        // top-level widget. If none turns up the result is null, so callers must assert on it.
        waitUntil([&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<DatePickerDialog *>(top);
                    dialog && dialog->isVisible())
                    picker = dialog;
            }
            if (!picker)
                picker = screen->window()->findChild<DatePickerDialog *>();
            return picker != nullptr;
        });
        return picker;
    }

    LabReaderScript script {clock};
    FakeAuthClient auth;
    std::unique_ptr<Firestore> store;
    FakeUrlOpener urls;
    MemorySecureStorage draftStorage;
    // Holds on to the storage and the clock, so both must be declared or inherited ahead of it.
    PrivateDraftStore drafts {draftStorage, clock};
    std::unique_ptr<Navigator> navigator;
    // Handed to the navigator in SetUp; the fixture never deletes it itself.
    PathologyScreen *screen = nullptr;
    QStringList billsOpened;
    int signOuts = 0;
    bool signOutFails = false;
};

TEST_F(PathologyScreenTest, WithoutALinkOnlyTheMessageAndTheSavedBillsShow)
{
    // The stages are scripted one at a time here, user, account, then links, because the case
    // needs an empty list of links.
    script.event(labUser(kLabUid, kLabPhone));
    script.accountIs(labAccount());
    script.linksAre({});

    EXPECT_FALSE(shown(u"linkedClinic"_s));
    EXPECT_FALSE(shown(u"pathologyHeader"_s));
    EXPECT_TRUE(cards().empty());
    EXPECT_FALSE(shown(u"pathologyProgress"_s));
    EXPECT_EQ(text(u"pathologyMessage"_s), kNoLink);
    EXPECT_TRUE(shown(u"pathologyFindBills"_s));
    EXPECT_TRUE(part<QPushButton>(u"pathologySavedBills"_s)->isEnabled());
    EXPECT_FALSE(shown(u"pathologyLoadMore"_s));
}

TEST_F(PathologyScreenTest, WhileLoadingTheCardsHideBehindTheProgressAndItsMessage)
{
    // The orders stream is left unanswered, which holds the screen in its loading state while the
    // clinic's header is already filled.
    script.openOrders();
    EXPECT_TRUE(shown(u"pathologyProgress"_s));
    EXPECT_EQ(text(u"pathologyMessage"_s), kLoadingOrders);
    EXPECT_TRUE(shown(u"pathologyHeader"_s));
    EXPECT_TRUE(cards().empty());
    EXPECT_EQ(text(u"pathologyClinicName"_s), u"City Clinic"_s);
    EXPECT_EQ(text(u"pathologyDoctor"_s), u"Doctor: Dr. Rao"_s);
    EXPECT_EQ(part<QPushButton>(u"pathologyDate"_s)->text(), kLabToday);
}

TEST_F(PathologyScreenTest, TheSearchMatchesNamesAndTokenDigitsAndCountsEveryLoadedPatient)
{
    script.openOrders();
    std::vector<std::pair<QString, Value>> orders;
    const std::pair<qint64, QString> patients[]
        = {{2, u"Asha Devi"_s}, {12, u"Ravi Kumar"_s}, {20, u"Meena"_s}, {3, u"Kishan"_s}};
    // Raised before use, so the orders are one second apart starting at one second past the base
    // time. The cards are expected in that order, 2, 12, 20, 3, and not sorted by token number.
    qint64 second = 0;
    for (const auto &[token, name] : patients)
        orders.push_back(orderEntry(labOrder(u"b1"_s, kLabToday, token,
                                             Timestamp::fromMSecs(1741062600000 + ++second * 1000),
                                             u"awaiting_tests"_s, name)));
    script.ordersAre(orders);
    ASSERT_EQ(cardTokens(), (QStringList {u"2"_s, u"12"_s, u"20"_s, u"3"_s}));

    struct Query
    {
        QString typed;
        QStringList tokens;
    };
    // The digit 2 is found anywhere in a token, so 2, 12 and 20 match and 3 does not. Names match
    // without regard to case or outer spaces, and an empty query brings all four cards back.
    const Query rows[] = {
        {u"2"_s, {u"2"_s, u"12"_s, u"20"_s}},
        {u"  ASHA "_s, {u"2"_s}},
        {u"kumar"_s, {u"12"_s}},
        {u"nobody"_s, {}},
        {QString(), {u"2"_s, u"12"_s, u"20"_s, u"3"_s}},
    };
    for (const Query &row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        search(row.typed);
        EXPECT_EQ(cardTokens(), row.tokens);
        // The count is of loaded patients, not matches, so it stays at 4 even when the search
        // leaves no card.
        EXPECT_EQ(text(u"pathologyLoadedCount"_s),
                  u"4 patients loaded · Open a name to prepare the bill"_s);
        EXPECT_EQ(shown(u"pathologyMessage"_s), row.tokens.isEmpty());
        if (row.tokens.isEmpty()) {
            EXPECT_EQ(text(u"pathologyMessage"_s), kNoMatch);
        }
    }
}

TEST_F(PathologyScreenTest, ACardTellsItsTestsAndWhetherTheyWentBackAndOpensTheBill)
{
    script.openOrders();
    const ValueList twoTests {diagnosticTest(u"CBC"_s, true, 20000),
                              diagnosticTest(u"TSH"_s, true, 30000)};
    const Value requested = withDiagnosticTests(
        labOrder(u"b1"_s, kLabToday, 4, kLabMorning, u"awaiting_tests"_s), twoTests);
    const Value returned = withDiagnosticTests(
        labOrder(u"b1"_s, kLabToday, 5, Timestamp::fromMSecs(1741062601000), u"returned"_s),
        twoTests);
    // Delivered with the later order first; the checks below expect the earlier one on top, so the
    // list must not simply keep the order of arrival.
    script.ordersAre({orderEntry(returned), orderEntry(requested)});
    ASSERT_EQ(cards().size(), 2u);
    const auto line = [](QPushButton *card) {
        return card->findChild<QLabel *>(u"pathologyOrderLine"_s)->text();
    };
    EXPECT_EQ(line(cards()[0]), u"2 tests · Tests requested"_s);
    EXPECT_EQ(line(cards()[1]), u"2 tests · Returned to clinic"_s);

    cards()[1]->click();
    settle();
    EXPECT_EQ(navigator->currentPage()->objectName(), u"billPage"_s);
    // Exactly one bill was opened, and it belongs to the card that was clicked, the second in the
    // list but the first delivered.
    EXPECT_EQ(billsOpened, QStringList {returned[u"orderId"].text()});
}

TEST_F(PathologyScreenTest, TwoLinkedClinicsAreOfferedAndChoosingOneFollowsIt)
{
    script.openOrders({labLink(u"b1"_s), labLink(u"b2"_s, kLabPhone, u"Second Clinic"_s)},
                      clinicRecord(u"City Clinic Main"_s));
    auto *clinics = part<QComboBox>(u"linkedClinic"_s);
    ASSERT_TRUE(shown(u"linkedClinic"_s));
    EXPECT_EQ(text(u"linkedClinicCaption"_s), u"Linked clinic"_s);
    ASSERT_EQ(clinics->count(), 2);
    EXPECT_EQ(clinics->currentIndex(), 0);
    // The chosen clinic reads its public name; the other its link's name and doctor.
    EXPECT_EQ(clinics->itemText(0), u"City Clinic Main"_s);
    EXPECT_EQ(clinics->itemText(1), u"Second Clinic · Dr. Rao"_s);

    clinics->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the test emits it to stand in for one.
    Q_EMIT clinics->activated(1);
    settle();
    EXPECT_EQ(screen->reader().businessId(), u"b2"_s);
    EXPECT_EQ(script.clinicStream.path(), u"b2"_s);
    // The first clinic is no longer the chosen one, so its entry falls back from the public name
    // to its link's name and doctor.
    EXPECT_EQ(clinics->itemText(0), u"b1 Clinic · Dr. Rao"_s);
    EXPECT_EQ(clinics->currentIndex(), 1);
}

// A clinic's long name ends with an ellipsis on a narrow page instead of running off the box's
// edge, and the list still offers it in full.
TEST_F(PathologyScreenTest, ALongClinicNameEndsWithAnEllipsisOnANarrowPage)
{
    const QString longName = u"Sunrise Multispeciality Hospital and Research Centre, Civil Lines"_s;
    script.openOrders({labLink(u"b1"_s), labLink(u"b2"_s)}, clinicRecord(longName));
    navigator->resize(420, 700);
    settle();
    auto *clinics = qobject_cast<ElidedComboBox *>(part<QComboBox>(u"linkedClinic"_s));
    ASSERT_TRUE(clinics);
    // Only the painted text is shortened; the item keeps the full name.
    EXPECT_EQ(clinics->itemText(0), longName);
    EXPECT_TRUE(clinics->shownText().endsWith(u"…"_s)) << clinics->shownText().toStdString();
    EXPECT_LE(clinics->width(), navigator->width());
}

// The last day is India's business day, even where the computer's own zone is already on the
// next one: at 23:00 in India it is 07:30 the next morning at UTC+14.
TEST_F(PathologyScreenTest, TheDatePickerEndsOnIndiasTodayWhateverTheComputersZone)
{
    // In a POSIX zone string the sign is reversed: -14 means fourteen hours ahead of UTC, and the
    // part in angle brackets is just the zone's label.
    const ComputerZone kiritimati("<+14>-14");
    // The base time is 10:00 in India on 4 March 2025, so thirteen hours more gives 23:00 there,
    // or 17:30 UTC. The computer's own date is then 5 March, and a bound taken from it would be a
    // day late. The clock is set before the orders open so that the screen starts on this day.
    clock.setNow(Timestamp::fromMSecs(1741062600000 + 13 * 3600 * 1000)); // 23:00 in India
    script.openOrders();
    DatePickerDialog *picker = openPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2025, 3, 4));
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(picker->calendar()->selectedDate(), QDate(2025, 3, 4));

    picker->calendar()->setSelectedDate(QDate(2025, 3, 1));
    picker->accept();
    settle();
    EXPECT_EQ(screen->reader().dateKey(), u"2025-03-01"_s);
    // The new date must reach the query too, not just the button: the latest request for orders
    // carries it.
    EXPECT_EQ(script.ordersAsked.back().dateKey, u"2025-03-01"_s);
    EXPECT_EQ(part<QPushButton>(u"pathologyDate"_s)->text(), u"2025-03-01"_s);
}

TEST_F(PathologyScreenTest, TheDateButtonSitsBesideTheSearchFromSixHundredPixels)
{
    script.openOrders();
    struct Width
    {
        int pixels;
        bool beside;
    };
    // 600 and 599 pin the boundary from both sides: 600 still counts as wide, and one pixel less
    // moves the button below the field.
    for (const Width row :
         {Width {900, true}, Width {600, true}, Width {599, false}, Width {420, false}}) {
        SCOPED_TRACE(row.pixels);
        navigator->resize(row.pixels, 700);
        settle();
        const auto *field = part<QLineEdit>(u"pathologySearch"_s);
        const auto *date = part<QPushButton>(u"pathologyDate"_s);
        // Both rectangles are mapped to the screen's coordinates, since positions relative to
        // different parents could not be compared.
        const QRect fieldAt(field->mapTo(screen, QPoint(0, 0)), field->size());
        const QRect dateAt(date->mapTo(screen, QPoint(0, 0)), date->size());
        if (row.beside) {
            // QRect's right is the last pixel inside the rectangle, so a strict comparison is
            // enough to show that the two do not overlap.
            EXPECT_LT(fieldAt.right(), dateAt.left());
            EXPECT_LE(fieldAt.width(), screen->width() - PathologyScreen::dateRoom);
            // Together with the line above, this keeps the field within 40 pixels of all the width
            // left after dateRoom, so it must stretch and not merely fit.
            EXPECT_GE(fieldAt.width(), screen->width() - PathologyScreen::dateRoom - 40);
        } else {
            EXPECT_GT(dateAt.top(), fieldAt.bottom());
            EXPECT_GE(fieldAt.width(), screen->width() - 40);
        }
        EXPECT_LE(dateAt.right(), screen->width());
    }
}

TEST_F(PathologyScreenTest, TheBarsActionsAndLoadMore)
{
    script.openOrders();
    // Fifty orders fill the list far enough for the button to be offered. The click then asks
    // again with a limit of 100, fifty more than are loaded.
    script.ordersAre(labOrders(50));
    ASSERT_TRUE(shown(u"pathologyLoadMore"_s));
    part<QPushButton>(u"pathologyLoadMore"_s)->click();
    settle();
    EXPECT_EQ(script.ordersAsked.back().limit, 100);

    part<QPushButton>(u"pathologyLoginSecurity"_s)->click();
    settle();
    EXPECT_EQ(navigator->currentPage()->objectName(), u"accountSecurityPage"_s);
    // Back to the home before the next action, so that the next check of the current page cannot
    // pass on a page left from this one.
    navigator->pop();
    settle();

    part<QPushButton>(u"pathologySavedBills"_s)->click();
    settle();
    EXPECT_EQ(navigator->currentPage()->objectName(), u"savedBillsPage"_s);
    navigator->pop();
    settle();

    // Refresh restarts the whole session; its account is not confirmed again yet.
    const std::uint64_t session = screen->reader().sessionGeneration();
    part<QPushButton>(u"pathologyRefresh"_s)->click();
    settle();
    // Only a rise is required, not a particular step.
    EXPECT_GT(screen->reader().sessionGeneration(), session);

    EXPECT_FALSE(part<QPushButton>(u"pathologySavedBills"_s)->isEnabled());
}

TEST_F(PathologyScreenTest, AFailedSignOutIsToldOnASnackBar)
{
    signOutFails = true;
    part<QPushButton>(u"pathologySignOut"_s)->click();
    // The failure comes back through an awaited task, so the test waits for the snack bar to
    // appear.
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(screen) != nullptr; }));
    EXPECT_EQ(SnackBar::current(screen)->text(), u"Could not sign out. Try again."_s);
    EXPECT_EQ(signOuts, 1);
}

// Pictures for a person to look at: two linked clinics, a full page of patients with long and
// Hindi names, one returned, at 600 pixels and narrower.
TEST_F(PathologyScreenTest, Screenshots)
{
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "pictures only when PARVELO_SCREENSHOT_DIR is set";
    script.openOrders({labLink(u"b1"_s),
                       labLink(u"b2"_s, kLabPhone,
                               u"Sunrise Multispeciality Hospital and Research "
                               u"Centre, Civil Lines"_s)},
                      clinicRecord(u"आशा क्लिनिक"_s));
    std::vector<std::pair<QString, Value>> orders;
    const QString names[] = {u"रमेश कुमार"_s, u"Sita Devi Sharma Agarwal Chaturvedi Srivastava"_s,
                             u"Meena"_s, u"अब्दुल रहमान खान"_s};
    // Tokens run from 50 down to 1 while the times grow with the token, so the orders are
    // delivered latest first. The name is picked by the remainder: token 50 gives 50 % 4 = 2, the
    // third name.
    for (int token = 50; token >= 1; --token) {
        const Value order = labOrder(
            u"b1"_s, kLabToday, token, Timestamp::fromMSecs(1741062600000 + token * 1000),
            token == 2 ? u"returned"_s : u"awaiting_tests"_s, names[token % 4]);
        orders.push_back(orderEntry(withDiagnosticTests(
            order,
            {diagnosticTest(u"CBC"_s, true, 20000), diagnosticTest(u"TSH"_s, true, 30000)})));
    }
    script.ordersAre(orders);
    ASSERT_EQ(cards().size(), 50u);
    for (const int width : {600, 420}) {
        navigator->resize(width, 760);
        settle();
        keepScreenshot(navigator.get(), u"pathology_home_%1"_s.arg(width));
    }
    // The page is still 420 pixels wide from the last turn of the loop, so this picture shows the
    // end of the narrow list.
    auto *list = part<QScrollArea>(u"pathology-dashboard-list"_s);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    keepScreenshot(navigator.get(), u"pathology_home_420_end"_s);
}

} // namespace
} // namespace parvelo::pathology_screen_test
