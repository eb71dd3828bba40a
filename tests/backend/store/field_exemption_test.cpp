/*
 * Follows a field whose single-field index is switched off for a collection, from the JSON that
 * declares it to the queries and stored rows it affects. One test runs a shared table of queries
 * on the writer's connection and on a reader's, and expects the same answers and refusals from
 * both. Another reopens one file with the exemption absent, present, present again and lifted,
 * comparing its rows and documents at each stage. The last group calls the JSON parser directly,
 * with no server. The fixture ties the first two together through its file and its token
 * documents.
 */
#include "backend/store/index_definitions.h"
#include "backend/store/sqlite_document_server.h"
#include "platform/store/store_exception.h"
#include "support/async/wait_until.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/index_rows.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace parvelo::field_exemption_test {
namespace {

using namespace Qt::StringLiterals;
using namespace test;

// The exemption names a collection by its last path part, so it covers queues/q0/tokens and
// queues/q1/tokens alike.
std::vector<FieldExemption> tokenNotes()
{
    return {{u"tokens"_s, u"notes"_s}};
}

class FieldExemptionTest : public testing::Test
{
protected:
    // The exemptions are an argument because one test reopens the same file under different lists.
    // The tests that call readerQuery() ask for at least one reader.
    std::unique_ptr<SqliteDocumentServer> open(std::vector<FieldExemption> exemptions,
                                               int readers = 0)
    {
        SqliteDocumentServer::Options options;
        // This definition is repeated in the test that recomputes rows, and the two must stay
        // equal.
        options.indexes = std::vector<CompositeIndex> {
            {u"tokens"_s, {{u"status"_s, false}, {u"tokenNumber"_s, false}}}};
        options.exemptions = std::move(exemptions);
        options.readers = readers;
        return std::make_unique<SqliteDocumentServer>(file(), options);
    }
    QString file() const { return _folder.path() + u"/store/documents.sqlite"_s; }

    // Tokens 1..count in two queues, with a note each, and a visit with a note of its own.
    static std::vector<DocumentWrite> tokens(int count)
    {
        std::vector<DocumentWrite> writes;
        for (int i = 1; i <= count; ++i) {
            DocumentWrite write;
            // Odd numbers go to q1 and even ones to q0. With a count of 10, q1 holds tokens 1, 3,
            // 5, 7 and 9. The waiting ones are 3, 6 and 9, of which 3 and 9 are in q1 and 6 is in
            // q0.
            write.path = u"queues/q%1/tokens/t%2"_s.arg(i % 2).arg(i, 3, 10, QChar(u'0'));
            write.data = fields({{u"status"_s, text(i % 3 == 0 ? "waiting" : "completed")},
                                 {u"tokenNumber"_s, Value(i)},
                                 {u"notes"_s, Value(u"note %1"_s.arg(i))}});
            writes.push_back(std::move(write));
        }
        // The visit uses the exempted field name in another collection, to show that its rows
        // stay. It makes the result one write longer than count.
        DocumentWrite visit;
        visit.path = u"queues/q1/visits/v1"_s;
        visit.data = fields({{u"notes"_s, text("fever")}});
        writes.push_back(std::move(visit));
        return writes;
    }

