/*
 * Drives the business timings page through its real widgets and checks both what it shows and what
 * ends up in the owner's stored profile. Each test writes a profile, opens the page in a window
 * under a business access controller, then finds controls by object name, clicks them and waits
 * for the page to finish loading or saving. The page's own store runs through a switchable server,
 * so a test can make its reads or writes fail, while stored results are read back through the
 * separate `admin` store. The window must be destroyed before the controller and store that it was
 * built on.
 */
#include "ui/business/profile/timing_screen.h"

#include "models/business/business_texts.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/drivers/screenshots.h"
#include "support/fakes/forwarding_document_server.h"
#include "support/fixtures/business_access_world.h"
#include "support/fixtures/shell/scoped_navigator_window.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/widgets/dialogs/time_picker_dialog.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/snack_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::timing_screen_test {
namespace {

using namespace test;

// Expected both for a failed read and for a profile document that does not exist; the page shows
// the same text for the two.
const QString kLoadFailed = u"Could not load saved timings. Check your connection and retry."_s;
const QString kNoTimingsNote
    = u"No timings have been saved. Review these suggested hours before saving."_s;
const QString kReplacingNote
    = u"Replacement settings: review all values and save to replace the damaged configuration."_s;
const QString kFitRefusal
    = u"The break must fit inside business hours and leave booking time available."_s;

/// A server whose reads fail as they do offline and whose writes are refused, when the test
/// says so.
class SwitchableServer final : public ForwardingDocumentServer
{
public:
    using ForwardingDocumentServer::ForwardingDocumentServer;

    // Both switches are looked at when a request is made, so a test can flip them between two
    // actions on the same open page.
    bool failReads = false;
    bool failWrites = false;

    QCoro::Task<std::vector<std::optional<StoredDocument>>>
    batchGet(CallerIdentity caller, std::vector<QString> paths) override
    {
        // The body is a coroutine, so the exception reaches whoever awaits the task instead of
        // leaving the call itself. It is thrown before the inner server is asked.
        if (failReads)
            throw StoreException(u"unavailable"_s, u"offline"_s);
        auto reading = inner()->batchGet(std::move(caller), std::move(paths));
        co_return co_await reading;
    }
    QCoro::Task<CommitResult> commit(CallerIdentity caller,
                                     std::vector<DocumentWrite> writes) override
    {
        // A refusal, not a lost connection: the client keeps an unsent write pending.
        if (failWrites)
            throw StoreException(u"permission-denied"_s, u"refused"_s);
        // Reached only when the write is not refused, so a refused commit leaves the inner
        // server's documents untouched.
        auto committing = inner()->commit(std::move(caller), std::move(writes));
        co_return co_await committing;
    }
};

// Builds the expected card text with the system locale. The tests therefore compare like with like
// whether the machine writes 20:00 or 8:00 PM, while stored values are compared in fixed HH:mm
// form.
QString shortTime(QTime time)
{
    return QLocale::system().toString(time, QLocale::ShortFormat);
}

// Takes the times as plain strings, not as QTime, so a test can also store a malformed one such as
// "9am". `start` and `end` are the break times, kept under the lunch keys.
Value timingsMap(const QString &open, const QString &close, bool breakOn, const QString &start,
                 const QString &end, const QString &offDay)
{
    return fields({{u"openTime"_s, open},
                   {u"closeTime"_s, close},
                   {u"breakEnabled"_s, breakOn},
                   {u"lunchStart"_s, start},
                   {u"lunchEnd"_s, end},
                   {u"offDay"_s, offDay}});
}

/// The timings page of a clinic's owner under the business access of a real local store; its
/// own reads and writes go through a server that the test can take offline.
class TimingScreenTest : public BusinessAccessWorld
{
public:
    void SetUp() override
    {
        // The base set-up goes first because the lines below use its members, such as `server` and
        // `ownerUid`.
        BusinessAccessWorld::SetUp();
        setSnackBarTimers(&clock);
        seedBusiness();
        // Wraps the world's own server, so a page write that is let through lands in the same
        // documents that the tests seed and read back.
        pageServer = std::make_shared<SwitchableServer>(server);
        pageStore = std::make_unique<Firestore>(pageServer, CallerIdentity {ownerUid, {}});
    }

