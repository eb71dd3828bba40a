/*
 * Pins the visitor case model to fixed expectations: hashed ids and references, store paths, draft
 * checks, reading stored data back, shown texts and owner access. Most tests walk a table of named
 * rows and put the row's name in the trace, so a failure says which row broke. goodDraft() gives a
 * draft that passes validation, and storedCase() builds a stored document on top of its fields.
 * The table tests for drafts and stored cases change a new copy of one of these per row, so a
 * refusal comes from that change alone. Refusals are compared by their exact message, which also
 * pins the order of the checks.
 */
#include "models/visitors/visitor_case.h"

#include "platform/errors.h"
#include "platform/store/store_exception.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace parvelo::visitor_case_test {
namespace {

using namespace Qt::StringLiterals;
using test::kNothingThrown;
using test::thrownMessage;
namespace Field = VisitorCaseSchema::Field;

// Every golden digest below is `sha256sum` of the bytes written beside it
// (printf 'owner-1_2026-01-05\x003' | sha256sum).
TEST(VisitorCaseIdTest, IdsAndReferencesHashTheUtf8Bytes)
{
    struct Case
    {
        const char *name;
        // Held as a call rather than a finished id, so the hashing runs inside the loop, under the
        // trace that names its row.
        std::function<QString()> make;
        QString expected;
    };
    // A token id is q_ and a visit id is visit_, each followed by 64 lowercase hex digits, while a
    // reference is VK- and twelve uppercase ones. Changing the hashed bytes, the separator or a
    // prefix would give existing cases new ids, so a mismatch here means stored documents would no
    // longer be found.
    const std::vector<Case> cases = {
        {"TokenJoinsQueueAndNumberWithANul",
         [] { return visitorCaseIdForToken(u"owner-1_2026-01-05"_s, u"3"_s); },
         u"q_073e491c0b53eb4800e36c6972b98fb36d28cec7175b26809d9a1867fe7eca81"_s},
        // 'ऑफिस_2026-01-05\x0012': the queue id's Devanagari as UTF-8.
        {"TokenOfADevanagariQueueId",
         [] { return visitorCaseIdForToken(u"ऑफिस_2026-01-05"_s, u"12"_s); },
         u"q_1936fafe550567b11dee8b8a0e95c3b78dd67ab828604bf15e789e2da06368fd"_s},
        {"Visit", [] { return visitorCaseIdForVisit(u"visit-77"_s); },
         u"visit_43cc0f664d2a8653f57b5ec0e86e1e550b8bf99c44a893d3c8f5c7925c876378"_s},
        {"ReferenceOfAnAutomaticId", [] { return visitorCaseReference(u"AbC123xyz"_s); },
         u"VK-DB86612974E3"_s},
        {"ReferenceOfATokenCase",
         [] {
             // The full id goes in, prefix included. The reference is not cut from the digest
             // already in the id: 073e491c0b53 at its start becomes A3B10F51FEAA, because the id
             // is hashed again as text.
             return visitorCaseReference(
                 u"q_073e491c0b53eb4800e36c6972b98fb36d28cec7175b26809d9a1867fe7eca81"_s);
         },
         u"VK-A3B10F51FEAA"_s},
        {"ReferenceOfAVisitCase",
         [] {
             return visitorCaseReference(
                 u"visit_43cc0f664d2a8653f57b5ec0e86e1e550b8bf99c44a893d3c8f5c7925c876378"_s);
         },
         u"VK-41433DA0D7C8"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make(), c.expected);
    }
    // Without the NUL, "…05" + "3" and "…0" + "53" would be one case.
    EXPECT_NE(visitorCaseIdForToken(u"owner-1_2026-01-0"_s, u"53"_s),
              visitorCaseIdForToken(u"owner-1_2026-01-05"_s, u"3"_s));
}

// Either part of a token id can be at fault, and both give the same invalidToken text, so the
// message does not tell which one it was. A visit id has a text of its own.
TEST(VisitorCaseIdTest, BlankPartsAndSlashesAreRefused)
{
    struct Case
    {
        const char *name;
        // The id a call returns is dropped, since only the exception matters here.
        std::function<void()> call;
        QString text;
    };
    // A well-formed queue id, so that in the token rows the token is the only bad part. The queue
    // rows do the reverse with the good token 3. The lambdas hold it by reference, so it has to
    // outlive the loop that calls them.
    const QString queue = u"owner-1_2026-01-05"_s;
    const std::vector<Case> cases = {
        {"EmptyToken", [&] { visitorCaseIdForToken(queue, u""_s); }, VisitorCaseText::invalidToken},
        {"BlankToken", [&] { visitorCaseIdForToken(queue, u" "_s); },
         VisitorCaseText::invalidToken},
        {"SlashToken", [&] { visitorCaseIdForToken(queue, u"a/b"_s); },
         VisitorCaseText::invalidToken},
        {"EmptyQueue", [] { visitorCaseIdForToken(u""_s, u"3"_s); }, VisitorCaseText::invalidToken},
        {"BlankQueue", [] { visitorCaseIdForToken(u"  "_s, u"3"_s); },
         VisitorCaseText::invalidToken},
        {"SlashQueue", [] { visitorCaseIdForToken(u"a/b"_s, u"3"_s); },
         VisitorCaseText::invalidToken},
        {"EmptyVisit", [] { visitorCaseIdForVisit(u""_s); }, VisitorCaseText::invalidVisit},
        {"BlankVisit", [] { visitorCaseIdForVisit(u" "_s); }, VisitorCaseText::invalidVisit},
        {"SlashVisit", [] { visitorCaseIdForVisit(u"a/b"_s); }, VisitorCaseText::invalidVisit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The expected texts are the constants themselves, so rewording one needs no change here,
        // while throwing a different one fails.
        EXPECT_EQ(thrownMessage<FormatError>(c.call), c.text);
    }
}

TEST(VisitorCaseSchemaTest, PathsAndBusinessIds)
{
    // The paths are written out instead of being built from schema constants, so that renaming a
    // collection fails here and does not quietly move where cases are looked up.
    EXPECT_EQ(VisitorCaseSchema::casesPath(u"b1"_s), u"visitor_workspaces/b1/cases"_s);
    EXPECT_EQ(VisitorCaseSchema::casePath(u"b1"_s, u"c1"_s), u"visitor_workspaces/b1/cases/c1"_s);
    EXPECT_EQ(VisitorCaseSchema::eventsPath(u"b1"_s, u"c1"_s),
              u"visitor_workspaces/b1/cases/c1/events"_s);
    // The event's number becomes the last segment in plain decimal, without padding: 12 gives
    // events/12.
    EXPECT_EQ(VisitorCaseSchema::eventPath(u"b1"_s, u"c1"_s, 12),
              u"visitor_workspaces/b1/cases/c1/events/12"_s);
    // The id is a single path segment. An id of a/b would turn the cases path into
    // visitor_workspaces/a/b/cases, one level deeper, and an empty one would leave a segment with
    // no name.
    EXPECT_TRUE(VisitorCaseSchema::isValidBusinessId(u"b1"_s));
    EXPECT_FALSE(VisitorCaseSchema::isValidBusinessId(u""_s));
    EXPECT_FALSE(VisitorCaseSchema::isValidBusinessId(u"   "_s));
    EXPECT_FALSE(VisitorCaseSchema::isValidBusinessId(u"a/b"_s));
}

// Passes each check in toFields(). The texts other than the priority carry spaces at both ends, so
// a field that is not trimmed shows up in the comparison. The status is in progress because a
// resolved case loses its due time.
VisitorCaseDraft goodDraft()
{
    VisitorCaseDraft draft;
    draft.visitorName = u"  Ram Kumar "_s;
    draft.visitorPhone = u" +91 (98765) 43210 "_s;
    draft.visitorAddress = u" Ward 4 "_s;
    draft.subject = u" सड़क की मरम्मत "_s;
    draft.description = u" गड्ढे "_s;
    draft.department = u" PWD "_s;
    draft.assignedTo = u" Sharma ji "_s;
    draft.resolutionNote = u" पत्र भेजा "_s;
    draft.status = VisitorCaseStatus::inProgress;
    // No zone is given, so this is 10:30 on the device's clock. Expectations built the same way
    // hold in whatever zone the tests run.
    draft.dueAt = QDateTime(QDate(2026, 1, 5), QTime(10, 30));
    draft.reminderPriority = u"important"_s;
    return draft;
}

// The search keys are derived from the trimmed text: the name is lower-cased, and the phone keeps
// just its digits, so +91 (98765) 43210 becomes 919876543210.
TEST(VisitorCaseDraftTest, FieldsAreTrimmedWithTheirSearchKeys)
{
    const ValueMap fields = goodDraft().toFields();
    const ValueMap expected {
        {u"visitorName"_s, u"Ram Kumar"_s},
        {u"visitorNameSearch"_s, u"ram kumar"_s},
        {u"visitorPhone"_s, u"+91 (98765) 43210"_s},
        {u"visitorPhoneSearch"_s, u"919876543210"_s},
        {u"visitorAddress"_s, u"Ward 4"_s},
        {u"subject"_s, u"सड़क की मरम्मत"_s},
        {u"description"_s, u"गड्ढे"_s},
        {u"department"_s, u"PWD"_s},
        {u"assignedTo"_s, u"Sharma ji"_s},
        {u"status"_s, u"in_progress"_s},
        {u"dueAt"_s, Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 5), QTime(10, 30)))},
        {u"reminderPriority"_s, u"important"_s},
        {u"resolutionNote"_s, u"पत्र भेजा"_s},
    };
    // Comparing the whole map means that an extra or missing key fails as well as a wrong value.
    // The debug string is printed only on failure.
    EXPECT_EQ(Value(fields), Value(expected)) << Value(fields).debugString().toStdString();
    EXPECT_EQ(fields.size(), 13);

    // The draft still holds its due time, yet toFields() writes null for it once the status is
    // resolved, so a closed case leaves no reminder in the store.
    VisitorCaseDraft resolved = goodDraft();
    resolved.status = VisitorCaseStatus::resolved;
    EXPECT_TRUE(resolved.toFields()[Field::dueAt].isNull());
    EXPECT_EQ(resolved.toFields()[Field::status], Value(u"resolved"_s));
    // The two empty inputs are written differently: a missing due time becomes null, whereas a
    // cleared phone keeps its search key as empty text.
    VisitorCaseDraft undated = goodDraft();
    undated.dueAt.reset();
    undated.visitorPhone.clear();
    EXPECT_TRUE(undated.toFields()[Field::dueAt].isNull());
    EXPECT_EQ(undated.toFields()[Field::visitorPhoneSearch], Value(u""_s));
}