    QTemporaryDir _folder;
};

// One query and its outcome: either the paths in the order they must come back, or a refusal.
struct QueryCase
{
    const char *name;
    QuerySpec spec;
    QStringList answer; // ignored when refused
    bool refused = false;
};

QuerySpec tokenQuery(const char *collection = "queues/q1/tokens")
{
    QuerySpec spec;
    spec.collectionPath = QString::fromLatin1(collection);
    return spec;
}

// The answers hold for tokens(10) under the tokenNotes() exemption. Changing the count or the way
// tokens are spread over queues and statuses changes them.
std::vector<QueryCase> queryCases()
{
    std::vector<QueryCase> cases;
    {
        QuerySpec spec = tokenQuery();
        // Token 3 is in q1 and has this note, so a store that answered instead of refusing would
        // have a document to return.
        spec.filters.push_back({u"notes"_s, WhereOp::isEqualTo, text("note 3")});
        cases.push_back({"ExemptedEquality", spec, {}, true});
    }
    {
        QuerySpec spec = tokenQuery();
        spec.filters.push_back({u"notes"_s, WhereOp::isGreaterThan, text("note")});
        cases.push_back({"ExemptedRange", spec, {}, true});
    }
    {
        QuerySpec spec = tokenQuery();
        // Ordering alone needs the field's rows, even with no filter on it.
        spec.orders.push_back({u"notes"_s, true});
        cases.push_back({"ExemptedOrder", spec, {}, true});
    }
    {
        // Each value is an equality on the field's own index.
        QuerySpec spec = tokenQuery();
        spec.filters.push_back(
            {u"notes"_s, WhereOp::whereIn, Value(ValueList {text("note 1"), text("note 3")})});
        cases.push_back({"ExemptedIn", spec, {}, true});
    }
    {
        QuerySpec spec = tokenQuery();
        // No order is asked for, and the two waiting tokens of q1 are expected by path.
        spec.filters.push_back({u"status"_s, WhereOp::isEqualTo, text("waiting")});
        cases.push_back(
            {"IndexedEquality", spec, {u"queues/q1/tokens/t003"_s, u"queues/q1/tokens/t009"_s}});
    }
    {
        QuerySpec spec = tokenQuery();
        // Of 1, 3, 5, 7 and 9, the bound itself and 9 qualify, so a range that left out its bound
        // would fail here.
        spec.filters.push_back({u"tokenNumber"_s, WhereOp::isGreaterThanOrEqualTo, Value(7)});
        cases.push_back(
            {"IndexedRange", spec, {u"queues/q1/tokens/t007"_s, u"queues/q1/tokens/t009"_s}});
    }
    {
        QuerySpec spec = tokenQuery();
        // Descending with a limit of 2 gives 9 and then 7. Applying the limit before the order
        // would give other tokens.
        spec.orders.push_back({u"tokenNumber"_s, true});
        spec.limit = 2;
        cases.push_back(
            {"IndexedOrder", spec, {u"queues/q1/tokens/t009"_s, u"queues/q1/tokens/t007"_s}});
    }
    {
        // A composite index keeps its rows whatever the single fields' overrides say.
        QuerySpec spec = tokenQuery("queues/q0/tokens");
        spec.filters.push_back({u"status"_s, WhereOp::isEqualTo, text("waiting")});
        spec.orders.push_back({u"tokenNumber"_s, false});
        cases.push_back({"Composite", spec, {u"queues/q0/tokens/t006"_s}});
    }
    {
        // An exemption is the named collections' alone.
        QuerySpec spec = tokenQuery("queues/q1/visits");
        spec.filters.push_back({u"notes"_s, WhereOp::isEqualTo, text("fever")});
        cases.push_back({"SameFieldElsewhere", spec, {u"queues/q1/visits/v1"_s}});
    }
    return cases;
}

// The query on a reader's connection, as the back end's long reads run it.
std::vector<StoredDocument> readerQuery(SqliteDocumentServer &server, const QuerySpec &spec)
{
    std::vector<StoredDocument> answer;
    std::exception_ptr error;
    // The callback writes to answer and error by reference, so this function must wait for the
    // task to finish before it reads them or returns.
    TaskProbe<void> probe(server.readSnapshot([&](SqliteDocumentServer::Snapshot &snapshot) {
        try {
            answer = snapshot.query(spec, {u"status"_s});
        } catch (...) {
            // The exception is kept here and thrown again on the caller's side, so the test's
            // catch block sees a StoreException just as it does for a direct query on the server.
            error = std::current_exception();
        }
    }));
    // EXPECT is used because GoogleTest's fatal ASSERT macros cannot stand in a function that
    // returns a value.
    EXPECT_TRUE(waitUntil([&] { return probe.done(); }));
    probe.result();
    if (error)
        std::rethrow_exception(error);
    return answer;
}

QStringList pathsOf(const std::vector<StoredDocument> &documents)
{
    QStringList paths;
    for (const auto &document : documents)
        paths << document.path;
    return paths;
}

// Each refusal must carry the failed-precondition code, the same opening words as a missing
// composite index, and the name of the exempted field.
TEST_F(FieldExemptionTest, QueriesOnExemptedFieldsAreRefusedAsAMissingIndexIs)
{
    auto server = open(tokenNotes(), 1);
    server->commitWrites(tokens(10));
    // What a query without its composite index is told, for comparison.
    QString missingComposite;
    try {
        QuerySpec spec = tokenQuery();
        // The fixture defines a composite index over status and tokenNumber, not over status and
        // notes, so this filter and order have no index to use.
        spec.filters.push_back({u"status"_s, WhereOp::isEqualTo, text("waiting")});
        spec.orders.push_back({u"notes"_s, false});
        server->query(spec);
    } catch (const StoreException &e) {
        EXPECT_EQ(e.code(), storecode::failedPrecondition);
        missingComposite = e.message();
    }
    // If the query above had not thrown, the message would still be empty and the test would stop
    // here.
    ASSERT_TRUE(missingComposite.startsWith(u"The query requires an index."_s));

    for (const QueryCase &c : queryCases()) {
        SCOPED_TRACE(c.name);
        // The writer's connection and a reader's give the same answers and refusals.
        for (const bool onReader : {false, true}) {
            SCOPED_TRACE(onReader ? "reader" : "writer");
            try {
                const auto answer = onReader ? readerQuery(*server, c.spec) : server->query(c.spec);
                // When a query that should be refused is answered, the failure message lists the
                // paths it returned.
                EXPECT_FALSE(c.refused) << pathsOf(answer).join(u' ').toStdString();
                EXPECT_EQ(pathsOf(answer), c.answer);
            } catch (const StoreException &e) {
                // The catch also receives refusals of queries that should have been answered, and
                // this line reports them with their message.
                EXPECT_TRUE(c.refused) << e.message().toStdString();
                EXPECT_EQ(e.code(), storecode::failedPrecondition);
                EXPECT_TRUE(e.message().startsWith(u"The query requires an index."_s))
                    << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(u"notes"_s)) << e.message().toStdString();
            }
        }
    }
}