    void TearDown() override
    {
        // The order matters: the page holds a reference to `*pageStore` and the window was built
        // on `*controller`, so the window goes first. Flushing the deferred deletes then finishes
        // off widgets that were only scheduled for deletion, before the objects they may still
        // refer to are released.
        window.reset();
        flushDeferredDeletes();
        controller.reset();
        pageStore.reset();
        setSnackBarTimers(nullptr);
        BusinessAccessWorld::TearDown();
    }

    /// The owner's profile, with `timings` when given.
    static Value profileWith(std::optional<Value> timings)
    {
        ValueMap profile = clinicOwnerProfile();
        if (timings)
            profile.insert(u"timings"_s, *timings);
        return Value(profile);
    }

    /// Opens the page as `session` and waits until the stored value has been read.
    void open(BusinessSession session = ownerSession())
    {
        // The session has to be in place before the controller is made, and access has to be
        // allowed before the window is built. A failed ASSERT here leaves only this helper; the
        // test that called it carries on.
        sessions.current = session;
        controller = makeController();
        ASSERT_TRUE(waitUntil([&] { return controller->access().allowed(); }));
        test::ScopedNavigatorWindow built
            = test::scopedNavigatorWindow(*controller, QSize(720, 980));
        window = std::move(built.window);
        navigator = built.navigator;
        // The page always edits the owner's profile, whatever session is used, so a staff session
        // opens the same document as the owner's.
        screen = new TimingScreen(*pageStore, ownerUid);
        navigator->push(screen);
        screen->setFocus();
        window->show();
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    }

    template<typename Widget = QWidget>
    Widget *part(const QString &name) const
    {
        // The search also finds hidden widgets, which is why visibility is checked separately by
        // `shows()`. A wrong name is reported by that name as a test failure.
        auto *found = screen->findChild<Widget *>(name);
        EXPECT_TRUE(found) << "no " << name.toStdString();
        return found;
    }

    QString cardTime(const QString &key) const { return part<QLabel>(key + u"-value"_s)->text(); }
    // isVisible() is false when an ancestor is hidden, so this also works for a control whose
    // surrounding section has been hidden.
    bool shows(const QString &name) const { return part(name)->isVisible(); }
    // A hidden label reads as an empty string, so comparing with QString() checks that no message
    // is on screen, even if the label still holds old text. `stateNote()` works the same way.
    QString saveError() const
    {
        auto *label = part<QLabel>(u"timingSaveError"_s);
        return label->isVisible() ? label->text() : QString();
    }
    QString stateNote() const
    {
        auto *label = part<QLabel>(u"timingStateNote"_s);
        return label->isVisible() ? label->text() : QString();
    }

    /// The time picker of the card `key`, open.
    TimePickerDialog *openPicker(const QString &key)
    {
        // The click returns while the dialog is still open, and the dialog is looked up as a
        // descendant of the page. The result is null if no picker opened.
        part<QPushButton>(key)->click();
        return screen->findChild<TimePickerDialog *>(u"timePickerDialog"_s);
    }

    /// Picks `time` on the card `key` as a person would.
    void pick(const QString &key, QTime time)
    {
        // A QPointer turns null when the dialog is deleted, which is how the wait below learns
        // that it is gone.
        QPointer<TimePickerDialog> picker = openPicker(key);
        ASSERT_TRUE(picker);
        picker->findChild<QSpinBox *>(u"timePickerHours"_s)->setValue(time.hour());
        picker->findChild<QSpinBox *>(u"timePickerMinutes"_s)->setValue(time.minute());
        picker->findChild<QPushButton *>(u"timePickerOk"_s)->click();
        // The card's text alone would not do: picking 09:00 on a card that already shows 09:00
        // would match at once. Waiting for the deletion as well keeps the next `openPicker()` from
        // finding the old dialog.
        ASSERT_TRUE(waitUntil([&] { return picker.isNull() && cardTime(key) == shortTime(time); }));
    }

    void setBreak(bool on)
    {
        auto *toggle = part<QCheckBox>(u"timingBreakSwitch"_s);
        // Clicks only when the state differs, since a click toggles. It goes through click() so
        // that the page gets the same signals as from a user.
        if (toggle->isChecked() != on)
            toggle->click();
    }

