// The clinic's live list of medical store links over a scripted stream: which links show and in
// what order, and a failed stream and its retry.

#include "services/pharmacy/pharmacy_link_list_session.h"

#include "models/pharmacy/pharmacy_membership.h"
#include "platform/store/store_exception.h"
#include "support/async/store_test_support.h"
#include "support/async/wait_until.h"
#include "support/fakes/manual_clock.h"
#include "support/fakes/scripted_query_stream.h"
#include "support/fixtures/document_builders.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_link_list_session_test {
namespace {

using test::fields;
using test::ScriptedQueryStream;
using test::waitUntil;
using Phase = PharmacyLinkListSession::Phase;
namespace Schema = PharmacyMembershipSchema;

const QString kClinic = u"clinic-1"_s;
const QString kCollection = Schema::collection.toString();

// The document id is built from the same clinic and phone that the fields hold, so id and content
// agree: digits 9000000001 give +919000000001 in both. `active` is a Value and not a bool so that
// a case can store the text "true" in its place.
std::pair<QString, Value> storeLink(const QString &digits, const Value &medicalName,
                                    const Value &active)
{
    const QString phone = u"+91"_s + digits;
    return {Schema::documentId(kClinic, phone),
            fields({{u"schemaVersion"_s, qint64(1)},
                    {u"businessId"_s, kClinic},
                    {u"phoneE164"_s, phone},
                    {u"operatorName"_s, u"Ravi"_s},
                    {u"medicalName"_s, medicalName},
                    {u"active"_s, active}})};
}

// Keeps the order of `links()`, so comparing the result with a list checks the sorting as well as
// which stores show.
QStringList storeNames(const PharmacyLinkListSession &session)
{
    QStringList names;
    for (const PharmacyMembership &shown : session.links())
        names << shown.medicalName;
    return names;
}

TEST(PharmacyLinkListSessionTest, ShowsTheActiveStoresByNameAndFollowsAFailureAndItsRetry)
{
    // Locals are destroyed in reverse order, so the stream and the clock outlive the session that
    // is built from them.
    ScriptedQueryStream stream;
    ManualClock clock;
    PharmacyLinkListSession session(stream.factory(), clock);
    EXPECT_EQ(session.phase(), Phase::loading);

    // The answers run in this order against one session, so each snapshot has to replace the list
    // before it: after "sorted" has shown three names, "inactive hidden" must end with only
    // "Live".
    const struct
    {
        const char *name;
        std::vector<std::pair<QString, Value>> stored;
        QStringList shown;
    } answers[] = {
        {"none", {}, {}},
        // Unit by unit: upper case first, Devanagari after every Latin name.
        {"sorted",
         {storeLink(u"9000000001"_s, u"alpha medical"_s, true),
          storeLink(u"9000000002"_s, u"सिटी मेडिकल"_s, true),
          storeLink(u"9000000003"_s, u"Zeta Medical"_s, true)},
         {u"Zeta Medical"_s, u"alpha medical"_s, u"सिटी मेडिकल"_s}},
        // Only `active` stored exactly true shows, though the stream delivers every link.
        {"inactive hidden",
         {storeLink(u"9000000001"_s, u"Removed"_s, false),
          storeLink(u"9000000002"_s, u"Text True"_s, u"true"_s),
          storeLink(u"9000000003"_s, u"Live"_s, true)},
         {u"Live"_s}},
    };
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.name);
        stream.push(test::querySnapshot(kCollection, answer.stored));
        // The names alone could not show that the empty answer of "none" had arrived, so the wait
        // asks for the ready phase too. A timeout ends the test, since the later answers build on
        // this session.
        ASSERT_TRUE(waitUntil([&] {
            return session.phase() == Phase::ready && storeNames(session) == answer.shown;
        }));
    }

    stream.error(StoreException(storecode::permissionDenied, u"refused"_s));
    ASSERT_TRUE(waitUntil([&] { return session.phase() == Phase::failed; }));
    session.retry();
    // Checked without a wait: `retry` itself must go back to loading and drop the old list before
    // any new answer comes.
    EXPECT_EQ(session.phase(), Phase::loading);
    EXPECT_TRUE(session.links().empty());
    // "Back" is in no earlier answer, so the wait below can't be met by a list left over from
    // before the failure.
    stream.push(test::querySnapshot(kCollection, {storeLink(u"9000000001"_s, u"Back"_s, true)}));
    ASSERT_TRUE(waitUntil([&] { return storeNames(session) == QStringList {u"Back"_s}; }));
}

} // namespace
} // namespace parvelo::pharmacy_link_list_session_test
