#include "services/queue/queue_selection.h"

#include "models/queue/queue_logic.h"
#include "models/queue/token_schema.h"
#include "platform/errors.h"

#include <array>

namespace parvelo {

namespace {

constexpr int kPageSize = 2;
constexpr int kMaxPagesPerPass = 16;

enum class Pass { emergency, vip, any };

bool accepts(Pass pass, const Value &token)
{
    switch (pass) {
    case Pass::emergency:
        return tokenIsEmergency(token);
    case Pass::vip:
        return tokenIsVip(token);
    case Pass::any:
        return true;
    }
    return false;
}

// One pass over the waiting tokens that carry the pass's flag, in number order, from its first
// page, already asked for.
QCoro::Task<std::optional<DocumentSnapshot>> runPass(Query query, Pass pass, qint64 currentToken,
                                                     QCoro::Task<QuerySnapshot> firstPage)
{
    std::optional<DocumentSnapshot> last;
    for (int pages = 0;; ++pages) {
        // Many passed-over records (flagged online bookings) would otherwise make every call
        // read an unbounded part of the queue.
        if (pages == kMaxPagesPerPass)
            throw StateError(
                QStringLiteral("Old queue priority records need review. No patient was advanced."));
        QuerySnapshot snapshot;
        if (pages == 0) {
            snapshot = co_await firstPage;
        } else {
            auto reading = query.startAfterDocument(*last).get(Source::Server);
            snapshot = co_await reading;
        }
        for (const DocumentSnapshot &document : snapshot.docs()) {
            const Value data = document.data();
            const std::optional<qint64> number = tokenNumberOf(data);
            if (!number || document.id() != QString::number(*number))
                throw StateError(QStringLiteral(
                    "A waiting patient token needs correction. Contact the clinic."));
            if (*number == currentToken)
                continue;
            if (accepts(pass, data))
                co_return document;
        }
        if (snapshot.size() < kPageSize)
            co_return std::nullopt;
        last = snapshot.docs().back();
    }
}

} // namespace

QCoro::Task<std::optional<DocumentSnapshot>> nextWaitingCandidate(DocumentReference queue,
                                                                  qint64 currentToken)
{
    const Query waiting = queue.collection(TokenSchema::collection.toString())
                              .where(TokenSchema::Field::status.toString(), WhereOp::isEqualTo,
                                     Value(TokenStatus::waiting));
    const std::array<std::pair<Pass, Query>, 3> passes {{
        {Pass::emergency,
         waiting.where(QStringLiteral("isEmergency"), WhereOp::isEqualTo, Value(true))},
        {Pass::vip, waiting.where(QStringLiteral("isVip"), WhereOp::isEqualTo, Value(true))},
        {Pass::any, waiting},
    }};
    std::array<Query, 3> ordered;
    // Every pass's first page is asked for at once: with the server on another thread they
    // cross together, and most calls end within the first pages.
    std::array<std::optional<QCoro::Task<QuerySnapshot>>, 3> firstPages;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        ordered[i]
            = passes[i].second.orderBy(TokenSchema::Field::tokenNumber.toString()).limit(kPageSize);
        firstPages[i].emplace(ordered[i].get(Source::Server));
    }
    // An index loop: g++ 12 mishandles a co_await inside a range-for.
    for (std::size_t i = 0; i < passes.size(); ++i) {
        auto running
            = runPass(ordered[i], passes[i].first, currentToken, std::move(*firstPages[i]));
        std::optional<DocumentSnapshot> found = co_await running;
        if (found)
            co_return found;
    }
    co_return std::nullopt;
}

} // namespace parvelo
