/*
 * Drives the report screen of one business through its widgets, with the back end replaced by
 * calls that stay open until a test settles them. `open` builds the screen in a window and its
 * first load records a call; `answer` or `fail` then settles a call by number and waits until the
 * screen has stopped loading. After that a test reads the labels, the cards and the screen's own
 * state. Because nothing is answered on its own, a test can also look at the screen in the middle
 * of a load, or close it first.
 */
#include "ui/reports/online_booking_report_screen.h"

#include "models/business/business_clock.h"
#include "platform/async/completion.h"
#include "services/api/secure_api_exception.h"
#include "support/async/wait_until.h"
#include "support/case_name.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/reports/online_booking_items.h"
#include "ui/reports/online_booking_card.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/page_states.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace parvelo::online_booking_report_screen_test {
namespace {

using namespace Qt::StringLiterals;
using test::onlineBookingItem;
using test::onlineBookingPage;
using namespace std::chrono_literals;
using test::keepScreenshot;

// The owner id the screen is opened for; the payload checks expect it back as `businessId`.
const QString kBusiness = u"owner-uid-1"_s;
// Half past midnight in India on 1 April is still 31 March in UTC: the day shown is India's.
const QDate kToday(2025, 4, 1);

/// The report's calls, each waiting until the test answers it.
struct BookingCalls
{
    // One request the screen made, kept with the means to settle it.
    struct Call
    {
        ValueMap payload;
        // Settled at most once, by a test or by `TearDown`, which looks at `isDone` first.
        Completion<ValueMap> answer;
    };
    // In the order the screen made them, so the size tells how many loads were started. Shared
    // pointers keep a call alive and in place when the vector grows.
    std::vector<std::shared_ptr<Call>> calls;

    // Takes the completion by value so that it lives in the coroutine's frame for as long as the
    // wait lasts; a reference could outlive what it points to. Being a static function, it depends
    // on no lambda captures either.
    static QCoro::Task<ValueMap> answered(Completion<ValueMap> answer)
    {
        const std::optional<ValueMap> reply = co_await answer;
        co_return *reply;
    }
};

// Holds the fake clock, the recorded calls and the window that owns the screen. A test begins with
// `open()`, as `screen` is null until then.
class OnlineBookingReportScreenTest : public testing::Test
{
public:
    // India is 5 hours 30 minutes ahead, so this is 19:00 UTC on 31 March. A screen that took the
    // UTC date would ask for 2025-03-31 and fail the first test.
    void SetUp() override { clock.setNow(businessDayStart(kToday) + 30min); }

    void TearDown() override
    {
        // The window goes first, and the screen with it, so that the failures sent below reach no
        // live widget.
        window.reset();
        flushDeferredDeletes();
        // Calls still waiting end as a lost connection would end them.
        for (const auto &call : calls->calls) {
            // A call the test has already settled is left as it is.
            if (!call->answer.isDone())
                call->answer.fail(std::make_exception_ptr(std::runtime_error("closed")));
        }
        // Gives the coroutines just failed a turn of the event loop to finish before the fixture
        // goes.
        settle();
    }

    void open()
    {
        window = std::make_unique<QWidget>();
        window->resize(520, 900);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The lambda holds its own reference to the recorded calls, so they stay valid for as long
        // as the screen can call it.
        OnlineBookingReportDeps deps {
            .clock = clock, .patientBooking = [state = calls](ValueMap payload) {
                auto call = std::make_shared<BookingCalls::Call>(
                    BookingCalls::Call {.payload = std::move(payload), .answer = {}});
                // Recorded before the task is handed back, so a test can count the call while it
                // is still unanswered.
                state->calls.push_back(call);
                return BookingCalls::answered(call->answer);
            }};
        screen = new OnlineBookingReportScreen(std::move(deps), kBusiness);
        // The layout gives the screen to the window as its child. That is why a plain `new` is
        // enough and why resetting `window` also deletes the screen.
        layout->addWidget(screen);
        // Must be shown: `isVisible` is false for every child of a hidden window, and `cards()`
        // and `shown()` rely on it.
        window->show();
        // Lets the first load get under way. The tests count one call from here on, so their first
        // answer is number 1 and the next load is number 2.
        settle();
    }

