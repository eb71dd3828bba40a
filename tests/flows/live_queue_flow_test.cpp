// The live queue console over the program's own wiring and the real local back end: tokens
// issued over loopback by another counter appear by themselves, the console calls the next one
// and announces it, and the other counter's moves arrive as they are made.

#include "backend/admin/admin_tool.h"
#include "models/business/business_clock.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/clock.h"
#include "platform/store/firestore.h"
#include "services/booking/booking_submission.h"
#include "services/queue/queue_service.h"
#include "services/queue/queue_transition_service.h"
#include "support/fixtures/console_fixture.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/program_fixture.h"
#include "support/fixtures/spoken_calls.h"
#include "ui/queue/current_token_card.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/queue/pending_booking_requests.h"
#include "ui/queue/queue_token_list.h"
#include "ui/queue/queue_token_rows.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::live_queue_flow_test {
namespace {

using namespace test;

const QString ownerEmail = u"owner@example.in"_s;

class LiveQueueFlowTest : public ConsoleFixture
{
protected:
    /// The owner of a clinic, signed in on the console of today's queue; a second store
    /// client plays another counter of the same clinic.
    void openConsole()
    {
        ConsoleSetup setup;
        setup.ownerEmail = ownerEmail;
        ASSERT_NO_FATAL_FAILURE(ConsoleFixture::openConsole(setup));
        EXPECT_EQ(console->queueId(), queueId);
    }

    /// Issues a token over loopback from the other counter, for a patient of its own.
    qint64 issue(const QString &name, std::initializer_list<ValueMap::Entry> flags = {})
    {
        const QString patientId = u"P-"_s + QString::number(++patients);
        ValueMap record = patientRecord(owner, patientId);
        record.insert(u"name"_s, name);
        runTask(otherCounter->doc(u"patients_history/"_s + owner + u"/patients/"_s + patientId)
                    .set(Value(record)));
        ValueMap tokenData = patientTokenData(patientId);
        tokenData.insert(u"customerName"_s, name);
        for (const auto &[key, value] : flags)
            tokenData.insert(key, value);
        QueueService queue(*otherCounter, SecureApi::callFunction());
        return runTask(
            queue.issueToken(today, std::nullopt, newBookingRequestId(), owner, tokenData));
    }

    QueueActionResult otherMoves(QueueAction action, qint64 current, qint64 revision)
    {
        QueueTransitionService service(*otherCounter, clock);
        return runTask(service.apply(action, u"Staff"_s, current, revision, queueId));
    }

    QList<qint64> rowNumbers() const
    {
        QList<qint64> numbers;
        QueueTokenRows *rows = console->tokenList()->rows();
        for (int row = 0; row < rows->rowCount(); ++row)
            numbers << rows->numberAt(row);
        return numbers;
    }

    QString served() const
    {
        CurrentTokenCard *card = console->currentTokenCard();
        return card->isVisibleTo(console) ? card->findChild<QLabel *>(u"currentTokenName"_s)->text()
                                          : QString();
    }

    QPushButton *callNext() const
    {
        return console->findChild<QPushButton *>(u"liveQueueCallNext"_s);
    }

    /// Leaves the console as it looks now in PARVELO_SCREENSHOT_DIR, when that is set.
    void saveScreenshot(const QString &name)
    {
        const QString shots = qEnvironmentVariable("PARVELO_SCREENSHOT_DIR");
        if (shots.isEmpty())
            return;
        QDir().mkpath(shots);
        settle();
        EXPECT_TRUE(window->grab().toImage().save(shots + u"/"_s + name + u".png"_s));
    }