    // For a save that gets as far as starting. If the page refuses at once, the wait ends
    // immediately, so tests that must see the state right after the press click the button
    // themselves.
    void save()
    {
        part<QPushButton>(u"save-timings"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return !screen->isSaving(); }));
    }

    // Reads through `admin` and not `pageStore`, so the result does not depend on what the page's
    // own client holds, such as a write it has not sent.
    Value stored() const { return runTask(admin->doc(u"users/"_s + ownerUid).get()).data(); }

    QString snackBarText() const
    {
        SnackBar *bar = SnackBar::current(window.get());
        return bar ? bar->text() : QString();
    }

    std::shared_ptr<SwitchableServer> pageServer;
    std::unique_ptr<Firestore> pageStore;
    std::unique_ptr<BusinessAccessController> controller;
    std::unique_ptr<QWidget> window;
    // Not owned here; `open()` sets it anew together with the window, and it must not be used
    // after the window is reset.
    Navigator *navigator = nullptr;
    // Becomes null when the page is deleted, which lets a test wait for the page to be gone after
    // going back.
    QPointer<TimingScreen> screen;
};

TEST_F(TimingScreenTest, AProfileWithoutTimingsShowsTheSuggestedHours)
{
    write(u"users/"_s + ownerUid, profileWith(std::nullopt));
    open();

    EXPECT_EQ(part<QLabel>(u"timingTitle"_s)->text(), u"Business Timings"_s);
    EXPECT_EQ(part<QLabel>(u"timingHeading"_s)->text(), u"दुकान / क्लीनिक का समय सेट करें"_s);
    EXPECT_EQ(part<QLabel>(u"timingZoneNote"_s)->text(),
              u"सभी समय भारत के समय (IST) में हैं। बंद होने का समय पहले है तो काम अगले दिन तक चलता "
              "है। आधी रात के बाद बुकिंग और साप्ताहिक छुट्टी उस नए दिन के अनुसार लागू होती है।"_s);
    EXPECT_EQ(stateNote(), kNoTimingsNote);
    EXPECT_EQ(cardTime(u"open-time"_s), shortTime(QTime(9, 0)));
    EXPECT_EQ(cardTime(u"close-time"_s), shortTime(QTime(20, 0)));
    EXPECT_TRUE(part<QCheckBox>(u"timingBreakSwitch"_s)->isChecked());
    EXPECT_TRUE(shows(u"break-start"_s));
    EXPECT_EQ(cardTime(u"break-start"_s), shortTime(QTime(13, 0)));
    EXPECT_EQ(cardTime(u"break-end"_s), shortTime(QTime(14, 0)));
    auto *offDay = part<QComboBox>(u"off-day"_s);
    // Seven weekdays and the entry for no day off. The item data is 0 for none and otherwise the
    // day number from 1 for Monday to 7 for Sunday.
    ASSERT_EQ(offDay->count(), 8);
    EXPECT_EQ(offDay->itemText(0), u"कोई छुट्टी नहीं"_s);
    EXPECT_EQ(offDay->currentText(), u"रविवार (Sunday)"_s);
    EXPECT_EQ(offDay->currentData().toInt(), 7);
    EXPECT_EQ(part<QPushButton>(u"save-timings"_s)->text(), u"सेटिंग्स सेव करें"_s);
    EXPECT_EQ(part<QPushButton>(u"save-timings"_s)->height(), 52);
    // Asks the window for its focus widget, not the application, so the check does not need the
    // window to be active on the desktop.
    EXPECT_EQ(window->focusWidget(), part(u"open-time"_s)) << "the first field takes the focus";
    EXPECT_FALSE(stored().map().contains(u"timings"_s)) << "opening the page writes nothing";

    part<QPushButton>(u"timingBack"_s)->click();
    // One page is left because the timings page was pushed on top of the navigator's first page.
    EXPECT_EQ(navigator->depth(), 1);
}