    /// Answers call `n` (counted from 1) and lets the screen take it.
    void answer(std::size_t n, ValueMap reply)
    {
        // A failed ASSERT leaves this helper but not the test that called it, which goes on to its
        // own checks.
        ASSERT_GE(calls->calls.size(), n);
        calls->calls[n - 1]->answer.complete(std::move(reply));
        ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
        // Cards added to a shown page show on the next turn of the event loop.
        settle();
    }

    // The counterpart of `answer` for a call that ends in an exception; `n` is counted from 1 here
    // too.
    void fail(std::size_t n, std::exception_ptr failure)
    {
        ASSERT_GE(calls->calls.size(), n);
        calls->calls[n - 1]->answer.fail(std::move(failure));
        ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
        // Cards added to a shown page show on the next turn of the event loop.
        settle();
    }

    // Searches the whole tree below the screen and gives null when nothing matches. A null name
    // matches any name, so `part<PageStates>(QString())` finds the page states by type alone.
    template<typename W>
    W *part(const QString &name) const
    {
        return screen->findChild<W *>(name);
    }

    // Both helpers use the result of `part` unchecked, so the name must be that of an existing
    // widget. A hidden one will do: `shown` is then false.
    QString text(const QString &name) const { return part<QLabel>(name)->text(); }
    bool shown(const QString &name) const { return part<QWidget>(name)->isVisible(); }

