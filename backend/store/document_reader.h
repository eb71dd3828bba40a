#pragma once

#include "backend/sqlite/sqlite_statement.h"
#include "backend/store/document_indexes.h"
#include "backend/store/index_definitions.h"
#include "platform/store/document_server.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace parvelo {

struct KeyRange;
struct QueryPlan;

/// Throws the StoreException of a failed SQLite call: "deadline exceeded" when the file was
/// locked, else "unavailable".
[[noreturn]] void failStoreCall(sqlite3 *db, int rc, const char *what);

/// A document as stored, with its encoded bytes for the change log.
struct LoadedDocument
{
    StoredDocument document;
    QByteArray encoded;
};

/// Reads documents, queries and the change log on one connection of the document store,
/// keeping its statements prepared. The writer has one; so does each reader of the pool, each
/// on its own connection and thread, so that reads need not queue behind the writer.
class DocumentReader final
{
public:
    /// Reads through `db` (not owned; closed by the caller after this is gone).
    DocumentReader(sqlite3 *db, IndexDefinitions definitions);
    ~DocumentReader();
    DocumentReader(const DocumentReader &) = delete;
    DocumentReader &operator=(const DocumentReader &) = delete;

    /// The fields to decode, or every field when unset.
    using Projection = std::optional<std::vector<QByteArray>>;

    sqlite3 *db() const { return _db; }
    DocumentIndexes &indexes() { return _indexes; }
    sqlite::Statement prepare(const char *sql);
    /// Runs a statement kept prepared (BEGIN, COMMIT).
    void run(const char *sql);

    std::optional<LoadedDocument> load(const QString &path);
    /// Several documents from one snapshot: in a read transaction of their own unless
    /// `inTransaction`.
    std::vector<std::optional<StoredDocument>> readDocuments(const std::vector<QString> &paths,
                                                             bool inTransaction);
    /// The answer to `spec`, its index rows and documents read in one snapshot.
    std::vector<StoredDocument> answerQuery(const QuerySpec &spec, const Projection &projection,
                                            bool inTransaction);
    /// The log's changes after `after`, oldest first.
    std::vector<DocumentChange> readChanges(const char *sql, qint64 after);
    /// The sequence number of the last change in the log.
    qint64 lastSequence();

private:
    std::vector<StoredDocument> answer(const QuerySpec &spec, const Projection &projection);
    template<typename Offer>
    void readById(const QString &collectionPath, const QueryPlan &plan, Offer offer);
    template<typename Offer>
    void readRange(const QString &collectionPath, const KeyRange &range, bool backward,
                   Offer offer);
    template<typename Offer>
    void readIntersection(const QString &collectionPath, const std::vector<KeyRange> &ranges,
                          bool backward, Offer offer);

    sqlite3 *_db;
    std::unordered_map<const char *, sqlite3_stmt *> _statements;
    DocumentIndexes _indexes;
};

} // namespace parvelo
