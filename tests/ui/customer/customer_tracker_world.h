/*
 * Tests run the finder screen against an SQLite document server in a temporary folder. `SetUp`
 * opens two clients on that one server, so what `putQueue` writes as the administrator can be read
 * by the customer's client. `open` builds the screen from `deps`, and the lookup helpers then find
 * its widgets by object name, giving null or an empty value while no screen exists. Whatever
 * `deps` should pick up, such as another store, has to be set before `open`. `TearDown` deletes
 * the widgets while the clock, stores and fakes they were given still exist.
 */
#pragma once

// The finder over a real local store: public queues written by an administrator client, read by
// a signed-in customer, on a manual clock, with recorded links and a scripted secure action.

#include "backend/store/sqlite_document_server.h"
#include "models/business/business_clock.h"
#include "models/business/location_directory.h"
#include "models/queue/public_queue_schema.h"
#include "platform/store/firestore.h"
#include "services/drafts/private_draft_store.h"
#include "support/async/run_task.h"
#include "support/async/store_test_support.h"
#include "support/async/wait_until.h"
#include "support/drivers/choice_dialog_driver.h"
#include "support/drivers/shown_widgets.h"
#include "support/fakes/fake_auth_client.h"
#include "support/fakes/fake_url_opener.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/memory_secure_storage.h"
#include "support/fixtures/fake_secure_action.h"
#include "support/fixtures/shell/test_session.h"
#include "ui/customer/customer_screen_deps.h"
#include "ui/customer/customer_tracker.h"
#include "ui/customer/live_queue_card.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/dialogs/searchable_list_dialog.h"
#include "ui/widgets/forms/picker_field.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace parvelo::test::tracker_world {

using namespace Qt::StringLiterals;

// The same uid and phone go into the store client's identity and the auth account, so both
// describe one customer.
inline const QString customerUid = u"customer-1"_s;
inline const QString customerPhone = u"+919812345678"_s;
/// 10:00 India time on 12 March 2026.
inline Timestamp indiaMorning(QDate date = QDate(2026, 3, 12))
{
    // Counted from the start of the business day. At 10:00 a test can move the clock by up to 14
    // hours before the date key changes.
    return businessDayStart(date) + std::chrono::hours(10);
}

/// The first state, district and tehsil of the directory the finder offers.
struct Place
{
    QString state;
    QString district;
    QString tehsil;

    static Place first()
    {
        // `front()` needs a non-empty list, so the directory must hold at least one state, that
        // state a district, and that district a tehsil.
        const LocationState &state = locationDirectory().states().front();
        const LocationDistrict &district = state.districts.front();
        return {state.name, district.name, district.tehsils.front()};
    }
};

class CustomerTrackerWorld : public testing::Test
{
public:
    void SetUp() override
    {
        // The database file is created in this folder. A failed assertion here skips the test
        // body, but `TearDown` still runs and copes with the null widgets.
        ASSERT_TRUE(folder.isValid());
        SqliteDocumentServer::Options options;
        // An hour is far longer than a test runs, so a result can't rest on the periodic poll.
        options.pollInterval = std::chrono::hours(1);
        server = std::make_shared<SqliteDocumentServer>(folder.path() + u"/documents.sqlite"_s,
                                                        options);
        client = std::make_unique<Firestore>(server, CallerIdentity {customerUid, customerPhone});
        admin = std::make_unique<Firestore>(server, CallerIdentity {u"admin"_s, {}});
        // The account is registered before it is made current, because `setCurrentUser` names it
        // by uid alone.
        auth.addAccount({.uid = customerUid,
                         .email = u"customer@example.com"_s,
                         .password = u"secret-1"_s,
                         .emailVerified = false,
                         .phoneNumber = customerPhone,
                         .providerData = std::nullopt});
        auth.setCurrentUser(customerUid);
        settle();
        // Snack bars now time out on the manual clock. The pointer refers to a fixture member, so
        // `TearDown` has to take it back.
        setSnackBarTimers(&clock);
    }

    void TearDown() override
    {
        // Dialogs go first, then the finder, then its parent window. Deleting the child first
        // removes it from the window, so it isn't deleted twice, and a widget the test has already
        // destroyed reads as null here.
        closeDialogs();
        delete tracker.data();
        delete window.data();
        flushDeferredDeletes();
        setSnackBarTimers(nullptr);
        settle();
    }

    CustomerScreenDeps deps()
    {
        // `customerStore` is read at the moment of this call; setting it after `open` doesn't
        // change the store of a finder already built.
        return {.session = testSession({.auth = auth,
                                        .firestore = customerStore ? *customerStore : *client,
                                        .clock = clock,
                                        .urls = urls,
                                        .drafts = drafts,
                                        .secureAction = secure.call()}),
                .screens = screens,
                .secureStorage = requestKeys,
                .receiptsFolder = folder.path(),
                .paySite = [] { return QUrl(u"http://127.0.0.1:8931"_s); }};
    }

    /// The finder in a window of its own, shown.
    CustomerTracker *open()
    {
        // `TearDown` deletes just the window held in this pointer, so open the finder once per
        // test.
        window = new QWidget;
        window->resize(720, 900);
        tracker = new CustomerTracker(
            deps(), [this](CustomerBookingReceipt receipt) { recorded.push_back(receipt); },
            window);
        tracker->resize(720, 900);
        window->show();
        settle();
        return tracker;
    }

    QString dateKey(int daysFromToday = 0) const
    {
        // The day comes from the manual clock: with the starting clock, 0 gives the key of 12
        // March and 1 that of 13 March.
        return queueDateKey(businessDate(clock.now(), daysFromToday));
    }