    // The cards now visible, from top to bottom. The positions are relative to the parent, so the
    // sort holds for cards that sit in the same container.
    std::vector<OnlineBookingCard *> cards() const
    {
        std::vector<OnlineBookingCard *> found;
        // `findChildren` follows the object tree, which need not be the order on the page; hence
        // the sort below.
        for (OnlineBookingCard *card : screen->findChildren<OnlineBookingCard *>()) {
            if (card->isVisible())
                found.push_back(card);
        }
        // In the order the page shows them.
        std::sort(found.begin(), found.end(),
                  [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return found;
    }

    // The first line of each visible card's header: the header text has several lines, and
    // `section` cuts it at the first line break.
    std::vector<QString> cardTitles() const
    {
        std::vector<QString> titles;
        for (OnlineBookingCard *card : cards())
            titles.push_back(card->header()->text().section(u'\n', 0, 0));
        return titles;
    }

    ManualClock clock;
    // Declared before `window`, so it is destroyed after it; the screen's lambda shares it as
    // well.
    std::shared_ptr<BookingCalls> calls = std::make_shared<BookingCalls>();
    std::unique_ptr<QWidget> window;
    // Turns null by itself when the window deletes the screen, which the closed-screen test
    // checks.
    QPointer<OnlineBookingReportScreen> screen;
};

// The first load needs no click, and the day is sent as both ends of the range. The fees leave out
// the refunded "c": 500.00 + 300.50 + 500.00 = 1300.50. The amount due leaves out the settled "d"
// as well: 500.00 each for "a" and "b" makes 1000.00, and the 9 paise of "c" do not appear.
TEST_F(OnlineBookingReportScreenTest, AsksForIndiasDayAndShowsItsTotalsAndCards)
{
    open();
    ASSERT_EQ(calls->calls.size(), 1u);
    EXPECT_EQ(calls->calls[0]->payload,
              (ValueMap {{u"businessId"_s, kBusiness},
                         {u"dateFrom"_s, u"2025-04-01"_s},
                         {u"dateTo"_s, u"2025-04-01"_s}}));
    EXPECT_EQ(part<QPushButton>(u"onlineBookingDate"_s)->text(), u"2025-04-01"_s);
    // The call is still unanswered here, so the loading state can be seen.
    EXPECT_EQ(part<PageStates>(QString())->state(), PageStates::State::loading);

    answer(
        1,
        onlineBookingPage(
            {onlineBookingItem(u"a"_s),
             onlineBookingItem(u"b"_s, {{u"booking"_s, Value()}, {u"consultationPaise"_s, 30050}}),
             onlineBookingItem(u"c"_s, {{u"status"_s, u"refunded"_s}, {u"clinicDuePaise"_s, 9}}),
             onlineBookingItem(u"d"_s, {{u"settlementStatus"_s, u"settled"_s}})}));
    EXPECT_EQ(text(u"onlineBookingTokens"_s), u"ऑनलाइन टोकन: 3"_s);
    EXPECT_EQ(text(u"onlineBookingFees"_s), u"परामर्श शुल्क: ₹ 1300.50"_s);
    EXPECT_EQ(text(u"onlineBookingDue"_s), u"क्लिनिक को देय: ₹ 1000.00"_s);
    EXPECT_EQ(text(u"onlineBookingCoverage"_s), u"नीचे लाए गए रिकॉर्ड का जोड़।"_s);
    // Cards keep the order of the reply. The second record has a null `booking`, so its title is
    // the general payment text and not a token number.
    EXPECT_EQ(cardTitles(),
              (std::vector<QString> {u"टोकन 7"_s, u"बुकिंग भुगतान"_s, u"टोकन 7"_s, u"टोकन 7"_s}));
    EXPECT_FALSE(shown(u"onlineBookingEmpty"_s));
    EXPECT_FALSE(shown(u"onlineBookingNextPage"_s));
    EXPECT_FALSE(shown(u"onlineBookingError"_s));

    // The refunded card has no settlement line; the booked one has.
    const std::vector<OnlineBookingCard *> shownCards = cards();
    ASSERT_EQ(shownCards.size(), 4u);
    OnlineBookingCard *refunded = shownCards[2];
    EXPECT_TRUE(refunded->header()->text().contains(u"भुगतान वापस किया गया"_s));
    // Opened first, because in a closed card the settlement line would be invisible whatever the
    // record's status.
    QTest::mouseClick(refunded->header(), Qt::LeftButton);
    EXPECT_TRUE(refunded->expanded());
    EXPECT_FALSE(refunded->findChild<QLabel *>(u"onlineBookingSettlement"_s)->isVisible());
    // The same step by keyboard: Space presses a focused push button, so a card opens without a
    // mouse.
    QTest::keyClick(shownCards[0]->header(), Qt::Key_Space);
    EXPECT_TRUE(shownCards[0]->expanded());
    EXPECT_EQ(shownCards[0]->findChild<QLabel *>(u"onlineBookingSettlement"_s)->text(),
              u"निर्धारित निपटान के लिए भेजा गया"_s);
}

// Looks at the painted pixels, since neither the alignment of the text nor the ring can be read
// from a property here.
TEST_F(OnlineBookingReportScreenTest, ACardsHeaderReadsFromTheLeftAndIsRingedWithTheFocus)
{
    open();
    answer(1, onlineBookingPage({onlineBookingItem(u"a"_s)}));
    const std::vector<OnlineBookingCard *> shownCards = cards();
    ASSERT_EQ(shownCards.size(), 1u);
    QPushButton *header = shownCards[0]->header();
    // The label starts at the left edge, past the frame and the padding: a centred one starts
    // a quarter of the way in at least.
    const QImage look = shownCards[0]->grab().toImage();
    // The header's place inside the card, used as coordinates in the card's image. That holds
    // while one image pixel is one widget unit.
    const QRect box = header->geometry();
    // Starts at the far right and moves left to the leftmost dark pixel of any row. With no dark
    // pixel it stays at the right edge, and the check below fails instead of passing on a blank
    // picture.
    int first = box.right();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        // The bound shrinks with `first`, so each row is read just up to the best column so far,
        // and the loop ends at the first dark pixel it meets.
        for (int x = box.left(); x < first; ++x) {
            if (look.pixelColor(x, y).lightness() < 128)
                first = x;
        }
    }
    EXPECT_LT(first - box.left(), 24) << "the label starts at " << first - box.left();

    // The middle of the top row, where the ring runs and no label text is drawn.
    const QPoint edge(header->width() / 2, 0);
    const QColor ring = paletteColour(ColourRole::FocusRing);
    header->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(header->grab().toImage().pixelColor(edge).rgb(), ring.rgb());
    // Takes the focus off the header; the same pixel must then lose the ring's colour, which
    // proves that the ring follows the focus.
    screen->setFocus();
    settle();
    EXPECT_NE(header->grab().toImage().pixelColor(edge).rgb(), ring.rgb());
}

// A day without records is a normal page with its own text, not the message state a failed first
// load ends in. The totals read zero instead of staying blank.
TEST_F(OnlineBookingReportScreenTest, AnEmptyDayShowsTheEmptyTextAndZeroTotals)
{
    open();
    answer(1, onlineBookingPage({}));
    EXPECT_EQ(part<PageStates>(QString())->state(), PageStates::State::page);
    EXPECT_TRUE(shown(u"onlineBookingEmpty"_s));
    EXPECT_EQ(text(u"onlineBookingEmpty"_s), u"इस तारीख में ऑनलाइन भुगतान का कोई रिकॉर्ड नहीं है।"_s);
    EXPECT_EQ(text(u"onlineBookingTokens"_s), u"ऑनलाइन टोकन: 0"_s);
    EXPECT_EQ(text(u"onlineBookingFees"_s), u"परामर्श शुल्क: ₹ 0.00"_s);
    EXPECT_EQ(text(u"onlineBookingDue"_s), u"क्लिनिक को देय: ₹ 0.00"_s);
    EXPECT_FALSE(shown(u"onlineBookingNextPage"_s));
    EXPECT_TRUE(cards().empty());
    keepScreenshot(window.get(), u"online_bookings_empty_day"_s);
}

// One way for the first page to fail, with the text the user must then see.
struct FailureCase
{
    // Names the case in this table.
    const char *name;
    /// The reply, or none to fail the call with `failure`.
    std::optional<ValueMap> reply;
    // Left null in the cases that have a reply; the test looks at `reply` first and uses this when
    // there is none.
    std::exception_ptr failure;
    // Expected twice, word for word: as the screen's error and as the message shown in place of
    // the list.
    QString error;
};

// Adds the failure table to the fixture, so each case runs with a fresh screen and its own calls.
class OnlineBookingFirstPageFailureTest : public OnlineBookingReportScreenTest,
                                          public testing::WithParamInterface<FailureCase>
{ };

// Several replies hold a good record "a" before the bad one. The list must still be empty: a page
// is taken whole or not at all, as totals over half a page would mislead.
TEST_P(OnlineBookingFirstPageFailureTest, LeavesTheListEmptyAndShowsWhy)
{
    const FailureCase &c = GetParam();
    open();
    if (c.reply)
        answer(1, *c.reply);
    else
        fail(1, c.failure);
    EXPECT_EQ(screen->error(), c.error);
    EXPECT_TRUE(screen->records().empty());
    EXPECT_TRUE(cards().empty());
    EXPECT_EQ(part<PageStates>(QString())->state(), PageStates::State::message);
    EXPECT_EQ(part<PageStates>(QString())->messageText(), c.error);
    EXPECT_EQ(text(u"onlineBookingTokens"_s), u"ऑनलाइन टोकन: 0"_s);
    EXPECT_TRUE(part<QPushButton>(u"onlineBookingRefresh"_s)->isEnabled());

    // A refresh starts again from a clean first page.
    part<QPushButton>(u"onlineBookingRefresh"_s)->click();
    ASSERT_EQ(calls->calls.size(), 2u);
    EXPECT_FALSE(calls->calls[1]->payload.contains(u"cursor"));
    answer(2, onlineBookingPage({onlineBookingItem(u"a"_s)}));
    EXPECT_EQ(screen->error(), std::nullopt);
    EXPECT_EQ(cards().size(), 1u);
}

// Works on its own copy and returns it, so a page can be built and altered in one expression of
// the table below.
ValueMap withKey(ValueMap map, const QString &key, Value value)
{
    map.insert(key, std::move(value));
    return map;
}

// Three texts for three kinds of failure: an amount that cannot be used, a reply whose shape is
// not as agreed, and any other failure. They are shared with the later tests.
const QString kBadAmount = u"भुगतान खाते की राशि सही नहीं है।"_s;
const QString kUnconfirmed = u"रिपोर्ट की पुष्टि नहीं हुई। फिर रीफ्रेश करें।"_s;
const QString kLoadFailed = u"रिपोर्ट नहीं खुली। इंटरनेट जाँचकर फिर प्रयास करें।"_s;

// Amounts are whole paise from zero up: 12.5 and -1 are refused, and so is 1,000,000,000,000.
// `pageOnly` must be there and true; the missing case builds its map by hand because `withKey` can
// set a key but not remove one. Only the text of a `SecureApiException` reaches the user. The
// `StateError` also carries readable text, yet it ends in the general message like the socket
// error.
INSTANTIATE_TEST_SUITE_P(
    Replies, OnlineBookingFirstPageFailureTest,
    testing::Values(
        FailureCase {"dueAFraction",
                     onlineBookingPage({onlineBookingItem(u"a"_s),
                                        onlineBookingItem(u"b"_s, {{u"clinicDuePaise"_s, 12.5}})}),
                     {},
                     kBadAmount},
        FailureCase {"dueNegative",
                     onlineBookingPage({onlineBookingItem(u"a"_s),
                                        onlineBookingItem(u"b"_s, {{u"clinicDuePaise"_s, -1}})}),
                     {},
                     kBadAmount},
        FailureCase {
            "dueOverTheBound",
            onlineBookingPage(
                {onlineBookingItem(u"a"_s),
                 onlineBookingItem(u"b"_s, {{u"clinicDuePaise"_s, qint64(1'000'000'000'000)}})}),
            {},
            kBadAmount},
        FailureCase {"pageOnlyFalse",
                     withKey(onlineBookingPage({onlineBookingItem(u"a"_s)}), u"pageOnly"_s, false),
                     {},
                     kUnconfirmed},
        FailureCase {"pageOnlyMissing",
                     ValueMap {{u"items"_s, Value(ValueList {onlineBookingItem(u"a"_s)})},
                               {u"nextCursor"_s, Value()}},
                     {},
                     kUnconfirmed},
        FailureCase {"itemsNotAList",
                     withKey(onlineBookingPage({}), u"items"_s, Value(u"a"_s)),
                     {},
                     kUnconfirmed},
        FailureCase {"itemWithoutIntent",
                     onlineBookingPage({onlineBookingItem(u"a"_s),
                                        onlineBookingItem(u"b"_s, {{u"intentId"_s, Value()}})}),
                     {},
                     u"रिपोर्ट का रिकॉर्ड अमान्य है।"_s},
        FailureCase {
            "refusedByTheBackEnd", std::nullopt,
            std::make_exception_ptr(SecureApiException(
                u"ऑनलाइन भुगतान रिपोर्ट केवल क्लिनिक संचालक देख सकते हैं।"_s, u"permission-denied"_s)),
            u"ऑनलाइन भुगतान रिपोर्ट केवल क्लिनिक संचालक देख सकते हैं।"_s},
        FailureCase {"anyOtherFailure", std::nullopt,
                     std::make_exception_ptr(std::runtime_error("socket")), kLoadFailed},
        FailureCase {"someOtherUserText", std::nullopt,
                     std::make_exception_ptr(StateError(u"Not signed in"_s)), kLoadFailed}),
    test::CaseName());

// Records are matched by `intentId`. Page one brings "a" and "b", page two "c" and a refunded "a":
// the new "a" replaces the old at index 0 and "c" is added at index 2, giving three records from
// four items. The fees are then 500.00 for "b" and 500.00 for "c".
TEST_F(OnlineBookingReportScreenTest, PagesAddUpAndAPaymentSentTwiceIsShownOnceInItsPlace)
{
    open();
    answer(1, onlineBookingPage({onlineBookingItem(u"a"_s), onlineBookingItem(u"b"_s)}, u"b"_s));
    EXPECT_EQ(text(u"onlineBookingCoverage"_s),
              u"अभी लाए गए रिकॉर्ड का जोड़; शेष के लिए अगला पेज खोलें।"_s);
    auto *next = part<QPushButton>(u"onlineBookingNextPage"_s);
    ASSERT_TRUE(next->isVisible());
    EXPECT_EQ(next->text(), u"अगले 100 रिकॉर्ड"_s);
    keepScreenshot(window.get(), u"online_bookings_next_page"_s);
    // Opened now so that the check after page two can show that replacing a record does not close
    // its card.
    cards()[0]->setExpanded(true);

    next->click();
    ASSERT_EQ(calls->calls.size(), 2u);
    // The cursor of page one goes back unchanged, together with the same day, so both pages belong
    // to one query.
    EXPECT_EQ(calls->calls[1]->payload[u"cursor"], Value(u"b"_s));
    EXPECT_EQ(calls->calls[1]->payload[u"dateFrom"], Value(u"2025-04-01"_s));
    // The records shown stay while the next page loads.
    EXPECT_EQ(cards().size(), 2u);
    EXPECT_TRUE(shown(u"onlineBookingBusy"_s));

    answer(2,
           onlineBookingPage({onlineBookingItem(u"c"_s),
                              onlineBookingItem(u"a"_s, {{u"status"_s, u"refunded"_s}})}));
    ASSERT_EQ(screen->records().size(), 3u);
    EXPECT_EQ(screen->records()[0].intentId, u"a"_s);
    EXPECT_EQ(screen->records()[2].intentId, u"c"_s);
    const std::vector<OnlineBookingCard *> shownCards = cards();
    ASSERT_EQ(shownCards.size(), 3u);
    EXPECT_TRUE(shownCards[0]->header()->text().contains(u"भुगतान वापस किया गया"_s));
    EXPECT_TRUE(shownCards[0]->expanded());
    // The second page named no cursor, so it is the last one and the button for more goes away.
    EXPECT_EQ(screen->cursor(), std::nullopt);
    EXPECT_FALSE(shown(u"onlineBookingNextPage"_s));
    // The refunded "a" no longer counts.
    EXPECT_EQ(text(u"onlineBookingFees"_s), u"परामर्श शुल्क: ₹ 1000.00"_s);
}

// With records on the page a failure shows in the error line and the list stays, unlike a failed
// first page, where a message takes its place.
TEST_F(OnlineBookingReportScreenTest, AFailedNextPageKeepsWhatWasShownAndItsCursor)
{
    open();
    answer(1, onlineBookingPage({onlineBookingItem(u"a"_s)}, u"a"_s));
    part<QPushButton>(u"onlineBookingNextPage"_s)->click();
    answer(2, onlineBookingPage({onlineBookingItem(u"b"_s, {{u"totalPaise"_s, 12.5}})}, u"b"_s));
    EXPECT_EQ(screen->error(), kBadAmount);
    // Still "a" and not the "b" of the refused page. Moving on to "b" would skip the records of
    // the page that was never shown.
    EXPECT_EQ(screen->cursor(), u"a"_s);
    EXPECT_EQ(cards().size(), 1u);
    EXPECT_TRUE(shown(u"onlineBookingError"_s));
    EXPECT_EQ(text(u"onlineBookingError"_s), kBadAmount);
    keepScreenshot(window.get(), u"online_bookings_error"_s);

    auto *next = part<QPushButton>(u"onlineBookingNextPage"_s);
    ASSERT_TRUE(next->isVisible());
    next->click();
    ASSERT_EQ(calls->calls.size(), 3u);
    // Pressing the button again asks for the very page that failed.
    EXPECT_EQ(calls->calls[2]->payload[u"cursor"], Value(u"a"_s));

    // A cursor of another type fails the load; the page's records stay, the old cursor too.
    answer(3, onlineBookingPage({onlineBookingItem(u"b"_s)}, 42));
    // The amounts of this page are good, so "b" is added and there are two cards; the refused
    // amount earlier added none. As the cursor stays "a", the same page would be asked for again,
    // and matching by `intentId` keeps "b" from showing twice.
    EXPECT_EQ(screen->error(), kLoadFailed);
    EXPECT_EQ(screen->cursor(), u"a"_s);
    EXPECT_EQ(cardTitles().size(), 2u);
}

// One load at a time: a second one would send the same cursor again or mix two days in one list.
TEST_F(OnlineBookingReportScreenTest, WhileLoadingEveryButtonIsDisabledAndAPressDoesNothing)
{
    open();
    answer(1, onlineBookingPage({onlineBookingItem(u"a"_s)}, u"a"_s));
    auto *refresh = part<QPushButton>(u"onlineBookingRefresh"_s);
    auto *date = part<QPushButton>(u"onlineBookingDate"_s);
    auto *next = part<QPushButton>(u"onlineBookingNextPage"_s);
    next->click();
    ASSERT_EQ(calls->calls.size(), 2u);
    for (QPushButton *button : {refresh, date, next}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->isEnabled());
    }
    // The screen's own entry refuses too, whatever calls it.
    TaskProbe<void> again(screen->_load());
    ASSERT_TRUE(waitUntil([&] { return again.done(); }));
    EXPECT_EQ(calls->calls.size(), 2u);
    EXPECT_EQ(cards().size(), 1u);

