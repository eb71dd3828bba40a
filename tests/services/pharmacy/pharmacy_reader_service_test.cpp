/*
 * Runs FirestorePharmacyReaderStore against a SQLite-backed server and checks what its streams
 * deliver for feed pages, memberships, accounts and clinic records. A test seeds documents through
 * the fixture, follows a stream with a Heard that keeps its snapshots and errors in order, and
 * waits until the last snapshot is confirmed or an error has arrived. Snapshots come
 * asynchronously and may be cached first, so the expectations are read only after such a wait. The
 * documents stay for the length of a test, which matters where one test runs through several
 * cases.
 */
#include "services/pharmacy/pharmacy_reader_service.h"

#include "models/pharmacy/pharmacy_business_schema.h"
#include "models/pharmacy/pharmacy_feed_document.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "platform/store/store_exception.h"
#include "support/async/run_task.h"
#include "support/async/wait_until.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"
#include "support/fixtures/sqlite_server_test.h"
#include "support/thrown_message.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_reader_service_test {
namespace {

using namespace test;

const QString kClinic = u"clinic-1"_s;

// Turns whole seconds after kStoreMorning into a timestamp, so small numbers are enough to fix the
// order in which prescriptions were shared.
Timestamp sharedAt(int second)
{
    return Timestamp::fromMicros(kStoreMorning.micros() + qint64(second) * 1000000);
}

/// What one stream delivered, in order.
template<typename T>
struct Heard
{
    // The callbacks capture `this`, so a Heard must not move once it follows a stream. The
    // subscription is declared last and thus destroyed first, before the lists its callbacks write
    // to.
    std::vector<PharmacySnapshot<T>> snapshots;
    std::vector<QString> errors;
    bool done = false;
    Subscription subscription;

    void follow(const PharmacyStream<T> &stream)
    {
        PharmacyStreamCallbacks<T> callbacks;
        callbacks.onNext = [this](const PharmacySnapshot<T> &s) { snapshots.push_back(s); };
        callbacks.onError = [this](std::exception_ptr error) {
            // Keeps one string for either kind of failure: the code of a store error, or the
            // message of an error meant for the user. Tests can then compare both in the same
            // list.
            try {
                std::rethrow_exception(error);
            } catch (const StoreException &failure) {
                errors.push_back(failure.code());
            } catch (const UserFacingError &failure) {
                errors.push_back(failure.message());
            }
        };
        callbacks.onDone = [this] { done = true; };
        subscription = stream(std::move(callbacks));
    }
    // Looks at the latest snapshot only, so a cached answer does not count and an empty list is
    // not confirmed.
    bool confirmed() const { return !snapshots.empty() && snapshots.back().isConfirmed(); }
};

QStringList tokensOf(const std::vector<PharmacyPrescription> &prescriptions)
{
    QStringList tokens;
    for (const PharmacyPrescription &prescription : prescriptions)
        tokens.append(QString::number(prescription.tokenNumber()));
    return tokens;
}

class PharmacyReaderStoreTest : public SqliteServerTest
{
public:
    void SetUp() override
    {
        SqliteServerTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so it has to be checked
        // here before a client is built on the server it prepares.
        if (HasFatalFailure())
            return;
        client = std::make_unique<Firestore>(sqlite, CallerIdentity {kStoreUid, kStorePhone});
    }
    void TearDown() override { runTask(client->terminate()); }

    // The path comes from clinic, date and token, while the content is the caller's, so a damaged
    // document can be filed where a good one belongs.
    void putFeed(qint64 token, const Value &data, const QString &date = kStoreToday)
    {
        put(PharmacyFeedSchema::path(seededClinic, feedEncounterId(seededClinic, date, token)),
            data);
    }
    // Token and share second are separate, so a test can make the order of sharing differ from the
    // order of tokens.
    void putToken(qint64 token, int second, const QString &date = kStoreToday)
    {
        putFeed(token, feedDocument(seededClinic, date, token, sharedAt(second)), date);
    }

