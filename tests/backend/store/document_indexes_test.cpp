/*
 * Compares the index rows that the document server keeps in its SQLite file with rows worked out
 * afresh from the documents in that file. The first test commits random batches and compares after
 * each, whether the commit held or rolled back. The second spells out the expected keys for single
 * documents without any file. The third closes the server, damages the file through raw SQL and
 * expects the next open to restore the rows. State passes from one server to the next through the
 * file on disk, which RawStoreFile reads beside them.
 */
#include "backend/store/index_key.h"
#include "backend/store/sqlite_document_server.h"
#include "platform/store/field_value.h"
#include "platform/store/store_exception.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/index_rows.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace parvelo::document_indexes_test {
namespace {

using namespace Qt::StringLiterals;
using namespace test;

// GoogleTest makes a new fixture object for each test, so each one starts with an empty folder,
// while repeated calls of open() within a test find the same file again.
class DocumentIndexesTest : public testing::Test
{
protected:
    std::unique_ptr<SqliteDocumentServer> open()
    {
        SqliteDocumentServer::Options options;
        // The tests pass this same list to recomputedRows(). If the two differed, the comparison
        // would fail although the server had kept its rows correctly.
        options.indexes = composites();
        // The rows of every field: the declared exemptions have tests of their own.
        options.exemptions = std::vector<FieldExemption> {};
        return std::make_unique<SqliteDocumentServer>(file(), options);
    }
    // One index over top-level fields with a descending last field, one over a nested field.
    static std::vector<CompositeIndex> composites()
    {
        // The flag beside each field is true where it descends, so the first entry is the index
        // spelled "a asc, b desc" in the key test below. The name m.x reaches into the map held by
        // field m.
        return {{u"people"_s, {{u"a"_s, false}, {u"b"_s, true}}},
                {u"visits"_s, {{u"m.x"_s, false}, {u"phone"_s, false}}},
                {u"patients"_s, {{u"phone"_s, false}, {u"age"_s, true}}}};
    }
    // Nothing here creates the store subfolder, so the tests open a server before they point a
    // RawStoreFile at this path.
    QString file() const { return _folder.path() + u"/store/documents.sqlite"_s; }

    QTemporaryDir _folder;
};

// Values at the edges of what a single-field index holds or refuses.
Value randomValue(std::mt19937 &rng, bool nested = false)
{
    // A nested value is drawn from 0 to 11, which leaves out the last two cases: the server
    // timestamp and the increment describe a change to a field, not a value that can sit inside
    // another.
    switch (std::uniform_int_distribution<int>(0, nested ? 11 : 13)(rng)) {
    case 0:
        return Value(nullptr);
    case 1:
        return Value(rng() % 2 == 0);
    case 2:
        // The remainder is made a signed int before 2 is taken away. In the generator's unsigned
        // type, 0 - 2 would wrap to a huge number instead of giving -2.
        return Value(qint64(int(rng() % 5) - 2));
    case 3:
        return Value(std::numeric_limits<qint64>::max());
    case 4: {
        static const double doubles[] = {7.0, -0.0, 0.0, std::nan(""), 1.5, -1e300};
        return Value(doubles[rng() % std::size(doubles)]);
    }
    case 5: {
        static const char *const texts[] = {"a", "A", "a ", "", "हिन्दी", "😀"};
        return text(texts[rng() % std::size(texts)]);
    }
    case 6:
        // 1,500 UTF-8 bytes is the longest indexed text; one more and the field has no row.
        return Value(QString(rng() % 2 == 0 ? 1500 : 1501, u'x'));
    case 7:
        // This letter takes three bytes in UTF-8, so 500 of them make exactly 1,500 bytes and 501
        // make 1,503. A limit counted in characters would wrongly accept both.
        return Value(QString(rng() % 2 == 0 ? 500 : 501, u'ह'));
    case 8:
        return Value(Timestamp::fromMicros(qint64(rng() % 3) * 1'000'000));
    case 9:
        // The length is given because the first byte is zero, and a plain C string would end
        // there.
        return Value::bytes(QByteArray("\x00\xff", 2));
    case 10:
        return Value(ValueList {Value(1), text("a")});
    case 11:
        return fields({{u"x"_s, Value(1)}});
    case 12:
        return FieldValue::serverTimestamp();
    default:
        return FieldValue::increment(rng() % 2 == 0 ? Value(1) : Value(0.5));
    }
}

DocumentWrite randomWrite(std::mt19937 &rng)
{
    // So few paths make later writes hit documents that already exist, which replaces or removes
    // rows and does not merely add them. The token belongs to no composite index, so it has
    // single-field rows alone.
    static const QString paths[]
        = {u"people/p1"_s,           u"people/p2"_s,           u"people/p3"_s, u"people/p4"_s,
           u"people/p1/visits/v1"_s, u"people/p1/visits/v2"_s, u"tokens/t1"_s};
    static const QString names[] = {u"a"_s, u"b"_s, u"phone"_s, u"createdAt"_s, u"m"_s};
    DocumentWrite write;
    write.path = paths[rng() % std::size(paths)];
    // Of the eight values, 0 to 2 give Set, 3 and 4 Merge, 5 and 6 Update, and 7 Delete.
    const int kind = int(rng() % 8);
    write.kind = kind < 3 ? DocumentWrite::Kind::Set
        : kind < 5        ? DocumentWrite::Kind::Merge
        : kind < 7        ? DocumentWrite::Kind::Update
                          : DocumentWrite::Kind::Delete;
    if (write.kind == DocumentWrite::Kind::Delete)
        return write;
    ValueMap data;
    // The count may be 0, so writes with an empty map are tried too. A name drawn twice still
    // fills one entry.
    const int count = int(rng() % 4);
    for (int i = 0; i < count; ++i) {
        QString name = names[rng() % std::size(names)];
        if (write.kind == DocumentWrite::Kind::Update && name == u"m" && rng() % 2 == 0)
            name = u"m.x"_s; // a nested change leaves the map field without a row
        // Field removal is drawn for merges and updates, about one time in five, and left out for
        // Set.
        const bool removes = write.kind != DocumentWrite::Kind::Set && rng() % 5 == 0;
        data.insert(name, removes ? FieldValue::deleteField() : randomValue(rng));
    }
    write.data = Value(std::move(data));
    return write;
}

// The rows are compared after each commit, not just at the end, so a wrong row is caught in the
// round that caused it.
TEST_F(DocumentIndexesTest, RowsFollowEveryKindOfWriteAndEveryRolledBackCommit)
{
    auto server = open();
    RawStoreFile raw(file());
    // The fixed seed repeats the same run with a given standard library. The results of
    // uniform_int_distribution may differ between libraries.
    std::mt19937 rng(12);
    int failed = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<DocumentWrite> writes;
        // With up to three writes in a commit, a failing one can follow others that had already
        // changed rows, and those changes must be undone as well.
        const int count = 1 + int(rng() % 3);
        for (int i = 0; i < count; ++i)
            writes.push_back(randomWrite(rng));
        try {
            server->commitWrites(writes);
        } catch (const StoreException &) {
            ++failed; // an update of a missing document: the whole commit rolls back
        }
        SCOPED_TRACE(round);
        ASSERT_EQ(raw.storedRows(), raw.recomputedRows(composites(), {}));
    }
    // Without a failed commit the rollback would go untested, and with no rows at the end the
    // comparisons might have matched empty with empty.
    EXPECT_GT(failed, 0);
    EXPECT_FALSE(raw.storedRows().empty());
}

