/*
 * Checks that a document store opened with default options answers the queries that link clinics
 * with labs. Small builders turn plain arguments into writes and query specs, and each case pairs
 * one spec with the ids it must return. For each case the test fills a new database with the same
 * nine documents, runs the query and compares ids in order, so a wrong filter, sort or limit shows
 * up as a different list.
 */
#include "backend/store/sqlite_document_server.h"
#include "models/diagnostics/pathology_membership.h"
#include "support/fixtures/document_builders.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace parvelo::lab_link_queries_test {
namespace {

using namespace Qt::StringLiterals;
using test::fields;

const QString kLabPhone = u"+919876543210"_s;
const QString kOtherPhone = u"+919812345678"_s;

DocumentWrite setWrite(const QString &path, Value data)
{
    DocumentWrite write;
    write.path = path;
    write.data = std::move(data);
    return write;
}

// `active` is stored but no query here filters on it, so an inactive link is still expected in the
// answers.
DocumentWrite link(const QString &businessId, const QString &phone, bool active)
{
    return setWrite(PathologyMembershipSchema::path(businessId, phone),
                    fields({{u"schemaVersion"_s, 1},
                            {u"businessId"_s, businessId},
                            {u"phoneE164"_s, phone},
                            {u"labName"_s, "City Lab"},
                            {u"active"_s, active}}));
}

// `minute` sets only `createdAt`, as an offset in microseconds from a fixed base: minute 5 adds
// 300'000'000. It is independent of `date`, which is a plain string matched by equality.
DocumentWrite order(const QString &businessId, const QString &id, bool shared, const char *date,
                    qint64 minute)
{
    return setWrite(u"diagnostic_clinics/%1/orders/%2"_s.arg(businessId, id),
                    fields({{u"orderId"_s, id},
                            {u"businessId"_s, businessId},
                            {u"pathologyShared"_s, shared},
                            {u"date"_s, QString::fromLatin1(date)},
                            {u"status"_s, "awaiting_tests"},
                            {u"createdAt"_s,
                             Timestamp::fromMicros(1'741'000'000'000'000 + minute * 60'000'000)}}));
}

QuerySpec linksWhere(const char *field, const QString &value)
{
    QuerySpec query;
    query.collectionPath = PathologyMembershipSchema::collection.toString();
    query.filters.push_back({QString::fromLatin1(field), WhereOp::isEqualTo, Value(value)});
    return query;
}

/// The lab's list of one clinic's orders of a day, newest first.
QuerySpec sharedOrders(const QString &businessId, const char *date, int limit)
{
    QuerySpec query;
    query.collectionPath = u"diagnostic_clinics/%1/orders"_s.arg(businessId);
    query.filters.push_back({u"pathologyShared"_s, WhereOp::isEqualTo, Value(true)});
    query.filters.push_back({u"date"_s, WhereOp::isEqualTo, Value(QString::fromLatin1(date))});
    // `true` makes the sort descending: the shared orders of minutes 1, 5 and 3 come back as 5, 3,
    // 1.
    query.orders.push_back({u"createdAt"_s, true});
    query.limit = limit;
    return query;
}

struct QueryCase
{
    const char *name;
    QuerySpec query;
    QStringList ids; // in the answer's order
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `QueryCase`; without it a failure would print the parameter as raw bytes.
void PrintTo(const QueryCase &c, std::ostream *os)
{
    *os << c.name;
}

class LabLinkQueriesTest : public testing::TestWithParam<QueryCase>
{ };

// The store's options are left at their defaults: the shipped index definitions, composites
// and field exemptions alike, decide whether these queries are served.
TEST_P(LabLinkQueriesTest, TheShippedIndexDefinitionsServeTheQuery)
{
    // Declared before the store so that it is destroyed after it: the database is closed before
    // its folder is removed.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SqliteDocumentServer store(folder.filePath(u"documents.sqlite"_s));
    store.commitWrites(
        {link(u"clinic-1"_s, kLabPhone, true), link(u"clinic-1"_s, kOtherPhone, false),
         link(u"clinic-2"_s, kLabPhone, true), order(u"clinic-1"_s, u"o1"_s, true, "2025-03-04", 1),
         order(u"clinic-1"_s, u"o2"_s, false, "2025-03-04", 2),
         order(u"clinic-1"_s, u"o3"_s, true, "2025-03-04", 5),
         order(u"clinic-1"_s, u"o4"_s, true, "2025-03-05", 6),
         order(u"clinic-1"_s, u"o5"_s, true, "2025-03-04", 3),
         order(u"clinic-2"_s, u"o6"_s, true, "2025-03-04", 4)});

    const QueryCase &c = GetParam();
    QStringList ids;
    // The last path segment is the document's id, which for a link joins business and phone, as in
    // `clinic-1__+919876543210`.
    for (const StoredDocument &document : store.query(c.query))
        ids << document.path.section(u'/', -1);
    EXPECT_EQ(ids, c.ids);
}

// The link queries name no sort order, yet the ids are expected ascending: `+9198123...` precedes
// `+9198765...` although it is written second. In the empty case, clinic-2 has an order only on
// 2025-03-04 and the one order of 2025-03-05 belongs to clinic-1, so ignoring either the date or
// the clinic would return something. Case names become part of the test names, so they must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Queries, LabLinkQueriesTest,
    testing::Values(QueryCase {"ClinicsLinksByBusiness",
                               linksWhere("businessId", u"clinic-1"_s),
                               {u"clinic-1__+919812345678"_s, u"clinic-1__+919876543210"_s}},
                    QueryCase {"LabsLinksByPhone",
                               linksWhere("phoneE164", kLabPhone),
                               {u"clinic-1__+919876543210"_s, u"clinic-2__+919876543210"_s}},
                    QueryCase {"SharedOrdersOfADayNewestFirst",
                               sharedOrders(u"clinic-1"_s, "2025-03-04", 10),
                               {u"o3"_s, u"o5"_s, u"o1"_s}},
                    QueryCase {"SharedOrdersUpToTheLimit",
                               sharedOrders(u"clinic-1"_s, "2025-03-04", 2),
                               {u"o3"_s, u"o5"_s}},
                    QueryCase {
                        "NoSharedOrdersThatDay", sharedOrders(u"clinic-2"_s, "2025-03-05", 5), {}}),
    [](const testing::TestParamInfo<QueryCase> &param) { return param.param.name; });

} // namespace
} // namespace parvelo::lab_link_queries_test