    answer(2, onlineBookingPage({}));
    // The next-page button is not checked, because the empty reply has no cursor and the button is
    // hidden.
    for (QPushButton *button : {refresh, date}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_TRUE(button->isEnabled());
    }
}

// The days run from 1 January 2020 to 30 days after today, here 1 May 2025. Another day drops the
// list and the cursor and sends a payload without one.
TEST_F(OnlineBookingReportScreenTest, ADayIsPickedWithinItsBoundsAndLoadsAFreshFirstPage)
{
    open();
    answer(1, onlineBookingPage({onlineBookingItem(u"a"_s)}, u"a"_s));
    part<QPushButton>(u"onlineBookingDate"_s)->click();
    QPointer<DatePickerDialog> picker = screen->findChild<DatePickerDialog *>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->date(), kToday);
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(picker->calendar()->maximumDate(), kToday.addDays(30));
    // Nothing past the last day is offered.
    picker->calendar()->setSelectedDate(kToday.addDays(31));
    EXPECT_EQ(picker->date(), kToday.addDays(30));

    // Esc changes nothing.
    QTest::keyClick(picker->focusWidget(), Qt::Key_Escape);
    // The first picker must be gone before the second is opened, or `findChild` below could return
    // the old one.
    ASSERT_TRUE(waitUntil([&] { return picker.isNull(); }));
    settle();
    EXPECT_EQ(calls->calls.size(), 1u);
    EXPECT_EQ(screen->date(), kToday);
    EXPECT_EQ(cards().size(), 1u);

