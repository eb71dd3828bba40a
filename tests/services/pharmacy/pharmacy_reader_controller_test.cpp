/*
 * Drives PharmacyReaderController with no store behind it: a World supplies streams that the test
 * pushes into, a manual clock and a replaceable signed-in user. Data runs down a chain, from user
 * to account and memberships, then the chosen clinic's record, then one page of that clinic's
 * feed, and the tests stop or break the chain at different links. Results are read from the
 * reader's message, waiting flag, page and selection, while recorded feed requests and opening
 * counts show what it asked for. Pushed snapshots are asserted on at once; clock advances and
 * session events are followed by settle() first.
 */
#include "services/pharmacy/pharmacy_reader_controller.h"

#include "models/business/business_clock.h"
#include "platform/errors.h"
#include "platform/store/snapshots.h"
#include "platform/store/store_exception.h"
#include "support/async/wait_until.h"
#include "support/fakes/manual_clock.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"
#include "support/fixtures/pharmacy/pharmacy_hand_stream.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_reader_controller_test {
namespace {

using namespace test;
using Reader = PharmacyReaderController;

// Neither kind of snapshot confirms anything: kCached did not come from the server, and kPending
// still carries local writes the server has not accepted. The default metadata of the World
// helpers stands for a confirmed answer.
const SnapshotMetadata kCached {.hasPendingWrites = false, .isFromCache = true};
const SnapshotMetadata kPending {.hasPendingWrites = true, .isFromCache = false};

// Passing std::nullopt as the phone gives a user with a uid but no number; leaving the argument
// out gives the operator's own number.
AuthUser storeUser(const QString &uid = kStoreUid, std::optional<QString> phone = kStorePhone)
{
    AuthUser user;
    user.uid = uid;
    user.phoneNumber = std::move(phone);
    return user;
}

// Counts in microseconds, so sharedAt(3) lies 3,000,000 after kStoreMorning. The cast to qint64
// comes before the multiplication, which in a 32-bit int would overflow from second 2148 on.
Timestamp sharedAt(int second)
{
    return Timestamp::fromMicros(kStoreMorning.micros() + qint64(second) * 1000000);
}

// A negative `second` means the token number serves as the share time: prescription(7) is shared
// seven seconds after kStoreMorning. Token order and share order then agree, so expected pages can
// be written as token ranges. Id, document and arguments all use the same clinic and date; a
// foreign record is made by naming another clinic or date than the open feed's.
PharmacyPrescription prescription(qint64 token, const QString &businessId = u"b1"_s,
                                  const QString &date = kStoreToday, int second = -1)
{
    return PharmacyPrescription::fromData(
        feedEncounterId(businessId, date, token),
        feedDocument(businessId, date, token, sharedAt(second < 0 ? int(token) : second)),
        businessId, date);
}

/// Tokens `from`..`to` of b1 today, in any order the test likes.
std::vector<PharmacyPrescription> tokens(int from, int to, const QString &date = kStoreToday)
{
    // Built from `to` downwards, so tokens(1, 3) holds 3, 2, 1. A test that finds token 1 in front
    // therefore also shows that the reader sorts a page itself.
    std::vector<PharmacyPrescription> records;
    for (int token = to; token >= from; --token)
        records.push_back(prescription(token, u"b1"_s, date));
    return records;
}

// Keeps the order of the records, so that looking at the front or the whole list checks the
// sorting too.
QStringList tokensOf(const std::vector<PharmacyPrescription> &records)
{
    QStringList list;
    for (const PharmacyPrescription &record : records)
        list.append(QString::number(record.tokenNumber()));
    return list;
}

/// From now to just after India's next midnight, when the reader's date timer fires.
std::chrono::microseconds pastMidnight(const ManualClock &clock)
{
    // The result depends on the clock's present time, so it has to be worked out anew for each
    // advance. The extra millisecond puts the clock beyond the boundary instead of on it.
    return untilNextBusinessDate(clock.now()) + std::chrono::milliseconds(1);
}

// One request for a feed page, as the reader made it. The anchor is kept as an encounter id, which
// tests compare with feedEncounterId; it is empty when the page starts at the beginning of the
// day.
struct FeedAsked
{
    QString businessId;
    QString dateKey;
    std::optional<QString> anchor;
};

/// A reader over streams fed by hand, a manual clock and its timers, counting notifications.
struct World
{
    // Members are destroyed in reverse order, so the reader goes before the streams and the clock
    // it uses; these must stay declared above `reader`. The constructor's lambdas capture `this`,
    // so a World must also stay at the address where it was built.
    ManualClock clock {kStoreMorning};
    std::optional<AuthUser> signedIn;
    Reader::UserCallback onUser;
    std::function<void()> onUserError;
    std::function<void()> onUserEnd;
    HandStream<std::optional<PharmacyAccount>> account;
    HandStream<std::vector<PharmacyClinic>> memberships;
    // One stream per clinic, created by the first owners[id], whether that comes from the reader
    // or from a test. Adding another key leaves existing std::map elements where they are, so a
    // stream in use is not moved.
    std::map<QString, HandStream<std::optional<PharmacyAccount>>> owners;
    // A single stream serves every clinic, date and page: each request opens it again, and
    // pushLate reaches an earlier opening by its zero-based index. What an opening was for can be
    // looked up in feedAsked.
    HandStream<std::vector<PharmacyPrescription>> feed;
    std::vector<FeedAsked> feedAsked;
    std::unique_ptr<Reader> reader;
    int notified = 0;