// The same file passes through four opens. The first writes the documents, the second must drop
// the notes rows, the third must change nothing, and the fourth must build the rows again from the
// documents.
TEST_F(FieldExemptionTest, RowsOfNewlyExemptedFieldsAreDroppedOnceKeepingEveryDocument)
{
    const auto writes = tokens(30);
    std::vector<QString> paths;
    for (const auto &write : writes)
        paths.push_back(write.path);
    // Each document's path and data, or nothing where one is missing.
    const auto contents = [&paths](SqliteDocumentServer &server) {
        std::vector<std::pair<QString, Value>> found;
        for (const auto &document : server.getDocuments(paths)) {
            if (document)
                found.emplace_back(document->path, document->data);
        }
        return found;
    };
    std::vector<std::pair<QString, Value>> before;
    {
        // A file from before the exemption: every field has its rows.
        auto server = open({});
        server->commitWrites(writes);
        before = contents(*server);
        ASSERT_EQ(before.size(), paths.size());
    }
    RawStoreFile raw(file());
    const std::vector<CompositeIndex> composites
        = {{u"tokens"_s, {{u"status"_s, false}, {u"tokenNumber"_s, false}}}};
    ASSERT_EQ(raw.storedRows(), raw.recomputedRows(composites, {}));
    // Counts the single-field rows of notes under any tokens collection. The visit's own notes row
    // has a parent ending in /visits and is left out, so 30 tokens give 30 and not 31.
    const auto noteRows = [&] {
        int rows = 0;
        for (const IndexRow &row : raw.storedRows())
            rows += !row.composite && row.index == u"notes" && row.parent.endsWith(u"/tokens");
        return rows;
    };
    // Without this check, the zero expected after the next open could mean that the rows had never
    // been there.
    ASSERT_EQ(noteRows(), 30);

    {
        // No write follows this open before the rows are counted, so opening alone has to remove
        // them.
        auto server = open(tokenNotes(), 2);
        EXPECT_EQ(noteRows(), 0);
        // Comparing with a full recomputation shows that the other rows, the composite's and the
        // visit's among them, were kept.
        EXPECT_EQ(raw.storedRows(), raw.recomputedRows(composites, tokenNotes()));
        EXPECT_EQ(contents(*server), before);
        QuerySpec waiting = tokenQuery();
        waiting.filters.push_back({u"status"_s, WhereOp::isEqualTo, text("waiting")});
        // The waiting tokens of q1 are the odd multiples of 3 up to 30: 3, 9, 15, 21 and 27.
        EXPECT_EQ(pathsOf(readerQuery(*server, waiting)).size(), 5);
    }
    const auto rows = raw.storedRows();
    const auto commits = [&] {
        // Counts the commits of other connections, this file's writes included.
        return raw.integer("PRAGMA data_version");
    };
    // SQLite's data_version can be compared only between readings on one connection, so both go
    // through raw. This one is taken after the previous server has closed, so that whatever it
    // committed is already counted.
    const qint64 seen = commits();
    {
        auto server = open(tokenNotes());
        EXPECT_EQ(contents(*server), before);
    }
    EXPECT_EQ(commits(), seen) << "the second open wrote";
    EXPECT_EQ(raw.storedRows(), rows);

    // Lifting the exemption brings the rows back.
    {
        // The notes were still in the documents while their rows were gone, which is what lets an
        // open without the exemption restore all 30.
        auto server = open({});
        EXPECT_EQ(noteRows(), 30);
        EXPECT_EQ(raw.storedRows(), raw.recomputedRows(composites, {}));
    }
}