    int patients = 0;
};

TEST_F(LiveQueueFlowTest, TheConsoleCallsTheEmergencyFirstAndFollowsTheOtherCounter)
{
    ASSERT_NO_FATAL_FAILURE(openConsole());
    ASSERT_EQ(issue(u"रमेश कुमार"_s), 1);
    ASSERT_EQ(issue(u"सीता देवी"_s, {{u"isVip"_s, true}}), 2);
    ASSERT_EQ(issue(u"गीता शर्मा"_s, {{u"isEmergency"_s, true}}), 3);
    ASSERT_TRUE(waitUntil([&] {
        return rowNumbers() == QList<qint64> {3, 2, 1};
    })) << rowNumbers().size();
    EXPECT_EQ(console->findChild<QLabel *>(u"liveQueueIdleStatus"_s)->text(), u"Ready"_s);

    callNext()->click();
    ASSERT_TRUE(waitUntil([&] { return served() == u"गीता शर्मा"_s; }, std::chrono::seconds(20)));
    EXPECT_EQ(console->findChild<QLabel *>(u"currentTokenBadge"_s)->text(), u"EMERGENCY"_s);
    EXPECT_EQ(rowNumbers(), (QList<qint64> {2, 1}));
    if (announcementSessionSpeaks(clock)) {
        ASSERT_TRUE(waitUntil([&] { return spoken->plays == 1; }));
        EXPECT_EQ(spoken->texts,
                  QStringList {u"इमरजेंसी केस, गीता शर्मा जी को, डॉक्टर Asha जी तक पहुंचने के "
                               u"लिये तत्काल प्रवेश दिया जाये।"_s});
    }

    // The other counter skips the emergency and issues another walk-in: both arrive here.
    ASSERT_TRUE(otherMoves(QueueAction::skip, 3, 1).ok);
    ASSERT_TRUE(waitUntil([&] { return served() == u"सीता देवी"_s; }));
    EXPECT_EQ(rowNumbers(), (QList<qint64> {1, 3}));
    ASSERT_EQ(issue(u"मोहन लाल"_s), 4);
    ASSERT_TRUE(waitUntil([&] { return rowNumbers() == QList<qint64> {1, 4, 3}; }));
    ASSERT_TRUE(otherMoves(QueueAction::next, 2, 2).ok);
    ASSERT_TRUE(waitUntil([&] { return served() == u"रमेश कुमार"_s; }));
    EXPECT_EQ(rowNumbers(), (QList<qint64> {4, 3}));
    settle();
    // Calls made at another counter are spoken there, not here.
    EXPECT_LE(spoken->texts.size(), 1);
}

TEST_F(LiveQueueFlowTest, ScreenshotOfABusyConsole)
{
    if (qEnvironmentVariable("PARVELO_SCREENSHOT_DIR").isEmpty())
        GTEST_SKIP() << "set PARVELO_SCREENSHOT_DIR to keep a picture of the console";
    ASSERT_NO_FATAL_FAILURE(openConsole());
    window->resize(720, 1100);
    ASSERT_EQ(issue(u"मोहन लाल"_s), 1);
    ASSERT_TRUE(waitUntil([&] { return rowNumbers() == QList<qint64> {1}; }));
    callNext()->click();
    ASSERT_TRUE(waitUntil([&] { return served() == u"मोहन लाल"_s; }, std::chrono::seconds(20)));
    ASSERT_TRUE(otherMoves(QueueAction::skip, 1, 1).ok);
    ASSERT_EQ(issue(u"रमेश कुमार"_s), 2);
    ASSERT_EQ(issue(u"सीता देवी"_s, {{u"isVip"_s, true}}), 3);
    ASSERT_EQ(issue(u"गीता शर्मा"_s, {{u"isEmergency"_s, true}}), 4);
    ASSERT_TRUE(waitUntil([&] { return rowNumbers() == QList<qint64> {4, 3, 2, 1}; }));
    ASSERT_TRUE(waitUntil([&] { return callNext()->isVisible() && callNext()->isEnabled(); }));
    callNext()->click();
    ASSERT_TRUE(waitUntil([&] { return served() == u"गीता शर्मा"_s; }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitUntil([&] { return !console->queueBusy(); }));
    EXPECT_EQ(rowNumbers(), (QList<qint64> {3, 2, 1}));
    // A customer's online request waiting beside them, as the back end leaves it.
    ValueMap request = patientTokenData(u"P-online"_s);
    request.insert(u"tokenNumber"_s, 5);
    request.insert(u"status"_s, u"pending_approval"_s);
    request.insert(u"customerName"_s, u"आरती सिंह"_s);
    request.insert(u"bookedByCustomer"_s, true);
    runTask(otherCounter->doc(TokenSchema::path(queueId, 5)).set(Value(request)));
    ASSERT_TRUE(waitUntil([&] { return console->bookingRequests()->isVisibleTo(console); }));
    saveScreenshot(u"live_queue_console"_s);
}

} // namespace
} // namespace parvelo::live_queue_flow_test
