#pragma once

#include "models/queue/queue_document.h"
#include "models/queue/queue_intent.h"
#include "models/queue/token_document.h"
#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

/// The moves a desk asks of a day queue.
enum class QueueAction { next, skip, recall, complete, cancel };

/// The referral a token is parked for: its id and the token's referral revision (1 for the
/// first).
struct TestReferralLink
{
    QString orderId;
    qint64 revision = 0;
};

/// One move of a day queue as the decision takes it: a desk's action, a pause or resume, or a
/// token parked for tests and given back.
struct QueueMove
{
    enum class Kind {
        next,
        skip,
        recall,
        complete,
        cancel,
        toggleStatus,
        /// The token being served leaves for tests and the queue calls the next patient.
        parkForTests,
        /// A token parked for tests waits again under its number.
        returnFromTests,
    };

    Kind kind = Kind::next;
    /// recall, complete, cancel and returnFromTests: the token moved.
    qint64 tokenNumber = 0;
    /// toggleStatus: the status the desk saw.
    QString shownStatus;
    /// parkForTests and returnFromTests.
    TestReferralLink referral;

    static QueueMove of(QueueAction action, qint64 tokenNumber = 0);
    static QueueMove toggleStatus(QString shownStatus);
    static QueueMove parkForTests(TestReferralLink referral);
    static QueueMove returnFromTests(qint64 tokenNumber, TestReferralLink referral);
};

/// The documents a move is decided on, as read in the transaction that writes it.
struct QueueRead
{
    /// None when the queue document does not exist.
    std::optional<QueueDocument> queue;
    /// The token the move names: the one served for next, skip and parkForTests (none when
    /// the queue served nobody), the given one for the others; none when it has no document.
    std::optional<TokenDocument> token;
    /// next, skip and parkForTests: whether a waiting token was chosen before the transaction,
    /// what it holds now (none when it has no document) and the number its document id names.
    bool candidateChosen = false;
    std::optional<TokenDocument> candidate;
    qint64 candidateNumber = 0;
    /// next, skip and parkForTests: the queue's `totalIssued` when the candidate was chosen.
    qint64 issuedBefore = 0;
};

/// Why a move writes nothing.
enum class QueueRefusal {
    queueMissing,
    counterInvalid,
    /// Not active, or for complete, cancel and returnFromTests neither active nor paused.
    notActive,
    /// A token's number does not match its document.
    tokenInvalid,
    /// The queue or the token is no longer as the desk saw it.
    movedOn,
    /// A token was issued or the candidate was taken since the candidate was chosen: choose
    /// again.
    reselect,
};

/// A decided move: the refusal, or the fields to merge into the token and the queue.
struct QueueTransition
{
    std::optional<QueueRefusal> refusal;
    /// The token changed, by number, and its fields in writing order; none when no token
    /// changes (toggleStatus, or next with nobody served).
    std::optional<qint64> tokenNumber;
    ValueMap tokenChanges;
    /// The queue's fields in writing order; every allowed move bumps `transitionRevision`.
    ValueMap queueChanges;
    /// next, skip and parkForTests: the token the queue now serves (none when nobody waits);
    /// recall: the recalled token.
    std::optional<TokenDocument> called;
    /// next and complete: the token completed, whose follow-up is settled with the move.
    std::optional<TokenDocument> completed;

    bool allowed() const { return !refusal; }
    /// The text shown for queueMissing, counterInvalid, notActive and tokenInvalid; empty for
    /// the refusals a desk answers by reloading or choosing again.
    QString refusalMessage() const;
};

/// The one rule of moving a day queue, for every client writer: what `move` changes on the
/// documents `read` holds when the desk expected `expected`, or why it is refused. Every move
/// is refused once the queue's current token or revision is not what was expected.
QueueTransition decideQueueTransition(const QueueExpectation &expected, const QueueMove &move,
                                      const QueueRead &read);

/// The refusal of any move on `queue` guarded by `expected`, checked before tokens are looked
/// at: a missing queue, a damaged counter, a queue moved on, a queue not active (with
/// `allowPaused`, neither active nor paused).
std::optional<QueueRefusal> queueRefusal(const std::optional<QueueDocument> &queue,
                                         const QueueExpectation &expected, bool allowPaused);

} // namespace parvelo
