/*
 * Pins down the rules that booking applies to typed patient details, using plain values with no
 * store or clock. They decide whether a saved record fits what was typed, what a new patient must
 * have, which address wins and which text the picker shows for a failure. Where a rule refuses by
 * throwing, thrownMessage turns the outcome into a string and kNothingThrown stands for success,
 * so accepted and refused input go through the same check. The tests share no state and can run in
 * any order.
 */
#include "services/booking/patient_booking_service.h"

#include "platform/store/store_exception.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::patient_booking_service_test {
namespace {

using namespace test;

// The one address fills both address arguments, so the record starts with its current and expected
// address equal, as if nobody had edited it.
PatientSelection saved(const QString &address = u"Ward 5"_s, const QString &patientId = u"p-1"_s)
{
    return PatientSelection(u"owner-1"_s, patientId, u"Ravi Kumar"_s, u"9812345678"_s, u"42"_s,
                            u"Male"_s, address, address);
}

TEST(PatientBookingServiceTest, ASavedRecordFitsWhenEveryTypedValueMatches)
{
    const std::optional<QString> none;
    // A blank value puts no condition on the record. Names are compared without regard to case or
    // runs of whitespace, tabs included. Age is trimmed and then compared as text, so " 42 " fits
    // but "042" does not, although the number is the same. Gender has to match exactly, so "male"
    // does not fit "Male".
    const struct
    {
        const char *name;
        QString age;
        std::optional<QString> gender;
        QString person;
        bool matches;
    } cases[] = {
        {"nothing typed", {}, none, {}, true},
        {"name in other case and spacing", u"42"_s, u"Male"_s, u"  ravi   KUMAR "_s, true},
        {"name with a tab inside", {}, none, u"Ravi\tKumar"_s, true},
        {"age with spaces around", u" 42 "_s, none, {}, true},
        {"another age", u"43"_s, none, u"Ravi Kumar"_s, false},
        {"age with a leading zero", u"042"_s, none, {}, false},
        {"another name", {}, none, u"Ravi"_s, false},
        {"another gender", {}, u"Female"_s, {}, false},
        {"gender in lower case", {}, u"male"_s, {}, false},
        {"blank name matches anyone", u"42"_s, none, u"   "_s, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(patientMatchesBooking(saved(), c.age, c.gender, c.person), c.matches);
    }
}

TEST(PatientBookingServiceTest, ANewPatientNeedsNameGenderAndAnAddressWithinItsLimit)
{
    // This is the longest address accepted. The row with spaces around it has 304 characters and
    // still passes, so the length is counted after trimming; one more letter makes 301 and is
    // refused.
    const QString longest(300, u'a');
    // Rows with several faults fix the order of the checks: name, then gender, then address. With
    // all three missing the name is reported, and with a name given the gender comes next.
    const struct
    {
        const char *name;
        QString address;
        std::optional<QString> gender;
        QString person;
        QString message;
    } cases[] = {
        {"complete", u"Ward 5"_s, u"Female"_s, u"Sita"_s, kNothingThrown},
        {"300 characters", longest, u"Other"_s, u"Sita"_s, kNothingThrown},
        {"300 characters and spaces", u"  "_s + longest + u"  "_s, u"Other"_s, u"Sita"_s,
         kNothingThrown},
        {"everything missing: the name first",
         {},
         std::nullopt,
         u" "_s,
         u"Enter the patient name."_s},
        {"no gender", {}, std::nullopt, u"Sita"_s, u"Choose the patient gender."_s},
        {"gender in lower case", u"Ward 5"_s, u"female"_s, u"Sita"_s,
         u"Choose the patient gender."_s},
        {"blank address", u"   "_s, u"Female"_s, u"Sita"_s, u"Enter the patient address."_s},
        {"301 characters", longest + u'a', u"Female"_s, u"Sita"_s,
         u"Keep the patient address within 300 characters."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<ArgumentError>(
                      [&] { validateNewPatientBookingDetails(c.address, c.gender, c.person); }),
                  c.message);
    }
}

TEST(PatientBookingServiceTest, TheBookingAddressNeverOverwritesAChangeMadeElsewhere)
{
    // Autofill showed A; the record may since hold C; staff typed the address in the middle.
    const PatientSelection previewA = saved(u"A"_s);
    const QString changed
        = u"The patient address changed at another counter. Search again before updating it."_s;
    // Only one row is refused, and it needs several things at once: a preview of the same person,
    // a record that has moved from A to C, and a typed B that equals neither. Typing C agrees with
    // the record, and leaving A counts as no edit. A preview of p-2 says nothing about p-1, so B
    // is accepted there.
    const struct
    {
        const char *name;
        PatientSelection record;
        QString typed;
        std::optional<PatientSelection> preview;
        QString address; // of the result; its expected address is always the record's
        QString message;
    } cases[] = {
        {"nothing typed keeps the record", saved(u"C"_s), u"  "_s, previewA, u"C"_s,
         kNothingThrown},
        {"A kept while the record moved to C", saved(u"C"_s), u" A "_s, previewA, u"C"_s,
         kNothingThrown},
        {"B typed while the record moved to C", saved(u"C"_s), u"B"_s, previewA, {}, changed},
        {"C typed over C", saved(u"C"_s), u"C"_s, previewA, u"C"_s, kNothingThrown},
        {"B typed, record still A", saved(u"A"_s), u"B"_s, previewA, u"B"_s, kNothingThrown},
        {"B typed without a preview", saved(u"C"_s), u"B"_s, std::nullopt, u"B"_s, kNothingThrown},
        {"preview of another person", saved(u"C"_s), u"B"_s, saved(u"A"_s, u"p-2"_s), u"B"_s,
         kNothingThrown},
        {"typed equals stored", saved(u"Ward 5"_s), u"Ward 5"_s, std::nullopt, u"Ward 5"_s,
         kNothingThrown},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PatientSelection> result;
        EXPECT_EQ(thrownMessage<StateError>(
                      [&] { result = resolvePatientBookingAddress(c.record, c.typed, c.preview); }),
                  c.message);
        // A refused row leaves result empty, so there is nothing for the checks below to read.
        if (c.message != kNothingThrown)
            continue;
        ASSERT_TRUE(result);
        EXPECT_EQ(result->address(), c.address);
        // The expected address stays the record's even when the typed one replaces it: B typed
        // over A gives address B and expected address A. The next check holds for that row too, so
        // sameDetailsAs does not count a changed address as a difference.
        EXPECT_EQ(result->expectedPatientAddress(), c.record.expectedPatientAddress());
        EXPECT_TRUE(result->sameDetailsAs(c.record));
    }
}

TEST(PatientBookingServiceTest, ANewRecordTakesTheTypedDetailsTrimmed)
{
    // An untyped gender becomes Other here. The trimmed address fills both address arguments, so a
    // new record starts with its current and expected address equal.
    const PatientSelection record = newPatientBookingRecord(
        u"owner-1"_s, u"p-9"_s, {u" Sita "_s, u" 9812345678 "_s, u" 7 "_s, std::nullopt, u" B "_s});
    EXPECT_EQ(record,
              PatientSelection(u"owner-1"_s, u"p-9"_s, u"Sita"_s, u"9812345678"_s, u"7"_s,
                               u"Other"_s, u"B"_s, u"B"_s));
}

TEST(PatientBookingServiceTest, TheChoiceStandsOnlyWhileTheFormIsUnchanged)
{
    const QString changed = u"Patient details changed. Please generate the token again."_s;
    // An empty callback counts as an unchanged form, the same as one that returns true.
    EXPECT_EQ(thrownMessage<StateError>([] { checkPatientChoiceStillWanted({}); }), kNothingThrown);
    EXPECT_EQ(thrownMessage<StateError>([] { checkPatientChoiceStillWanted([] { return true; }); }),
              kNothingThrown);
    EXPECT_EQ(
        thrownMessage<StateError>([] { checkPatientChoiceStillWanted([] { return false; }); }),
        changed);
}

TEST(PatientBookingServiceTest, PickerMessagesByKindOfFailure)
{
    // State and argument errors carry text meant for staff and keep it, with a general prompt when
    // that text is empty. Store errors are worded by their code, so their own text, here "x", does
    // not reach the picker. An aborted transaction gets the same wording as an unknown exception.
    const struct
    {
        const char *name;
        // An exception_ptr lets one table hold unrelated exception types without throwing them
        // first.
        std::exception_ptr error;
        QString message;
    } cases[] = {
        {"state error", std::make_exception_ptr(StateError(u"Patient details changed."_s)),
         u"Patient details changed."_s},
        {"argument error", std::make_exception_ptr(ArgumentError(u"Enter the patient name."_s)),
         u"Enter the patient name."_s},
        {"argument error without text", std::make_exception_ptr(ArgumentError(QString())),
         u"Check the patient details."_s},
        {"time limit", std::make_exception_ptr(PatientLookupTimeout()),
         u"The server did not respond. Check your connection and retry."_s},
        {"offline", std::make_exception_ptr(StoreException(storecode::unavailable, u"x"_s)),
         u"Connect to the internet to verify patient identity."_s},
        {"permission denied",
         std::make_exception_ptr(StoreException(storecode::permissionDenied, u"x"_s)),
         u"Patient records are not available for this account. Contact the clinic."_s},
        {"transaction given up",
         std::make_exception_ptr(StoreException(storecode::aborted, u"x"_s)),
         u"Unable to verify patient identity. Please retry."_s},
        {"anything else", std::make_exception_ptr(std::runtime_error("boom")),
         u"Unable to verify patient identity. Please retry."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(patientIdentityErrorMessage(c.error), c.message);
    }
}

} // namespace
} // namespace parvelo::patient_booking_service_test