    // Callers use this as a temporary that is gone at the end of the statement, while the answers
    // arrive during a later wait. The streams it returns must therefore not depend on the store
    // object itself; the client lives on in the fixture.
    FirestorePharmacyReaderStore store() { return FirestorePharmacyReaderStore(*client); }

    std::unique_ptr<Firestore> client;
    /// The clinic whose feed is seeded and read.
    QString seededClinic = kClinic;
};

// Each row seeds the day's feed; the first confirmed answer is either the tokens in page order
// or the stream's error.
TEST_F(PharmacyReaderStoreTest, TheFeedReadsEachDayPageOrRefusesItsBadDocument)
{
    struct Row
    {
        const char *name;
        std::function<void(PharmacyReaderStoreTest &)> seed;
        QStringList tokens;
        QString error;
    };
    // Seeds a good token 1 beside a token 2 with the given fields changed and one field dropped.
    // The list and the view are copied into the returned function, because what they refer to may
    // be gone by the time the seed runs.
    const auto bad = [](std::initializer_list<ValueMap::Entry> change, QStringView drop = {}) {
        return [change = std::vector<ValueMap::Entry>(change),
                drop = drop.toString()](PharmacyReaderStoreTest &t) {
            t.putToken(1, 1);
            ValueMap data = feedDocument(t.seededClinic, kStoreToday, 2, sharedAt(2)).map();
            for (const auto &[key, value] : change)
                data.insert(key, value);
            if (!drop.isEmpty())
                data.remove(drop);
            t.putFeed(2, Value(data));
        };
    };
    const std::vector<Row> rows {
        {"first shared first, other days left out",
         [](PharmacyReaderStoreTest &t) {
             // Share times 1, 2 and 3 belong to tokens 3, 2 and 1, which gives the expected order.
             // Token 4 has the earliest time of all and would lead the page if the day were not
             // filtered.
             t.putToken(3, 1);
             t.putToken(1, 3);
             t.putToken(2, 2);
             t.putToken(4, 0, u"2025-03-03"_s);
         },
         {u"3"_s, u"2"_s, u"1"_s},
         {}},
        {"same first sharing ordered by id",
         [](PharmacyReaderStoreTest &t) {
             // Both are shared at second 5, so only the document id can decide; the higher token
             // is stored first to show that the order of writing does not.
             t.putToken(12, 5);
             t.putToken(11, 5);
         },
         {u"11"_s, u"12"_s},
         {}},
        {"fifty-one of the day all read",
         [](PharmacyReaderStoreTest &t) {
             // With 52 stored, the read stops at 51: a page of fifty and the one more that tells
             // the reader another page follows.
             for (int token = 1; token <= 52; ++token)
                 t.putToken(token, token);
         },
         [] {
             QStringList tokens;
             for (int token = 1; token <= 51; ++token)
                 tokens.append(QString::number(token));
             return tokens;
         }(),
         {}},
        {"nothing that day", [](PharmacyReaderStoreTest &) {}, {}, {}},
        {"schema version 2",
         bad({{u"schemaVersion"_s, qint64(2)}}),
         {},
         u"Invalid shared prescription."_s},
        {"revision 0", bad({{u"revision"_s, qint64(0)}}), {}, u"Invalid shared prescription."_s},
        {"updatedAt missing", bad({}, u"updatedAt"), {}, u"Invalid shared prescription."_s},
        {"weight absent", bad({}, u"weight"), {}, u"Invalid prescription text."_s},
        {"weight a number", bad({{u"weight"_s, qint64(61)}}), {}, u"Invalid prescription text."_s},
    };
    // Gives clinic-row-1, clinic-row-2 and so on. All rows share one server, so in a common clinic
    // the records of earlier rows would appear in later pages.
    int rowNumber = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row seeds a clinic of its own.
        seededClinic = u"clinic-row-"_s + QString::number(++rowNumber);
        row.seed(*this);
        Heard<std::vector<PharmacyPrescription>> heard;
        heard.follow(store().watchPrescriptions(seededClinic, kStoreToday, std::nullopt));
        // A refused page never becomes confirmed, so waiting for the snapshot alone would run into
        // the time limit on those rows.
        ASSERT_TRUE(waitUntil([&] { return heard.confirmed() || !heard.errors.empty(); }));
        if (row.error.isEmpty()) {
            // A store without the feed's index answers "failed-precondition" here.
            ASSERT_EQ(heard.errors, std::vector<QString> {});
            ASSERT_FALSE(heard.snapshots.empty());
            EXPECT_EQ(tokensOf(heard.snapshots.back().value), row.tokens);
        } else {
            // Token 1 is valid in these rows, yet nothing is delivered: one bad document refuses
            // the whole page instead of being left out silently.
            EXPECT_TRUE(heard.snapshots.empty());
            EXPECT_EQ(heard.errors, std::vector<QString> {row.error});
        }
    }
}

