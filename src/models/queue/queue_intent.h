#pragma once

#include "models/queue/queue_day.h"

#include <QString>

namespace parvelo {

class QueueDocument;

/// The queue state a move is guarded by: the token it served and its `transitionRevision` as
/// the desk saw them, and who acts. When either counter has moved on, the move is refused.
struct QueueExpectation
{
    qint64 expectedCurrentToken = 0;
    qint64 expectedRevision = 0;
    /// Who acts, as the token records it ("Owner", "Staff").
    QString actorTag;
};

/// What a desk saw of a day queue when it asked to move it: the day, and the state the move
/// applies to.
struct QueueIntent
{
    QueueDay day;
    QueueExpectation expected;

    /// The state `queue` shows, a damaged counter read as 0 as the console shows it.
    static QueueIntent of(QueueDay day, const QueueDocument &queue, QString actorTag);
};

} // namespace parvelo
