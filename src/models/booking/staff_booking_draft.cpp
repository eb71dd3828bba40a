/*
 * Converts the staff booking form's draft to a map for storage and back. The plain text inputs go
 * through one table of key and member pointer that both directions loop over, so a new input needs
 * only its member and a row there. The other fields are written and read one by one. Reading
 * checks texts, gender and date, but hands tests and bookingSubmission on as found.
 */
#include "models/booking/staff_booking_draft.h"

#include "models/booking/patient_selection.h"
#include "models/business/business_clock.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr QStringView kGender = u"gender";
constexpr QStringView kDay = u"day";
constexpr QStringView kTests = u"tests";
constexpr QStringView kCurrentTestName = u"currentTestName";
constexpr QStringView kDate = u"date";
constexpr QStringView kBookingSubmission = u"bookingSubmission";

QString textOf(const Value &value)
{
    return value.isText() ? value.text() : QString();
}

} // namespace

const std::array<StaffBookingDraft::TextField, 12> StaffBookingDraft::textFields {{
    {u"name", &StaffBookingDraft::name},
    {u"phone", &StaffBookingDraft::phone},
    {u"age", &StaffBookingDraft::age},
    {u"weight", &StaffBookingDraft::weight},
    {u"bp", &StaffBookingDraft::bp},
    {u"address", &StaffBookingDraft::address},
    {u"pulse", &StaffBookingDraft::pulse},
    {u"spo2", &StaffBookingDraft::spo2},
    {u"bloodSugar", &StaffBookingDraft::bloodSugar},
    {u"rbs", &StaffBookingDraft::rbs},
    {u"symptoms", &StaffBookingDraft::symptoms},
    {u"testPrice", &StaffBookingDraft::testPrice},
}};

ValueMap StaffBookingDraft::toMap() const
{
    ValueMap data;
    for (const TextField &field : textFields)
        data.insert(field.key.toString(), this->*field.member);
    data.insert(kGender.toString(), gender ? Value(*gender) : Value());
    data.insert(kDay.toString(), tomorrow ? u"tomorrow"_s : u"today"_s);
    data.insert(kTests.toString(), tests);
    data.insert(kCurrentTestName.toString(), currentTestName);
    data.insert(kDate.toString(), writtenOn ? Value(queueDateKey(*writtenOn)) : Value());
    data.insert(kBookingSubmission.toString(), bookingSubmission);
    return data;
}

StaffBookingDraft StaffBookingDraft::fromMap(const ValueMap &data)
{
    StaffBookingDraft draft;
    for (const TextField &field : textFields)
        draft.*field.member = textOf(data.value(field.key));
    const Value &gender = data.value(kGender);
    // A text that isPatientGender does not accept is dropped, so the optional holds a valid gender
    // or nothing whatever the stored draft contains.
    if (gender.isText() && isPatientGender(gender.text()))
        draft.gender = gender.text();
    // Only the exact text "tomorrow" sets the flag; a missing key or another type reads as today.
    draft.tomorrow = data.value(kDay) == Value(u"tomorrow"_s);
    draft.tests = data.value(kTests);
    draft.currentTestName = textOf(data.value(kCurrentTestName));
    const Value &date = data.value(kDate);
    // Without a readable date writtenOn stays empty, and tomorrowOn then answers false, so a draft
    // of unknown day does not keep its "tomorrow".
    draft.writtenOn = date.isText() ? parseQueueDateKey(date.text()) : std::nullopt;
    draft.bookingSubmission = data.value(kBookingSubmission);
    return draft;
}

} // namespace parvelo
