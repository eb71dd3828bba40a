/*
 * Checks the reading of a prescription that a clinic has shared with a pharmacy. The reader passes
 * the encounter id, clinic and date it asked for along with the data, and fromData throws a
 * FormatError when the document does not match them. One test reads a valid document field by
 * field, the other alters it case by case. The refusals fall into two groups with separate texts,
 * one for structure and identity and one for the text fields.
 */
#include "models/pharmacy/pharmacy_prescription.h"

#include "platform/errors.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/pharmacy/pharmacy_documents.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_prescription_test {
namespace {

using test::feedDocument;
using test::feedEncounterId;
using test::with;
using test::without;

const QString kClinic = u"clinic-1"_s;
const QString kDate = u"2025-03-04"_s;
// The id and the document below are built from the same clinic, date and token 7. They have to
// agree, or the unaltered document would be refused.
const QString kId = feedEncounterId(kClinic, kDate, 7);
constexpr Timestamp kShared = Timestamp::fromMSecs(1741062600000);
const Value kDocument = feedDocument(kClinic, kDate, 7, kShared);

// Clinic and date are fixed to what the reader asks for, so a mismatch is made by altering the
// document or passing another id.
test::ThrownMessage readRefusal(const Value &data, const QString &id = kId)
{
    return test::thrownMessage<FormatError>(
        [&] { PharmacyPrescription::fromData(id, data, kClinic, kDate); });
}

TEST(PharmacyPrescriptionTest, ReadsEveryFieldOfTheSharedDocument)
{
    // The values are picked to catch mix-ups: updatedAt lies 100 seconds after firstSharedAt, so
    // swapped timestamps would show, and B before A would reveal sorting. An empty degree is valid
    // text and has to come back empty.
    const Value data = with(
        kDocument,
        {{u"revision"_s, qint64(3)},
         {u"updatedAt"_s, Timestamp::fromMSecs(1741062700000)},
         {u"doctorDegree"_s, u""_s},
         {u"medicines"_s, ValueList {Value(u"B"_s), Value(u"A"_s), Value(QString(5000, u'x'))}}});
    const PharmacyPrescription read = PharmacyPrescription::fromData(kId, data, kClinic, kDate);
    EXPECT_EQ(read.businessId(), kClinic);
    EXPECT_EQ(read.encounterId(), kId);
    EXPECT_EQ(read.date(), kDate);
    EXPECT_EQ(read.tokenNumber(), 7);
    EXPECT_EQ(read.revision(), 3);
    EXPECT_EQ(read.patientName(), u"Patient 7"_s);
    EXPECT_EQ(read.patientPhone(), u"9800000000"_s);
    EXPECT_EQ(read.age(), u"34"_s);
    EXPECT_EQ(read.gender(), u"F"_s);
    EXPECT_EQ(read.clinicName(), u"City Clinic"_s);
    EXPECT_EQ(read.doctorName(), u"Dr. Rao"_s);
    EXPECT_EQ(read.doctorDegree(), u""_s);
    // Stored order, and no length limit on reading.
    EXPECT_EQ(read.medicines(), (QStringList {u"B"_s, u"A"_s, QString(5000, u'x')}));
    EXPECT_EQ(read.firstSharedAt(), kShared);
    EXPECT_EQ(read.updatedAt(), Timestamp::fromMSecs(1741062700000));
}

TEST(PharmacyPrescriptionTest, RefusesADocumentThatIsNotWhatTheReaderAskedFor)
{
    const QString structure = PharmacyPrescription::invalidText;
    const QString texts = PharmacyPrescription::invalidTextText;
    // The two public constants are pinned to their wording once, so the table can use them without
    // a change of text slipping through.
    EXPECT_EQ(structure, u"Invalid shared prescription."_s);
    EXPECT_EQ(texts, u"Invalid prescription text."_s);
    struct Case
    {
        const char *name;
        Value data;
        QString id;
        QString refusal; // the nothing-thrown text when read
    };
    // Structure covers the version, the identity, token and revision of at least 1, the
    // timestamps, and medicines being a list. Texts covers fields that are absent, null or
    // numbers, down to a single medicine inside the list. Empty text passes where absent text does
    // not, so a document has to carry weight and bp even when there is nothing to say. In the case
    // of the other encounter the document is valid, and the id asked for, with token 8, is what
    // differs.
    const std::vector<Case> cases {
        {"as written", kDocument, kId, test::kNothingThrown},
        {"empty texts", with(kDocument, {{u"age"_s, u""_s}, {u"gender"_s, u""_s}}), kId,
         test::kNothingThrown},
        {"no medicines", with(kDocument, {{u"medicines"_s, ValueList {}}}), kId,
         test::kNothingThrown},
        {"schema version 2", with(kDocument, {{u"schemaVersion"_s, qint64(2)}}), kId, structure},
        {"schema version as text", with(kDocument, {{u"schemaVersion"_s, u"1"_s}}), kId, structure},
        {"schema version as double", with(kDocument, {{u"schemaVersion"_s, 1.0}}), kId, structure},
        {"other clinic", with(kDocument, {{u"businessId"_s, u"clinic-2"_s}}), kId, structure},
        {"other encounter", kDocument, feedEncounterId(kClinic, kDate, 8), structure},
        {"other date", with(kDocument, {{u"date"_s, u"2025-03-05"_s}}), kId, structure},
        {"token 0", with(kDocument, {{u"tokenNumber"_s, qint64(0)}}), kId, structure},
        {"token as text", with(kDocument, {{u"tokenNumber"_s, u"7"_s}}), kId, structure},
        {"revision 0", with(kDocument, {{u"revision"_s, qint64(0)}}), kId, structure},
        {"updatedAt missing", without(kDocument, u"updatedAt"), kId, structure},
        {"firstSharedAt as text",
         with(kDocument, {{u"firstSharedAt"_s, u"2025-03-04T04:30:00Z"_s}}), kId, structure},
        {"medicines as text", with(kDocument, {{u"medicines"_s, u"Paracetamol"_s}}), kId,
         structure},
        {"not a map", Value(u"prescription"_s), kId, structure},
        {"weight absent", without(kDocument, u"weight"), kId, texts},
        {"weight a number", with(kDocument, {{u"weight"_s, qint64(60)}}), kId, texts},
        {"bp null", with(kDocument, {{u"bp"_s, Value()}}), kId, texts},
        {"patient name absent", without(kDocument, u"patientName"), kId, texts},
        {"degree a number", with(kDocument, {{u"doctorDegree"_s, qint64(1)}}), kId, texts},
        {"a medicine a number",
         with(kDocument, {{u"medicines"_s, ValueList {Value(u"A"_s), Value(qint64(5))}}}), kId,
         texts},
    };
    for (const Case &c : cases) {
        // Adds the case name to a failure message, which would otherwise show only the two texts.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readRefusal(c.data, c.id), c.refusal);
    }
}

} // namespace
} // namespace parvelo::pharmacy_prescription_test