// toFields() throws at the first check that fails, so the order decides which message the user
// sees. The rows with two faults fix three parts of it: name before assignee, phone before
// subject, and the missing resolution before the address limit.
TEST(VisitorCaseDraftTest, ChecksRunInTheirOrderAndTheFirstFailureWins)
{
    struct Case
    {
        const char *name;
        std::function<void(VisitorCaseDraft &)> change;
        QString text; // kNothingThrown when the draft passes
    };
    // Its 27 digits would break the digit limit too, so getting phoneLength back shows that the
    // length is checked before the form.
    const QString longPhone = u"98765 43210 98765 43210 987654"_s + u"3"_s; // 31 characters
    // Limits apply to the trimmed text: 200 letters with a space on each side are 202 characters
    // and still pass. For phones, 7 and 15 digits pass while 5 and 16 do not, whatever separators
    // are allowed between them, and a plus is refused after the first digit. Devanagari digits are
    // refused as well; normalizeVisitorPhone() drops them, so they would be missing from the
    // search key.
    const std::vector<Case> cases = {
        {"Passes", [](VisitorCaseDraft &) {}, kNothingThrown},
        {"NameBlank", [](VisitorCaseDraft &d) { d.visitorName = u"   "_s; },
         VisitorCaseText::nameLimit},
        {"Name201", [](VisitorCaseDraft &d) { d.visitorName = QString(201, u'a'); },
         VisitorCaseText::nameLimit},
        {"Name200AfterTrimming",
         [](VisitorCaseDraft &d) { d.visitorName = u" "_s + QString(200, u'अ') + u" "_s; },
         kNothingThrown},
        {"Phone31", [&](VisitorCaseDraft &d) { d.visitorPhone = longPhone; },
         VisitorCaseText::phoneLength},
        {"PhoneFiveDigits", [](VisitorCaseDraft &d) { d.visitorPhone = u"12345"_s; },
         VisitorCaseText::phoneForm},
        {"PhoneEmpty", [](VisitorCaseDraft &d) { d.visitorPhone = u""_s; }, kNothingThrown},
        {"PhoneWithCountryCodeAndBrackets",
         [](VisitorCaseDraft &d) { d.visitorPhone = u"+91 (98765) 43210"_s; }, kNothingThrown},
        {"PhonePlusNotFirst", [](VisitorCaseDraft &d) { d.visitorPhone = u"98+76543210"_s; },
         VisitorCaseText::phoneForm},
        {"PhonePlusInsideShort", [](VisitorCaseDraft &d) { d.visitorPhone = u"98+765"_s; },
         VisitorCaseText::phoneForm},
        {"Phone16Digits", [](VisitorCaseDraft &d) { d.visitorPhone = u"1234567890123456"_s; },
         VisitorCaseText::phoneForm},
        {"Phone15Digits", [](VisitorCaseDraft &d) { d.visitorPhone = u"123456789012345"_s; },
         kNothingThrown},
        {"PhoneSevenDigits", [](VisitorCaseDraft &d) { d.visitorPhone = u"123-4567"_s; },
         kNothingThrown},
        {"PhoneDevanagariDigits", [](VisitorCaseDraft &d) { d.visitorPhone = u"९८७६५४३२१०"_s; },
         VisitorCaseText::phoneForm},
        {"PhoneLetters", [](VisitorCaseDraft &d) { d.visitorPhone = u"98765 4321x"_s; },
         VisitorCaseText::phoneForm},
        {"PriorityOther", [](VisitorCaseDraft &d) { d.reminderPriority = u"urgent"_s; },
         VisitorCaseText::invalidPriority},
        {"Resolution4001", [](VisitorCaseDraft &d) { d.resolutionNote = QString(4001, u'x'); },
         VisitorCaseText::resolutionLimit},
        {"ResolvedWithoutResolution",
         [](VisitorCaseDraft &d) {
             // Two spaces trim to nothing, so the note counts as missing although the field is not
             // empty.
             d.status = VisitorCaseStatus::resolved;
             d.resolutionNote = u"  "_s;
         },
         VisitorCaseText::resolutionMissing},
        {"Address501", [](VisitorCaseDraft &d) { d.visitorAddress = QString(501, u'x'); },
         VisitorCaseText::addressLimit},
        {"SubjectBlank", [](VisitorCaseDraft &d) { d.subject = u" "_s; },
         VisitorCaseText::subjectLimit},
        {"Subject201", [](VisitorCaseDraft &d) { d.subject = QString(201, u'x'); },
         VisitorCaseText::subjectLimit},
        {"Description4001", [](VisitorCaseDraft &d) { d.description = QString(4001, u'x'); },
         VisitorCaseText::descriptionLimit},
        {"Department161", [](VisitorCaseDraft &d) { d.department = QString(161, u'x'); },
         VisitorCaseText::departmentLimit},
        {"Assigned161", [](VisitorCaseDraft &d) { d.assignedTo = QString(161, u'x'); },
         VisitorCaseText::assignedLimit},
        // Two failures at once: the earlier check speaks.
        {"BlankSubjectAndBadPhone",
         [](VisitorCaseDraft &d) {
             d.subject.clear();
             d.visitorPhone = u"12345"_s;
         },
         VisitorCaseText::phoneForm},
        {"LongAddressAndResolvedWithoutNote",
         [](VisitorCaseDraft &d) {
             // The address is one character over its limit of 500, but the note a resolved case
             // needs is asked for first.
             d.visitorAddress = QString(501, u'x');
             d.status = VisitorCaseStatus::resolved;
             d.resolutionNote.clear();
         },
         VisitorCaseText::resolutionMissing},
        {"LongAssignedAndBlankName",
         [](VisitorCaseDraft &d) {
             d.assignedTo = QString(161, u'x');
             d.visitorName.clear();
         },
         VisitorCaseText::nameLimit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, since a change left over from an earlier row would fail first
        // and hide the check under test.
        VisitorCaseDraft draft = goodDraft();
        c.change(draft);
        EXPECT_EQ(thrownMessage<FormatError>([&] { draft.toFields(); }), c.text);
    }
}

// A complete stored document: the fields a draft writes, plus the ones toFields() does not
// produce, such as ids, revision and audit stamps. It is returned by value, so a test may change
// its copy freely.
ValueMap storedCase()
{
    ValueMap data = goodDraft().toFields();
    // Has to be an integer. The reader tells 1 from 1.0 and refuses the double, and the same goes
    // for the revision below.
    data.insert(u"schemaVersion"_s, 1);
    data.insert(u"businessId"_s, u"owner-1"_s);
    data.insert(u"category"_s, u"Office"_s);
    // The reference that visitorCaseReference() gives for AbC123xyz. fromData() does not compare
    // it with the id it is handed: OnlyATimestampIsADueTime reads this same data under the id c
    // without a refusal.
    data.insert(u"referenceId"_s, u"VK-DB86612974E3"_s);
    data.insert(u"queueId"_s, u"owner-1_2026-01-05"_s);
    data.insert(u"tokenId"_s, u"3"_s);
    data.insert(u"tokenNumber"_s, 3);
    // Zero is refused as a revision, so the fixture uses a positive one. The value 2 also differs
    // from the schema version, which would expose a mix-up of the two.
    data.insert(u"revision"_s, 2);
    data.insert(u"createdAt"_s, Timestamp::fromMicros(1));
    data.insert(u"createdBy"_s, u"owner-1"_s);
    data.insert(u"updatedAt"_s, Timestamp::fromMicros(2));
    data.insert(u"updatedBy"_s, u"owner-1"_s);
    data.insert(u"resolvedAt"_s, nullptr);
    return data;
}

// Covers the round trip from draft to fields to case and back to fields, then the rule for when a
// case is due.
TEST(VisitorCaseReadTest, AStoredCaseReadsBack)
{
    const VisitorCase stored = VisitorCase::fromData(u"AbC123xyz"_s, Value(storedCase()));
    EXPECT_EQ(stored.id, u"AbC123xyz"_s);
    EXPECT_EQ(stored.category, u"Office"_s);
    EXPECT_EQ(stored.referenceId, u"VK-DB86612974E3"_s);
    EXPECT_EQ(stored.queueId, u"owner-1_2026-01-05"_s);
    EXPECT_EQ(stored.tokenId, u"3"_s);
    EXPECT_EQ(stored.tokenNumber, 3);
    EXPECT_EQ(stored.revision, 2);
    EXPECT_EQ(stored.draft.visitorName, u"Ram Kumar"_s);
    EXPECT_EQ(stored.draft.status, VisitorCaseStatus::inProgress);
    EXPECT_EQ(stored.draft.reminderPriority, u"important"_s);
    // Asserted rather than expected, because the lines below dereference the optional and must not
    // run when it is empty.
    ASSERT_TRUE(stored.draft.dueAt);
    EXPECT_EQ(*stored.draft.dueAt, QDateTime(QDate(2026, 1, 5), QTime(10, 30)));
    // The draft read back makes the same fields again.
    EXPECT_EQ(Value(stored.draft.toFields()), Value(goodDraft().toFields()));

    // The due moment itself counts: at 10:30:00 the case is due, one second earlier it is not.
    const QDateTime due = *stored.draft.dueAt;
    EXPECT_TRUE(stored.isDue(due));
    EXPECT_FALSE(stored.isDue(due.addSecs(-1)));
    // A resolved case is not due even a day late. The status is set directly on the copy, so its
    // due time is still there and isDue() has to look at the status itself.
    VisitorCase resolved = stored;
    resolved.draft.status = VisitorCaseStatus::resolved;
    EXPECT_FALSE(resolved.isDue(due.addDays(1)));
    VisitorCase undated = stored;
    undated.draft.dueAt.reset();
    EXPECT_FALSE(undated.isDue(due.addDays(1)));
}

// The order fixed here is: category present as text, then version, category value and numbers,
// then the draft's texts, status, priority and note, then the draft's own limits, and last the
// business id and the other identifying fields. A wrong type gives the same Missing text as an
// absent key.
TEST(VisitorCaseReadTest, RefusalsComeInTheirOrder)
{
    struct Case
    {
        const char *name;
        std::function<void(ValueMap &)> change;
        QString text;
    };
    const std::vector<Case> cases = {
        {"CategoryMissing", [](ValueMap &d) { d.remove(u"category"); },
         u"Missing visitor case category."_s},
        // The category is read before the version.
        {"CategoryNotTextAndVersionTwo",
         [](ValueMap &d) {
             // Both values are wrong, but a category that is not text is reported before the
             // version is looked at.
             d.insert(u"category"_s, 1);
             d.insert(u"schemaVersion"_s, 2);
         },
         u"Missing visitor case category."_s},
        {"SchemaVersionTwo", [](ValueMap &d) { d.insert(u"schemaVersion"_s, 2); },
         VisitorCaseText::invalidCase},
        {"SchemaVersionDouble", [](ValueMap &d) { d.insert(u"schemaVersion"_s, 1.0); },
         VisitorCaseText::invalidCase},
        {"CategoryClinic", [](ValueMap &d) { d.insert(u"category"_s, u"Clinic"_s); },
         VisitorCaseText::invalidCase},
        {"CategoryNotNormalised", [](ValueMap &d) { d.insert(u"category"_s, u"office"_s); },
         VisitorCaseText::invalidCase},
        {"RevisionDouble", [](ValueMap &d) { d.insert(u"revision"_s, 1.0); },
         VisitorCaseText::invalidCase},
        {"RevisionZero", [](ValueMap &d) { d.insert(u"revision"_s, 0); },
         VisitorCaseText::invalidCase},
        {"TokenNumberNegative", [](ValueMap &d) { d.insert(u"tokenNumber"_s, -1); },
         VisitorCaseText::invalidCase},
        {"TokenNumberText", [](ValueMap &d) { d.insert(u"tokenNumber"_s, u"3"_s); },
         VisitorCaseText::invalidCase},
        {"RevisionDoubleAndSubjectNumber",
         [](ValueMap &d) {
             // The numbers are checked before the draft's texts, so the general invalidCase wins
             // over the message that names the subject.
             d.insert(u"revision"_s, 1.0);
             d.insert(u"subject"_s, 5);
         },
         VisitorCaseText::invalidCase},
        {"NameMissing", [](ValueMap &d) { d.remove(u"visitorName"); },
         u"Missing visitor case visitorName."_s},
        {"PhoneNumber", [](ValueMap &d) { d.insert(u"visitorPhone"_s, 98765); },
         u"Missing visitor case visitorPhone."_s},
        {"SubjectNumber", [](ValueMap &d) { d.insert(u"subject"_s, 5); },
         u"Missing visitor case subject."_s},
        {"AssignedMissing", [](ValueMap &d) { d.remove(u"assignedTo"); },
         u"Missing visitor case assignedTo."_s},
        {"PhoneBeforeSubject",
         [](ValueMap &d) {
             // The phone is reported although the subject was removed first: what counts is the
             // order of reading, not the order of the changes.
             d.remove(u"subject");
             d.remove(u"visitorPhone");
         },
         u"Missing visitor case visitorPhone."_s},
        {"StatusUnknown", [](ValueMap &d) { d.insert(u"status"_s, u"closed"_s); },
         VisitorCaseText::invalidStatus},
        {"StatusMissingBeforePriority",
         [](ValueMap &d) {
             // With both gone, the status speaks first. A missing status gets the same text as an
             // unknown one, not a Missing message.
             d.remove(u"status");
             d.remove(u"reminderPriority");
         },
         VisitorCaseText::invalidStatus},
        {"PriorityMissing", [](ValueMap &d) { d.remove(u"reminderPriority"); },
         u"Missing visitor case reminderPriority."_s},
        {"ResolutionMissing", [](ValueMap &d) { d.remove(u"resolutionNote"); },
         u"Missing visitor case resolutionNote."_s},
        {"StoredNameTooLong", [](ValueMap &d) { d.insert(u"visitorName"_s, QString(201, u'x')); },
         VisitorCaseText::nameLimit},
        {"StoredPriorityUnknown", [](ValueMap &d) { d.insert(u"reminderPriority"_s, u"x"_s); },
         VisitorCaseText::invalidPriority},
        {"LimitBeforeBusinessId",
         [](ValueMap &d) {
             // An empty subject is still text and so gets through the reading step. It then fails
             // the draft's limits, which run before the business id is read.
             d.insert(u"subject"_s, u""_s);
             d.remove(u"businessId");
         },
         VisitorCaseText::subjectLimit},
        {"BusinessIdMissing", [](ValueMap &d) { d.remove(u"businessId"); },
         u"Missing visitor case businessId."_s},
        {"ReferenceNumber", [](ValueMap &d) { d.insert(u"referenceId"_s, 7); },
         u"Missing visitor case referenceId."_s},
        {"CreatedByMissing", [](ValueMap &d) { d.remove(u"createdBy"); },
         u"Missing visitor case createdBy."_s},
        {"UpdatedByMissing", [](ValueMap &d) { d.remove(u"updatedBy"); },
         u"Missing visitor case updatedBy."_s},
        {"QueueIdMissing", [](ValueMap &d) { d.remove(u"queueId"); },
         u"Missing visitor case queueId."_s},
        {"TokenIdMissing", [](ValueMap &d) { d.remove(u"tokenId"); },
         u"Missing visitor case tokenId."_s},
        {"BusinessIdBeforeTokenId",
         [](ValueMap &d) {
             // The business id is read before the token id, so its message is the one expected.
             d.remove(u"tokenId");
             d.remove(u"businessId");
         },
         u"Missing visitor case businessId."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap data = storedCase();
        c.change(data);
        EXPECT_EQ(thrownMessage<FormatError>([&] { VisitorCase::fromData(u"c"_s, Value(data)); }),
                  c.text);
    }
}

// A due time of the wrong type is treated as absent and does not throw, unlike the other fields,
// where a wrong type refuses the whole case.
TEST(VisitorCaseReadTest, OnlyATimestampIsADueTime)
{
    struct Case
    {
        const char *name;
        Value stored;
        bool date;
    };
    const Timestamp stamp = *Timestamp::fromIso8601(u"2026-01-05T05:00:00Z"_s);
    // The text and the microseconds stand for the same instant as the timestamp, so they are
    // turned down for their type and not for their value.
    for (const Case &c : {Case {"Timestamp", stamp, true}, Case {"Null", Value(), false},
                          Case {"IsoText", u"2026-01-05T05:00:00Z"_s, false},
                          Case {"Micros", stamp.micros(), false}}) {
        SCOPED_TRACE(c.name);
        const std::optional<QDateTime> date = visitorCaseDate(c.stored);
        ASSERT_EQ(date.has_value(), c.date);
        if (date) {
            // The result is in local time but stays the same instant: at UTC+05:30 the stamp
            // 05:00Z reads 10:30, and converting it back gives the stamp again.
            EXPECT_EQ(date->timeSpec(), Qt::LocalTime);
            EXPECT_EQ(Timestamp::fromDateTime(*date), stamp);
        }
        // Checks the same value through the full reader: the case is still read, merely without a
        // due time.
        ValueMap data = storedCase();
        data.insert(u"dueAt"_s, c.stored);
        EXPECT_EQ(VisitorCase::fromData(u"c"_s, Value(data)).draft.dueAt.has_value(), c.date);
    }
}

// The two ends of the twelve-hour clock are the easy ones to get wrong: 00:05 is shown as 12:05 AM
// and 12:00 as 12:00 PM. Seconds are cut off, not rounded, so 23:59:59 stays 11:59 PM and does not
// move to the next day. The day comes before the month.
TEST(VisitorCaseTextTest, TimesAreShownInTheDevicesOwnTwelveHourForm)
{
    struct Case
    {
        const char *name;
        QDateTime time;
        QString shown;
    };
    const QDate day(2026, 1, 5);
    for (const Case &c : {
             Case {"JustAfterMidnight", QDateTime(day, QTime(0, 5)), u"05/01/2026 · 12:05 AM"_s},
             Case {"Morning", QDateTime(day, QTime(9, 7)), u"05/01/2026 · 09:07 AM"_s},
             Case {"Noon", QDateTime(day, QTime(12, 0)), u"05/01/2026 · 12:00 PM"_s},
             Case {"Evening", QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)),
                   u"31/12/2026 · 11:59 PM"_s},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visitorCaseTime(c.time), c.shown);
        // The same instant given in UTC is shown in the device's time.
        EXPECT_EQ(visitorCaseTime(c.time.toUTC()), c.shown);
    }
}