// A row's key as the key encoding spells it: each field's key in turn, inverted where the
// field descends, then the id's, inverted when the last field descends. A write works each
// field's key out once for its own row and every composite's.
TEST_F(DocumentIndexesTest, ARowKeyIsItsFieldsKeysInTurnThenTheId)
{
    struct Case
    {
        const char *name;
        QString parent;
        QString id;
        Value data;
        std::vector<DocumentIndexes::Entry> expected;
    };
    const auto key = [](const Value &value) { return indexKey(value); };
    const auto inverted = [](const Value &value) { return invertedKey(indexKey(value)); };
    // An entry's flag is false for a single field's row and true for a composite's. In the first
    // case b descends, so the composite key inverts both b and the id, while the single-field rows
    // for a and b end in the plain id. The last case has a but no b, so it gets one row for a and
    // none for the composite.
    const std::vector<Case> cases {
        {"descending last field",
         u"people"_s,
         u"p1"_s,
         fields({{u"a"_s, Value(1)}, {u"b"_s, text("x")}}),
         {{{false, u"a"_s}, key(Value(1)) + key(text("p1"))},
          {{false, u"b"_s}, key(text("x")) + key(text("p1"))},
          {{true, u"a asc, b desc"_s},
           key(Value(1)) + inverted(text("x")) + inverted(text("p1"))}}},
        {"nested field",
         u"people/p1/visits"_s,
         u"v1"_s,
         fields({{u"m"_s, fields({{u"x"_s, Value(2)}})}, {u"phone"_s, text("98")}}),
         {{{false, u"m"_s}, key(fields({{u"x"_s, Value(2)}})) + key(text("v1"))},
          {{false, u"phone"_s}, key(text("98")) + key(text("v1"))},
          {{true, u"m.x asc, phone asc"_s}, key(Value(2)) + key(text("98")) + key(text("v1"))}}},
        {"descending number",
         u"patients"_s,
         u"p2"_s,
         fields({{u"age"_s, Value(30)}, {u"phone"_s, text("97")}}),
         {{{false, u"age"_s}, key(Value(30)) + key(text("p2"))},
          {{false, u"phone"_s}, key(text("97")) + key(text("p2"))},
          {{true, u"phone asc, age desc"_s},
           key(text("97")) + inverted(Value(30)) + inverted(text("p2"))}}},
        {"a composite's field missing",
         u"people"_s,
         u"p3"_s,
         fields({{u"a"_s, Value(1)}}),
         {{{false, u"a"_s}, key(Value(1)) + key(text("p3"))}}},
    };
    // The first argument can be null here because entriesOf() is asked for rows that follow from
    // the definitions and its own arguments.
    const DocumentIndexes indexes(nullptr, {}, IndexDefinitions {composites(), {}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The vectors are compared in order: the single fields' entries by name, then the
        // composite's.
        EXPECT_EQ(indexes.entriesOf(c.parent, c.id, c.data), c.expected);
    }
}

struct Damage
{
    const char *name;
    const char *sql;
    // False where the SQL drops the index tables, since then there are no rows to read and compare
    // before the next open.
    bool rowsReadable = true;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Damage.
void PrintTo(const Damage &damage, std::ostream *os)
{
    *os << damage.name;
}

class DamagedIndexTest : public DocumentIndexesTest, public testing::WithParamInterface<Damage>
{ };

TEST_P(DamagedIndexTest, IsRebuiltAtTheNextOpen)
{
    {
        // The inner scope closes this server before the file is damaged, so the next open has to
        // find the damage on disk.
        auto server = open();
        std::vector<DocumentWrite> writes;
        for (int i = 0; i < 40; ++i) {
            DocumentWrite write;
            // The number is padded to two digits, so document 7 has the id p07 that the damage
            // statements name.
            write.path = u"patients/p%1"_s.arg(i, 2, 10, QChar(u'0'));
            write.data = fields({{u"phone"_s, Value(u"98%1"_s.arg(i % 7))},
                                 {u"age"_s, Value(i)},
                                 {u"notes"_s, Value(ValueList {Value(i)})}});
            writes.push_back(std::move(write));
        }
        server->commitWrites(writes);
    }
    RawStoreFile raw(file());
    const auto rows = raw.recomputedRows(composites(), {});
    ASSERT_EQ(raw.storedRows(), rows);
    raw.exec(GetParam().sql);
    // A DELETE or UPDATE that matches no row succeeds silently. This check keeps such a case from
    // passing without having tested a repair.
    if (GetParam().rowsReadable) {
        ASSERT_NE(raw.storedRows(), rows) << "the damage changed nothing";
    }

    auto server = open();
    EXPECT_EQ(raw.storedRows(), rows);
    QuerySpec sharedPhone;
    sharedPhone.collectionPath = u"patients"_s;
    sharedPhone.filters.push_back({u"phone"_s, WhereOp::isEqualTo, Value(u"983"_s)});
    sharedPhone.orders.push_back({u"age"_s, true});
    QStringList answer;
    for (const auto &document : server->query(sharedPhone))
        answer << document.path;
    // The phone 983 belongs to the documents with i % 7 == 3, which are 3, 10, 17, 24, 31 and 38.
    // The query orders by age descending, and age is i, so 38 comes first.
    EXPECT_EQ(answer,
              (QStringList {u"patients/p38"_s, u"patients/p31"_s, u"patients/p24"_s,
                            u"patients/p17"_s, u"patients/p10"_s, u"patients/p03"_s}));
    // The rebuilt index is recorded as built: the next open keeps it.
    server.reset();
    // The old server is released first, because a plain assignment would open the new one while
    // the old still held the file.
    server = open();
    EXPECT_EQ(raw.storedRows(), rows);
}

// The macros expand to string literals that join with their neighbours into one statement. They
// look the iid up by name, so the cases need not know which number the server gave an index.
#define PHONE "(SELECT iid FROM index_names WHERE composite = 0 AND name = 'phone')"
#define AGE "(SELECT iid FROM index_names WHERE composite = 0 AND name = 'age')"

// The cases that alter index_meta also delete rows. A changed record alone would leave the stored
// rows as they were, and the check that the damage changed something would fail.
INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedIndexTest,
    testing::Values(
        // A folder from before indexes existed.
        Damage {"OldFolder", "DROP TABLE index_rows; DROP TABLE index_names; DROP TABLE index_meta",
                false},
        Damage {"DeletedRow", "DELETE FROM index_rows WHERE id = 'p07' AND iid = " PHONE},
        Damage {"AlteredKey", "UPDATE index_rows SET key = x'00' WHERE id = 'p07' AND iid = " AGE},
        Damage {"MovedRow", "UPDATE index_rows SET id = 'p08' WHERE id = 'p07' AND iid = " PHONE},
        Damage {"ExtraRow", "INSERT INTO index_rows VALUES (" PHONE ", x'01', 'nobody')"},
        // Rows written under another key encoding are never trusted, whatever the check says.
        Damage {"OtherKeyVersion",
                "UPDATE index_meta SET value = 0 WHERE name = 'key_version';"
                " DELETE FROM index_rows WHERE iid = " AGE},
        // Nor rows built for other composite indexes.
        Damage {"OtherDefinitions",
                "UPDATE index_meta SET value = 'indexes' WHERE name = 'definitions';"
                " DELETE FROM index_rows WHERE iid IN"
                " (SELECT iid FROM index_names WHERE composite = 1)"},
        Damage {"RecordLost",
                "DELETE FROM index_meta WHERE name = 'digest';"
                " DELETE FROM index_rows WHERE id > 'p20'"}),
    [](const testing::TestParamInfo<Damage> &damage) { return std::string(damage.param.name); });

#undef PHONE
#undef AGE

} // namespace
} // namespace parvelo::document_indexes_test

#undef PHONE
#undef AGE
