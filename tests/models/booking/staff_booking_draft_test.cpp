/*
 * Checks that a saved booking form can be read into a StaffBookingDraft and written back
 * unchanged, and that a bad entry costs only its own field. Both tests start from storedDraft():
 * one makes the round trip, the other replaces one key per row and inspects what was read. The
 * current day is passed in as kToday rather than taken from a clock, so the results do not depend
 * on when the tests run.
 */
#include "models/booking/staff_booking_draft.h"

#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

namespace parvelo::staff_booking_draft_test {

using namespace Qt::StringLiterals;

// Equals the "date" in storedDraft(), which is why the stored "tomorrow" still holds on this day.
const QDate kToday(2026, 3, 12);

/// A draft as the form has always written it.
ValueMap storedDraft()
{
    return {{u"name"_s, u"Sita Devi"_s},
            {u"phone"_s, u"9876500000"_s},
            {u"age"_s, u"52"_s},
            {u"weight"_s, u"61"_s},
            {u"bp"_s, u"120/80"_s},
            {u"address"_s, u"Mill Road"_s},
            {u"pulse"_s, u"72"_s},
            {u"spo2"_s, u"98"_s},
            {u"bloodSugar"_s, u"110"_s},
            {u"rbs"_s, u"140"_s},
            {u"symptoms"_s, u"Fever"_s},
            {u"testPrice"_s, u"100"_s},
            {u"gender"_s, u"Female"_s},
            {u"day"_s, u"tomorrow"_s},
            {u"tests"_s, ValueList {ValueMap {{u"testName"_s, u"CBC"_s}, {u"price"_s, 100}}}},
            {u"currentTestName"_s, u"USG"_s},
            {u"date"_s, u"2026-03-12"_s},
            {u"bookingSubmission"_s, ValueMap {{u"id"_s, u"key_0123456789-AB"_s}}}};
}

TEST(StaffBookingDraft, ReadsAndWritesTheFieldsThatStoredDraftsCarry)
{
    const StaffBookingDraft draft = StaffBookingDraft::fromMap(storedDraft());
    EXPECT_EQ(draft.name, u"Sita Devi"_s);
    EXPECT_EQ(draft.bloodSugar, u"110"_s);
    EXPECT_EQ(draft.testPrice, u"100"_s);
    EXPECT_EQ(draft.gender, u"Female"_s);
    EXPECT_TRUE(draft.tomorrowOn(kToday));
    EXPECT_EQ(draft.currentTestName, u"USG"_s);
    EXPECT_EQ(draft.tests.list().size(), 1u);

    // Written back, it is the stored draft again, key for key and in the same order.
    const ValueMap written = draft.toMap();
    EXPECT_EQ(Value(written), Value(storedDraft()));
    QStringList writtenKeys;
    QStringList storedKeys;
    // Keys are gathered in iteration order, so this second comparison also fails when the same
    // entries come back in another order.
    for (const auto &[key, value] : written)
        writtenKeys.append(key);
    for (const auto &[key, value] : storedDraft())
        storedKeys.append(key);
    EXPECT_EQ(writtenKeys, storedKeys);
}

TEST(StaffBookingDraft, WhatCannotBeReadComesBackEmpty)
{
    const struct
    {
        const char *name;
        QString key;
        Value value;
        // Looks only at the field fed by the row's key.
        std::function<bool(const StaffBookingDraft &)> holds;
    } cases[] = {
        {"a number for a text", u"phone"_s, Value(9876500000LL),
         [](const StaffBookingDraft &d) { return d.phone.isEmpty(); }},
        {"a gender in lower case", u"gender"_s, Value(u"female"_s),
         [](const StaffBookingDraft &d) { return !d.gender; }},
        {"yesterday's tomorrow", u"date"_s, Value(u"2026-03-11"_s),
         [](const StaffBookingDraft &d) { return !d.tomorrowOn(kToday); }},
        {"a date that is no day", u"date"_s, Value(u"2026-02-30"_s),
         [](const StaffBookingDraft &d) { return !d.writtenOn && !d.tomorrowOn(kToday); }},
        {"no test name", u"currentTestName"_s, Value(),
         [](const StaffBookingDraft &d) { return d.currentTestName.isEmpty(); }},
    };
    // In the row dated 2026-03-11 the day still reads "tomorrow", but it was written the day
    // before kToday, so it no longer means the day after kToday.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap data = storedDraft();
        // The table uses only keys that storedDraft() already holds, so a row depends on insert
        // replacing the old value.
        data.insert(c.key, c.value);
        EXPECT_TRUE(c.holds(StaffBookingDraft::fromMap(data)));
    }
}

} // namespace parvelo::staff_booking_draft_test