TEST(VisitorCaseTextTest, StatusesFiltersAndCategories)
{
    EXPECT_EQ(parseVisitorCaseStatus(u"open"_s), VisitorCaseStatus::open);
    EXPECT_EQ(parseVisitorCaseStatus(u"in_progress"_s), VisitorCaseStatus::inProgress);
    EXPECT_EQ(parseVisitorCaseStatus(u"resolved"_s), VisitorCaseStatus::resolved);
    // Matching is exact, so Open with a capital fails like empty text does. A number and a null
    // give the same message, and the parser therefore takes raw stored values without a type check
    // beforehand.
    for (const Value &bad : {Value(u"Open"_s), Value(u""_s), Value(1), Value()}) {
        SCOPED_TRACE(bad.debugString().toStdString());
        EXPECT_EQ(thrownMessage<FormatError>([&] { parseVisitorCaseStatus(bad); }),
                  VisitorCaseText::invalidStatus);
    }
    EXPECT_EQ(visitorCaseStatusLabel(VisitorCaseStatus::open), u"नया / लंबित"_s);
    EXPECT_EQ(visitorCaseStatusLabel(VisitorCaseStatus::inProgress), u"कार्य जारी"_s);
    EXPECT_EQ(visitorCaseStatusLabel(VisitorCaseStatus::resolved), u"समाधान हो गया"_s);
    EXPECT_EQ(visitorCaseFilterLabel(VisitorCaseFilter::overdue), u"रिमाइंडर देय"_s);
    // Compares the exact spelling and does no tidying: office in lower case is refused here,
    // although the access check accepts it after normalising.
    EXPECT_TRUE(isVisitorCategory(u"Politician"));
    EXPECT_TRUE(isVisitorCategory(u"Office"));
    EXPECT_FALSE(isVisitorCategory(u"office"));
    EXPECT_FALSE(isVisitorCategory(u"Clinic"));
    // Only ASCII digits survive, so the trailing Devanagari digit is dropped and not converted to
    // 9.
    EXPECT_EQ(normalizeVisitorPhone(u"+91 (98765)-43210 ९"_s), u"919876543210"_s);
}

