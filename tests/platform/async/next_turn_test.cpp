#include "platform/async/next_turn.h"

#include "support/async/wait_until.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::next_turn_test {
namespace {

/// Notes the low-priority events it is sent, as a widget gets the paints it asked for.
class PaintLog final : public QObject
{
public:
    explicit PaintLog(QStringList &log)
        : _log(log)
    { }

    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        _log << u"paint"_s;
        return true;
    }

private:
    QStringList &_log;
};

/// One step of long work: it asks for a paint and a layout (posted at low priority and due on
/// a zero timer, as a widget and a list view ask), then waits for the next turn.
QCoro::Task<> stepThenWait(QStringList *log, PaintLog *painter, QTimer *layout)
{
    QCoreApplication::postEvent(painter, new QEvent(QEvent::User), Qt::LowEventPriority);
    layout->start(0);
    auto turn = nextTurn();
    co_await turn;
    *log << u"next step"_s;
}

TEST(NextTurnTest, TheNextStepWaitsForThePaintAndTheTimersThatTheStepAskedFor)
{
    QStringList log;
    PaintLog painter(log);
    QTimer layout;
    layout.setSingleShot(true);
    QObject::connect(&layout, &QTimer::timeout, &painter, [&log] { log << u"layout"_s; });
    TaskProbe<void> step(stepThenWait(&log, &painter, &layout));
    EXPECT_TRUE(log.isEmpty()) << "nothing runs inside the step";
    ASSERT_TRUE(test::waitUntil([&] { return step.done(); }));
    ASSERT_EQ(log.size(), 3) << log.join(u", "_s).toStdString();
    EXPECT_EQ(log.last(), u"next step"_s) << log.join(u", "_s).toStdString();
}

} // namespace
} // namespace parvelo::next_turn_test