TEST_F(PharmacyReaderStoreTest, AGoodDocumentReplacesABadOneOnTheSameStream)
{
    putFeed(1, without(feedDocument(kClinic, kStoreToday, 1, sharedAt(1)), u"bp"));
    Heard<std::vector<PharmacyPrescription>> heard;
    heard.follow(store().watchPrescriptions(kClinic, kStoreToday, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return !heard.errors.empty(); }));

    // Same clinic, date and token give the same path, so this overwrites the bad document. The
    // error must not have ended the stream, or the good page would never arrive.
    putToken(1, 1);
    ASSERT_TRUE(waitUntil([&] { return heard.confirmed(); }));
    EXPECT_EQ(tokensOf(heard.snapshots.back().value), QStringList {u"1"_s});
    EXPECT_FALSE(heard.done);
}

TEST_F(PharmacyReaderStoreTest, ANextPageStartsAfterItsAnchorAndAForeignAnchorIsRefused)
{
    // Tokens 1 and 2 are both shared at second 1, tokens 3 and 4 at their own seconds. A page that
    // started after the anchor's time alone would skip token 2.
    for (int token = 1; token <= 4; ++token)
        putToken(token, token <= 2 ? 1 : token);
    Heard<std::vector<PharmacyPrescription>> first;
    first.follow(store().watchPrescriptions(kClinic, kStoreToday, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return first.confirmed(); }));
    ASSERT_EQ(first.snapshots.back().value.size(), 4u);
    const PharmacyPrescription anchor = first.snapshots.back().value[0]; // token 1, shared with 2

    Heard<std::vector<PharmacyPrescription>> next;
    next.follow(store().watchPrescriptions(kClinic, kStoreToday, anchor));
    ASSERT_TRUE(waitUntil([&] { return next.confirmed(); }));
    EXPECT_EQ(tokensOf(next.snapshots.back().value), (QStringList {u"2"_s, u"3"_s, u"4"_s}));

    // The anchor is from clinic-1 today, and each pair changes one of the two. The refusal is
    // thrown by the call itself, before any stream is followed.
    for (const auto &[clinic, date] :
         {std::pair {u"clinic-2"_s, kStoreToday}, std::pair {kClinic, u"2025-03-03"_s}}) {
        EXPECT_EQ(
            thrownMessage<ArgumentError>([&] { store().watchPrescriptions(clinic, date, anchor); }),
            u"Invalid prescription page."_s);
    }
}

TEST_F(PharmacyReaderStoreTest, OnlyActiveLinksFiledUnderTheirOwnIdBecomeClinics)
{
    namespace Schema = PharmacyMembershipSchema;
    // storeLink returns a pair, of which only the document is used here; each path is chosen
    // separately, so a link can be filed under an id that is not its own.
    const auto link = [](const QString &businessId) { return storeLink(businessId).second; };
    put(Schema::path(u"clinic-a"_s, kStorePhone), link(u"clinic-a"_s));
    put(Schema::path(u"clinic-b"_s, kStorePhone),
        with(link(u"clinic-b"_s), {{u"active"_s, false}}));
    // The version is the text "1" instead of a number, which is enough to keep the link out.
    put(Schema::path(u"clinic-c"_s, kStorePhone),
        with(link(u"clinic-c"_s), {{u"schemaVersion"_s, u"1"_s}}));
    // Active, but filed under another clinic's id.
    put(Schema::path(u"clinic-e"_s, kStorePhone), link(u"clinic-d"_s));
    put(Schema::path(u"clinic-f"_s, u"+919800000000"_s), link(u"clinic-f"_s));
    put(Schema::path(u"clinic-g"_s, kStorePhone), link(u"clinic-g"_s));
    // Filed under its own id, but an id no clinic can have.
    put(Schema::path(u" clinic-h"_s, kStorePhone), link(u" clinic-h"_s));

    Heard<std::vector<PharmacyClinic>> heard;
    heard.follow(store().watchMemberships(kStorePhone));
    ASSERT_TRUE(waitUntil([&] { return heard.confirmed(); }));
    // Seven links are stored and two remain. Each of the others fails for one reason of its own,
    // and none of them turns into an error on the stream.
    EXPECT_EQ(
        heard.snapshots.back().value,
        (std::vector<PharmacyClinic> {{u"clinic-a"_s, kStorePhone}, {u"clinic-g"_s, kStorePhone}}));
}