// One JSON text and the exemptions it must yield. When valid is false the list is not looked at,
// because parsing has to throw.
struct DefinitionsCase
{
    const char *name;
    const char *json;
    std::vector<FieldExemption> exemptions;
    bool valid = true;
};

class FieldOverridesTest : public testing::TestWithParam<DefinitionsCase>
{ };

TEST_P(FieldOverridesTest, ReadsExemptionsFromTheOverrides)
{
    const DefinitionsCase &c = GetParam();
    if (!c.valid) {
        EXPECT_THROW(parseIndexDefinitions(QByteArray(c.json)), std::invalid_argument);
        return;
    }
    // The vectors are compared element by element, so the exemptions must come out in the order of
    // the overrides.
    EXPECT_EQ(parseIndexDefinitions(QByteArray(c.json)).exemptions, c.exemptions);
}

// An empty indexes list exempts the field, a list with entries keeps its rows, and a missing list
// is an error, not an empty one. A nested field path, a second override of the same field and the
// collection-group scope must be refused as well.
INSTANTIATE_TEST_SUITE_P(
    Overrides, FieldOverridesTest,
    testing::Values(
        DefinitionsCase {"None", R"({"indexes": []})", {}},
        DefinitionsCase {"EmptyListExempts",
                         R"({"indexes": [], "fieldOverrides": [
                {"collectionGroup": "tokens", "fieldPath": "notes", "indexes": []},
                {"collectionGroup": "patients", "fieldPath": "name", "indexes": []}]})",
                         {{u"tokens"_s, u"notes"_s}, {u"patients"_s, u"name"_s}}},
        DefinitionsCase {"ListedIndexesKeepTheRows",
                         R"({"fieldOverrides": [{"collectionGroup": "tokens",
                             "fieldPath": "notes", "ttl": false, "indexes": [
                             {"order": "ASCENDING", "queryScope": "COLLECTION"},
                             {"arrayConfig": "CONTAINS", "queryScope": "COLLECTION"}]}]})",
                         {}},
        DefinitionsCase {"NoIndexesList",
                         R"({"fieldOverrides": [{"collectionGroup": "t", "fieldPath": "a"}]})",
                         {},
                         false},
        DefinitionsCase {"NestedField",
                         R"({"fieldOverrides": [{"collectionGroup": "t", "fieldPath": "a.b",
                             "indexes": []}]})",
                         {},
                         false},
        DefinitionsCase {"NoCollectionGroup",
                         R"({"fieldOverrides": [{"fieldPath": "a", "indexes": []}]})",
                         {},
                         false},
        DefinitionsCase {"Twice",
                         R"({"fieldOverrides": [
                             {"collectionGroup": "t", "fieldPath": "a", "indexes": []},
                             {"collectionGroup": "t", "fieldPath": "a", "indexes": []}]})",
                         {},
                         false},
        DefinitionsCase {"CollectionGroupScope",
                         R"({"fieldOverrides": [{"collectionGroup": "t", "fieldPath": "a",
                             "indexes": [{"order": "ASCENDING",
                             "queryScope": "COLLECTION_GROUP"}]}]})",
                         {},
                         false},
        DefinitionsCase {"NeitherOrderNorArray",
                         R"({"fieldOverrides": [{"collectionGroup": "t", "fieldPath": "a",
                             "indexes": [{"queryScope": "COLLECTION"}]}]})",
                         {},
                         false}),
    [](const testing::TestParamInfo<DefinitionsCase> &param) { return param.param.name; });

} // namespace
} // namespace parvelo::field_exemption_test