    explicit World(std::optional<AuthUser> user = storeUser())
        : signedIn(std::move(user))
    {
        Reader::Sources sources;
        sources.account = [this](const QString &) { return account.open(); };
        sources.memberships = [this](const QString &) { return memberships.open(); };
        sources.clinic = [this](const QString &id) { return owners[id].open(); };
        sources.prescriptions = [this](const QString &id, const QString &key,
                                       const std::optional<PharmacyPrescription> &anchor) {
            // The request is noted before the stream opens, so one that is refused is recorded as
            // well.
            feedAsked.push_back(
                {id, key, anchor ? std::optional(anchor->encounterId()) : std::nullopt});
            return feed.open();
        };
        Reader::Connections connections;
        // Reads signedIn at each call, so a test can change who is signed in without any token
        // event.
        connections.currentUser = [this] { return signedIn; };
        connections.idTokenChanges
            = [this](Reader::UserCallback change, std::function<void()> error,
                     std::function<void()> end) {
                  // Kept so that a test can play the token stream itself. The function given to
                  // the Subscription empties onUser, which is why tokenChanged checks it before
                  // calling; the error and end callbacks stay set.
                  onUser = std::move(change);
                  onUserError = std::move(error);
                  onUserEnd = std::move(end);
                  return Subscription([this] { onUser = {}; });
              };
        reader = std::make_unique<Reader>(Reader::Deps {.sources = std::move(sources),
                                                        .connections = std::move(connections),
                                                        .timers = clock,
                                                        .clock = clock});
        // Connected once the reader exists, so signals from its construction are not counted.
        // Tests compare `notified` with a value taken earlier, not with an absolute number.
        QObject::connect(reader.get(), &Reader::changed, reader.get(), [this] { ++notified; });
        settle();
    }

