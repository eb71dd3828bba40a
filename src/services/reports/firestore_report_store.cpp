/*
 * Reads queues, token pages and users for reports, straight from the server. The public methods
 * are not coroutines: they build the reference or query at once and pass it by value to a helper
 * coroutine. That is why neither the store object nor the caller's reference arguments need to
 * live until the read ends.
 */
#include "services/reports/firestore_report_store.h"

#include "models/accounts/user_schema.h"
#include "models/queue/queue_schema.h"
#include "models/queue/token_schema.h"
#include "platform/store/firestore.h"
#include "platform/store/references.h"

#include <utility>

namespace parvelo {

namespace {

// Keeps a missing document (none) apart from one that exists without fields (an empty value).
QCoro::Task<std::optional<Value>> readReportDocument(DocumentReference document)
{
    auto reading = document.get(Source::Server);
    const DocumentSnapshot snapshot = co_await reading;
    if (!snapshot.exists())
        co_return std::nullopt;
    co_return snapshot.data();
}

QCoro::Task<std::optional<QueueDocument>> readReportQueue(DocumentReference queue)
{
    auto reading = readReportDocument(std::move(queue));
    const std::optional<Value> data = co_await reading;
    if (!data)
        co_return std::nullopt;
    co_return QueueDocument::fromMap(*data);
}

QCoro::Task<std::vector<ReportDocument>> readReportTokens(Query page)
{
    auto reading = page.get(Source::Server);
    const QuerySnapshot snapshot = co_await reading;
    std::vector<ReportDocument> documents;
    documents.reserve(snapshot.docs().size());
    for (const DocumentSnapshot &document : snapshot.docs())
        documents.push_back(ReportDocument {document.id(), document.data()});
    co_return documents;
}

} // namespace

QCoro::Task<std::optional<QueueDocument>>
FirestoreReportStore::readQueue(const QString &queueId) const
{
    return readReportQueue(_firestore->doc(QueueSchema::path(queueId)));
}

QCoro::Task<std::vector<ReportDocument>>
FirestoreReportStore::readTokenPage(const QString &queueId,
                                    const std::optional<QString> &startAfter, int pageSize) const
{
    Query page = _firestore->collection(TokenSchema::collectionPath(queueId))
                     .orderBy(documentIdField())
                     .limit(pageSize);
    // The cursor is the last id of the previous page and is itself left out. With ids "1", "10",
    // "2" and a page size of 2, the first page gives "1" and "10", and starting after "10" gives
    // "2".
    if (startAfter)
        page = page.startAfter(ValueList {Value(*startAfter)});
    return readReportTokens(std::move(page));
}

QCoro::Task<std::optional<Value>> FirestoreReportStore::readUser(const QString &ownerId) const
{
    return readReportDocument(_firestore->doc(UserSchema::path(ownerId)));
}

} // namespace parvelo
