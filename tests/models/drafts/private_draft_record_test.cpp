/*
 * Pins the stored JSON form of a draft record by writing records with toJson and reading the text
 * back through decode. The tests share one fixed scope, whose texts and revision 2 appear
 * literally in the expected JSON and in the fragments that the refusal cases replace, so a change
 * to it must be made there too. Refusals are told apart by their message: a wrong shape, a bad
 * identity and an oversized text each have their own.
 */
#include "models/drafts/private_draft_record.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::private_draft_record_test {
namespace {

const PrivateDraftScope scope(u"u1"_s, u"b1"_s, u"prescription"_s, u"b1_2026-01-05/3/p1"_s, 2);

// The parse result is dereferenced unchecked, so pass only well-formed ISO 8601 text.
Timestamp at(const QString &iso)
{
    return *Timestamp::fromIso8601(iso);
}

/// A record whose stored value is exactly `bytes` long, padded in its "name".
PrivateDraftRecord recordOfSize(qsizetype bytes)
{
    const Timestamp when = at(u"2026-01-05T04:30:00Z"_s);
    // Measures everything except the name's characters. Each 'x' then adds exactly one byte, since
    // it is ASCII and needs no escape, so `bytes - bare` of them reach the target. A target below
    // the bare size cannot be met.
    const qsizetype bare
        = PrivateDraftRecord(ValueMap {{u"name"_s, QString()}}, scope, when).toJson().size();
    return PrivateDraftRecord(ValueMap {{u"name"_s, QString(bytes - bare, u'x')}}, scope, when);
}

// Gives the message of a FormatError, or the marker "(decoded)" when the text was accepted. An
// exception of another type passes through and fails the calling test.
QString decodeFailure(const QString &text)
{
    try {
        PrivateDraftRecord::decode(text);
    } catch (const FormatError &error) {
        return error.message();
    }
    return u"(decoded)"_s;
}

TEST(PrivateDraftRecordTest, StoredValueListsItsMembersInOrderWithMillisecondsInUtc)
{
    const ValueMap data {
        {u"name"_s, u"राम"_s}, {u"age"_s, 7.0}, {u"tests"_s, ValueList {u"CBC"_s}}};
    // 10:00 at +05:30 is 04:30 in UTC, which is what the text must hold. The double 7.0 keeps its
    // ".0", so a reader can still tell it from the integer 7.
    const PrivateDraftRecord record(data, scope, at(u"2026-01-05T10:00:00.250+05:30"_s));
    EXPECT_EQ(QString::fromUtf8(record.toJson()),
              uR"({"version":1,"uid":"u1","businessId":"b1","kind":"prescription",)"
              uR"("documentId":"b1_2026-01-05/3/p1","baseRevision":2,)"
              uR"("updatedAt":"2026-01-05T04:30:00.250Z",)"
              uR"("data":{"name":"राम","age":7.0,"tests":["CBC"]}})"_s);

    // A time without a fraction still gets three digits, while one with microseconds gets six, so
    // nothing is cut off.
    EXPECT_EQ(PrivateDraftRecord::formatUpdatedAt(at(u"2026-01-05T04:30:00Z"_s)),
              u"2026-01-05T04:30:00.000Z"_s);
    EXPECT_EQ(PrivateDraftRecord::formatUpdatedAt(at(u"2026-01-05T04:30:00.000007Z"_s)),
              u"2026-01-05T04:30:00.000007Z"_s);
}

TEST(PrivateDraftRecordTest, DecodeGivesBackTheRecordItWasWrittenFrom)
{
    const ValueMap data {{u"phone"_s, u"9876543210"_s},
                         {u"weight"_s, 70.0},
                         {u"visits"_s, 3},
                         {u"vitals"_s, ValueMap {{u"bp"_s, u"120/80"_s}, {u"note"_s, nullptr}}}};
    // Microseconds matter here: written with milliseconds only, .123456 would come back as .123
    // and the comparison of times would fail.
    const Timestamp when = at(u"2026-01-05T04:30:00.123456Z"_s);
    const PrivateDraftRecord decoded = PrivateDraftRecord::decode(
        QString::fromUtf8(PrivateDraftRecord(data, scope, when).toJson()));
    EXPECT_EQ(decoded.scope(), scope);
    EXPECT_EQ(decoded.updatedAt(), when);
    EXPECT_EQ(Value(decoded.data()), Value(data));
    EXPECT_EQ(decoded.data().keys(), data.keys()) << "the data keeps its order";
}

TEST(PrivateDraftRecordTest, DataThatJsonCannotHoldIsRefused)
{
    // Nothing is encoded in these statements, so the refusal has to come from the constructor,
    // before a record exists that could not be stored.
    EXPECT_THROW(
        PrivateDraftRecord(ValueMap {{u"at"_s, at(u"2026-01-05T04:30:00Z"_s)}}, scope, Timestamp()),
        FormatError);
    EXPECT_THROW(
        PrivateDraftRecord(ValueMap {{u"photo"_s, Value::bytes("\x01")}}, scope, Timestamp()),
        FormatError);
}

// The limit belongs to decode: toJson still returns the text of 65537 bytes, and only reading it
// back fails. The last text is a bare JSON string, not an object, so its size message also shows
// that size is checked before shape.
TEST(PrivateDraftRecordTest, SizeLimitIsInBytesOfUtf8)
{
    EXPECT_EQ(recordOfSize(65536).toJson().size(), 65536);
    EXPECT_NO_THROW(PrivateDraftRecord::decode(QString::fromUtf8(recordOfSize(65536).toJson())));
    EXPECT_EQ(decodeFailure(QString::fromUtf8(recordOfSize(65537).toJson())),
              u"Draft too large."_s);
    // 30,000 Devanagari letters are 90,000 bytes though only 30,000 UTF-16 units.
    EXPECT_EQ(decodeFailure(u"\""_s + QString(30000, u'क') + u"\""_s), u"Draft too large."_s);
}

TEST(PrivateDraftRecordTest, DecodeRefusesEveryOtherShape)
{
    // Starts from a valid stored text and swaps one fragment, so that a refusal can only come from
    // that change.
    const auto stored = [](const QString &replace, const QString &with) {
        QString text = QString::fromUtf8(PrivateDraftRecord(ValueMap {{u"name"_s, u"Asha"_s}},
                                                            scope, at(u"2026-01-05T04:30:00Z"_s))
                                             .toJson());
        // Without this check, a fragment that no longer occurs in the text would leave the record
        // valid, and the case would fail with a misleading reason.
        EXPECT_TRUE(text.contains(replace)) << replace.toStdString();
        return text.replace(replace, with);
    };
    struct Case
    {
        const char *name;
        QString text;
        QString message; // empty: the JSON parser's own message
    };
    // Numbers must be JSON integers, so 2.0 and "2" are both refused as a revision. An empty uid
    // and a revision of -1 have the right shape but break the bounds of the scope, hence the
    // identity message.
    const Case cases[] = {
        {"notJson", u"{\"version\":1,"_s, {}},
        {"notAnObject", u"[1]"_s, u"Invalid draft."_s},
        {"version2", stored(u"\"version\":1"_s, u"\"version\":2"_s), u"Invalid draft."_s},
        {"versionText", stored(u"\"version\":1"_s, u"\"version\":\"1\""_s), u"Invalid draft."_s},
        {"dataList", stored(u"{\"name\":\"Asha\"}"_s, u"[]"_s), u"Invalid draft."_s},
        {"uidNumber", stored(u"\"uid\":\"u1\""_s, u"\"uid\":1"_s), u"Invalid draft."_s},
        {"kindMissing", stored(u"\"kind\":\"prescription\","_s, QString()), u"Invalid draft."_s},
        {"revisionDouble", stored(u"\"baseRevision\":2"_s, u"\"baseRevision\":2.0"_s),
         u"Invalid draft."_s},
        {"revisionText", stored(u"\"baseRevision\":2"_s, u"\"baseRevision\":\"2\""_s),
         u"Invalid draft."_s},
        {"emptyUid", stored(u"\"uid\":\"u1\""_s, u"\"uid\":\"\""_s), u"Invalid draft identity."_s},
        {"negativeRevision", stored(u"\"baseRevision\":2"_s, u"\"baseRevision\":-1"_s),
         u"Invalid draft identity."_s},
        {"updatedAtNotADate", stored(u"2026-01-05T04:30:00.000Z"_s, u"yesterday"_s),
         u"Invalid draft."_s},
        {"updatedAtNumber", stored(u"\"2026-01-05T04:30:00.000Z\""_s, u"0"_s), u"Invalid draft."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = decodeFailure(c.text);
        // Needed for the case without an expected message, which would otherwise pass even if its
        // text were decoded.
        EXPECT_NE(message, u"(decoded)"_s);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(message, c.message);
        }
    }
}

} // namespace
} // namespace parvelo::private_draft_record_test
