/*
 * Runs the patient history panel on a scripted query stream and a manual clock, so that snapshots,
 * stream errors and deadlines happen exactly when a test asks for them. A pushed snapshot moves
 * the panel between loading, a list of visits, an empty list and an error, and the tests read the
 * state back from the visible labels and buttons. A reprint travels the other way, from a row's
 * button to a callback that records the visit and then waits for the test's answer. Snapshots and
 * clock steps take effect at once, while the end of a reprint has to be waited for.
 */
#include "ui/consultation/patient_history_panel.h"

#include "models/consultation/patient_history_record.h"
#include "platform/async/completion.h"
#include "platform/errors.h"
#include "support/async/wait_until.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/scripted_query_stream.h"
#include "support/qt_printers.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo::patient_history_panel_test {
namespace {

using namespace test;
using namespace std::chrono_literals;

const QString kBusiness = u"owner1"_s;
const QString kPatient = u"p1"_s;
// Contains the same two ids as kBusiness and kPatient and has to change together with them.
const QString kVisits = u"patients_history/owner1/patients/p1/visits"_s;
// As the next two constants show, the first flag stands for pending writes and the second for a
// cached result. The panel confirms a history, and allows reprints, with neither set.
const SnapshotMetadata kServer {};
const SnapshotMetadata kCache {false, true};
const SnapshotMetadata kPending {true, false};

// Builds a document id and a record that agree with each other. Token 4 on 2026-03-02 gives the
// queue id "owner1_2026-03-02" and the document id "owner1_2026-03-02_4", and the record repeats
// the same parts as fields.
std::pair<QString, Value> visit(qint64 token, const QString &date, const QString &medicines)
{
    const QString queueId = kBusiness + u'_' + date;
    return {queueId + u'_' + QString::number(token),
            Value(ValueMap {
                {u"businessId"_s, kBusiness},
                {u"patientId"_s, kPatient},
                {u"queueId"_s, queueId},
                {u"tokenNumber"_s, token},
                {u"revision"_s, 1},
                {u"date"_s, date},
                {u"patientName"_s, u"Asha Devi"_s},
                {u"medicines"_s, medicines},
                {u"timestamp"_s, Timestamp::fromMSecs(1'772'000'000'000)},
            })};
}

class PatientHistoryPanelTest : public testing::Test
{
protected:
    // The snack bar timers are set for the whole process, so the destructor has to take this clock
    // out again.
    PatientHistoryPanelTest() { setSnackBarTimers(&clock); }
    // The panel and its deferred deletes go first, while the clock they may still use is alive.
    // Only then are the timers detached, so nothing is left pointing at a clock that is about to
    // be destroyed.
    ~PatientHistoryPanelTest() override
    {
        panel.reset();
        flushDeferredDeletes();
        setSnackBarTimers(nullptr);
    }

    // Each call builds a new panel in place of the old one, so a test can open several in turn.
    // The panel starts its query on its own, without a further call.
    void open(bool enabled = true)
    {
        panel = std::make_unique<PatientHistoryPanel>(
            kBusiness, kPatient, stream.factory(),
            [this](Value record) -> QCoro::Task<> {
                // Stored before the outcome is awaited, so a test can look at the record while the
                // reprint is still running.
                reprinted.push_back(record);
                return reprintOutcome();
            },
            enabled, clock);
        panel->resize(420, 480);
        panel->show();
    }

    // Waits on a copy held in the coroutine frame. A test can then put a fresh completion into the
    // member for the next reprint without disturbing this one.
    QCoro::Task<> reprintOutcome()
    {
        Completion<> done = reprintDone;
        co_await done;
    }

    // Finds children by object name and keeps those not hidden inside the panel, so widgets that
    // exist but are hidden do not count. The tests also take the order of the result for the order
    // of the rows.
    template<typename Widget = QWidget>
    QList<Widget *> all(const QString &name) const
    {
        QList<Widget *> shown;
        for (Widget *widget : panel->findChildren<Widget *>(name)) {
            if (widget->isVisibleTo(panel.get()))
                shown.append(widget);
        }
        return shown;
    }
    // Expects exactly one visible label. Otherwise it returns a text such as "<0 labels>" or "<2
    // labels>", which fails the comparison and says why.
    QString textOf(const QString &name) const
    {
        const QList<QLabel *> labels = all<QLabel>(name);
        return labels.size() == 1 ? labels.front()->text() : u"<%1 labels>"_s.arg(labels.size());
    }
    bool shows(const QString &name) const { return !all(name).isEmpty(); }
    // One entry for each visible button, true if it can be pressed. The length of the list
    // therefore checks the number of rows as well.
    QList<bool> reprintButtons() const
    {
        QList<bool> enabled;
        for (QPushButton *button : all<QPushButton>(u"historyReprint"_s))
            enabled.append(button->isEnabled());
        return enabled;
    }