// Maps a caught error to the text a user sees. A FormatError shows its own message, a
// StoreException is chosen by its code and its message x is never shown, and the unrelated types
// here fall back to the general failure text.
TEST(VisitorCaseTextTest, EveryFailureHasItsText)
{
    struct Case
    {
        const char *name;
        // An exception_ptr lets one table hold errors of unrelated types without throwing them. It
        // may also be null, as in the last row; rethrowing a null one is undefined behaviour, so
        // that input has to be answered separately.
        std::exception_ptr error;
        QString text;
    };
    const std::vector<Case> cases = {
        {"Conflict", std::make_exception_ptr(VisitorCaseConflict()), VisitorCaseText::conflict},
        {"Format", std::make_exception_ptr(FormatError(VisitorCaseText::nameLimit)),
         VisitorCaseText::nameLimit},
        {"PermissionDenied",
         std::make_exception_ptr(StoreException(storecode::permissionDenied, u"x"_s)),
         u"इस कार्य का एक्सेस उपलब्ध नहीं है। कार्यालय के मालिक के खाते से लॉगिन करके फिर कोशिश करें।"_s},
        {"FailedPrecondition",
         std::make_exception_ptr(StoreException(storecode::failedPrecondition, u"x"_s)),
         u"सूची का सर्वर सेटअप अभी उपलब्ध नहीं है। व्यवस्थापक से संपर्क करें।"_s},
        {"Unavailable", std::make_exception_ptr(StoreException(storecode::unavailable, u"x"_s)),
         u"डेटा सेव / लोड नहीं हो सका। इंटरनेट जाँचकर फिर कोशिश करें।"_s},
        {"StateError", std::make_exception_ptr(StateError(u"session changed"_s)),
         VisitorCaseText::failed},
        {"ArgumentError", std::make_exception_ptr(ArgumentError(u"bad"_s)),
         VisitorCaseText::failed},
        {"Foreign", std::make_exception_ptr(std::runtime_error("x")), VisitorCaseText::failed},
        {"None", std::exception_ptr(), VisitorCaseText::failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visitorCaseError(c.error), c.text);
    }
}