    /// Signs `user` in (or nobody) and tells the reader, as an ID-token change does.
    void tokenChanged(const std::optional<AuthUser> &user)
    {
        // Changed before the callback runs, so that currentUser already agrees with the user being
        // announced; otherwise the reader would see two different accounts at once.
        signedIn = user;
        if (onUser)
            onUser(user);
        settle();
    }
    void accountIs(const std::optional<Value> &data, SnapshotMetadata metadata = {})
    {
        // No data means a snapshot saying the account does not exist, which differs from no
        // snapshot at all.
        account.push(data ? std::optional(PharmacyAccount::fromData(*data)) : std::nullopt,
                     metadata);
    }
    void linkedTo(const QStringList &businessIds, SnapshotMetadata metadata = {},
                  const QString &phone = kStorePhone)
    {
        // Each push is the complete list, so leaving an id out revokes that link. The ids go out
        // in the order given, which lets a test check that the reader sorts them.
        std::vector<PharmacyClinic> clinics;
        for (const QString &id : businessIds)
            clinics.push_back({id, phone});
        memberships.push(clinics, metadata);
    }
    void ownerIs(const QString &businessId, const std::optional<Value> &record,
                 SnapshotMetadata metadata = {})
    {
        // Parsed with fromPublicData, the clinic's public record, where the operator's own account
        // goes through fromData.
        owners[businessId].push(record ? std::optional(PharmacyAccount::fromPublicData(*record))
                                       : std::nullopt,
                                metadata);
    }
    /// Active, linked (to b1 by default) and the first clinic's record confirmed: the feed
    /// is opened.
    void openFeed(const QStringList &businessIds = {u"b1"_s},
                  const Value &operatorAccount = storeAccount())
    {
        // Confirmed links select the lowest id, and that clinic's confirmed record opens the feed.
        // The list must therefore not be empty, and its front must be the id that sorts first;
        // other clinics' records stay unanswered. An operator account without access ends before
        // the feed.
        accountIs(operatorAccount);
        linkedTo(businessIds);
        ownerIs(businessIds.front(), clinicPublicRecord());
    }
};

// One row of the status table: `user` is signed in before the reader is built, then `reach` pushes
// events until the state is reached. An empty `text` marks a state in which the page itself is
// shown.
struct Status
{
    const char *name;
    std::function<std::optional<AuthUser>()> user;
    std::function<void(World &)> reach;
    QString text;
    bool waiting;
};

// storeUser cannot stand in a row directly, because default arguments are not part of a function's
// type and the row needs a callable without parameters.
std::optional<AuthUser> operatorSignedIn()
{
    return storeUser();
}

// Every status of the home: the text and the waiting flag it is shown with, and an empty page.
TEST(PharmacyReaderControllerTest, EachStatusShowsItsTextAndWaitingFlag)
{
    // The waiting flag tells apart rows with the same text: unconfirmedText comes with true while
    // an answer is outstanding, and with false once a stream has failed or ended.
    const auto none = [](World &) {};
    // Each malformed phone breaks one rule: +449812345678 has ten digits behind a foreign prefix,
    // while +91981234567 has the right prefix and only nine digits after it.
    const std::vector<Status> rows {
        {"starting", operatorSignedIn, none, Reader::checkingText, true},
        {"signed out", [] { return std::optional<AuthUser>(); }, none, Reader::phoneRequiredText,
         false},
        {"signed in by e-mail", [] { return std::optional(storeUser(kStoreUid, std::nullopt)); },
         none, Reader::phoneRequiredText, false},
        {"phone outside +91",
         [] { return std::optional(storeUser(kStoreUid, u"+449812345678"_s)); }, none,
         Reader::phoneRequiredText, false},
        {"phone of nine digits",
         [] { return std::optional(storeUser(kStoreUid, u"+91981234567"_s)); }, none,
         Reader::phoneRequiredText, false},
        {"account cached", operatorSignedIn,
         [](World &w) {
             // The links are confirmed here, so the cached account alone holds the reader back.
             w.accountIs(storeAccount(), kCached);
             w.linkedTo({u"b1"_s});
         },
         Reader::unconfirmedText, true},
        {"first memberships from the cache", operatorSignedIn,
         [](World &w) {
             w.accountIs(storeAccount());
             w.linkedTo({u"b1"_s}, kCached);
         },
         Reader::unconfirmedText, true},
        {"memberships pending", operatorSignedIn,
         [](World &w) {
             w.accountIs(storeAccount());
             w.linkedTo({u"b1"_s}, kPending);
         },
         Reader::unconfirmedText, true},
        {"account stream failed", operatorSignedIn,
         [](World &w) {
             w.linkedTo({u"b1"_s});
             w.account.error();
         },
         Reader::unconfirmedText, false},
        {"memberships stream ended", operatorSignedIn,
         [](World &w) {
             w.accountIs(storeAccount());
             w.memberships.end();
         },
         Reader::unconfirmedText, false},
        {"account missing", operatorSignedIn,
         [](World &w) {
             // A confirmed answer without a value is final, so the text is inactiveText with no
             // waiting, even though a link exists.
             w.accountIs(std::nullopt);
             w.linkedTo({u"b1"_s});
         },
         Reader::inactiveText, false},
        {"account pending registration", operatorSignedIn,
         [](World &w) {
             w.accountIs(storeAccount(u"pharmacy"_s, u"pending_registration"_s));
             w.linkedTo({u"b1"_s});
         },
         Reader::inactiveText, false},
        {"account blocked", operatorSignedIn,
         [](World &w) {
             w.accountIs(with(storeAccount(), {{u"adminAccessBlocked"_s, true}}));
             w.linkedTo({u"b1"_s});
         },
         Reader::inactiveText, false},
        {"no linked clinic", operatorSignedIn,
         [](World &w) {
             w.accountIs(storeAccount());
             w.linkedTo({});
         },
         Reader::noClinicText, false},
        {"links of another number only", operatorSignedIn,
         [](World &w) {
             w.accountIs(storeAccount());
             // The list is not empty, but its link carries another phone than the session's. The
             // reader has to filter by phone and end as if there were no links.
             w.linkedTo({u"b1"_s}, {}, u"+919800000000"_s);
         },
         Reader::noClinicText, false},
        {"clinic record not yet answered", operatorSignedIn,
         [](World &w) {
             w.accountIs(storeAccount());
             w.linkedTo({u"b1"_s});
         },
         Reader::clinicUnconfirmedText, true},
        {"clinic record cached", operatorSignedIn,
         [](World &w) {
             w.accountIs(storeAccount());
             w.linkedTo({u"b1"_s});
             w.ownerIs(u"b1"_s, clinicPublicRecord(), kCached);
         },
         Reader::clinicUnconfirmedText, true},
        {"clinic record stream failed", operatorSignedIn,
         [](World &w) {
             w.accountIs(storeAccount());
             w.linkedTo({u"b1"_s});
             w.owners[u"b1"_s].error();
         },
         Reader::clinicUnconfirmedText, false},
        {"clinic record missing", operatorSignedIn,
         [](World &w) {
             w.accountIs(storeAccount());
             w.linkedTo({u"b1"_s});
             w.ownerIs(u"b1"_s, std::nullopt);
         },
         Reader::clinicUnavailableText, false},
        {"staff without legacy access", operatorSignedIn,
         [](World &w) { w.openFeed({u"b1"_s}, storeAccount(u"staff"_s)); },
         Reader::clinicUnavailableText, false},
        {"customer account", operatorSignedIn,
         [](World &w) { w.openFeed({u"b1"_s}, storeAccount(u"customer"_s)); },
         Reader::clinicUnavailableText, false},
        {"feed opening", operatorSignedIn, [](World &w) { w.openFeed(); }, Reader::feedOpeningText,
         true},
        {"legacy staff's feed opening", operatorSignedIn,
         [](World &w) {
             // The staff role alone ends in clinicUnavailableText in an earlier row; the
             // providerLegacyAccess flag is the only difference, and it is what lets the feed
             // open.
             w.openFeed({u"b1"_s},
                        with(storeAccount(u"staff"_s), {{u"providerLegacyAccess"_s, true}}));
         },
         Reader::feedOpeningText, true},
        {"feed cached", operatorSignedIn,
         [](World &w) {
             w.openFeed();
             w.feed.push(tokens(1, 2), kCached);
         },
         Reader::feedUnconfirmedText, true},
        {"feed shown", operatorSignedIn,
         [](World &w) {
             w.openFeed();
             w.feed.push(tokens(1, 2));
         },
         QString(), false},
        {"nothing for the date", operatorSignedIn,
         [](World &w) {
             w.openFeed();
             w.feed.push({});
         },
         Reader::emptyDateText, false},
        {"another date's record", operatorSignedIn,
         [](World &w) {
             w.openFeed();
             // Token 1 belongs to the open feed, yet one foreign record discards the whole page:
             // the check at the end of the loop expects no prescriptions at all.
             w.feed.push({prescription(1), prescription(2, u"b1"_s, u"2025-03-03"_s)});
         },
         Reader::foreignRecordText, false},
        {"another clinic's record", operatorSignedIn,
         [](World &w) {
             w.openFeed();
             w.feed.push({prescription(1), prescription(2, u"b2"_s)});
         },
         Reader::foreignRecordText, false},
        {"feed error", operatorSignedIn,
         [](World &w) {
             w.openFeed();
             // A page is on show before the error, so this row also proves that the error takes it
             // away.
             w.feed.push(tokens(1, 2));
             w.feed.error();
         },
         Reader::feedErrorText, false},
        {"feed could not open", operatorSignedIn,
         [](World &w) {
             // Has to come before openFeed, since the feed is opened inside that call.
             w.feed.refuse(true);
             w.openFeed();
         },
         Reader::feedErrorText, false},
        {"feed ended", operatorSignedIn,
         [](World &w) {
             w.openFeed();
             w.feed.end();
         },
         Reader::feedEndedText, false},
        {"no answer for 15 s", operatorSignedIn,
         [](World &w) {
             w.openFeed();
             // The manual clock stands still during openFeed, so the full 15 seconds since the
             // reader started pass in this one step.
             w.clock.advance(std::chrono::seconds(15));
             settle();
         },
         Reader::slowText, false},
        {"session stream failed", operatorSignedIn,
         [](World &w) {
             w.openFeed();
             w.onUserError();
             settle();
         },
         Reader::sessionFailedText, false},
        {"session stream ended", operatorSignedIn,
         [](World &w) {
             w.openFeed();
             w.onUserEnd();
             settle();
         },
         Reader::sessionFailedText, false},
        {"signing out", operatorSignedIn,
         [](World &w) {
             w.openFeed();
             w.feed.push(tokens(1, 2));
             // Hiding comes before the user disappears, and signingOutText must survive the token
             // change. Without it, a missing user gives phoneRequiredText, as in the signed-out
             // row.
             w.reader->hideForSignOut();
             w.tokenChanged(std::nullopt);
         },
         Reader::signingOutText, false},
    };
    for (const Status &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets a fresh World, so no selection, timer or page carries over from the row
        // before.
        World world(row.user());
        row.reach(world);
        EXPECT_EQ(world.reader->message(), row.text);
        EXPECT_EQ(world.reader->waiting(), row.waiting);
        // Any text replaces the list. Rows that pushed records before reaching their text would
        // fail here if the old page stayed readable.
        if (!row.text.isEmpty()) {
            EXPECT_TRUE(world.reader->prescriptions().empty());
            EXPECT_FALSE(world.reader->hasMore());
        }
    }
}

TEST(PharmacyReaderControllerTest, TheServersLinksSelectTheFirstClinicByIdAndAChoiceStartsPageOne)
{
    // Cached links must select nothing, as they may name a clinic that has since been revoked.
    // Once confirmed, b3, b1, b2 are listed as b1, b2, b3 and the first is chosen.
    World world;
    world.accountIs(storeAccount());
    world.linkedTo({u"b3"_s, u"b1"_s, u"b2"_s}, kCached);
    EXPECT_TRUE(world.reader->clinics().empty());
    EXPECT_FALSE(world.reader->selectedBusinessId());

    world.linkedTo({u"b3"_s, u"b1"_s, u"b2"_s});
    QStringList ids;
    for (const PharmacyClinic &clinic : world.reader->clinics())
        ids.append(clinic.businessId);
    EXPECT_EQ(ids, (QStringList {u"b1"_s, u"b2"_s, u"b3"_s}));
    EXPECT_EQ(world.reader->selectedBusinessId(), u"b1"_s);
    for (const QString &id : ids)
        world.ownerIs(id, clinicPublicRecord(id + u" Clinic"_s));
    EXPECT_EQ(world.reader->selectedOwner()->businessName(), u"b1 Clinic"_s);
    // Sixty records are more than one page of fifty, so loadMore has a second page to go to. Only
    // from page 2 can the later return to page 1 be seen.
    world.feed.push(tokens(1, 60));
    world.reader->loadMore();
    ASSERT_EQ(world.reader->pageNumber(), 2);

    world.reader->selectClinic(u"b9"_s); // not linked
    EXPECT_EQ(world.reader->selectedBusinessId(), u"b1"_s);
    // The old anchor is an encounter of b1 and means nothing in b2's feed, so the new request must
    // carry none.
    world.reader->selectClinic(u"b2"_s);
    EXPECT_EQ(world.reader->selectedBusinessId(), u"b2"_s);
    EXPECT_EQ(world.reader->pageNumber(), 1);
    ASSERT_FALSE(world.feedAsked.empty());
    EXPECT_EQ(world.feedAsked.back().businessId, u"b2"_s);
    EXPECT_FALSE(world.feedAsked.back().anchor);
    EXPECT_TRUE(world.reader->hasClinicAccess());
}

TEST(PharmacyReaderControllerTest, ARevokedLinkMovesTheSelectionOnOrEndsWithTheNoClinicText)
{
    World world;
    world.openFeed({u"b1"_s, u"b2"_s});
    // Answered while b1 is still selected, so that b2's feed can open as soon as the selection
    // moves there; feedAsked would otherwise still end with b1.
    world.ownerIs(u"b2"_s, clinicPublicRecord());
    world.feed.push(tokens(1, 60));
    world.reader->loadMore();
    ASSERT_EQ(world.reader->pageNumber(), 2);

    world.linkedTo({u"b2"_s});
    EXPECT_EQ(world.reader->selectedBusinessId(), u"b2"_s);
    EXPECT_EQ(world.reader->pageNumber(), 1);
    EXPECT_EQ(world.feedAsked.back().businessId, u"b2"_s);
    EXPECT_FALSE(world.reader->ownerFor(u"b1"_s));

    // A confirmed empty list is a final answer, hence no waiting. Selection and access have to go
    // together with the last link.
    world.linkedTo({});
    EXPECT_FALSE(world.reader->selectedBusinessId());
    EXPECT_EQ(world.reader->message(), Reader::noClinicText);
    EXPECT_FALSE(world.reader->waiting());
    EXPECT_FALSE(world.reader->hasClinicAccess());
}

TEST(PharmacyReaderControllerTest, PagesOfFiftyGoForwardAfterTheLastShownAndBackAgain)
{
    World world;
    world.openFeed();
    world.feed.push(tokens(1, 51)); // of 120: the first page and one more
    // The 51st record only proves that another page exists. It is held back, and the next page is
    // anchored at token 50, the last one shown, so token 51 comes again as the first of page 2.
    EXPECT_EQ(world.reader->prescriptions().size(), 50u);
    EXPECT_EQ(tokensOf(world.reader->prescriptions()).front(), u"1"_s);
    EXPECT_TRUE(world.reader->hasMore());

    world.reader->loadMore();
    EXPECT_EQ(world.reader->pageNumber(), 2);
    EXPECT_EQ(world.feedAsked.back().anchor, feedEncounterId(u"b1"_s, kStoreToday, 50));
    // Waiting for page 2: a second loadMore is ignored.
    const std::size_t asked = world.feedAsked.size();
    world.reader->loadMore();
    EXPECT_EQ(world.feedAsked.size(), asked);
    world.feed.push(tokens(51, 101));
    EXPECT_EQ(tokensOf(world.reader->prescriptions()).front(), u"51"_s);
    EXPECT_TRUE(world.reader->hasMore());

    world.reader->loadMore();
    EXPECT_EQ(world.reader->pageNumber(), 3);
    EXPECT_EQ(world.feedAsked.back().anchor, feedEncounterId(u"b1"_s, kStoreToday, 100));
    // Tokens 101 to 120 make 20 records, no more than fifty, so this is the last page and loadMore
    // has to leave the page number alone.
    world.feed.push(tokens(101, 120));
    EXPECT_EQ(world.reader->prescriptions().size(), 20u);
    EXPECT_FALSE(world.reader->hasMore());
    // Nothing more to ask for.
    world.reader->loadMore();
    EXPECT_EQ(world.reader->pageNumber(), 3);

    // Going back asks the store again with the anchor page 2 had before, instead of showing a kept
    // copy; until that answers, the reader is opening a feed once more.
    world.reader->previousPage();
    EXPECT_EQ(world.reader->pageNumber(), 2);
    EXPECT_EQ(world.feedAsked.back().anchor, feedEncounterId(u"b1"_s, kStoreToday, 50));
    EXPECT_EQ(world.reader->message(), Reader::feedOpeningText);
}

TEST(PharmacyReaderControllerTest, ReEvaluatingKeepsAnOpenFeedWithTheSameKey)
{
    World world;
    world.openFeed();
    world.feed.push(tokens(1, 2));
    const int opened = world.feed.opened();
    const std::optional<QString> key = world.reader->feedKey();
    // The key holds clinic, date and page number, with nothing after the last slash on this first
    // page. While it stays equal, the open feed is kept.
    EXPECT_EQ(key, u"b1/2025-03-04/1/"_s);
    world.accountIs(storeAccount()); // the same account again
    // A new name changes the clinic's record but no part of the key, so neither the stream nor the
    // shown page may be touched.
    world.ownerIs(u"b1"_s, clinicPublicRecord(u"City Clinic, renamed"_s));
    EXPECT_EQ(world.feed.opened(), opened);
    EXPECT_EQ(world.reader->feedKey(), key);
    EXPECT_EQ(world.reader->prescriptions().size(), 2u);
}

TEST(PharmacyReaderControllerTest, TomorrowIsIgnoredAndMidnightMovesOnlyAReaderThatFollowsToday)
{
    World world;
    world.openFeed();
    world.feed.push(tokens(1, 2));
    // The clock stands at 2025-03-04, so this date lies in the future; the choice is dropped and
    // the shown page stays.
    world.reader->selectDate(QDate(2025, 3, 5));
    EXPECT_EQ(world.reader->dateKey(), kStoreToday);
    EXPECT_EQ(world.reader->prescriptions().size(), 2u);

    world.feed.push(tokens(1, 60));
    // Page 2 is reached first, so that midnight has both a page number and an anchor to reset.
    world.reader->loadMore();
    world.clock.advance(pastMidnight(world.clock));
    settle();
    EXPECT_EQ(world.reader->dateKey(), u"2025-03-05"_s);
    EXPECT_EQ(world.reader->pageNumber(), 1);
    EXPECT_EQ(world.feedAsked.back().dateKey, u"2025-03-05"_s);
    EXPECT_FALSE(world.feedAsked.back().anchor);

    // Choosing a past day stops the reader from following today, so the next midnight must neither
    // change the date nor open a feed.
    world.reader->selectDate(QDate(2025, 3, 1));
    EXPECT_FALSE(world.reader->followsToday());
    // Counted after selectDate, which opens a feed of its own.
    const std::size_t asked = world.feedAsked.size();
    world.clock.advance(pastMidnight(world.clock));
    settle();
    EXPECT_EQ(world.reader->dateKey(), u"2025-03-01"_s);
    EXPECT_EQ(world.feedAsked.size(), asked);
}

TEST(PharmacyReaderControllerTest, AConfirmedPageAfterTheSlowTextShowsTheList)
{
    World world;
    world.openFeed();
    world.clock.advance(std::chrono::seconds(15));
    settle();
    ASSERT_EQ(world.reader->message(), Reader::slowText);
    // The slow text does not close the feed: the same opening still delivers, and its confirmed
    // page replaces the text.
    world.feed.push(tokens(1, 3));
    EXPECT_EQ(world.reader->message(), QString());
    EXPECT_EQ(world.reader->prescriptions().size(), 3u);
    EXPECT_EQ(world.clock.activeTimerCount(), 1); // only the date's
}

// The slow-load limit counts from the first of a run of waiting states.
TEST(PharmacyReaderControllerTest, TheSlowLoadLimitIsNotRestartedByLaterWaiting)
{
    // Ten seconds, a cached account, then five more make 15 from the start. Had the cached answer
    // restarted the limit, it would run until second 25 and the slow text would not be there yet.
    World world;
    world.clock.advance(std::chrono::seconds(10));
    world.accountIs(storeAccount(), kCached);
    world.clock.advance(std::chrono::seconds(5));
    settle();
    EXPECT_EQ(world.reader->message(), Reader::slowText);
}

TEST(PharmacyReaderControllerTest, ATokenRefreshOfTheSameUidAndPhoneRestartsNothing)
{
    World world;
    world.openFeed();
    world.feed.push(tokens(1, 2));
    const int notified = world.notified;
    const std::uint64_t generation = world.reader->generation();
    const std::uint64_t feedGeneration = world.reader->feedGeneration();
    const int accounts = world.account.opened();
    const int feeds = world.feed.opened();

    // A new AuthUser object with equal uid and phone. The reader must compare these values, since
    // a restart at each token refresh would clear the page being read.
    world.tokenChanged(storeUser());
    EXPECT_EQ(world.notified, notified);
    EXPECT_EQ(world.reader->generation(), generation);
    EXPECT_EQ(world.reader->feedGeneration(), feedGeneration);
    EXPECT_EQ(world.account.opened(), accounts);
    EXPECT_EQ(world.feed.opened(), feeds);
    EXPECT_EQ(world.reader->prescriptions().size(), 2u);
    EXPECT_TRUE(world.reader->hasClinicAccess());
}

TEST(PharmacyReaderControllerTest, AnotherUidOrPhoneResetsEverythingAndOldEventsAreIgnored)
{
    struct Change
    {
        const char *name;
        AuthUser next;
    };
    // The second row keeps the uid and changes only the phone, which matters because the links are
    // looked up by phone. The new number is still valid, so the reader restarts at checkingText
    // and not at phoneRequiredText.
    for (const Change &row : {Change {"another uid", storeUser(u"store-2"_s)},
                              Change {"another phone", storeUser(kStoreUid, u"+919800000001"_s)}}) {
        SCOPED_TRACE(row.name);
        World world;
        world.openFeed();
        world.feed.push(tokens(1, 2));
        const std::uint64_t generation = world.reader->generation();

        world.tokenChanged(row.next);
        EXPECT_GT(world.reader->generation(), generation);
        EXPECT_EQ(world.reader->message(), Reader::checkingText);
        EXPECT_TRUE(world.reader->prescriptions().empty());
        EXPECT_FALSE(world.reader->selectedBusinessId());
        // Opened once for each session. Index 0 below is therefore the first session's opening.
        EXPECT_EQ(world.account.opened(), 2);

        // The first session's streams answer late: nothing of them lands.
        world.account.pushLate(0, PharmacyAccount::fromData(storeAccount()));
        world.memberships.pushLate(0, {{u"b1"_s, kStorePhone}});
        world.owners[u"b1"_s].pushLate(0, PharmacyAccount::fromPublicData(clinicPublicRecord()));
        world.feed.pushLate(0, tokens(1, 3));
        EXPECT_EQ(world.reader->accountConfirmation(), Reader::Confirmation::waiting);
        EXPECT_TRUE(world.reader->clinics().empty());
        EXPECT_TRUE(world.reader->prescriptions().empty());
        EXPECT_EQ(world.reader->message(), Reader::checkingText);
    }
}

// A stream event that finds another account signed in than its session restarts at once,
// even before the token stream tells.
TEST(PharmacyReaderControllerTest, AnEventAfterAnUnannouncedAccountChangeRestarts)
{
    World world;
    world.openFeed();
    // Only the stored user changes and onUser is not called, so the reader can notice it solely by
    // asking currentUser.
    world.signedIn = storeUser(u"store-2"_s);
    // The reader still holds the old session's streams, but reports neither session nor access
    // while the signed-in user does not match.
    EXPECT_FALSE(world.reader->session());
    EXPECT_FALSE(world.reader->hasClinicAccess());
    const std::uint64_t generation = world.reader->generation();
    // The event serves only as the trigger: the reader restarts for store-2 and the records it
    // carried, meant for the earlier account, are thrown away.
    world.feed.push(tokens(1, 2));
    EXPECT_GT(world.reader->generation(), generation);
    EXPECT_TRUE(world.reader->prescriptions().empty());
    EXPECT_EQ(world.reader->session()->pharmacyUid, u"store-2"_s);
}

TEST(PharmacyReaderControllerTest, LateEventsOfAReplacedFeedOrClinicRecordAreDropped)
{
    World world;
    world.openFeed({u"b1"_s, u"b2"_s});
    world.ownerIs(u"b2"_s, clinicPublicRecord());
    // The index of b1's latest opening, taken before selectClinic opens another one for b2.
    const std::size_t firstFeed = std::size_t(world.feed.opened() - 1);
    world.reader->selectClinic(u"b2"_s);
    // b1's page answers after b2 was chosen.
    world.feed.pushLate(firstFeed, tokens(1, 3));
    EXPECT_TRUE(world.reader->prescriptions().empty());
    EXPECT_EQ(world.reader->message(), Reader::feedOpeningText);

    // b1's link goes and comes back: its first record stream belongs to a replaced state.
    world.linkedTo({u"b2"_s});
    world.linkedTo({u"b1"_s, u"b2"_s});
    ASSERT_EQ(world.owners[u"b1"_s].opened(), 2);
    // The clinic id is right, but the opening belongs to the link that was removed. Matching by id
    // alone would accept it; only the second opening may fill the record.
    world.owners[u"b1"_s].pushLate(0, PharmacyAccount::fromPublicData(clinicPublicRecord()));
    EXPECT_FALSE(world.reader->ownerFor(u"b1"_s));
    world.ownerIs(u"b1"_s, clinicPublicRecord());
    EXPECT_TRUE(world.reader->ownerFor(u"b1"_s));
}

TEST(PharmacyReaderControllerTest, ASignOutThatFailsIsUndoneByRetry)
{
    World world;
    world.openFeed();
    world.reader->hideForSignOut();
    EXPECT_EQ(world.reader->message(), Reader::signingOutText);
    // Hiding closes the streams at once, without waiting for the sign-out to finish.
    EXPECT_FALSE(world.feed.listening());
    EXPECT_FALSE(world.account.listening());

    // signedIn was never cleared, which is what a failed sign-out leaves behind, so retry can
    // start again for the same user. It opens new streams, and the whole chain has to be answered
    // again.
    world.reader->retry();
    EXPECT_EQ(world.reader->message(), Reader::checkingText);
    world.openFeed();
    world.feed.push(tokens(1, 2));
    EXPECT_EQ(world.reader->prescriptions().size(), 2u);
    EXPECT_EQ(world.reader->session()->pharmacyUid, kStoreUid);
}

TEST(PharmacyReaderControllerTest, NothingLandsOrNotifiesAfterDispose)
{
    World world;
    world.openFeed();
    world.reader->dispose();
    const int notified = world.notified;
    world.feed.push(tokens(1, 2));
    // This passes both the slow-load limit and the date timer, so either one still running would
    // notify or change the reader here.
    world.clock.advance(pastMidnight(world.clock));
    settle();
    EXPECT_EQ(world.notified, notified);
    EXPECT_TRUE(world.reader->prescriptions().empty());
    EXPECT_FALSE(world.feed.listening());
    EXPECT_EQ(world.clock.activeTimerCount(), 0);
}

} // namespace
} // namespace parvelo::pharmacy_reader_controller_test