TEST_F(PharmacyReaderStoreTest, TheAccountAndTheClinicRecordAreNoneWhileMissing)
{
    put(u"users/"_s + kStoreUid, storeAccount());
    Heard<std::optional<PharmacyAccount>> account;
    account.follow(store().watchAccount(kStoreUid));
    Heard<std::optional<PharmacyAccount>> clinic;
    clinic.follow(store().watchClinic(kClinic));
    ASSERT_TRUE(waitUntil([&] { return account.confirmed() && clinic.confirmed(); }));
    ASSERT_TRUE(account.snapshots.back().value);
    EXPECT_EQ(account.snapshots.back().value->role(), u"pharmacy"_s);
    // A missing record is a confirmed snapshot with no value, not an error, so the stream stays
    // open for the record written next.
    EXPECT_FALSE(clinic.snapshots.back().value);

    put(PharmacyBusinessSchema::path(kClinic), clinicPublicRecord());
    // confirmed() is already true from the empty answer, so the wait has to look at the value
    // itself.
    ASSERT_TRUE(waitUntil([&] { return clinic.snapshots.back().value.has_value(); }));
    EXPECT_EQ(clinic.snapshots.back().value->businessName(), u"City Clinic"_s);
    EXPECT_TRUE(clinic.snapshots.back().value->isActiveAccount());
}

// Offline, the cache answers first: an empty page and the cached account, both flagged; the
// server's answer follows once the network is back.
TEST_F(PharmacyReaderStoreTest, ACachedAnswerComesFirstAndTheConfirmedOneFollows)
{
    put(u"users/"_s + kStoreUid, storeAccount());
    putToken(1, 1);
    // These reads fill the cache and must finish before the network is switched off, or there
    // would be no cached account to deliver.
    runTask(client->doc(u"users/"_s + kStoreUid).get());
    runTask(client->collection(PharmacyFeedSchema::collectionPath(kClinic)).get());
    runTask(client->disableNetwork());

    Heard<std::vector<PharmacyPrescription>> feed;
    feed.follow(store().watchPrescriptions(kClinic, kStoreToday, std::nullopt));
    Heard<std::optional<PharmacyAccount>> account;
    account.follow(store().watchAccount(kStoreUid));
    // Offline no snapshot can be confirmed, so the wait takes whichever comes first.
    ASSERT_TRUE(waitUntil([&] { return !feed.snapshots.empty() && !account.snapshots.empty(); }));
    EXPECT_TRUE(feed.snapshots.front().isFromCache);
    EXPECT_FALSE(feed.snapshots.front().isConfirmed());
    // The day does have a prescription, so an unconfirmed empty page must not be taken to mean
    // that nothing was shared.
    EXPECT_TRUE(feed.snapshots.front().value.empty());
    EXPECT_TRUE(account.snapshots.front().isFromCache);
    EXPECT_TRUE(account.snapshots.front().value);

    runTask(client->enableNetwork());
    ASSERT_TRUE(waitUntil([&] { return feed.confirmed() && account.confirmed(); }));
    EXPECT_EQ(tokensOf(feed.snapshots.back().value), QStringList {u"1"_s});
}

} // namespace
} // namespace parvelo::pharmacy_reader_service_test