// The stored 00:00 to 00:00 stands for no break, so it must not turn up as midnight when the break
// is switched on. Both break cards start at the opening time, 10:30, which still leaves the user
// to choose a length.
TEST_F(TimingScreenTest, AStoredValueWithoutABreakShowsItsBreakAtTheOpeningTime)
{
    write(u"users/"_s + ownerUid,
          profileWith(timingsMap(u"10:30"_s, u"18:00"_s, false, u"00:00"_s, u"00:00"_s,
                                 u"सोमवार (Monday)"_s)));
    open();

    EXPECT_EQ(stateNote(), QString());
    EXPECT_EQ(cardTime(u"open-time"_s), shortTime(QTime(10, 30)));
    EXPECT_EQ(cardTime(u"close-time"_s), shortTime(QTime(18, 0)));
    EXPECT_FALSE(part<QCheckBox>(u"timingBreakSwitch"_s)->isChecked());
    EXPECT_FALSE(shows(u"break-start"_s));
    EXPECT_EQ(part<QComboBox>(u"off-day"_s)->currentData().toInt(), 1);

    setBreak(true);
    EXPECT_TRUE(shows(u"break-start"_s));
    EXPECT_EQ(cardTime(u"break-start"_s), shortTime(QTime(10, 30)));
    EXPECT_EQ(cardTime(u"break-end"_s), shortTime(QTime(10, 30)));
}

TEST_F(TimingScreenTest, TheEditorRefusesWhatTheRulesRefuseAndSavesTheRest)
{
    write(u"users/"_s + ownerUid, profileWith(std::nullopt));
    open();
    const struct
    {
        // An empty `refusal` marks a case that must be saved; otherwise it is the exact message
        // expected. Overnight cases are easiest to check as time since opening: 18:00 to 02:00
        // lasts 8 hours, so a break from 01:30 to 02:30 runs from 7.5 to 8.5 hours and is refused,
        // while 23:30 to 00:30 runs from 5.5 to 6.5 and fits. A break may touch one end of the
        // hours but not fill them.
        const char *name;
        QTime open, close, breakStart, breakEnd;
        QString refusal;
    } cases[] = {
        {"opening equal to closing",
         {9, 0},
         {9, 0},
         {13, 0},
         {14, 0},
         u"Opening and closing times must be different."_s},
        {"a break of no length",
         {9, 0},
         {20, 0},
         {13, 0},
         {13, 0},
         u"Break start and end must be different."_s},
        {"a day break inside the hours", {9, 0}, {20, 0}, {13, 0}, {14, 0}, {}},
        {"a break past closing", {9, 0}, {20, 0}, {19, 30}, {20, 30}, kFitRefusal},
        {"a break before opening", {9, 0}, {20, 0}, {8, 0}, {9, 30}, kFitRefusal},
        {"a break over the whole day", {9, 0}, {20, 0}, {9, 0}, {20, 0}, kFitRefusal},
        {"a day break at opening", {9, 0}, {20, 0}, {9, 0}, {10, 0}, {}},
        {"a day break at closing", {9, 0}, {20, 0}, {19, 0}, {20, 0}, {}},
        {"an overnight break across midnight", {18, 0}, {2, 0}, {23, 30}, {0, 30}, {}},
        {"an overnight break after midnight", {18, 0}, {2, 0}, {1, 0}, {1, 30}, {}},
        {"an overnight break past closing", {18, 0}, {2, 0}, {1, 30}, {2, 30}, kFitRefusal},
        {"an overnight break over the whole night", {18, 0}, {2, 0}, {18, 0}, {2, 0}, kFitRefusal},
        {"an overnight break at opening", {18, 0}, {2, 0}, {18, 0}, {19, 0}, {}},
        {"an overnight break at closing", {18, 0}, {2, 0}, {1, 0}, {2, 0}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what an accepted case before this one saved; without it, the check that a
        // refused case stored nothing would fail on old data.
        write(u"users/"_s + ownerUid, profileWith(std::nullopt));
        // The page stays open across the cases and its cards keep their last values, so all four
        // times are picked anew. The break switch and the Sunday off day stay as first suggested.
        pick(u"open-time"_s, c.open);
        pick(u"close-time"_s, c.close);
        pick(u"break-start"_s, c.breakStart);
        pick(u"break-end"_s, c.breakEnd);

        // Clicks directly because `save()` would wait for the saving state to end and so hide a
        // refusal that came only after a save had started.
        part<QPushButton>(u"save-timings"_s)->click();
        if (!c.refusal.isEmpty()) {
            // Refused before anything starts: no spinner, nothing written.
            EXPECT_FALSE(screen->isSaving());
            EXPECT_EQ(saveError(), c.refusal);
            // Lets outstanding work run first, so that a write sent by mistake would be seen by
            // the next check.
            settle();
            EXPECT_FALSE(stored().map().contains(u"timings"_s));
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !screen->isSaving(); }));
        EXPECT_EQ(saveError(), QString());
        // The whole map is compared, so an extra or missing key fails too. Times are stored as
        // 24-hour HH:mm, unlike the locale-dependent text on the cards.
        EXPECT_EQ(stored()[u"timings"],
                  timingsMap(c.open.toString(u"HH:mm"_s), c.close.toString(u"HH:mm"_s), true,
                             c.breakStart.toString(u"HH:mm"_s), c.breakEnd.toString(u"HH:mm"_s),
                             u"रविवार (Sunday)"_s));
    }
}

