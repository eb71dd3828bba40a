/*
 * Checks the document server's indexed queries against a full scan of the same documents. One seed
 * drives a generator that fills three collections, commits further writes and draws queries, and a
 * small model of the planner says whether each query must be served or refused. The server's
 * answer is compared with a scan of the state read back after the round's writes, then asked for
 * again as a projection; a wrong answer is cut down to a shorter query for the report. Two tests
 * with fixed documents cover what the random queries avoid, such as values too long for an index.
 * Servers within a test share one file, so each is closed before the next opens.
 */
#include "backend/store/index_definitions.h"
#include "backend/store/sqlite_document_server.h"
#include "platform/store/field_value.h"
#include "platform/store/query_spec.h"
#include "platform/store/store_exception.h"
#include "platform/store/store_path.h"
#include "support/qt_printers.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace parvelo::indexed_query_differential_test {
namespace {

using namespace Qt::StringLiterals;

// Every answer here is checked against the full scan of queryengine::run, which knows
// nothing of indexes; the server must give the same documents in the same order, or refuse
// a query that needs a composite index nobody declared.

constexpr qint64 kTwo53 = qint64(1) << 53;

// Text that is not a number makes strtoul return 0, so a mistyped variable runs seed 0 and not a
// random one.
unsigned testSeed()
{
    // PARVELO_TEST_SEED replays a failure.
    if (const char *fixed = std::getenv("PARVELO_TEST_SEED"))
        return unsigned(std::strtoul(fixed, nullptr, 10));
    return std::random_device()();
}

// The collections share their id, so that an index keyed by collection group alone would
// leak one parent's documents into another's answer.
const QStringList &collectionPaths()
{
    // Static, so that references the generator hands out to single paths stay valid for the whole
    // run.
    static const QStringList paths {u"clinics/north/items"_s, u"clinics/south/items"_s, u"items"_s};
    return paths;
}

// The fields queries name; they only ever hold values a single-field index keeps.
const QStringList &queriedFields()
{
    // Adding a field here also calls for an entry in commonValues(), whose lookup throws for a
    // field it does not know.
    static const QStringList fields {u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    return fields;
}

// Values at the edges of the order: numbers equal across types, NaN, infinities, 2^53's
// neighbours, int64 limits, timestamps, texts by case and trailing space and on either side of
// the surrogates, bytes.
const std::vector<Value> &edgeValues()
{
    // 2^53 + 1 has no double of its own and rounds to 2^53, and int64 max rounds up to
    // 9223372036854775808.0. Comparing integers with doubles by converting them would therefore
    // make unequal neighbours tie. No text here is longer than 1,500 bytes: the full scan would
    // return a longer one where an index leaves it out, and the two answers would differ without
    // either being a wrong order.
    static const std::vector<Value> values = [] {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return std::vector<Value> {
            Value(),
            Value(false),
            Value(true),
            Value(0),
            Value(0.0),
            Value(-0.0),
            Value(7),
            Value(7.0),
            Value(-7),
            Value(0.5),
            Value(std::nan("")),
            Value(inf),
            Value(-inf),
            Value(kTwo53 - 1),
            Value(kTwo53),
            Value(kTwo53 + 1),
            Value(double(kTwo53)),
            Value(std::numeric_limits<qint64>::min()),
            Value(std::numeric_limits<qint64>::max()),
            Value(-9223372036854775808.0), // equals int64 min
            Value(9223372036854775808.0), // just past int64 max
            Value(Timestamp::fromMicros(0)),
            Value(Timestamp::fromMicros(-1)),
            Value(Timestamp::fromMicros(1'767'225'600'000'000)),
            Value(u""_s),
            Value(u"a"_s),
            Value(u"A"_s),
            Value(u"a "_s),
            Value(u"b"_s),
            Value(u"ह"_s),
            Value(u"！"_s), // U+FF01: UTF-16 puts it after the surrogates, code points before
            Value(u"😀"_s),
            Value(QString(1500, u'x')), // the longest text a single-field index holds
            Value::bytes(QByteArray()),
            Value::bytes(QByteArray(1, '\0')),
            Value::bytes("\xff"),
            Value::bytes("a"),
        };
    }();
    return values;
}

// A few values per field that many documents share, so that ties and cross-type equals
// (7 and 7.0, 0 and -0.0) decide orders and equalities often.
const std::vector<Value> &commonValues(const QString &field)
{
    // 2^53 + 1 and double(2^53) stand side by side in d so that documents often hold both, and an
    // order on d has to tell them apart.
    static const std::map<QString, std::vector<Value>> values {
        {u"a"_s, {Value(7), Value(7.0), Value(u"a"_s), Value()}},
        {u"b"_s, {Value(true), Value(false), Value(0), Value(-0.0)}},
        {u"c"_s, {Value(u"a"_s), Value(u"A"_s), Value(u"a "_s), Value(u""_s)}},
        {u"d"_s,
         {Value(kTwo53 + 1), Value(double(kTwo53)), Value(std::nan("")),
          Value(Timestamp::fromMicros(0))}},
    };
    return values.at(field);
}

// The declared composite indexes of the randomized test, and look-alikes that must not serve:
// another collection group, or the same fields in other directions.
std::vector<CompositeIndex> differentialIndexes()
{
    using F = CompositeIndex::Field;
    // The flag in each field is true for descending. An index also serves the query whose order
    // directions are all the opposite of its own, so b ascending, a descending answers an order on
    // b descending, a ascending as well.
    return {
        {u"items"_s, {F {u"a"_s, false}, F {u"b"_s, false}}},
        {u"items"_s, {F {u"b"_s, false}, F {u"a"_s, true}}},
        {u"items"_s, {F {u"a"_s, false}, F {u"c"_s, false}, F {u"d"_s, false}}},
        {u"items"_s, {F {u"c"_s, false}, F {u"d"_s, true}}},
        {u"items"_s, {F {u"d"_s, true}, F {u"b"_s, false}, F {u"c"_s, true}}},
        {u"others"_s, {F {u"b"_s, false}, F {u"d"_s, false}}},
    };
}

std::vector<CompositeIndex> lookAlikeIndexes()
{
    using F = CompositeIndex::Field;
    // What must be refused depends on how a query splits the fields. With c and d both ascending,
    // an equality on c and an order on d is still served, since the declared c ascending, d
    // descending can be read backwards; two orders on c and d, both ascending, would fit no
    // declared index.
    return {
        {u"items"_s, {F {u"b"_s, false}, F {u"d"_s, false}}},
        {u"items"_s, {F {u"c"_s, false}, F {u"d"_s, false}}},
        {u"items"_s, {F {u"a"_s, false}, F {u"c"_s, true}, F {u"d"_s, false}}},
        {u"items"_s, {F {u"d"_s, false}, F {u"c"_s, false}}},
    };
}

// Lack of an index is the one refusal the random test accepts, since the generator keeps to valid
// queries and to filter values an index can hold.
enum class Expect { Serve, Refuse };

// Whether the planner must serve the query or must refuse it for want of an index (an id
// order against the last field's direction is one no index gives).
Expect expectation(const QuerySpec &spec, const std::vector<CompositeIndex> &indexes)
{
    // A set, because several equalities on one field take up one place in an index, and because
    // their order in the query does not matter. Equalities on the document id are left out, as
    // they need no index field.
    std::set<QString> equalities;
    for (const auto &filter : spec.filters) {
        if (filter.field != documentIdField()
            && (filter.op == WhereOp::isEqualTo || filter.op == WhereOp::whereIn))
            equalities.insert(filter.field);
    }
    // Works on the effective orders, so that an order implied by a range counts like a written
    // one. The id is not kept as an index field; its direction is only compared with that of the
    // field order before it.
    std::vector<QuerySpec::Order> orders;
    bool idAgainstOrder = false;
    for (const auto &order : spec.effectiveOrders()) {
        if (order.field != documentIdField())
            orders.push_back(order);
        else if (!orders.empty() && order.descending != orders.back().descending)
            idAgainstOrder = true;
    }
    // Without an order on a field, the query is answered by id or by intersecting single-field
    // indexes, whatever its equalities.
    if (orders.empty())
        return Expect::Serve;
    // A single order with equalities on that same field at most needs just the field's own index,
    // read either way. With no equalities at all, all_of is true and the order alone is served. An
    // equality on another field leads on to the composite indexes.
    if (orders.size() == 1
        && std::all_of(equalities.begin(), equalities.end(),
                       [&](const QString &f) { return f == orders.front().field; }))
        return idAgainstOrder ? Expect::Refuse : Expect::Serve;
    if (idAgainstOrder)
        return Expect::Refuse;
    const QString group = storepath::idOf(spec.collectionPath);
    // An index fits when it has exactly as many fields as the query has equality fields and
    // orders, its first fields are the equality fields in some sequence, and the rest are the
    // order fields in the given sequence. For a == and orders c, d that is a, c, d: one field of
    // equality and two of order. An index with an extra field does not count.
    for (const auto &index : indexes) {
        if (index.collectionGroup != group
            || index.fields.size() != equalities.size() + orders.size())
            continue;
        std::set<QString> head;
        // The directions of these leading fields are not looked at, since each is held to given
        // values and does not affect the order.
        for (size_t i = 0; i < equalities.size(); ++i)
            head.insert(index.fields[i].fieldPath);
        if (head != equalities)
            continue;
        // Tracks two readings at once: forwards needs each direction equal, backwards needs each
        // one opposite. For a declared c ascending, d ascending, an order on c descending, d
        // ascending fails forwards at c and backwards at d, so the index is passed over.
        bool same = true;
        bool reversed = true;
        for (size_t i = 0; i < orders.size(); ++i) {
            const auto &field = index.fields[equalities.size() + i];
            if (field.fieldPath != orders[i].field)
                same = reversed = false;
            same = same && field.descending == orders[i].descending;
            reversed = reversed && field.descending != orders[i].descending;
        }
        if (same || reversed)
            return Expect::Serve;
    }
    return Expect::Refuse;
}

// Has no default case, so that a compiler can warn when an operator is added; the question mark
// after the switch is for values outside the enum.
QString opName(WhereOp op)
{
    switch (op) {
    case WhereOp::isEqualTo:
        return u"=="_s;
    case WhereOp::isLessThan:
        return u"<"_s;
    case WhereOp::isLessThanOrEqualTo:
        return u"<="_s;
    case WhereOp::isGreaterThan:
        return u">"_s;
    case WhereOp::isGreaterThanOrEqualTo:
        return u">="_s;
    case WhereOp::whereIn:
        return u"in"_s;
    }
    return u"?"_s;
}

// Long texts shortened, so that a failure stays readable.
QString shortDebug(const Value &value)
{
    // The limit is above the 40 characters kept, so that a text only slightly too long is not
    // replaced by one just as long with its ending lost.
    const QString text = value.debugString();
    return text.size() > 60 ? text.left(40) + u"…(%1 chars)"_s.arg(text.size()) : text;
}

QString describe(const QuerySpec &spec)
{
    QStringList parts {spec.collectionPath};
    for (const auto &filter : spec.filters)
        parts << u"where %1 %2 %3"_s.arg(filter.field, opName(filter.op), shortDebug(filter.value));
    // Prints the orders as the query gives them. An order that is only implied by a range does not
    // show up here, though it decides the answer.
    for (const auto &order : spec.orders)
        parts << u"orderBy %1%2"_s.arg(order.field, order.descending ? u" desc"_s : QString());
    if (spec.start)
        parts << (spec.start->inclusive ? u"startAt "_s : u"startAfter "_s)
                + shortDebug(Value(ValueList(spec.start->values)));
    if (spec.end)
        parts << (spec.end->inclusive ? u"endAt "_s : u"endBefore "_s)
                + shortDebug(Value(ValueList(spec.end->values)));
    if (spec.limit)
        parts << u"limit %1"_s.arg(*spec.limit);
    return parts.join(u" | "_s);
}

QString pathList(const std::vector<StoredDocument> &documents)
{
    QStringList paths;
    for (const auto &document : documents)
        paths << document.path;
    return u"["_s + paths.join(u", "_s) + u"]"_s;
}

// Two answers side by side; long ones only from their first difference on.
QString difference(const std::vector<StoredDocument> &actual,
                   const std::vector<StoredDocument> &expected)
{
    // Counts both lists together, so two answers of eight documents each are still printed whole.
    if (actual.size() + expected.size() <= 16)
        return u"gave %1, the full scan %2"_s.arg(pathList(actual), pathList(expected));
    // Counts the leading documents whose paths agree. When only the data of some document differs,
    // this runs to the end and the report shows two empty lists, while two short answers show two
    // equal ones; either sight means the paths are right and the contents are not.
    size_t first = 0;
    while (first < actual.size() && first < expected.size()
           && actual[first].path == expected[first].path)
        ++first;
    const auto from = [first](const std::vector<StoredDocument> &documents) {
        const auto begin = documents.begin() + qsizetype(std::min(first, documents.size()));
        return pathList({begin, begin + qsizetype(std::min<size_t>(4, documents.end() - begin))});
    };
    return u"gave %1 documents, the full scan %2; from position %3: %4, the full scan %5"_s
        .arg(actual.size())
        .arg(expected.size())
        .arg(first)
        .arg(from(actual), from(expected));
}

// Draws documents, writes and queries from one seed.
class Generator
{
public:
    explicit Generator(unsigned seed)
        : _random(seed)
    { }

    // Needs n to be at least 1, so callers must not draw from an empty list. Each draw moves the
    // one random engine on: adding, dropping or reordering draws anywhere in this class changes
    // what a given seed produces, and a seed from an earlier failure then no longer replays it.
    // The distribution's results also depend on the standard library in use.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_random); }
    bool chance(int percent) { return pick(100) < percent; }
    template<typename T>
    const T &oneOf(const std::vector<T> &items)
    {
        return items[size_t(pick(int(items.size())))];
    }
    const QString &oneOf(const QStringList &items) { return items[pick(int(items.size()))]; }

    /// Ids in no field's order, non-ASCII pieces included, so that id order is code points.
    QStringList ids(int count)
    {
        static const QStringList pieces {u"a"_s, u"B"_s, u"z"_s,  u"0"_s, u"9"_s,
                                         u"_"_s, u"ह"_s, u"！"_s, u"😀"_s, u"q"_s};
        // Draws again on a repeat, so the ids are distinct and come in the order drawn. One to
        // three of the ten pieces make 10 + 100 + 1000 = 1,110 different ids; a count above that
        // would loop forever, and the 200 asked for leave ample room.
        std::set<QString> seen;
        QStringList result;
        while (result.size() < count) {
            QString id;
            for (int i = 1 + pick(3); i > 0; --i)
                id += oneOf(pieces);
            if (seen.insert(id).second)
                result << id;
        }
        return result;
    }

    Value fieldValue(const QString &field)
    {
        // Common values make ties frequent, and the edge values bring in the rest of the order of
        // types.
        return chance(55) ? oneOf(commonValues(field)) : oneOf(edgeValues());
    }

    /// A value no query names: what single-field indexes leave out.
    Value unindexable()
    {
        // Goes only into the field blob, which no query filters or orders on. Its job is to be
        // stored beside the queried fields and to come back whole from queries and projections.
        switch (pick(4)) {
        case 0:
            return Value(ValueMap {{u"x"_s, Value(1)}});
        case 1:
            return Value(ValueList {Value(1), Value(u"a"_s)});
        case 2:
            return Value(QString(1501, u'x'));
        default:
            return Value(ValueList {Value(ValueMap {{u"a"_s, Value(7)}})});
        }
    }

    Value document()
    {
        ValueMap data;
        // Each field is missing from about one document in eight, so that orders and filters meet
        // documents without the field.
        for (const QString &field : queriedFields()) {
            if (!chance(12))
                data.insert(field, fieldValue(field));
        }
        if (chance(50))
            data.insert(u"blob"_s, unindexable());
        return Value(std::move(data));
    }

    /// One commit of sets, merges, updates and deletes; now and then an update of a missing
    /// document, which must roll the whole commit back.
    std::vector<DocumentWrite> commit(const QStringList &universe, const QStringList &existing)
    {
        std::vector<DocumentWrite> writes;
        for (int i = 1 + pick(3); i > 0; --i) {
            DocumentWrite write;
            const int kind = pick(100);
            // The check for an empty list comes first because the other branches may draw from it,
            // and pick(0) is not allowed. Otherwise 35 in 100 writes are sets, 20 deletes, 10
            // merges and 35 updates.
            if (existing.isEmpty() || kind < 35) {
                write.path = oneOf(universe);
                write.data = document();
            } else if (kind < 55) {
                write.kind = DocumentWrite::Kind::Delete;
                write.path = oneOf(existing);
            } else {
                write.kind = kind < 65 ? DocumentWrite::Kind::Merge : DocumentWrite::Kind::Update;
                // The whole universe includes paths with no document, so one merge or update in
                // twenty may aim at a missing one. The other paths come from the documents that
                // existed before this commit.
                write.path = chance(5) ? oneOf(universe) : oneOf(existing);
                ValueMap data;
                for (int n = 1 + pick(2); n > 0; --n) {
                    const QString field = chance(85) ? oneOf(queriedFields()) : u"blob"_s;
                    // The marker that deletes a field is drawn only here, for merges and updates;
                    // a set gets a whole document with plain values.
                    data.insert(field,
                                chance(20)             ? FieldValue::deleteField()
                                    : field == u"blob" ? unindexable()
                                                       : fieldValue(field));
                }
                write.data = Value(std::move(data));
            }
            writes.push_back(std::move(write));
        }
        return writes;
    }

    /// A query of one of the shapes the planner serves, or one that needs a composite
    /// index, with random id filters, cursors and limit.
    QuerySpec query(const QString &collectionPath, const std::vector<StoredDocument> &documents,
                    const QStringList &ids)
    {
        // Kept for probe() and addCursors(), which read it while this call runs. Each call sets it
        // anew, so the pointer is not to be used after the caller's documents are gone.
        _documents = &documents;
        QuerySpec spec;
        spec.collectionPath = collectionPath;
        switch (pick(4)) {
        case 0: // by id only
            if (chance(60))
                spec.orders.push_back({documentIdField(), chance(50)});
            break;
        case 1: { // equalities, served by intersecting single-field indexes
            // The same field may be drawn twice, which gives two equalities on it that may
            // contradict each other and leave an empty answer.
            for (int n = 1 + pick(3); n > 0; --n)
                spec.filters.push_back(equality(oneOf(queriedFields())));
            if (chance(50))
                spec.orders.push_back({documentIdField(), chance(50)});
            break;
        }
        case 2: { // one ordered field, filtered on itself only
            const QString field = oneOf(queriedFields());
            const bool descending = chance(50);
            addFiltersOnOrderField(spec, field);
            const bool hasRange = std::any_of(spec.filters.begin(), spec.filters.end(),
                                              [](const auto &f) { return isRange(f.op); });
            // The order may be left out only when a range stands in for it, and only when it is
            // ascending, as that is the order a range implies. Without a range, dropping it would
            // turn the query into one of another shape.
            if (!(hasRange && !descending && chance(40)))
                spec.orders.push_back({field, descending});
            // One time in ten the id runs against the field, which expectation() answers with a
            // refusal even though the field has its own index.
            if (!spec.orders.empty() && chance(30))
                spec.orders.push_back({documentIdField(), chance(90) ? descending : !descending});
            break;
        }
        default:
            composite(spec);
            break;
        }
        // The steps from here depend on their order. The id filter looks at the ranges and orders
        // already chosen, and the cursors need the final filters and orders, because their values
        // line up with the effective orders and are partly taken from the query's own answer. The
        // limit comes last, so that cursors are drawn from the answer before it is cut.
        addIdFilter(spec, ids);
        addCursors(spec, ids);
        if (chance(40))
            spec.limit = 1 + pick(25);
        return spec;
    }

    std::vector<QString> projection()
    {
        // Includes blob, to read back values no query filters on, and absent, a name no document
        // has. The result may also be empty, in which case only the paths are compared.
        static const std::vector<QString> names {u"a"_s, u"b"_s,    u"c"_s,
                                                 u"d"_s, u"blob"_s, u"absent"_s};
        std::vector<QString> fields;
        for (const QString &name : names) {
            if (chance(40))
                fields.push_back(name);
        }
        return fields;
    }

private:
    // Counts every operator but the two equalities as a range, so a new operator would be treated
    // as one until it is named here.
    static bool isRange(WhereOp op) { return op != WhereOp::isEqualTo && op != WhereOp::whereIn; }

    /// A value of `field` that a document of the collection holds, or any edge value.
    Value probe(const QString &field)
    {
        // Values taken from stored documents make filters and cursors meet something; purely
        // random ones would often match nothing. When the chosen document lacks the field, a drawn
        // value is used instead. Both ways give only values an index can hold, as the queried
        // fields never contain others.
        if (!_documents->empty() && chance(60)) {
            const Value &data = oneOf(*_documents).data;
            if (const Value *held = data.map().find(field))
                return *held;
        }
        return fieldValue(field);
    }

    QuerySpec::Filter equality(const QString &field)
    {
        if (chance(65))
            return {field, WhereOp::isEqualTo, probe(field)};
        ValueList options;
        // Repeats and cross-type equals (7 and 7.0) must not give a document twice.
        for (int n = 1 + (chance(10) ? pick(10) : pick(4)); n > 0; --n)
            options.push_back(probe(field));
        return {field, WhereOp::whereIn, Value(std::move(options))};
    }

    QuerySpec::Filter range(const QString &field, bool lower)
    {
        const WhereOp op = lower
            ? (chance(50) ? WhereOp::isGreaterThan : WhereOp::isGreaterThanOrEqualTo)
            : (chance(50) ? WhereOp::isLessThan : WhereOp::isLessThanOrEqualTo);
        return {field, op, probe(field)};
    }

    void addFiltersOnOrderField(QuerySpec &spec, const QString &field)
    {
        // Covers no filter, one bound, a lower and an upper bound, an equality, and an equality
        // with a bound. The bounds are drawn independently, so the lower may lie above the upper,
        // and then the answer must be empty.
        switch (pick(5)) {
        case 0:
            break;
        case 1:
            spec.filters.push_back(range(field, chance(50)));
            break;
        case 2:
            spec.filters.push_back(range(field, true));
            spec.filters.push_back(range(field, false));
            break;
        case 3:
            spec.filters.push_back(equality(field));
            break;
        default:
            spec.filters.push_back(equality(field));
            spec.filters.push_back(range(field, chance(50)));
            break;
        }
    }

    /// Equalities on E and orders o1..ok from a declared index, or from a look-alike or
    /// random fields, which the planner must refuse unless some declared index fits.
    void composite(QuerySpec &spec)
    {
        std::vector<CompositeIndex::Field> fields;
        const int source = pick(10);
        // Six queries in ten start from a declared index, two from a look-alike and two from two
        // or three different fields in random directions. The declared list also holds one index
        // of another group, so even the first kind can end in a refusal. The list is a temporary,
        // which is why its fields are copied within the same statement.
        if (source < 6) {
            fields = oneOf(differentialIndexes()).fields;
        } else if (source < 8) {
            fields = oneOf(lookAlikeIndexes()).fields;
        } else {
            QStringList names = queriedFields();
            std::shuffle(names.begin(), names.end(), _random);
            for (int i = 0, n = 2 + pick(2); i < n; ++i)
                fields.push_back({names[i], chance(50)});
        }
        const int n = int(fields.size());
        // At least one equality, or at least two orders: one order alone is a single field.
        const int equalities = pick(n) == 0 && n >= 3 ? 0 : 1 + pick(n - 1);
        std::vector<CompositeIndex::Field> head(fields.begin(), fields.begin() + equalities);
        // Equalities may be written in any sequence: c == and a == must still find the index on a,
        // c, d.
        std::shuffle(head.begin(), head.end(), _random);
        for (const auto &field : head)
            spec.filters.push_back(equality(field.fieldPath));
        // Flips every order together, which the same index must serve by reading backwards.
        // Flipping only some of them would ask for a different index.
        const bool reversed = chance(30);
        for (int i = equalities; i < n; ++i)
            spec.orders.push_back(
                {fields[size_t(i)].fieldPath, fields[size_t(i)].descending != reversed});
        if (chance(35)) {
            // A range on the first order field; it alone implies an ascending order.
            spec.filters.push_back(range(spec.orders.front().field, chance(50)));
            // The first range may already be a lower bound, so this can give two lower bounds on
            // one field, of which the tighter must decide.
            if (chance(35) && spec.orders.size() > 1)
                spec.filters.push_back(range(spec.orders.front().field, true));
            // Drops a lone ascending order, so that the query relies on the range to imply it. The
            // line that may add an order on the id therefore has to check for an empty list.
            if (spec.orders.size() == 1 && !spec.orders.front().descending && chance(40))
                spec.orders.clear();
        }
        if (chance(20) && !spec.orders.empty())
            spec.orders.push_back({documentIdField(), spec.orders.back().descending});
    }

    QString anId(const QString &collectionPath, const QStringList &ids)
    {
        const QString id = oneOf(ids);
        // A cursor or filter may give the id as the document's full path.
        return chance(30) ? collectionPath + u'/' + id : id;
    }

    void addIdFilter(QuerySpec &spec, const QStringList &ids)
    {
        if (!chance(30))
            return;
        const bool otherRange = std::any_of(spec.filters.begin(), spec.filters.end(),
                                            [](const auto &f) { return isRange(f.op); });
        // A range on the id is drawn only when no other field has a range and the id would come
        // first in the order, so that the range stays on the first order field. When that does not
        // hold, the draw falls through to an equality on the id, which fits any query.
        const bool idFirst = spec.orders.empty() || spec.orders.front().field == documentIdField();
        const int kind = pick(3);
        if (kind == 0 && !otherRange && idFirst) {
            spec.filters.push_back(
                {documentIdField(),
                 chance(50) ? WhereOp::isGreaterThanOrEqualTo : WhereOp::isLessThan,
                 Value(anId(spec.collectionPath, ids))});
        } else if (kind == 1) {
            // The ids may repeat, once bare and once as a full path, and may have no document in
            // this collection; neither may add a document to the answer or give one twice.
            ValueList options;
            for (int n = 1 + pick(5); n > 0; --n)
                options.push_back(Value(anId(spec.collectionPath, ids)));
            spec.filters.push_back({documentIdField(), WhereOp::whereIn, Value(options)});
        } else {
            spec.filters.push_back(
                {documentIdField(), WhereOp::isEqualTo, Value(anId(spec.collectionPath, ids))});
        }
    }

    std::optional<QuerySpec::Cursor>
    cursor(const QuerySpec &spec, const std::vector<StoredDocument> &answer, const QStringList &ids)
    {
        if (!chance(35))
            return std::nullopt;
        const auto orders = spec.effectiveOrders();
        QuerySpec::Cursor cursor;
        cursor.inclusive = chance(50);
        // A cursor from a document in the answer lands exactly on it, so that including or
        // excluding the boundary makes a difference. A cursor of drawn values mostly falls between
        // documents or past the ends.
        if (!answer.empty() && chance(60)) {
            cursor.values = queryengine::cursorValues(spec, oneOf(answer));
        } else {
            for (const auto &order : orders)
                cursor.values.push_back(order.field == documentIdField() ? Value(oneOf(ids))
                                                                         : probe(order.field));
        }
        // Fewer values than orders leave the later orders free.
        cursor.values.resize(size_t(1 + pick(int(cursor.values.size()))));
        // Runs after the cut, so it touches only values that remain. It puts the collection path
        // in front of a bare id, and the server must take both forms as the same position.
        for (size_t i = 0; i < cursor.values.size(); ++i) {
            if (orders[i].field == documentIdField() && chance(30))
                cursor.values[i] = Value(spec.collectionPath + u'/' + cursor.values[i].text());
        }
        return cursor;
    }

    void addCursors(QuerySpec &spec, const QStringList &ids)
    {
        // The scan runs before either cursor is set, so both are drawn from the full answer. They
        // are drawn independently, so the start may come after the end, and the server must then
        // agree with the scan on that as well.
        const auto answer = queryengine::run(spec, *_documents);
        spec.start = cursor(spec, answer, ids);
        spec.end = cursor(spec, answer, ids);
    }

    std::mt19937_64 _random;
    const std::vector<StoredDocument> *_documents = nullptr;
};

class IndexedQueryTest : public testing::Test
{
protected:
    // Each call opens the same file with the given declarations, so a test can change the indexes
    // over documents that are already stored. A server that is still open must be destroyed first.
    std::unique_ptr<SqliteDocumentServer> open(std::optional<std::vector<CompositeIndex>> indexes)
    {
        SqliteDocumentServer::Options options;
        options.indexes = std::move(indexes);
        return std::make_unique<SqliteDocumentServer>(file(), options);
    }
    QString file() const { return _folder.path() + u"/store/documents.sqlite"_s; }

    // Removed together with the fixture, after the test body has ended and its local servers are
    // gone.
    QTemporaryDir _folder;
};

// What went wrong with one query against the full scan, empty when nothing did.
QString mismatch(SqliteDocumentServer &server, const QuerySpec &spec, Expect expect,
                 const std::vector<StoredDocument> &documents)
{
    // Outside the try block, so that an exception from the scan is not taken for a refusal by the
    // server.
    const auto expected = queryengine::run(spec, documents);
    std::vector<StoredDocument> actual;
    try {
        actual = server.query(spec);
    } catch (const StoreException &e) {
        // The code alone is not enough: a value no index can hold is refused with the same code,
        // so the start of the message has to tell that the index is what is missing.
        const bool indexRefusal = e.code() == storecode::failedPrecondition
            && e.message().startsWith(u"The query requires an index."_s);
        if (expect == Expect::Serve || !indexRefusal)
            return u"refused (%1: %2), the full scan gives %3"_s.arg(e.code(), e.message(),
                                                                     pathList(expected));
        return {};
    }
    // Being served is itself the error here, so the answer is not compared, even if it happens to
    // be right.
    if (expect == Expect::Refuse)
        return u"served with no composite index declared for it"_s;
    // The sizes are compared first because this form of std::equal takes the second range to be as
    // long as the first.
    if (actual.size() != expected.size()
        || !std::equal(actual.begin(), actual.end(), expected.begin(),
                       [](const StoredDocument &x, const StoredDocument &y) {
                           return x.path == y.path && x.data == y.data;
                       }))
        return difference(actual, expected);
    return {};
}

// Drops limit, cursors and filters while the answer stays wrong, for a short failure report.
QuerySpec shrunk(SqliteDocumentServer &server, QuerySpec spec,
                 const std::vector<CompositeIndex> &indexes,
                 const std::vector<StoredDocument> &documents)
{
    // Accepts only reports that begin with "gave", the word difference() starts with. Changing
    // that wording would stop the shrinking without any error. Queries that are invalid or due to
    // be refused after a cut are passed over, so the result shows the same kind of failure as the
    // original.
    const auto stillWrong = [&](const QuerySpec &candidate) {
        try {
            candidate.validate();
        } catch (const StoreException &) {
            return false;
        }
        const Expect expect = expectation(candidate, indexes);
        return expect != Expect::Refuse
            && mismatch(server, candidate, expect, documents).startsWith(u"gave"_s);
    };
    // Takes the first smaller query that still fails and starts over from it. Each step removes
    // one part of a finite query, so the loop ends, at a query from which no single part can be
    // dropped any more; a still shorter one may exist that needs two cuts at once.
    for (bool smaller = true; smaller;) {
        smaller = false;
        std::vector<QuerySpec> candidates;
        const auto variant = [&](const auto &change) {
            candidates.push_back(spec);
            change(candidates.back());
        };
        if (spec.limit)
            variant([](QuerySpec &c) { c.limit.reset(); });
        if (spec.start)
            variant([](QuerySpec &c) { c.start.reset(); });
        if (spec.end)
            variant([](QuerySpec &c) { c.end.reset(); });
        for (size_t i = 0; i < spec.filters.size(); ++i)
            variant([i](QuerySpec &c) { c.filters.erase(c.filters.begin() + qsizetype(i)); });
        // Without an order, the cursor values line up with other fields than before. Such a query
        // is kept only if it validates and still gives a wrong answer.
        for (size_t i = 0; i < spec.orders.size(); ++i)
            variant([i](QuerySpec &c) { c.orders.erase(c.orders.begin() + qsizetype(i)); });
        // Stops at one value, since dropping the whole cursor is already tried above.
        if (spec.start && spec.start->values.size() > 1)
            variant([](QuerySpec &c) { c.start->values.pop_back(); });
        if (spec.end && spec.end->values.size() > 1)
            variant([](QuerySpec &c) { c.end->values.pop_back(); });
        for (const auto &candidate : candidates) {
            if (stillWrong(candidate)) {
                spec = candidate;
                smaller = true;
                break;
            }
        }
    }
    return spec;
}

std::map<QString, std::vector<StoredDocument>> collections(SqliteDocumentServer &server,
                                                           const QStringList &universe)
{
    std::map<QString, std::vector<StoredDocument>> result;
    // Creates an entry for each collection even if all its documents have been deleted, so that
    // looking up a collection later does not throw.
    for (const QString &path : collectionPaths())
        result[path];
    // Reads the documents by path and not through a query, so that the scan's input does not
    // depend on the indexes under test. Paths without a document are skipped.
    const auto found = server.getDocuments(std::vector<QString>(universe.begin(), universe.end()));
    for (const auto &document : found) {
        if (document)
            result[storepath::parentOf(document->path)].push_back(*document);
    }
    return result;
}

TEST_F(IndexedQueryTest, AnswersAsTheFullScanDoesThroughWritesAndAReopen)
{
    const unsigned seed = testSeed();
    SCOPED_TRACE("PARVELO_TEST_SEED=" + std::to_string(seed));
    Generator generator(seed);
    const auto indexes = differentialIndexes();
    auto server = open(indexes);

    const QStringList ids = generator.ids(200);
    QStringList universe;
    for (const QString &collection : collectionPaths()) {
        std::vector<DocumentWrite> writes;
        for (const QString &id : ids) {
            universe << collection + u'/' + id;
            // The universe gets every id, but documents are written for at most 150 of the 200 in
            // each collection. At 80 in 100 about 160 would be drawn, so the limit is usually
            // reached and the last ids stay free for later sets to create and for updates to miss.
            // All collections use the same ids, so a document from the wrong parent still has a
            // plausible id.
            if (writes.size() < 150 && generator.chance(80)) {
                DocumentWrite write;
                write.path = universe.back();
                write.data = generator.document();
                writes.push_back(std::move(write));
            }
        }
        server->commitWrites(writes);
    }

    // Makes up to 24 times 40, or 960, queries. Five wrong answers end the run early, as one
    // broken index tends to fail many queries.
    constexpr int rounds = 24;
    int wrong = 0;
    for (int round = 0; round < rounds && wrong < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The old server is destroyed before the new one is built. A plain assignment would
        // construct the second while the first still had the file open.
        if (round == rounds / 2) {
            // The next rounds read an index that was loaded from the file, not built here.
            server.reset();
            server = open(indexes);
        }
        // Round 0 writes nothing more, so its queries check the first load on its own. Later
        // rounds make 4 to 11 commits each.
        for (int i = 0, n = round ? 4 + generator.pick(8) : 0; i < n; ++i) {
            // Collected again before each commit, since the one before may have created or deleted
            // documents.
            QStringList existing;
            for (const auto &[collection, documents] : collections(*server, universe)) {
                for (const auto &document : documents)
                    existing << document.path;
            }
            try {
                server->commitWrites(generator.commit(universe, existing));
            } catch (const StoreException &e) {
                // A commit may fail only because a document it needs is missing. It must then
                // leave nothing behind, which the queries check: they are compared with the state
                // read back afterwards.
                ASSERT_EQ(e.code(), storecode::notFound) << e.message().toStdString();
            }
        }
        // Read once per round, after the commits. The queries do not write, so it stays true for
        // all of them, and the references into it remain valid through the loop.
        const auto state = collections(*server, universe);
        for (int q = 0; q < 40 && wrong < 5; ++q) {
            const QString &collection = generator.oneOf(collectionPaths());
            const auto &documents = state.at(collection);
            const QuerySpec spec = generator.query(collection, documents, ids);
            // An invalid query would be a mistake of the generator, not of the server, so it ends
            // the test instead of counting as a wrong answer.
            ASSERT_NO_THROW(spec.validate()) << describe(spec).toStdString();
            const Expect expect = expectation(spec, indexes);
            if (const QString problem = mismatch(*server, spec, expect, documents);
                !problem.isEmpty()) {
                ++wrong;
                ADD_FAILURE() << describe(spec).toStdString() << "\n  " << problem.toStdString();
                // Only wrong answers can be shortened; a wrong refusal, or a query served without
                // its index, is reported as it stands.
                if (problem.startsWith(u"gave"_s)) {
                    const QuerySpec small = shrunk(*server, spec, indexes, documents);
                    ADD_FAILURE() << "smallest query still wrong: " << describe(small).toStdString()
                                  << "\n  "
                                  << mismatch(*server, small, expectation(small, indexes),
                                              documents)
                                         .toStdString();
                }
                continue;
            }

            // The projection reads the same documents and keeps the named fields exactly.
            const auto fields = generator.projection();
            std::vector<StoredDocument> projected;
            try {
                projected = server->query(spec, fields);
            } catch (const StoreException &e) {
                // A refusal is right only where the whole-document query was due to be refused as
                // well; asking for fewer fields must not change which index is needed.
                if (expect != Expect::Serve && e.code() == storecode::failedPrecondition)
                    continue;
                ++wrong;
                ADD_FAILURE() << describe(spec).toStdString() << "\n  projection refused ("
                              << e.code().toStdString() << ": " << e.message().toStdString() << ")";
                continue;
            }
            const auto expected = queryengine::run(spec, documents);
            QString problem;
            if (projected.size() != expected.size())
                problem = difference(projected, expected);
            // Runs only while no problem has been found. A difference in size has already set one,
            // so the positions used here exist in both lists.
            for (size_t k = 0; problem.isEmpty() && k < expected.size(); ++k) {
                if (projected[k].path != expected[k].path) {
                    problem = difference(projected, expected);
                    break;
                }
                for (const QString &field : fields) {
                    const Value *want = expected[k].data.map().find(field);
                    const Value *got = projected[k].data.map().find(field);
                    // The field must be present on both sides or missing on both. Once that holds,
                    // a value wanted is also a value given, so both pointers can be followed.
                    if (bool(want) != bool(got) || (want && !(*want == *got))) {
                        problem = u"%1 of %2 is %3, the document holds %4"_s.arg(
                            field, expected[k].path, got ? shortDebug(*got) : u"absent"_s,
                            want ? shortDebug(*want) : u"absent"_s);
                        break;
                    }
                }
            }
            if (!problem.isEmpty()) {
                ++wrong;
                ADD_FAILURE()
                    << describe(spec).toStdString() << "\n  projection on "
                    << QStringList(fields.begin(), fields.end()).join(u", "_s).toStdString() << ": "
                    << problem.toStdString();
            }
        }
    }
    if (wrong >= 5)
        ADD_FAILURE() << "stopped after " << wrong << " wrong answers";
}

QuerySpec querySpec(const QString &collection, std::vector<QuerySpec::Filter> filters,
                    std::vector<QuerySpec::Order> orders = {},
                    std::optional<QuerySpec::Cursor> start = std::nullopt)
{
    QuerySpec spec;
    spec.collectionPath = collection;
    spec.filters = std::move(filters);
    spec.orders = std::move(orders);
    spec.start = std::move(start);
    return spec;
}

QuerySpec::Filter where(const QString &field, WhereOp op, Value value)
{
    return {field, op, std::move(value)};
}

QStringList idsOf(const std::vector<StoredDocument> &documents)
{
    QStringList ids;
    for (const auto &document : documents)
        ids << storepath::idOf(document.path);
    return ids;
}

TEST_F(IndexedQueryTest, AnOrderOrRangeOnAFieldLeavesOutValuesItsIndexDoesNotHold)
{
    const QString collection = u"clinics/north/items"_s;
    // The texts mark the limit of 1,500 bytes: edge is exactly at it and long is one over. hindi
    // has only 501 letters but three bytes each, 1,503 in all, which shows that bytes count and
    // not characters.
    const struct
    {
        const char *id;
        std::optional<Value> a;
    } documents[] = {
        {"three", Value(3)},
        {"bee", Value(u"b"_s)},
        {"edge", Value(QString(1500, u'x'))},
        {"long", Value(QString(1501, u'x'))},
        {"hindi", Value(u"ह"_s.repeated(501))}, // 501 letters, 1,503 UTF-8 bytes
        {"map", Value(ValueMap {{u"x"_s, Value(1)}})},
        {"list", Value(ValueList {Value(1)})},
        {"none", std::nullopt},
    };
    // Declares no composite index, since each case must be answered from single-field indexes
    // alone.
    auto server = open(std::vector<CompositeIndex> {});
    std::vector<DocumentWrite> writes;
    for (const auto &document : documents) {
        ValueMap data {{u"b"_s, Value(1)}};
        if (document.a)
            data.insert(u"a"_s, *document.a);
        DocumentWrite write;
        write.path = collection + u'/' + QString::fromUtf8(document.id);
        write.data = Value(std::move(data));
        writes.push_back(std::move(write));
    }
    server->commitWrites(writes);

    // The full scan would also give the long texts; the index holds no value over 1,500
    // bytes. Maps and lists are held, as the store's order of types has them.
    const struct
    {
        const char *name;
        QuerySpec spec;
        QStringList ids;
    } cases[] = {
        {"ascending order",
         querySpec(collection, {}, {{u"a"_s, false}}),
         {u"three"_s, u"bee"_s, u"edge"_s, u"list"_s, u"map"_s}},
        {"descending order",
         querySpec(collection, {}, {{u"a"_s, true}}),
         {u"map"_s, u"list"_s, u"edge"_s, u"bee"_s, u"three"_s}},
        {"range over texts",
         querySpec(collection, {where(u"a"_s, WhereOp::isGreaterThanOrEqualTo, Value(u""_s))}),
         {u"bee"_s, u"edge"_s}},
        {"equality on another field",
         querySpec(collection, {where(u"b"_s, WhereOp::isEqualTo, Value(1))}),
         {u"bee"_s, u"edge"_s, u"hindi"_s, u"list"_s, u"long"_s, u"map"_s, u"none"_s, u"three"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(server->query(c.spec)), c.ids);
    }
}

TEST_F(IndexedQueryTest, RefusesWhatNeedsAnUndeclaredIndexOrAnUnindexableValue)
{
    using F = CompositeIndex::Field;
    const QString visits = u"clinics/north/visits"_s;
    QStringList paths;
    {
        // The inner block closes this server before the cases open the file again.
        auto server = open(std::nullopt);
        std::vector<DocumentWrite> writes;
        static const char *const statuses[] = {"waiting", "held", "done"};
        // Since 7 and 12 share no factor, the 24 visits take twelve times, each used twice: visits
        // i and i + 12 have the same time. They also share date and status, as 12 is a multiple of
        // both 2 and 3. So v00 and v12 agree in every field, and only the id can order them.
        for (int i = 0; i < 24; ++i) {
            DocumentWrite write;
            write.path = visits + u"/v%1"_s.arg(i, 2, 10, QChar(u'0'));
            // Ids in no field's order, and times that tie.
            write.data = Value(ValueMap {
                {u"date"_s, Value(i % 2 ? u"2026-03-01"_s : u"2026-03-02"_s)},
                {u"createdAt"_s, Value(Timestamp::fromMicros(qint64((i * 7) % 12) * 1'000'000))},
                {u"status"_s, Value(QString::fromUtf8(statuses[i % 3]))},
            });
            paths << write.path;
            writes.push_back(std::move(write));
        }
        server->commitWrites(writes);
    }
    // One byte over the limit; the list of statuses below is likewise one over the ten values
    // allowed.
    const Value longText(QString(1501, u'x'));
    ValueList elevenStatuses;
    for (int i = 0; i < 11; ++i)
        elevenStatuses.push_back(Value(u"s%1"_s.arg(i)));
    const auto onDate = where(u"date"_s, WhereOp::isEqualTo, Value(u"2026-03-01"_s));
    const QuerySpec::Order byTime {u"createdAt"_s, false};
    const QuerySpec::Order byTimeDown {u"createdAt"_s, true};
    const QuerySpec::Order byStatus {u"status"_s, false};
    const QuerySpec::Order byStatusDown {u"status"_s, true};
    const CompositeIndex dateThenTime {u"visits"_s,
                                       {F {u"date"_s, false}, F {u"createdAt"_s, false}}};
    const CompositeIndex timeThenStatusDown {u"visits"_s,
                                             {F {u"createdAt"_s, false}, F {u"status"_s, true}}};

    // A case without a code must be served. One with a code but no named fields is checked for the
    // code alone, because the refusal then concerns a value or the size of a list and not a
    // missing index.
    struct Case
    {
        Case(const char *name_, std::vector<CompositeIndex> indexes_, QuerySpec spec_,
             QString code_ = {}, QStringList named_ = {})
            : name(name_)
            , indexes(std::move(indexes_))
            , spec(std::move(spec_))
            , code(std::move(code_))
            , named(std::move(named_))
        { }
        const char *name;
        std::vector<CompositeIndex> indexes;
        QuerySpec spec;
        QString code; // empty: served, as the full scan answers
        QStringList named; // fields the refusal names
    };
    // Neighbouring cases mostly differ in one point, such as the declared directions or a single
    // byte of text. The date in onDate belongs to the odd visits, whose times are 1, 3, 5, 7, 9
    // and 11 seconds, so the range above 2 seconds leaves ten of the twelve. The last case fixes
    // which check comes first: too many values is reported even when the index is missing too.
    const Case cases[] = {
        {"equality and an order on another field, nothing declared",
         {},
         querySpec(visits, {onDate}, {byTime}),
         storecode::failedPrecondition,
         {u"date"_s, u"createdAt"_s}},
        {"the same with its composite index declared",
         {dateThenTime},
         querySpec(visits, {onDate}, {byTime})},
        {"the same read against the declared direction",
         {dateThenTime},
         querySpec(visits, {onDate}, {byTimeDown})},
        {"the same with a range that implies the order",
         {dateThenTime},
         querySpec(visits,
                   {onDate,
                    where(u"createdAt"_s, WhereOp::isGreaterThan,
                          Value(Timestamp::fromMicros(2'000'000)))})},
        {"an index declared for another collection group",
         {{u"tokens"_s, dateThenTime.fields}},
         querySpec(visits, {onDate}, {byTime}),
         storecode::failedPrecondition,
         {u"date"_s, u"createdAt"_s}},
        {"whereIn and an order, declared",
         {{u"visits"_s, {F {u"status"_s, false}, F {u"createdAt"_s, false}}}},
         querySpec(visits,
                   {where(u"status"_s, WhereOp::whereIn,
                          Value(ValueList {Value(u"held"_s), Value(u"done"_s)}))},
                   {byTimeDown})},
        {"two orders, nothing declared",
         {dateThenTime},
         querySpec(visits, {}, {byTime, byStatus}),
         storecode::failedPrecondition,
         {u"createdAt"_s, u"status"_s}},
        {"two orders, declared with every direction reversed",
         {timeThenStatusDown},
         querySpec(visits, {}, {byTimeDown, byStatus})},
        {"two orders against a declaration in other directions",
         {timeThenStatusDown},
         querySpec(visits, {}, {byTime, byStatus}),
         storecode::failedPrecondition,
         {u"createdAt"_s, u"status"_s}},
        {"two orders as declared",
         {timeThenStatusDown},
         querySpec(visits, {}, {byTime, byStatusDown})},
        {"equality on a 1,500-byte text",
         {},
         querySpec(visits, {where(u"date"_s, WhereOp::isEqualTo, Value(QString(1500, u'x')))})},
        {"equality on a 1,501-byte text",
         {},
         querySpec(visits, {where(u"date"_s, WhereOp::isEqualTo, longText)}),
         storecode::failedPrecondition},
        {"equality on 501 Devanagari letters, 1,503 bytes",
         {},
         querySpec(visits, {where(u"date"_s, WhereOp::isEqualTo, Value(u"ह"_s.repeated(501)))}),
         storecode::failedPrecondition},
        {"whereIn holding a long text",
         {},
         querySpec(
             visits,
             {where(u"status"_s, WhereOp::whereIn, Value(ValueList {Value(u"held"_s), longText}))}),
         storecode::failedPrecondition},
        {"equality on a map",
         {},
         querySpec(visits,
                   {where(u"date"_s, WhereOp::isEqualTo, Value(ValueMap {{u"x"_s, Value(1)}}))})},
        {"equality on a map holding a long text",
         {},
         querySpec(visits,
                   {where(u"date"_s, WhereOp::isEqualTo, Value(ValueMap {{u"x"_s, longText}}))}),
         storecode::failedPrecondition},
        {"range on a list",
         {},
         querySpec(visits,
                   {where(u"createdAt"_s, WhereOp::isGreaterThan, Value(ValueList {Value(1)}))})},
        // A cursor only positions the read: what it holds need not be in the index.
        {"cursor holding a long text",
         {},
         querySpec(visits, {}, {byStatus}, QuerySpec::Cursor {{longText}, true})},
        {"whereIn past 10 values",
         {},
         querySpec(visits, {where(u"status"_s, WhereOp::whereIn, Value(elevenStatuses))}),
         storecode::invalidArgument},
        {"whereIn past 10 values on a query that also lacks its index",
         {},
         querySpec(visits, {where(u"status"_s, WhereOp::whereIn, Value(elevenStatuses))}, {byTime}),
         storecode::invalidArgument},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(describe(c.spec).toStdString());
        // Each case opens the file with its own declarations, as a changed indexes file would.
        auto server = open(c.indexes);
        // All visits were written above and none is deleted, so each path must give a document
        // whatever indexes are declared. Reading them again in each case also shows that opening
        // with other declarations leaves the documents in place.
        std::vector<StoredDocument> all;
        for (const auto &document :
             server->getDocuments(std::vector<QString>(paths.begin(), paths.end())))
            all.push_back(document.value());
        try {
            const auto answer = server->query(c.spec);
            // When a refusal was due, the first check fails with the paths served. The comparison
            // with the scan covers paths and their order.
            EXPECT_TRUE(c.code.isEmpty()) << "served " << pathList(answer).toStdString();
            EXPECT_EQ(pathList(answer), pathList(queryengine::run(c.spec, all)));
        } catch (const StoreException &e) {
            // Also catches a refusal where none was due: the expected code is then empty and
            // cannot match, and the message is printed.
            EXPECT_EQ(e.code(), c.code) << e.message().toStdString();
            // An unindexable value is refused with the same code as a missing index, so these
            // cases check the message as well, and that it names each field the index would need.
            if (!c.named.isEmpty()) {
                EXPECT_TRUE(e.message().startsWith(u"The query requires an index."_s))
                    << e.message().toStdString();
            }
            for (const QString &field : c.named)
                EXPECT_TRUE(e.message().contains(field)) << e.message().toStdString();
        }
    }
}

} // namespace
} // namespace parvelo::indexed_query_differential_test
