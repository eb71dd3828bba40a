/*
 * Computes what a write does to a document's data, without touching storage. validate() looks at
 * the write alone, checkPrecondition() compares it with the stored document, and apply() builds
 * the new data through resolve(), merge() or setAtPath(), depending on the kind of write. apply()
 * expects data that validate() has accepted, because it reads that data as a map. The current data
 * is only read; the result is a new value.
 */
#include "platform/store/document_write.h"

#include "platform/store/field_value.h"
#include "platform/store/store_exception.h"

#include <limits>

namespace parvelo::documentwrite {

namespace {

[[noreturn]] void invalid(const QString &message)
{
    throw StoreException(storecode::invalidArgument, message);
}

// Recurses through maps with the same deleteAllowed, so a marker deep inside a merge is judged
// like one at the top. Timestamp and increment markers end the walk.
void validateData(const Value &value, bool deleteAllowed, bool topLevel)
{
    const auto kind = FieldValue::kindOf(value);
    if (kind == FieldValue::Kind::Delete) {
        if (!deleteAllowed)
            invalid(QStringLiteral("FieldValue.delete() can only be used with update() and "
                                   "set() with merge"));
        return;
    }
    if (kind != FieldValue::Kind::None)
        return;
    if (value.isList()) {
        for (const Value &item : value.list()) {
            if (FieldValue::kindOf(item) != FieldValue::Kind::None)
                invalid(QStringLiteral("FieldValue sentinels cannot be used inside lists"));
            // An item may be a map with fields of its own; passing false keeps delete markers out
            // of it at every depth, even in a merge or update.
            validateData(item, false, false);
        }
        return;
    }
    if (!value.isMap())
        return;
    for (const auto &[key, child] : value.map()) {
        if (key.isEmpty() && !topLevel)
            invalid(QStringLiteral("Field names cannot be empty"));
        if (key.startsWith(u'\u0001'))
            invalid(QStringLiteral("Field names cannot start with U+0001"));
        validateData(child, deleteAllowed, false);
    }
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // A sum overflows only when both numbers have the same sign, so the sign of b tells which end
    // was passed: the maximum plus 1 stays the maximum.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

Value increment(const std::optional<Value> &base, const Value &by)
{
    // A missing or non-number field counts as absent: incrementing a text by 5 stores 5.
    if (!base || !base->isNumber())
        return by;
    if (base->isInt() && by.isInt())
        return Value(saturatingAdd(*base->toInt(), *by.toInt()));
    // Reached when at least one side is not an integer: 2 and 0.5 give 2.5. Two integers stay an
    // integer above.
    return Value(*base->toNumber() + *by.toNumber());
}

// Resolves sentinels inside a value written whole. `base` is the value it replaces, used by
// increments. Delete markers never reach here.
Value resolve(const Value &value, const std::optional<Value> &base,
              const std::optional<Timestamp> &serverTime)
{
    switch (FieldValue::kindOf(value)) {
    case FieldValue::Kind::ServerTimestamp:
        return serverTime ? Value(*serverTime) : Value();
    case FieldValue::Kind::Increment:
        return increment(base, FieldValue::incrementOperand(value));
    case FieldValue::Kind::Delete:
    case FieldValue::Kind::None:
        break;
    }
    if (!value.isMap())
        return value;
    // Starts empty, so fields found only in the base are dropped. The base serves increments
    // alone: {"n": increment 2} replacing {"n": 3} gives {"n": 5}.
    ValueMap out;
    for (const auto &[key, child] : value.map()) {
        std::optional<Value> childBase;
        if (base && base->isMap() && base->map().contains(key))
            childBase = base->map().value(key);
        out.insert(key, resolve(child, childBase, serverTime));
    }
    return Value(std::move(out));
}

Value merge(const std::optional<Value> &current, const Value &patch,
            const std::optional<Timestamp> &serverTime)
{
    // Keys the patch does not name keep their values. A current value that is not a map gives way
    // to an empty one.
    ValueMap out = current && current->isMap() ? current->map() : ValueMap();
    for (const auto &[key, child] : patch.map()) {
        const auto kind = FieldValue::kindOf(child);
        std::optional<Value> base;
        if (const Value *existing = out.find(key))
            base = *existing;
        if (kind == FieldValue::Kind::Delete) {
            out.remove(key);
        } else if (kind == FieldValue::Kind::None && child.isMap() && !child.map().isEmpty()) {
            out.insert(key, merge(base, child, serverTime));
        } else {
            // An empty map comes here rather than being merged, so it replaces the old value:
            // {"a": {}} over {"a": {"b": 1}} leaves "a" empty.
            out.insert(key, resolve(child, base, serverTime));
        }
    }
    return Value(std::move(out));
}

// Rebuilds the maps along the path and keeps their other fields. Setting a.b to 2 in {"a": {"b":
// 1, "c": 3}} recurses once, changes "b" at depth 1 and gives {"a": {"b": 2, "c": 3}}.
Value setAtPath(const Value &current, const std::vector<QString> &path, size_t depth,
                const Value &newValue, const std::optional<Timestamp> &serverTime)
{
    ValueMap out = current.isMap() ? current.map() : ValueMap();
    const QString &key = path[depth];
    std::optional<Value> base;
    if (const Value *existing = out.find(key))
        base = *existing;
    if (depth + 1 < path.size()) {
        // A parent that is absent or not a map becomes a map: setting a.b to 2 in {"a": 7} gives
        // {"a": {"b": 2}}.
        out.insert(key, setAtPath(base.value_or(Value()), path, depth + 1, newValue, serverTime));
    } else if (FieldValue::kindOf(newValue) == FieldValue::Kind::Delete) {
        out.remove(key);
    } else {
        out.insert(key, resolve(newValue, base, serverTime));
    }
    return Value(std::move(out));
}

} // namespace

std::vector<QString> splitFieldPath(const QString &fieldPath)
{
    std::vector<QString> segments;
    // The split keeps empty pieces, so "a..b", ".a" and an empty path are all refused.
    for (const QString &segment : fieldPath.split(u'.')) {
        if (segment.isEmpty())
            invalid(QStringLiteral("Invalid field path \"%1\"").arg(fieldPath));
        segments.push_back(segment);
    }
    return segments;
}

std::optional<Value> fieldAt(const Value &data, const QString &fieldPath)
{
    const Value *node = &data;
    qsizetype start = 0;
    while (true) {
        const qsizetype dot = fieldPath.indexOf(u'.', start);
        // Takes the key between two dots without copying it. For "a.bc" the first key is "a"
        // (start 0, dot 1) and the second "bc" (start 2, no dot), which ends the walk.
        const QStringView key
            = QStringView(fieldPath).mid(start, dot < 0 ? fieldPath.size() - start : dot - start);
        if (!node->isMap())
            return std::nullopt;
        node = node->map().find(key);
        if (!node)
            return std::nullopt;
        if (dot < 0)
            return *node;
        start = dot + 1;
    }
}

void validate(const DocumentWrite &write)
{
    switch (write.kind) {
    case DocumentWrite::Kind::Delete:
    case DocumentWrite::Kind::Verify:
        return;
    case DocumentWrite::Kind::Set:
    case DocumentWrite::Kind::Merge:
    case DocumentWrite::Kind::Update:
        break;
    }
    if (!write.data.isMap() || FieldValue::kindOf(write.data) != FieldValue::Kind::None)
        invalid(QStringLiteral("Document data must be a map"));
    const bool deleteAllowed = write.kind != DocumentWrite::Kind::Set;
    for (const auto &[key, child] : write.data.map()) {
        if (key.isEmpty())
            invalid(QStringLiteral("Field names cannot be empty"));
        // Called only for its exception. In a set or merge a dot is part of the name, so "a.b" is
        // there a single field.
        if (write.kind == DocumentWrite::Kind::Update)
            splitFieldPath(key);
        if (key.startsWith(u'\u0001'))
            invalid(QStringLiteral("Field names cannot start with U+0001"));
        validateData(child, deleteAllowed, false);
    }
}

void checkPrecondition(const DocumentWrite &write, const std::optional<StoredDocument> &current)
{
    const auto fail = [&](const QString &code, const QString &message) {
        // A guarded read reports "aborted" whichever precondition failed, so the caller knows to
        // run the transaction again.
        throw StoreException(write.guardsRead ? storecode::aborted : code, message);
    };
    switch (write.precondition.kind) {
    case Precondition::Kind::None:
        break;
    case Precondition::Kind::Exists:
        if (!current)
            fail(storecode::notFound, QStringLiteral("No document to update: %1").arg(write.path));
        break;
    case Precondition::Kind::Missing:
        if (current)
            fail(storecode::alreadyExists,
                 QStringLiteral("Document already exists: %1").arg(write.path));
        break;
    case Precondition::Kind::UpdateTime:
        // A document deleted since it was read fails here too, as does any difference in update
        // time, earlier or later.
        if (!current || current->updateTime != write.precondition.updateTime)
            fail(storecode::failedPrecondition,
                 QStringLiteral("The document %1 was changed meanwhile").arg(write.path));
        break;
    }
    // An update needs its document even with no precondition set. This check does not go through
    // fail(), so its code is "not-found" for guarded reads as well.
    if (write.kind == DocumentWrite::Kind::Update && !current)
        throw StoreException(storecode::notFound,
                             QStringLiteral("No document to update: %1").arg(write.path));
}

std::optional<Value> apply(const std::optional<Value> &current, const DocumentWrite &write,
                           std::optional<Timestamp> serverTime)
{
    switch (write.kind) {
    case DocumentWrite::Kind::Set:
        // No base is passed, so an increment in a set ignores the stored number: increment 2 over
        // 3 stores 2.
        return resolve(write.data, std::nullopt, serverTime);
    case DocumentWrite::Kind::Merge:
        return merge(current, write.data, serverTime);
    case DocumentWrite::Kind::Update: {
        if (!current)
            return std::nullopt;
        Value out = *current;
        // Each path works on the result of the one before, so a.b and a.c both end up in the same
        // map.
        for (const auto &[fieldPath, value] : write.data.map())
            out = setAtPath(out, splitFieldPath(fieldPath), 0, value, serverTime);
        return out;
    }
    case DocumentWrite::Kind::Delete:
        return std::nullopt;
    case DocumentWrite::Kind::Verify:
        return current;
    }
    return current;
}

} // namespace parvelo::documentwrite