    /// A public queue of `businessId` in `place` on `date` (today by default); `extra` adds or,
    /// with a null, removes fields.
    void putQueue(const QString &businessId, const QString &category,
                  std::initializer_list<ValueMap::Entry> extra = {},
                  std::optional<QString> date = std::nullopt, Place place = Place::first())
    {
        const QString day = date.value_or(dateKey());
        ValueMap queue {{u"status"_s, u"active"_s},
                        {u"date"_s, day},
                        {u"state"_s, place.state},
                        {u"district"_s, place.district},
                        {u"tehsil"_s, place.tehsil},
                        {u"category"_s, category},
                        {u"businessId"_s, businessId},
                        {u"businessName"_s, QString(u"Clinic of "_s + businessId)},
                        {u"address"_s, u"12 Market Road"_s},
                        {u"currentToken"_s, 0},
                        {u"waitingCount"_s, 0}};
        // Applied after the defaults, so an entry can replace one. The document's path is built
        // from the arguments, so a `date` given in `extra` changes the field but not the path.
        for (const auto &[key, value] : extra) {
            if (value.isNull())
                queue.remove(key);
            else
                queue.insert(key, value);
        }
        write(PublicQueueSchema::path(businessId + u"_"_s + day), Value(queue));
    }

    void write(const QString &path, const Value &data) { runTask(admin->doc(path).set(data)); }

    template<typename Widget = QWidget>
    Widget *part(const QString &name) const
    {
        // Null before `open`, after the finder is deleted, or when no child of that type has the
        // name.
        return tracker ? tracker->findChild<Widget *>(name) : nullptr;
    }

    PickerField *picker(const QString &name) const { return part<PickerField>(name); }

    /// The text the results area shows as its message, or "" while it shows something else.
    QString resultMessage() const
    {
        auto *results = part<PageStates>(u"trackerResults"_s);
        return results && results->state() == PageStates::State::message ? results->messageText()
                                                                         : QString();
    }

    QString errorMessage() const
    {
        auto *label = part<QLabel>(u"trackerErrorMessage"_s);
        return label && label->isVisibleTo(tracker) ? label->text() : QString();
    }

    /// The cards the list shows, top to bottom.
    std::vector<LiveQueueCard *> cards() const
    {
        std::vector<LiveQueueCard *> shown;
        if (!tracker)
            return shown;
        auto *column = part<QWidget>(u"trackerCards"_s);
        if (!column || !column->isVisibleTo(tracker))
            return shown;
        // Walking the layout gives the order on screen. Spacers and other items that aren't cards
        // fail the cast and are skipped.
        for (int i = 0; column->layout() && i < column->layout()->count(); ++i) {
            if (auto *card = qobject_cast<LiveQueueCard *>(column->layout()->itemAt(i)->widget()))
                shown.push_back(card);
        }
        return shown;
    }

    /// Scrolls the list to its end until no more cards come: the list builds them as they
    /// come into view.
    void scrollToEnd() const
    {
        auto *list = part<QScrollArea>(u"trackerList"_s);
        if (!list)
            return;
        // The loop ends after a round that adds nothing: if 20 cards grow to 35, one more round
        // runs and finds 35 again.
        size_t before = 0;
        do {
            before = cards().size();
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
            settle();
        } while (cards().size() != before);
    }

    QStringList cardIds() const
    {
        // Covers the cards built so far; call `scrollToEnd` first when the whole list matters.
        QStringList ids;
        for (LiveQueueCard *card : cards())
            ids.append(card->queue().id);
        return ids;
    }

    static QDialog *openDialog(const QString &name) { return shownDialogNamed(name); }

    /// Closes the open choice dialog without a choice.
    static bool dismissChoice()
    {
        if (!waitUntil([] { return shownChoiceDialog() != nullptr; }))
            return false;
        // The dialog may be deleted once it closes, so a guarded pointer is kept and either gone
        // or hidden counts as closed.
        QPointer<QDialog> dialog = shownChoiceDialog();
        dialog->reject();
        return waitUntil([&] { return !dialog || !dialog->isVisible(); });
    }

    /// State, district, tehsil and `category` in one sweep from the state picker.
    testing::AssertionResult chooseAll(const QString &category, Place place = Place::first())
    {
        // One click is enough: the later choices are made without touching another picker. The
        // first item that can't be chosen ends the sweep, and its failure is returned.
        picker(u"trackerState"_s)->click();
        for (const QString &item : {place.state, place.district, place.tehsil, category}) {
            if (testing::AssertionResult chosen = chooseByKeyboard(item); !chosen)
                return chosen;
        }
        return testing::AssertionSuccess();
    }

    static void closeDialogs() { rejectShownDialogs(); }

    QString snackBarText() const
    {
        SnackBar *snackBar = window ? SnackBar::current(window) : nullptr;
        return snackBar ? snackBar->text() : QString();
    }

    // Declared first and so destroyed last: the server and clients are gone before the folder is
    // removed.
    QTemporaryDir folder;
    ManualClock clock {indiaMorning()};
    std::shared_ptr<SqliteDocumentServer> server;
    std::unique_ptr<Firestore> client;
    std::unique_ptr<Firestore> admin;
    /// The store the finder reads through, when not `client`.
    Firestore *customerStore = nullptr;
    FakeAuthClient auth;
    FakeUrlOpener urls;
    FakeSecureAction secure;
    MemorySecureStorage requestKeys;
    MemorySecureStorage draftStorage;
    // Built from `draftStorage` and `clock`, which must therefore stay declared above it.
    PrivateDraftStore drafts {draftStorage, clock};
    ScreenOpener screens;
    QPointer<QWidget> window;
    QPointer<CustomerTracker> tracker;
    std::vector<CustomerBookingReceipt> recorded;
};

} // namespace parvelo::test::tracker_world