TEST(VisitorCaseAccessTest, OnlyAnActiveOwnerOfAVisitorBusiness)
{
    struct Case
    {
        const char *name;
        // An empty optional stands for a profile that does not exist, which is refused.
        std::optional<Value> profile;
        bool allowed;
    };
    // Starts from a profile that is allowed and lays the row's changes over it, so each refusal is
    // caused by the one key changed. The padded lower-case category shows that access trims and
    // normalises it first. The two blocking flags are left out, so their absence does not block.
    const auto owner = [](std::initializer_list<ValueMap::Entry> changes) {
        ValueMap data {
            {u"role"_s, u"owner"_s}, {u"status"_s, u"active"_s}, {u"category"_s, u" office "_s}};
        for (const auto &[key, value] : changes)
            data.insert(key, value);
        return std::optional<Value>(Value(data));
    };
    // The role, the status and the category must all fit, and either flag set to true is enough to
    // refuse. The admin flag counts only as a boolean: the text true leaves access as it was.
    const std::vector<Case> cases = {
        {"ActiveOfficeOwner", owner({}), true},
        {"Politician", owner({{u"category"_s, u"Politician"_s}}), true},
        {"Missing", std::nullopt, false},
        {"Clinic", owner({{u"category"_s, u"Clinic"_s}}), false},
        {"Staff", owner({{u"role"_s, u"staff"_s}}), false},
        {"Pending", owner({{u"status"_s, u"pending_registration"_s}}), false},
        {"Deactivated", owner({{u"accountDeactivated"_s, true}}), false},
        {"Blocked", owner({{u"adminAccessBlocked"_s, true}}), false},
        {"BlockedAsText", owner({{u"adminAccessBlocked"_s, u"true"_s}}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(evaluateVisitorCaseAccess(c.profile), c.allowed);
    }
}

} // namespace
} // namespace parvelo::visitor_case_test