TEST_F(TimingScreenTest, WithoutABreakTheBreakTimesAreStoredAsMidnight)
{
    write(u"users/"_s + ownerUid, profileWith(std::nullopt));
    open();
    // Times that the rules would refuse for a break that is on.
    pick(u"break-start"_s, QTime(8, 0));
    // 08:00 to 08:00 has no length and also lies before the 09:00 opening. The save succeeds only
    // because these times are left out of the check and replaced by 00:00 when the break is off.
    pick(u"break-end"_s, QTime(8, 0));
    setBreak(false);
    EXPECT_FALSE(shows(u"break-start"_s));
    auto *offDay = part<QComboBox>(u"off-day"_s);
    offDay->setFocus();
    // Home selects the first entry, the one for no day off, through the keyboard without opening
    // the list.
    QTest::keyClick(offDay, Qt::Key_Home);
    EXPECT_EQ(offDay->currentData().toInt(), 0);
    save();

    EXPECT_EQ(saveError(), QString());
    EXPECT_EQ(stored()[u"timings"],
              timingsMap(u"09:00"_s, u"20:00"_s, false, u"00:00"_s, u"00:00"_s, u"कोई छुट्टी नहीं"_s));
    EXPECT_EQ(stateNote(), QString()) << "a saved value is no longer a suggestion";
    EXPECT_EQ(snackBarText(), u"समय की सेटिंग्स सेव हो गई हैं।"_s);
    EXPECT_EQ(SnackBar::current(window.get())->kind(), SnackBarKind::Success);
}

TEST_F(TimingScreenTest, WhileSavingEveryControlWaits)
{
    write(u"users/"_s + ownerUid, profileWith(std::nullopt));
    open();
    auto *button = part<QPushButton>(u"save-timings"_s);
    // click() does not move the focus, so it is set by hand. Disabling the button during the save
    // takes the focus away, and the last check needs it to have been there before.
    button->setFocus();
    button->click();
    // Checked with no wait in between: the page must enter the saving state within the click
    // itself, or a quick second press could start another save.
    ASSERT_TRUE(screen->isSaving());
    EXPECT_EQ(button->text(), u"Saving…"_s);
    EXPECT_TRUE(part(u"save-timingsProgress"_s)->isVisible());
    for (const QString &name :
         {u"save-timings"_s, u"open-time"_s, u"close-time"_s, u"break-start"_s, u"break-end"_s,
          u"timingBreakSwitch"_s, u"off-day"_s}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(part(name)->isEnabled());
    }
    // A second press while the first save runs starts nothing.
    button->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isSaving(); }));
    EXPECT_EQ(button->text(), u"सेटिंग्स सेव करें"_s);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(window->focusWidget(), button) << "the focus comes back to the button";
}

