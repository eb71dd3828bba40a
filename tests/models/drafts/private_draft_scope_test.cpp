/*
 * Checks how a draft scope turns its identity and revision into a storage key, how it recognises
 * other revisions of the same document, and which values validate accepts. Keys are compared with
 * literal hashes, so a change in field order, escaping or prefix makes a test fail.
 */
#include "models/drafts/private_draft_scope.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::private_draft_scope_test {
namespace {

PrivateDraftScope prescriptionScope(qint64 revision = 2)
{
    return {u"u1"_s, u"b1"_s, u"prescription"_s, u"b1_2026-01-05/3/p1"_s, revision};
}

// An empty result means that validate accepted the scope, which is what the valid cases compare
// with.
QString thrownMessage(const PrivateDraftScope &scope)
{
    try {
        scope.validate();
    } catch (const FormatError &error) {
        return error.message();
    }
    return {};
}

TEST(PrivateDraftScopeTest, KeyIsThePrefixAndTheHashOfTheCompactIdentityAndRevision)
{
    EXPECT_EQ(prescriptionScope().key(),
              u"rq57_private_draft_v1_"
              u"26f101dc48fd5d8f96a6fd2418046ce2b946739ec0e897e9269a041a5a192c2a"_s);
    // Only what JSON requires is escaped; Hindi and "/" are hashed as they are.
    const PrivateDraftScope awkward(u"u\"1\\"_s, u"b\n1\t"_s, u"पर्चा"_s, u"doc\u0001/x\u007f"_s, 0);
    EXPECT_EQ(awkward.key(),
              u"rq57_private_draft_v1_"
              u"c99f2852c3589011cd3a8ecb28d3b106c82290ea713f0b957f70dd9ef82e935c"_s);
    // 22 characters of prefix and 64 hexadecimal digits, whatever the length of the identity
    // texts.
    EXPECT_EQ(awkward.key().size(), 86);
}

// The revision is part of the key but not of the identity. Two revisions of one document therefore
// have separate keys, yet sameDocument still links them.
TEST(PrivateDraftScopeTest, RevisionsOfOneRecordAreTheSameDocumentUnderOtherKeys)
{
    const PrivateDraftScope current = prescriptionScope(2);
    const PrivateDraftScope older = current.withRevision(1);
    EXPECT_EQ(older.baseRevision(), 1);
    EXPECT_EQ(older.identity(), current.identity());
    EXPECT_TRUE(older.sameDocument(current));
    EXPECT_NE(older.key(), current.key());

    const PrivateDraftScope otherPatient(u"u1"_s, u"b1"_s, u"prescription"_s,
                                         u"b1_2026-01-05/3/p2"_s, 2);
    EXPECT_FALSE(otherPatient.sameDocument(current));
    // The identity is compared field by field, not as joined text.
    const PrivateDraftScope shifted(u"u"_s, u"1b1"_s, u"prescription"_s, u"b1_2026-01-05/3/p1"_s,
                                    2);
    // Joined without a separator, "u" and "1b1" give the same "u1b1" as "u1" and "b1", so a
    // comparison of joined text would wrongly match here.
    EXPECT_FALSE(shifted.sameDocument(current));
}

TEST(PrivateDraftScopeTest, ValidateBoundsEveryIdentityTextAndTheRevision)
{
    // 600 of these letters take 1800 bytes in UTF-8 and are still accepted, so this limit counts
    // UTF-16 units, unlike the byte limit on a whole draft record.
    const QString longest(600, u'क');
    const QString tooLong(601, u'a');
    struct Case
    {
        const char *name;
        PrivateDraftScope scope;
        bool valid;
    };
    // Every refused case breaks one field and keeps the others valid, so a failure points to the
    // bound that moved. Revision 0 is the lowest accepted value.
    const Case cases[] = {
        {"ordinary", prescriptionScope(), true},
        {"revisionZero", prescriptionScope(0), true},
        {"uid600", {longest, u"b"_s, u"k"_s, u"d"_s, 0}, true},
        {"documentId600", {u"u"_s, u"b"_s, u"k"_s, longest, 0}, true},
        {"uid601", {tooLong, u"b"_s, u"k"_s, u"d"_s, 0}, false},
        {"businessId601", {u"u"_s, tooLong, u"k"_s, u"d"_s, 0}, false},
        {"kind601", {u"u"_s, u"b"_s, tooLong, u"d"_s, 0}, false},
        {"documentId601", {u"u"_s, u"b"_s, u"k"_s, tooLong, 0}, false},
        {"emptyUid", {QString(), u"b"_s, u"k"_s, u"d"_s, 0}, false},
        {"emptyBusinessId", {u"u"_s, QString(), u"k"_s, u"d"_s, 0}, false},
        {"emptyKind", {u"u"_s, u"b"_s, QString(), u"d"_s, 0}, false},
        {"emptyDocumentId", {u"u"_s, u"b"_s, u"k"_s, QString(), 0}, false},
        {"negativeRevision", prescriptionScope(-1), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage(c.scope), c.valid ? QString() : u"Invalid draft identity."_s);
    }
}

} // namespace
} // namespace parvelo::private_draft_scope_test