    part<QPushButton>(u"onlineBookingDate"_s)->click();
    picker = screen->findChild<DatePickerDialog *>();
    ASSERT_TRUE(picker);
    picker->calendar()->setSelectedDate(QDate(2024, 11, 5));
    QTest::keyClick(picker->focusWidget(), Qt::Key_Return);
    // The load starts after the dialog has closed, some turns of the event loop later, so the
    // count is waited for.
    ASSERT_TRUE(waitUntil([&] { return calls->calls.size() == 2; }));
    EXPECT_EQ(calls->calls[1]->payload,
              (ValueMap {{u"businessId"_s, kBusiness},
                         {u"dateFrom"_s, u"2024-11-05"_s},
                         {u"dateTo"_s, u"2024-11-05"_s}}));
    // The other day's list is gone at once, not when the new one comes.
    EXPECT_TRUE(screen->records().empty());
    // A cursor marks a place in one day's list and means nothing for another day.
    EXPECT_EQ(screen->cursor(), std::nullopt);
    EXPECT_TRUE(cards().empty());
    EXPECT_EQ(part<QPushButton>(u"onlineBookingDate"_s)->text(), u"2024-11-05"_s);
    answer(2, onlineBookingPage({onlineBookingItem(u"z"_s)}));
    EXPECT_EQ(screen->records().size(), 1u);
}