TEST_F(TimingScreenTest, AStoredValueThatFailsTheRulesOffersReplacementValues)
{
    // Only the opening time breaks the rules, as "9am" is not HH:mm; the other values are valid.
    // One bad field is enough to make the page reject the stored timings as a whole.
    const Value damaged = profileWith(
        timingsMap(u"9am"_s, u"20:00"_s, false, u"00:00"_s, u"00:00"_s, u"रविवार (Sunday)"_s));
    write(u"users/"_s + ownerUid, damaged);
    open();

    const QString correction
        = u"Saved timings need correction. Opening and closing times must use HH:mm."_s;
    EXPECT_EQ(part<QLabel>(u"timingLoadError"_s)->text(), correction);
    EXPECT_TRUE(shows(u"timingRetry"_s));
    EXPECT_TRUE(shows(u"timingRepair"_s));
    EXPECT_FALSE(shows(u"timingEditor"_s));
    EXPECT_EQ(window->focusWidget(), part(u"timingRetry"_s));

    // Retry reads the same damaged document again, so the same message must come back, not an
    // editor or a different error.
    part<QPushButton>(u"timingRetry"_s)->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_EQ(part<QLabel>(u"timingLoadError"_s)->text(), correction);

    part<QPushButton>(u"timingRepair"_s)->click();
    EXPECT_TRUE(shows(u"timingEditor"_s));
    EXPECT_EQ(stateNote(), kReplacingNote);
    EXPECT_EQ(cardTime(u"open-time"_s), shortTime(QTime(9, 0)));
    EXPECT_EQ(cardTime(u"close-time"_s), shortTime(QTime(20, 0)));
    // The replacement values differ from the suggestions for a profile without timings: the hours
    // are the same 09:00 to 20:00, but the break is off and no day off is chosen.
    EXPECT_FALSE(part<QCheckBox>(u"timingBreakSwitch"_s)->isChecked());
    EXPECT_EQ(part<QComboBox>(u"off-day"_s)->currentText(), u"कोई छुट्टी नहीं"_s);
    settle();
    EXPECT_EQ(stored(), damaged) << "nothing is written until Save";

    setBreak(true);
    // Here the break starts from 13:00 to 14:00, not from the opening time as it does for a valid
    // stored value without a break.
    EXPECT_EQ(cardTime(u"break-start"_s), shortTime(QTime(13, 0)));
    EXPECT_EQ(cardTime(u"break-end"_s), shortTime(QTime(14, 0)));
    save();
    EXPECT_EQ(saveError(), QString());
    EXPECT_EQ(stateNote(), QString());
    // Only the timings change; every other field of the profile stays as it was.
    EXPECT_EQ(stored(),
              with(damaged,
                   {{u"timings"_s,
                     timingsMap(u"09:00"_s, u"20:00"_s, true, u"13:00"_s, u"14:00"_s,
                                u"कोई छुट्टी नहीं"_s)}}));
}

TEST_F(TimingScreenTest, AProfileThatCannotBeReadShowsTheLoadFailureWithRetry)
{
    const struct
    {
        const char *name;
        bool profileMissing;
        bool offline;
    } cases[] = {
        {"missing profile", true, false},
        {"server read fails", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(u"users/"_s + ownerUid, profileWith(std::nullopt));
        open();
        // The fault is set up only after `open()`, which needs a working profile and allowed
        // access. Leaving the page and pushing a second one then makes a fresh read that meets the
        // fault.
        if (c.profileMissing)
            remove(u"users/"_s + ownerUid);
        pageServer->failReads = c.offline;
        part<QPushButton>(u"timingBack"_s)->click();
        // Waits until the old page is really deleted before `screen` is pointed at a new one.
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));

        screen = new TimingScreen(*pageStore, ownerUid);
        navigator->push(screen);
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        EXPECT_EQ(part<QLabel>(u"timingLoadError"_s)->text(), kLoadFailed);
        EXPECT_TRUE(shows(u"timingRetry"_s));
        // Replacement values are offered only for a stored value that was read and found damaged.
        // After a failed read nothing is known about the stored timings, so only a retry is shown.
        EXPECT_FALSE(shows(u"timingRepair"_s));

        // Puts both faults right, whichever one the case used, so the same Retry press must lead
        // to the editor.
        write(u"users/"_s + ownerUid, profileWith(std::nullopt));
        pageServer->failReads = false;
        part<QPushButton>(u"timingRetry"_s)->click();
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        EXPECT_TRUE(shows(u"timingEditor"_s));
        EXPECT_EQ(stateNote(), kNoTimingsNote);
        // The next `open()` replaces the controller before it replaces the window, so the old
        // window has to be gone by then.
        window.reset();
        flushDeferredDeletes();
    }
}

