/*
 * Packs the day, the actor's tag and the queue's current token and revision into one intent; a
 * damaged counter, read as none, becomes 0 like an absent one.
 */
#include "models/queue/queue_intent.h"

#include "models/queue/queue_document.h"

#include <utility>

namespace parvelo {

QueueIntent QueueIntent::of(QueueDay day, const QueueDocument &queue, QString actorTag)
{
    return QueueIntent {std::move(day),
                        QueueExpectation {queue.currentToken().value_or(0),
                                          queue.transitionRevision().value_or(0),
                                          std::move(actorTag)}};
}

} // namespace parvelo