// The time text is shown as it came, even "next week"; a value that is not text, like 5, hides its
// line, and so does a null payment id. 52050 paise read ₹ 520.50. The service charge is a value of
// its own: 520.50 less the fee of 500.00 would be 20.50, but the line reads 20.00.
TEST_F(OnlineBookingReportScreenTest, TheCardShowsTheRecordsDetailsAsTheyCame)
{
    open();
    answer(1,
           onlineBookingPage(
               {onlineBookingItem(u"a"_s,
                                  {{u"paymentId"_s, u"pay_Q1w2"_s},
                                   {u"settlementEligibleAt"_s, u"next week"_s},
                                   {u"totalPaise"_s, 52050}}),
                onlineBookingItem(u"b"_s,
                                  {{u"settlementEligibleAt"_s, 5}, {u"paymentId"_s, Value()}})}));
    const std::vector<OnlineBookingCard *> shownCards = cards();
    ASSERT_EQ(shownCards.size(), 2u);
    // A line inside a closed card counts as hidden, so both cards are opened before any line is
    // read.
    shownCards[0]->setExpanded(true);
    shownCards[1]->setExpanded(true);
    settle();
    // The text of a visible line, or an empty string for a hidden one; the label itself must
    // exist.
    const auto line = [](OnlineBookingCard *card, const QString &name) {
        auto *label = card->findChild<QLabel *>(name);
        return label->isVisible() ? label->text() : QString();
    };
    EXPECT_EQ(line(shownCards[0], u"onlineBookingTotal"_s), u"मरीज का कुल भुगतान: ₹ 520.50"_s);
    EXPECT_EQ(line(shownCards[0], u"onlineBookingServiceCharge"_s), u"सर्विस चार्ज: ₹ 20.00"_s);
    EXPECT_EQ(line(shownCards[0], u"onlineBookingSettlementTime"_s),
              u"निपटान के लिए निर्धारित समय: next week"_s);
    EXPECT_EQ(line(shownCards[0], u"onlineBookingPaymentReference"_s), u"भुगतान संदर्भ: pay_Q1w2"_s);
    // Selectable, so that the reference can be copied with the mouse.
    EXPECT_TRUE(shownCards[0]
                    ->findChild<QLabel *>(u"onlineBookingPaymentReference"_s)
                    ->textInteractionFlags()
                    .testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(line(shownCards[1], u"onlineBookingSettlementTime"_s), QString());
    EXPECT_EQ(line(shownCards[1], u"onlineBookingPaymentReference"_s), QString());
    // The header keeps to the consultation fee of 500.00, not the larger total.
    EXPECT_TRUE(shownCards[0]->header()->text().endsWith(u"परामर्श ₹ 500.00"_s));
    keepScreenshot(window.get(), u"online_bookings_loaded_day"_s);
}

// The load is still waiting when its screen is deleted. Completing it afterwards resumes the
// coroutine, which must not touch the dead screen; a failure here would be a crash, not a wrong
// value.
TEST_F(OnlineBookingReportScreenTest, AnAnswerForAClosedScreenIsDropped)
{
    open();
    ASSERT_EQ(calls->calls.size(), 1u);
    window.reset();
    flushDeferredDeletes();
    EXPECT_TRUE(screen.isNull());
    calls->calls[0]->answer.complete(onlineBookingPage({onlineBookingItem(u"a"_s)}));
    settle();
}

TEST_F(OnlineBookingReportScreenTest, TheDateHasTheFocusOnceLoaded)
{
    open();
    answer(1, onlineBookingPage({}));
    // Focus given to the screen as a whole must land on the date button. `focusWidget` of the
    // window tells this even if the window is not the active one.
    screen->setFocus();
    EXPECT_EQ(window->focusWidget(), part<QPushButton>(u"onlineBookingDate"_s));
}

} // namespace
} // namespace parvelo::online_booking_report_screen_test