TEST_F(TimingScreenTest, ARefusedAccessCheckIsShownUnderTheFieldsAndNothingIsWritten)
{
    const struct
    {
        const char *name;
        // Both sessions are allowed to open the page; the refusal is expected only on saving.
        BusinessSession session;
        bool blockedUnseen;
        QString refusal;
    } cases[] = {
        {"a staff member", staffSession(), false, BusinessText::noQueuePermission},
        {"an owner blocked since the page opened", ownerSession(), true,
         u"Your account has been blocked. Please contact the administrator."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write(u"users/"_s + ownerUid, profileWith(std::nullopt));
        open(c.session);
        // The block is written after the page has opened. The edit below still goes through and
        // the refusal comes with the save, so access has to be checked again at that point and not
        // just taken from when the page was opened.
        if (c.blockedUnseen)
            writeUnseen(u"users/"_s + ownerUid,
                        with(profileWith(std::nullopt), {{u"status"_s, u"blocked"_s}}));
        pick(u"open-time"_s, QTime(10, 15));
        save();
        EXPECT_EQ(saveError(), c.refusal);
        EXPECT_EQ(cardTime(u"open-time"_s), shortTime(QTime(10, 15))) << "the edits are kept";
        EXPECT_FALSE(stored().map().contains(u"timings"_s));
        window.reset();
        flushDeferredDeletes();
        controller.reset();
    }
}

TEST_F(TimingScreenTest, AFailedWriteKeepsTheEditsForAnotherTry)
{
    write(u"users/"_s + ownerUid, profileWith(std::nullopt));
    open();
    pick(u"close-time"_s, QTime(22, 0));
    // Only writes fail, so the access check before the save still passes and the message tested is
    // the one for a failed write.
    pageServer->failWrites = true;
    save();
    EXPECT_EQ(saveError(), u"Could not save timings. Your edits are kept here; please retry."_s);
    EXPECT_EQ(cardTime(u"close-time"_s), shortTime(QTime(22, 0)));
    // The note stays because nothing has been saved yet; the values still count as suggestions.
    EXPECT_EQ(stateNote(), kNoTimingsNote);
    EXPECT_FALSE(stored().map().contains(u"timings"_s));

    pageServer->failWrites = false;
    // Nothing is picked again before this second save, so the stored 22:00 can only come from the
    // edit kept on the page.
    save();
    EXPECT_EQ(saveError(), QString());
    EXPECT_EQ(stored()[u"timings"][u"closeTime"], Value(u"22:00"_s));
}

TEST_F(TimingScreenTest, ACancelledTimePickerChangesNothing)
{
    write(u"users/"_s + ownerUid, profileWith(std::nullopt));
    open();
    // Makes the break end equal its 13:00 start, so that an error is on screen before the picker
    // opens. Cancelling must leave that message alone as well as the time.
    pick(u"break-end"_s, QTime(13, 0));
    part<QPushButton>(u"save-timings"_s)->click();
    ASSERT_EQ(saveError(), u"Break start and end must be different."_s);

    QPointer<TimePickerDialog> picker = openPicker(u"break-end"_s);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->windowTitle(), u"ब्रेक समाप्त (IST)"_s);
    EXPECT_EQ(picker->time(), QTime(13, 0)) << "the picker starts at the card's time";
    // Moves the picker away from the card's value; otherwise a cancel that wrongly applied the
    // time would still show 13:00 and go unnoticed.
    picker->findChild<QSpinBox *>(u"timePickerHours"_s)->setValue(15);
    // Sent to the focused widget inside the dialog, as a real key press would be, so Escape must
    // work while an input field has the focus.
    QTest::keyClick(picker->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return picker.isNull(); }));
    settle();

    EXPECT_EQ(cardTime(u"break-end"_s), shortTime(QTime(13, 0)));
    EXPECT_EQ(saveError(), u"Break start and end must be different."_s);
    EXPECT_FALSE(stored().map().contains(u"timings"_s));
}

TEST_F(TimingScreenTest, ScreenshotWithTheBreakOnAndAnError)
{
    write(u"users/"_s + ownerUid, profileWith(std::nullopt));
    open();
    // 19:30 to 20:30 runs past the suggested closing time of 20:00, which gives the refusal with
    // the break cards still visible.
    pick(u"break-start"_s, QTime(19, 30));
    pick(u"break-end"_s, QTime(20, 30));
    part<QPushButton>(u"save-timings"_s)->click();
    ASSERT_EQ(saveError(), kFitRefusal);
    keepScreenshot(window.get(), u"timing_screen_break_error"_s);
}

} // namespace
} // namespace parvelo::timing_screen_test