    // Declared before the panel, which is built with it, and so destroyed after it.
    ManualClock clock {Timestamp::fromMSecs(1'772'000'000'000)};
    ScriptedQueryStream stream;
    std::unique_ptr<PatientHistoryPanel> panel;
    std::vector<Value> reprinted;
    // As long as this is unanswered, a started reprint keeps the panel in its printing state.
    Completion<> reprintDone;
};

TEST_F(PatientHistoryPanelTest, ShowsVerifiedVisitsInTheSnapshotsOrder)
{
    open();
    EXPECT_TRUE(shows(u"historyLoading"_s));
    EXPECT_EQ(stream.started(), 1);
    // The second visit has no medicines, so its subtitle must read "Consultation only", while the
    // first shows its medicines after "Rx: ".
    stream.push(querySnapshot(kVisits,
                              {visit(4, u"2026-03-02"_s, u"Dolo 650 Tablet  ➔  1 Tablet"_s),
                               visit(9, u"2026-02-27"_s, u""_s)},
                              kServer));
    ASSERT_TRUE(panel->records());
    EXPECT_TRUE(panel->confirmed());
    EXPECT_FALSE(shows(u"historyLoading"_s));
    EXPECT_FALSE(shows(u"historyWaiting"_s));
    QStringList titles, subtitles;
    for (QLabel *label : all<QLabel>(u"historyRecordTitle"_s))
        titles.append(label->text());
    for (QLabel *label : all<QLabel>(u"historyRecordSubtitle"_s))
        subtitles.append(label->text());
    EXPECT_EQ(titles, (QStringList {u"Asha Devi | 2026-03-02"_s, u"Asha Devi | 2026-02-27"_s}));
    EXPECT_EQ(subtitles,
              (QStringList {u"Rx: Dolo 650 Tablet  ➔  1 Tablet"_s, u"Consultation only"_s}));
    EXPECT_EQ(reprintButtons(), (QList<bool> {true, true}));
    EXPECT_EQ(all<QPushButton>(u"historyReprint"_s).front()->toolTip(), u"Reprint saved visit"_s);
}

TEST_F(PatientHistoryPanelTest, OneUnverifiableRecordFailsTheWholeList)
{
    open();
    // The zero added to the id below turns "owner1_2026-02-27_5" into one ending in "_50", while
    // the record still says token 5. Id and content then disagree, which makes the record
    // unverifiable.
    auto [badId, bad] = visit(5, u"2026-02-27"_s, u""_s);
    stream.push(querySnapshot(kVisits, {visit(4, u"2026-03-02"_s, u""_s), {badId + u"0"_s, bad}}));
    // The first visit is sound, yet it must not be offered either: a partial list could pass for
    // the complete history.
    EXPECT_EQ(panel->records(), std::nullopt);
    EXPECT_EQ(panel->errorText(), kPatientHistoryUnverifiedMessage.toString());
    EXPECT_EQ(textOf(u"historyError"_s), kPatientHistoryUnverifiedMessage.toString());
    EXPECT_TRUE(reprintButtons().isEmpty());
    EXPECT_TRUE(shows(u"historyRetry"_s));
    // The list recovers on its own once the stored records are put right.
    stream.push(querySnapshot(kVisits, {visit(4, u"2026-03-02"_s, u""_s)}));
    EXPECT_EQ(panel->errorText(), std::nullopt);
    EXPECT_EQ(reprintButtons(), (QList<bool> {true}));
}

// The same steps run for both kinds of unconfirmed snapshot, since either flag alone has to hold
// reprints back.
TEST_F(PatientHistoryPanelTest, UnconfirmedHistoryWaitsForTheServerBeforeAReprint)
{
    const struct
    {
        const char *name;
        SnapshotMetadata metadata;
    } unconfirmed[] = {{"from the cache", kCache}, {"with pending writes", kPending}};
    for (const auto &c : unconfirmed) {
        SCOPED_TRACE(c.name);
        open();
        // An empty snapshot that is not confirmed proves nothing about the patient, so the text
        // speaks of cached visits only. The firm "No saved visits" may appear only after the
        // server's answer at the end.
        stream.push(querySnapshot(kVisits, {}, c.metadata));
        EXPECT_EQ(textOf(u"historyWaiting"_s),
                  u"Cached or pending history. Waiting for server confirmation."_s);
        EXPECT_EQ(textOf(u"historyEmpty"_s), u"No cached visits available."_s);

        stream.push(querySnapshot(kVisits, {visit(4, u"2026-03-02"_s, u""_s)}, c.metadata));
        EXPECT_TRUE(shows(u"historyWaiting"_s));
        EXPECT_EQ(reprintButtons(), (QList<bool> {false}));
        // A disabled button ignores the click. Settling first gives a reprint that was started by
        // mistake the time to be recorded.
        QTest::mouseClick(all<QPushButton>(u"historyReprint"_s).front(), Qt::LeftButton);
        settle();
        EXPECT_TRUE(reprinted.empty());

        // The visit is the same as before and only the metadata differs, so confirmation alone is
        // what enables the button.
        stream.push(querySnapshot(kVisits, {visit(4, u"2026-03-02"_s, u""_s)}, kServer));
        EXPECT_FALSE(shows(u"historyWaiting"_s));
        EXPECT_EQ(reprintButtons(), (QList<bool> {true}));

        stream.push(querySnapshot(kVisits, {}, kServer));
        EXPECT_EQ(textOf(u"historyEmpty"_s), u"No saved visits for this patient."_s);
    }
}

TEST_F(PatientHistoryPanelTest, NoFirstSnapshotWithinTwentySecondsFailsUntilALateOneArrives)
{
    open();
    // At 19,999 ms the panel must still be loading. The next millisecond reaches 20,000, and
    // exactly there the load fails.
    clock.advance(20s - 1ms);
    EXPECT_TRUE(shows(u"historyLoading"_s));
    EXPECT_EQ(panel->errorText(), std::nullopt);
    clock.advance(1ms);
    EXPECT_EQ(textOf(u"historyError"_s),
              u"History could not load. Check your connection and retry."_s);
    EXPECT_TRUE(shows(u"historyRetry"_s));
    // The deadline only changes what is shown. The subscription stays open, which is how the late
    // snapshot below can still replace the error.
    EXPECT_TRUE(stream.listening());

    stream.push(querySnapshot(kVisits, {visit(4, u"2026-03-02"_s, u""_s)}, kServer));
    EXPECT_EQ(panel->errorText(), std::nullopt);
    EXPECT_FALSE(shows(u"historyRetry"_s));
    EXPECT_EQ(reprintButtons(), (QList<bool> {true}));
    // An answered load keeps no timer that could fail it later.
    clock.advance(60s);
    EXPECT_EQ(panel->errorText(), std::nullopt);
}

TEST_F(PatientHistoryPanelTest, FailuresOfTheStreamShowAStateErrorsOwnTextOrTheRetryText)
{
    const QString loadFailed = u"History could not load. Check your connection and retry."_s;
    // A refusal has to be in place before the panel opens, and a stream error needs a running
    // stream, so each case has a step on either side of open().
    const struct
    {
        const char *name;
        std::function<void(ScriptedQueryStream &)> before;
        std::function<void(ScriptedQueryStream &)> after;
        QString shown;
    } cases[] = {
        {"stream error", [](ScriptedQueryStream &) {},
         [](ScriptedQueryStream &s) { s.error(StoreException(u"unavailable"_s, u"offline"_s)); },
         loadFailed},
        {"factory refuses with a state error",
         [](ScriptedQueryStream &s) {
             s.refuseWith(std::make_exception_ptr(StateError(u"Reopen this visit."_s)));
         },
         [](ScriptedQueryStream &) {}, u"Reopen this visit."_s},
        {"factory fails otherwise",
         [](ScriptedQueryStream &s) {
             s.refuseWith(std::make_exception_ptr(std::runtime_error("broken")));
         },
         [](ScriptedQueryStream &) {}, loadFailed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script for each case, so that no refusal or count is carried over from the one
        // before.
        stream = ScriptedQueryStream();
        c.before(stream);
        open();
        c.after(stream);
        EXPECT_EQ(textOf(u"historyError"_s), c.shown);
        // A failed start leaves no timer that would put another text over it.
        clock.advance(30s);
        EXPECT_EQ(textOf(u"historyError"_s), c.shown);

        // Lifts the refusal, without which the retry would fail in the same way again.
        stream.refuseWith(nullptr);
        // The count is compared with its value just before the click, so it does not matter
        // whether a refused start was counted.
        const int started = stream.started();
        QTest::mouseClick(all<QPushButton>(u"historyRetry"_s).front(), Qt::LeftButton);
        EXPECT_EQ(stream.started(), started + 1);
        EXPECT_TRUE(shows(u"historyLoading"_s));
        stream.push(querySnapshot(kVisits, {}, kServer));
        EXPECT_EQ(textOf(u"historyEmpty"_s), u"No saved visits for this patient."_s);
    }
}

TEST_F(PatientHistoryPanelTest, AReplacedLoadIgnoresItsOldSubscriptionAndTimer)
{
    open();
    clock.advance(15s);
    // Setting the patient already shown must not start a new load, so the count stays at 1.
    panel->setPatient(kBusiness, kPatient);
    EXPECT_EQ(stream.started(), 1);

    // This load begins at 15 s, so its own deadline falls at 35 s, while the first load's would
    // have come at 20 s.
    panel->setPatient(kBusiness, u"p2"_s);
    EXPECT_EQ(stream.started(), 2);
    // The first load's snapshot and deadline no longer count.
    stream.push(querySnapshot(kVisits, {visit(4, u"2026-03-02"_s, u""_s)}, kServer), 0);
    // Reaches 20 s, when the first load's timer would have fired. The panel must still be loading
    // for the second patient.
    clock.advance(5s);
    EXPECT_TRUE(shows(u"historyLoading"_s));
    EXPECT_EQ(panel->errorText(), std::nullopt);
    // Now at 35 s, which is 20 s after the patient changed, the second load fails by its own
    // timer.
    clock.advance(15s);
    EXPECT_EQ(panel->errorText(), u"History could not load. Check your connection and retry."_s);
}

TEST_F(PatientHistoryPanelTest, ReprintsOneVisitAtATimeAndReportsAFailure)
{
    open();
    stream.push(querySnapshot(
        kVisits, {visit(4, u"2026-03-02"_s, u""_s), visit(9, u"2026-02-27"_s, u""_s)}, kServer));
    // Presses the second row, so the callback must get that row's visit and not simply the first.
    // The record has to arrive unchanged.
    QTest::mouseClick(all<QPushButton>(u"historyReprint"_s).at(1), Qt::LeftButton);
    ASSERT_EQ(reprinted.size(), 1u);
    EXPECT_EQ(reprinted.front(), visit(9, u"2026-02-27"_s, u""_s).second);
    EXPECT_TRUE(panel->printing());
    // Both buttons are disabled and not just the pressed one, which is what keeps a second reprint
    // from starting.
    EXPECT_EQ(reprintButtons(), (QList<bool> {false, false}));

    // Unlike a failure to load, a failed reprint does not show the StateError's own text: "Printer
    // missing" gives way to a fixed message.
    reprintDone.fail(std::make_exception_ptr(StateError(u"Printer missing"_s)));
    ASSERT_TRUE(waitUntil([&] { return !panel->printing(); }));
    ASSERT_NE(SnackBar::current(panel.get()), nullptr);
    EXPECT_EQ(SnackBar::current(panel.get())->text(),
              u"Could not print the saved visit. Please retry."_s);
    EXPECT_EQ(reprintButtons(), (QList<bool> {true, true}));
    // The message runs on the manual clock, so four seconds pass at once. Settling then lets the
    // event loop finish removing it.
    clock.advance(4s);
    settle();
    EXPECT_EQ(SnackBar::current(panel.get()), nullptr);

    // The old completion already holds the failure and would pass it on to the second reprint as
    // well.
    reprintDone = Completion<>();
    QTest::mouseClick(all<QPushButton>(u"historyReprint"_s).front(), Qt::LeftButton);
    reprintDone.complete();
    ASSERT_TRUE(waitUntil([&] { return !panel->printing(); }));
    EXPECT_EQ(reprinted.size(), 2u);
    EXPECT_EQ(SnackBar::current(panel.get()), nullptr);
}

TEST_F(PatientHistoryPanelTest, TheHostCanHoldReprintsBack)
{
    // The history is confirmed in this test, so the host's switch alone decides whether the button
    // is enabled.
    open(false);
    stream.push(querySnapshot(kVisits, {visit(4, u"2026-03-02"_s, u""_s)}, kServer));
    EXPECT_EQ(reprintButtons(), (QList<bool> {false}));
    panel->setReprintEnabled(true);
    EXPECT_EQ(reprintButtons(), (QList<bool> {true}));
    panel->setReprintEnabled(false);
    EXPECT_EQ(reprintButtons(), (QList<bool> {false}));
    // Changing the switch only updates the buttons and must not start the query again.
    EXPECT_EQ(stream.started(), 1);
}

} // namespace
} // namespace parvelo::patient_history_panel_test
