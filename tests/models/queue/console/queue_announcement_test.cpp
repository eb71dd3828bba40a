/*
 * Checks the sentences spoken when a queue token is called. One test covers the rules for a
 * clinic's own template, through a function that returns the error and one that throws it. Another
 * feeds tokens, doctor names, categories and templates to queueAnnouncementText, which uses a
 * valid template and otherwise falls back to a built-in sentence. The politician category has its
 * own wording and placeholder rules in both. The last test covers the profile that holds the
 * doctor's name, template and category.
 */
#include "models/queue/console/queue_announcement.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo::queue_announcement_test {
namespace {

const Value kClinic = u"Clinic"_s;
const Value kPolitician = u"politician"_s; // any letter case names the category

// Builds a waiting token with number 7, which is the number in most expected sentences. The given
// fields are inserted afterwards and replace a default with the same key, as the case with
// tokenNumber 12 relies on.
Value token(ValueMap fields)
{
    ValueMap map {{u"tokenNumber"_s, 7}, {u"status"_s, u"waiting"_s}};
    for (const auto &[key, value] : fields)
        map.insert(key, value);
    return map;
}

TEST(VoiceAnnouncementTemplateTest, ChecksLengthPlaceholdersAndTheVisitorRules)
{
    // The placeholder and its blank take 10 characters, and 290 more reach exactly the limit of
    // 300.
    const QString x300 = u"{patient} "_s + QString(290, u'x');
    // Stops the test if that count is off, because the cases on both sides of the limit would then
    // prove nothing.
    ASSERT_EQ(x300.size(), 300);
    // Length is measured after trimming, and a blank template is no error. Unknown placeholders
    // are reported before a missing {patient}: {Patient} {token} lacks it too, yet gets the
    // placeholder text, which also shows that case matters. For a politician, {token} has a
    // message of its own, apart from the one for unknown names. A missing category is treated like
    // a clinic.
    const struct
    {
        const char *name;
        QString templateText;
        Value category;
        std::optional<QString> error;
    } cases[] = {
        {"blank", u"   "_s, kClinic, std::nullopt},
        {"every placeholder, repeated", u"{patient} {token} {doctor} {patient}"_s, kClinic,
         std::nullopt},
        {"300 after trimming", u"  "_s + x300 + u"\n "_s, kClinic, std::nullopt},
        {"301", x300 + u"x"_s, kClinic, u"Announcement must be 300 characters or fewer."_s},
        {"politician with token", u"{patient} {token}"_s, kPolitician,
         u"विजिटर को नाम से बुलाएँ। यहाँ {token} का उपयोग नहीं होता है।"_s},
        {"politician, no token", u"{patient} जी अंदर आइए, {doctor}"_s, kPolitician, std::nullopt},
        {"unknown placeholder", u"{patient} {name}"_s, kClinic,
         u"Use only {patient}, {token} and {doctor} placeholders."_s},
        {"stray brace", u"{patient} }"_s, kClinic,
         u"Use only {patient}, {token} and {doctor} placeholders."_s},
        {"politician, unknown placeholder", u"{patient} {x}"_s, kPolitician,
         u"Use only {patient} and {doctor} placeholders."_s},
        {"capital P", u"{Patient} {token}"_s, kClinic,
         u"Use only {patient}, {token} and {doctor} placeholders."_s},
        {"no patient", u"Number {token}"_s, kClinic,
         u"Add {patient} so each patient is called by name."_s},
        {"politician, no patient", u"{doctor} बुला रहे हैं"_s, kPolitician,
         u"Add {patient} so each visitor is called by name."_s},
        {"missing category", u"Number {token}"_s, Value(),
         u"Add {patient} so each patient is called by name."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voiceAnnouncementTemplateError(c.templateText, c.category), c.error);
        // Both functions have to agree: normalising throws the very text the error function
        // returns, and for a valid template it gives back the trimmed text.
        if (c.error) {
            try {
                normalizeVoiceAnnouncementTemplate(c.templateText, c.category);
                // Reached only when nothing was thrown, which would otherwise pass unnoticed.
                ADD_FAILURE() << "accepted";
            } catch (const ArgumentError &e) {
                EXPECT_EQ(e.message(), *c.error);
            }
        } else {
            EXPECT_EQ(normalizeVoiceAnnouncementTemplate(c.templateText, c.category),
                      c.templateText.trimmed());
        }
    }
}

TEST(QueueAnnouncementTextTest, BuiltInSentencesAndOwnTemplates)
{
    // Emergency wins over VIP, and a booking made by the customer is not announced as VIP. A
    // marker such as (EMERGENCY) is cut from the name. The doctor's title, in its several
    // spellings, becomes डॉक्टर, but Drake stays whole because neither a dot nor a blank follows
    // Dr. A template gets the emergency or VIP prefix as well, except for a politician.
    // Placeholders are filled in one pass, so a patient named {token} is spoken as such and not as
    // 12.
    const struct
    {
        const char *name;
        ValueMap fields;
        QString doctor;
        Value category;
        // Without a value the built-in sentence is used. The same happens for a blank template and
        // for one that breaks the rules, such as {token} for a politician, so the call is still
        // announced.
        std::optional<QString> templateText;
        QString expected;
    } cases[] = {
        {"walk-in",
         {{u"customerName"_s, u"Ravi Kumar"_s}},
         u"Dr. Mehta"_s,
         kClinic,
         std::nullopt,
         u"सुनिए Ravi Kumar जी, आपका नंबर 7 आ गया है। डॉक्टर Mehta जी, से मिलने के लिए अंदर प्रवेश करें।"_s},
        {"emergency",
         {{u"customerName"_s, u"Sita (EMERGENCY)"_s}, {u"isEmergency"_s, true}},
         u"Dr Rao"_s,
         kClinic,
         std::nullopt,
         u"इमरजेंसी केस, Sita जी को, डॉक्टर Rao जी तक पहुंचने के लिये तत्काल प्रवेश दिया जाये।"_s},
        {"emergency before vip",
         {{u"customerName"_s, u"Sita"_s}, {u"isEmergency"_s, true}, {u"isVip"_s, true}},
         u"Rao"_s,
         kClinic,
         std::nullopt,
         u"इमरजेंसी केस, Sita जी को, Rao जी तक पहुंचने के लिये तत्काल प्रवेश दिया जाये।"_s},
        {"vip",
         {{u"customerName"_s, u"Anil (vip)"_s}, {u"isVip"_s, true}},
         u"डाॅ शर्मा"_s,
         kClinic,
         std::nullopt,
         u"वीआईपी प्रवेश, Anil जी, कृपया डॉक्टर शर्मा जी से मिलने के लिए अंदर प्रवेश करें।"_s},
        {"online booking is never vip",
         {{u"customerName"_s, u"Anil"_s}, {u"isVip"_s, true}, {u"bookedByCustomer"_s, true}},
         u"डॉ. शर्मा"_s,
         kClinic,
         std::nullopt,
         u"सुनिए Anil जी, आपका नंबर 7 आ गया है। डॉक्टर शर्मा जी, से मिलने के लिए अंदर प्रवेश करें।"_s},
        {"name only (vip)",
         {{u"customerName"_s, u" (Vip) "_s}},
         u"डा. Gupta"_s,
         kClinic,
         std::nullopt,
         u"सुनिए  जी, आपका नंबर 7 आ गया है। डॉक्टर Gupta जी, से मिलने के लिए अंदर प्रवेश करें।"_s},
        {"name only (vip) in a template",
         {{u"customerName"_s, u"(VIP)"_s}},
         u"Doctor"_s,
         kClinic,
         u"{patient} आइए"_s,
         u"Patient आइए"_s},
        {"missing name",
         {},
         u"Doctor"_s,
         kClinic,
         std::nullopt,
         u"सुनिए Patient जी, आपका नंबर 7 आ गया है। Doctor जी, से मिलने के लिए अंदर प्रवेश करें।"_s},
        {"Dr without blank or dot stays",
         {{u"customerName"_s, u"A"_s}},
         u"Drake"_s,
         kClinic,
         u"{patient} {doctor}"_s,
         u"A Drake"_s},
        {"own template, filled in one pass",
         {{u"customerName"_s, u"{token}"_s}, {u"tokenNumber"_s, 12}},
         u"Dr. X"_s,
         kClinic,
         u"  नंबर {token}: {patient}, {doctor} {patient}  "_s,
         u"नंबर 12: {token}, डॉक्टर X {token}"_s},
        {"own template, emergency prefix",
         {{u"customerName"_s, u"Sita"_s}, {u"isEmergency"_s, true}},
         u"Rao"_s,
         kClinic,
         u"{patient} अंदर आएं"_s,
         u"इमरजेंसी केस, Sita अंदर आएं"_s},
        {"own template, vip prefix",
         {{u"customerName"_s, u"Anil"_s}, {u"isVip"_s, true}},
         u"Rao"_s,
         kClinic,
         u"{patient} अंदर आएं"_s,
         u"वीआईपी प्रवेश, Anil अंदर आएं"_s},
        {"capital P template ignored",
         {{u"customerName"_s, u"Ravi"_s}},
         u"Rao"_s,
         kClinic,
         u"{Patient} please come"_s,
         u"सुनिए Ravi जी, आपका नंबर 7 आ गया है। Rao जी, से मिलने के लिए अंदर प्रवेश करें।"_s},
        {"blank template",
         {{u"customerName"_s, u"Ravi"_s}},
         u"Rao"_s,
         kClinic,
         u"  "_s,
         u"सुनिए Ravi जी, आपका नंबर 7 आ गया है। Rao जी, से मिलने के लिए अंदर प्रवेश करें।"_s},
        {"politician",
         {{u"customerName"_s, u"Mohan"_s}, {u"isEmergency"_s, true}},
         u"Rao"_s,
         kPolitician,
         std::nullopt,
         u"Mohan जी, आपको साहब ने अंदर बुलाया है।"_s},
        {"politician, missing name",
         {{u"workflow"_s, u"politician_visit"_s}},
         u"Rao"_s,
         kPolitician,
         std::nullopt,
         u"विजिटर जी, आपको साहब ने अंदर बुलाया है।"_s},
        {"politician, name only (EMERGENCY)",
         {{u"customerName"_s, u"(emergency)"_s}},
         u"Rao"_s,
         kPolitician,
         std::nullopt,
         u"विजिटर जी, आपको साहब ने अंदर बुलाया है।"_s},
        {"politician template with {token} ignored",
         {{u"customerName"_s, u"Mohan"_s}},
         u"Rao"_s,
         kPolitician,
         u"{patient} {token}"_s,
         u"Mohan जी, आपको साहब ने अंदर बुलाया है।"_s},
        {"politician template, no prefix",
         {{u"customerName"_s, u"Mohan"_s}, {u"isVip"_s, true}},
         u"Dr. Rao"_s,
         kPolitician,
         u"{patient} जी, {doctor} बुला रहे हैं"_s,
         u"Mohan जी, डॉक्टर Rao बुला रहे हैं"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queueAnnouncementText(token(c.fields), c.doctor, c.category, c.templateText),
                  c.expected);
    }
}

// Reading a profile does not fail on missing or mistyped fields; they are simply left unset.
TEST(QueueAnnouncementProfileTest, TakesOnlyTextFields)
{
    const auto empty = QueueAnnouncementProfile::fromMap(Value());
    // Each field is optional, so this asks whether a value is present at all, which even an empty
    // text would be.
    EXPECT_FALSE(empty.name || empty.voiceAnnouncementTemplate || empty.category);

    // The number 42 is dropped as though the template were missing. The empty category is text and
    // is kept, so it stays distinct from an absent one.
    const auto profile = QueueAnnouncementProfile::fromMap(ValueMap {
        {u"name"_s, u"Dr. Rao"_s}, {u"voiceAnnouncementTemplate"_s, 42}, {u"category"_s, u""_s}});
    EXPECT_EQ(profile.name, u"Dr. Rao"_s);
    EXPECT_EQ(profile.voiceAnnouncementTemplate, std::nullopt);
    EXPECT_EQ(profile.category, u""_s);
}

} // namespace
} // namespace parvelo::queue_announcement_test
