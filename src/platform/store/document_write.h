#pragma once

#include "platform/value.h"

#include <QString>

#include <optional>
#include <vector>

namespace parvelo {

/// A document as the server holds it.
struct StoredDocument
{
    QString path;
    Value data; // a map
    Timestamp createTime;
    Timestamp updateTime;
};

/// What must hold before a write applies.
struct Precondition
{
    enum class Kind { None, Exists, Missing, UpdateTime };
    Kind kind = Kind::None;
    Timestamp updateTime;

    static Precondition exists() { return {Kind::Exists, {}}; }
    static Precondition missing() { return {Kind::Missing, {}}; }
    static Precondition updatedAt(Timestamp time) { return {Kind::UpdateTime, time}; }
};

/// One change of one document inside an atomic commit.
struct DocumentWrite
{
    enum class Kind {
        Set, // replace the whole document
        Merge, // deep-merge the named fields, creating the document if needed
        Update, // top-level keys are dotted field paths; the document must exist
        Delete,
        Verify, // only check the precondition
    };
    Kind kind = Kind::Set;
    QString path;
    Value data;
    Precondition precondition;
    /// The precondition guards a transaction's read: a failure means "aborted" (re-run),
    /// not "not-found".
    bool guardsRead = false;
};

namespace documentwrite {

/// Throws StoreException "invalid-argument" for data the write kind cannot carry (not a map,
/// a delete marker outside merge or update, reserved or empty keys).
void validate(const DocumentWrite &write);

/// Throws StoreException ("not-found", "already-exists", "failed-precondition" or, for a
/// guarded read, "aborted") when `current` does not meet the write's precondition.
void checkPrecondition(const DocumentWrite &write, const std::optional<StoredDocument> &current);

/// The document's data after the write, none when deleted. Server timestamps become
/// `serverTime`, or null while the write is still pending (`serverTime` none).
std::optional<Value> apply(const std::optional<Value> &current, const DocumentWrite &write,
                           std::optional<Timestamp> serverTime);

/// Splits "a.b.c" into its segments; refuses empty segments.
std::vector<QString> splitFieldPath(const QString &fieldPath);

/// The value at a dotted path of a document's data, none when absent.
std::optional<Value> fieldAt(const Value &data, const QString &fieldPath);

} // namespace documentwrite

} // namespace parvelo
