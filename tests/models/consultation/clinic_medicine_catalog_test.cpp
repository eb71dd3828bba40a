/*
 * Checks a clinic's medicine catalogue from typed name to search result. A raw name is normalised
 * or refused, a stored document is read into shown and hidden lists, and a name can then move
 * between those lists. The shown, legacy and built-in names are merged into suggestions, which the
 * search filters by text, form and limit. A folded, lower-case key ties these steps together by
 * deciding when two spellings are the same medicine. Refusals are compared by their whole text, so
 * each case also proves which rule refused the input.
 */
#include "models/consultation/clinic_medicine_catalog.h"

#include "models/consultation/medicine_list.h"
#include "platform/errors.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo::clinic_medicine_catalog_test {
namespace {

using test::thrownMessage;

// Serves both as the id written into test documents and as the id passed to the reader, so an
// unmodified document belongs to the clinic that reads it.
const QString kBusiness = u"clinic-1"_s;
// These texts are compared whole with the message of the thrown FormatError, so changing a wording
// in the model means changing it here too.
const QString kNameRefused = u"दवाई का नाम 1–160 अक्षरों में लिखें।"_s;
const QString kOtherClinic = u"दवाई सूची इस क्लिनिक की नहीं है।"_s;
const QString kMalformed = u"दवाई सूची सही नहीं है। सहायता से संपर्क करें।"_s;
const QString kContradiction = u"दवाई सूची में विरोधी बदलाव मिले।"_s;
const QString kListFull = u"इस सूची में 500 दवाइयाँ हो चुकी हैं। पहले पुरानी प्रविष्टियाँ सँभालें।"_s;

// Wraps the names in their given order without checking them, so that badly spelt or repeated
// names can reach the document reader.
ValueList texts(const QStringList &names)
{
    ValueList list;
    for (const QString &name : names)
        list.emplace_back(name);
    return list;
}

// Counts from 1 up to and including count: numberedNames(3) gives Medicine 1, Medicine 2 and
// Medicine 3. The names have different keys, so a list of 501 is refused for its length and not
// for a repeat. A second stem gives names that cannot clash with the first set.
QStringList numberedNames(int count, const QString &stem = u"Medicine"_s)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(stem + u" "_s + QString::number(i));
    return names;
}

// Builds a document with the fields the reader needs. The names go in unchecked, so the result is
// readable only when both lists keep the catalogue's rules.
Value catalogDocument(const QStringList &medicines, const QStringList &hidden = {})
{
    return ValueMap {{u"schemaVersion"_s, 1},
                     {u"businessId"_s, kBusiness},
                     {u"medicines"_s, texts(medicines)},
                     {u"hiddenMedicines"_s, texts(hidden)},
                     {u"updatedByUid"_s, kBusiness}};
}

// Returns a changed copy and leaves the given document as it was, which lets many cases start from
// the same one.
Value withField(const Value &document, const QString &field, Value value)
{
    ValueMap map = document.map();
    // A null value removes the field, so passing {} stands for a missing field. A field stored as
    // null cannot be built with this helper.
    if (value.isNull())
        map.remove(field);
    else
        map.insert(field, std::move(value));
    return map;
}

// Turns the built-in string views into owned strings, so they can be passed as a suggestion source
// and appended to an expected list.
QStringList fallbackNames()
{
    QStringList names;
    for (QStringView name : kFallbackMedicineNames)
        names.append(name.toString());
    return names;
}

// The key is for comparing, not for showing. Tabs and line breaks count as blanks here, although
// the name check refuses a name that contains them.
TEST(ClinicMedicineCatalogTest, SuggestionKeyTrimsFoldsBlanksAndLowersCase)
{
    EXPECT_EQ(medicineSuggestionKey(u"  Dolo   650  TABLET "), u"dolo 650 tablet"_s);
    EXPECT_EQ(medicineSuggestionKey(u"Dolo\t650\n Tablet"), u"dolo 650 tablet"_s);
    // A text of blanks alone has an empty key and raises no error.
    EXPECT_EQ(medicineSuggestionKey(u"   "), u""_s);
}

// Accepted names keep their letter case and lose only surplus blanks, unlike keys, which are
// lower-cased as well.
TEST(ClinicMedicineCatalogTest, NameCheckNormalisesOrRefuses)
{
    // Length is measured after trimming: 2 + 160 + 1 = 163 typed characters still pass, while 161
    // letters do not. Control characters must be looked for before trimming, because the line
    // break at the end of a name is refused although a trim would have removed it.
    const struct
    {
        const char *name;
        QString input;
        QString result; // empty: refused
    } cases[] = {
        {"blanks folded", u"  Dolo   650 "_s, u"Dolo 650"_s},
        {"160 characters", QString(160, u'a'), QString(160, u'a')},
        {"160 after trimming", u"  "_s + QString(160, u'a') + u" "_s, QString(160, u'a')},
        {"Hindi", u"पैरासिटामोल  गोली"_s, u"पैरासिटामोल गोली"_s},
        {"161 characters", QString(161, u'a'), {}},
        {"empty", u""_s, {}},
        {"blank", u"   "_s, {}},
        {"tab inside", u"Dolo\t650"_s, {}},
        {"line break inside", u"Dolo\n650"_s, {}},
        {"trailing line break", u"Dolo 650\r\n"_s, {}},
        {"delete character", u"Dolo\u007f650"_s, {}},
        {"nul", u"Dolo"_s + QChar(u'\0') + u"650"_s, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty expected result marks a refusal, so a row for an accepted name must always give
        // its normalised text.
        if (c.result.isEmpty())
            EXPECT_EQ(thrownMessage<FormatError>([&] { validateCatalogMedicine(c.input); }),
                      kNameRefused);
        else
            EXPECT_EQ(validateCatalogMedicine(c.input), c.result);
    }
}

// A stored document must already be in normal form. Surplus blanks that the name check would fold
// in typed input make a stored list malformed.
TEST(ClinicMedicineCatalogTest, DocumentsAreReadOrRefusedWithTheirTexts)
{
    // The field cases each change one thing in this document, so the error they get can come only
    // from that change.
    const Value good
        = catalogDocument({u"Dolo 650 Tablet"_s, u"Zinc Syrup"_s}, {u"Old Tonic Syrup"_s});
    // The expected text separates four kinds of refusal: wrong schema or clinic, malformed lists,
    // a name the name check rejects, and a contradiction between the lists. In the last case each
    // list is valid alone, but Dolo 650 and DOLO 650 share the key dolo 650.
    const struct
    {
        const char *name;
        Value document;
        QString error;
    } refusals[] = {
        {"schema version 2", withField(good, u"schemaVersion"_s, 2), kOtherClinic},
        {"schema version as text", withField(good, u"schemaVersion"_s, u"1"_s), kOtherClinic},
        {"no schema version", withField(good, u"schemaVersion"_s, {}), kOtherClinic},
        {"another clinic", withField(good, u"businessId"_s, u"clinic-2"_s), kOtherClinic},
        {"no business id", withField(good, u"businessId"_s, {}), kOtherClinic},
        {"medicines missing", withField(good, u"medicines"_s, {}), kMalformed},
        {"hidden missing", withField(good, u"hiddenMedicines"_s, {}), kMalformed},
        {"medicines a text", withField(good, u"medicines"_s, u"Dolo 650"_s), kMalformed},
        {"a number among names",
         withField(good, u"medicines"_s, ValueList {Value(u"Dolo 650"_s), Value(650)}), kMalformed},
        {"two blanks inside", catalogDocument({u"Dolo  650"_s}), kMalformed},
        {"blank around", catalogDocument({u" Dolo 650"_s}), kMalformed},
        {"same key twice", catalogDocument({u"Dolo 650"_s, u"dolo 650"_s}), kMalformed},
        {"same key twice among hidden", catalogDocument({}, {u"Zinc"_s, u"ZINC"_s}), kMalformed},
        {"501 names", catalogDocument(numberedNames(501)), kMalformed},
        {"501 hidden names", catalogDocument({}, numberedNames(501)), kMalformed},
        // A name that fails the name check raises that check's own text.
        {"161 characters", catalogDocument({QString(161, u'a')}), kNameRefused},
        {"tab inside", catalogDocument({u"Dolo\t650"_s}), kNameRefused},
        {"empty name", catalogDocument({u""_s}), kNameRefused},
        {"shown and hidden", catalogDocument({u"Dolo 650"_s}, {u"DOLO 650"_s}), kContradiction},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thrownMessage<FormatError>(
                      [&] { ClinicMedicineCatalog::fromData(kBusiness, c.document); }),
                  c.error);
    }

    // Legacy names come in as a separate argument and are not part of the document. They are
    // handed back next to the two stored lists, which keep their stored order.
    const auto catalog = ClinicMedicineCatalog::fromData(kBusiness, good, {u"dolo"_s});
    EXPECT_EQ(catalog.medicines(), (QStringList {u"Dolo 650 Tablet"_s, u"Zinc Syrup"_s}));
    EXPECT_EQ(catalog.hiddenMedicines(), QStringList {u"Old Tonic Syrup"_s});
    EXPECT_EQ(catalog.legacy(), QStringList {u"dolo"_s});

    // The limit of 500 holds for each list separately, so 500 shown and 500 hidden names are
    // accepted together. The other stem matters: equal names in both lists would be refused as a
    // contradiction.
    const auto full = ClinicMedicineCatalog::fromData(
        kBusiness, catalogDocument(numberedNames(500), numberedNames(500, u"Hidden"_s)));
    EXPECT_EQ(full.medicines().size(), 500);
    EXPECT_EQ(full.hiddenMedicines().size(), 500);

    // No document: an empty catalogue over the legacy names, which are never checked.
    const auto missing
        = ClinicMedicineCatalog::fromData(kBusiness, std::nullopt, {u"  any  spelling "_s});
    EXPECT_TRUE(missing.medicines().isEmpty());
    EXPECT_TRUE(missing.hiddenMedicines().isEmpty());
    EXPECT_EQ(missing.legacy(), QStringList {u"  any  spelling "_s});
}

// Setting availability returns a new catalogue and leaves the one it was called on unchanged, so
// the steps below can keep comparing with the first one.
TEST(ClinicMedicineCatalogTest, AvailabilityMovesANameToTheFrontOfOneList)
{
    // The constructor takes the legacy names first, then the shown names, then the hidden ones.
    const ClinicMedicineCatalog catalog(
        {u"Legacy Syrup"_s},
        {u"Zinc Syrup"_s, u"Pan 40 Tablet"_s, u"Dolo 650 Tablet"_s, u"Cetirizine Tablet"_s},
        {u"Old Tonic Syrup"_s});

    // The typed name is normalised and then matched by key. The third entry, Dolo 650 Tablet, is
    // taken out and the new spelling goes to the front, while the other names keep their order.
    const auto respelt = catalog.setAvailability(u"  dolo   650 tablet ", true);
    EXPECT_EQ(respelt.medicines(),
              (QStringList {u"dolo 650 tablet"_s, u"Zinc Syrup"_s, u"Pan 40 Tablet"_s,
                            u"Cetirizine Tablet"_s}));
    EXPECT_EQ(respelt.hiddenMedicines(), catalog.hiddenMedicines());
    EXPECT_EQ(respelt.legacy(), catalog.legacy());

    // Hiding takes the name out of the shown list and puts it at the front of the hidden one, so
    // no key is ever in both lists.
    const auto hidden = catalog.setAvailability(u"Dolo 650 Tablet", false);
    EXPECT_EQ(hidden.medicines(),
              (QStringList {u"Zinc Syrup"_s, u"Pan 40 Tablet"_s, u"Cetirizine Tablet"_s}));
    EXPECT_EQ(hidden.hiddenMedicines(), (QStringList {u"Dolo 650 Tablet"_s, u"Old Tonic Syrup"_s}));
    // Hidden names hide every source's spelling, the built-in list's too.
    const QStringList offered = hidden.suggestions({u"DOLO 650 TABLET"_s, u"Azee Syrup"_s});
    // The order is shown names, then legacy names, then the built-in names passed in. DOLO 650
    // TABLET is dropped because its key is hidden.
    EXPECT_EQ(offered,
              (QStringList {u"Zinc Syrup"_s, u"Pan 40 Tablet"_s, u"Cetirizine Tablet"_s,
                            u"Legacy Syrup"_s, u"Azee Syrup"_s}));

    // Showing the name again does not restore its old third place; it enters at the front like a
    // new name.
    const auto shownAgain = hidden.setAvailability(u"Dolo 650 Tablet", true);
    EXPECT_EQ(shownAgain.medicines().front(), u"Dolo 650 Tablet"_s);
    EXPECT_EQ(shownAgain.hiddenMedicines(), QStringList {u"Old Tonic Syrup"_s});

    // Both directions run the name check first, so a bad name is refused when hiding as well as
    // when showing.
    EXPECT_EQ(thrownMessage<FormatError>([&] { catalog.setAvailability(u"Dolo\t650", true); }),
              kNameRefused);
    EXPECT_EQ(thrownMessage<FormatError>([&] { catalog.setAvailability(u"  ", false); }),
              kNameRefused);
}

TEST(ClinicMedicineCatalogTest, ListsStopAtFiveHundredNames)
{
    // Both lists are at their limit and share no name, so a new name has no room on either side.
    const ClinicMedicineCatalog full({}, numberedNames(500), numberedNames(500, u"Hidden"_s));
    EXPECT_EQ(thrownMessage<FormatError>([&] { full.setAvailability(u"New Syrup", true); }),
              kListFull);
    EXPECT_EQ(thrownMessage<FormatError>([&] { full.setAvailability(u"New Syrup", false); }),
              kListFull);

    // A name already in the list only moves; a hidden name cannot join a full shown list.
    const auto moved = full.setAvailability(u"medicine 250", true);
    // The key of medicine 250 matches Medicine 250. The old entry leaves as the new spelling
    // enters, so the size stays 500 and the limit is not hit.
    EXPECT_EQ(moved.medicines().size(), 500);
    EXPECT_EQ(moved.medicines().front(), u"medicine 250"_s);
    EXPECT_EQ(moved.hiddenMedicines(), full.hiddenMedicines());
    // Showing Hidden 7 would shorten the hidden list to 499 but lengthen the shown one to 501, so
    // the whole move is refused.
    EXPECT_EQ(thrownMessage<FormatError>([&] { full.setAvailability(u"Hidden 7", true); }),
              kListFull);

    // Hiding one of 500 shown names makes room for a new one.
    const ClinicMedicineCatalog shownFull({}, numberedNames(500));
    const auto room = shownFull.setAvailability(u"Medicine 7", false);
    // 500 - 1 = 499 names remain shown, and the new one brings the list back to exactly 500, which
    // is still allowed.
    EXPECT_EQ(room.medicines().size(), 499);
    EXPECT_EQ(room.setAvailability(u"New Syrup", true).medicines().size(), 500);
}

TEST(ClinicMedicineCatalogTest, SuggestionsMergeTheSourcesByKeyFirstSpellingFirst)
{
    // The legacy a and the shown A have the same key. Shown names are merged first, so A is the
    // spelling that survives and B follows it.
    const ClinicMedicineCatalog catalog({u"a"_s, u"B"_s}, {u"A"_s});
    EXPECT_EQ(catalog.suggestions({}), (QStringList {u"A"_s, u"B"_s}));
    // With the built-in list still empty, the fallback names stand in for it.
    EXPECT_EQ(catalog.suggestions(fallbackNames()),
              (QStringList {u"A"_s, u"B"_s}) + fallbackNames());
    // Without an argument the built-in templates are the last source. The plain sum of lists holds
    // only while no built-in name repeats a key, either among themselves or with A and B.
    EXPECT_EQ(catalog.suggestions(),
              (QStringList {u"A"_s, u"B"_s}) + MedicineData::medicineTemplates());

    // Legacy entries come back as they were written.
    const ClinicMedicineCatalog legacyOnly({u"  Dolo  650 "_s, u"dolo 650"_s});
    // All three spellings have the key dolo 650. The first legacy one wins and keeps its odd
    // blanks, because folding is used for comparing and not for the result.
    EXPECT_EQ(legacyOnly.suggestions({u"DOLO 650"_s}), QStringList {u"  Dolo  650 "_s});

    // Replaces the legacy names as a whole and carries the shown list over; the old a and B are
    // gone.
    const auto relinked = catalog.withLegacy({u"C"_s});
    EXPECT_EQ(relinked.medicines(), catalog.medicines());
    EXPECT_EQ(relinked.legacy(), QStringList {u"C"_s});
}

TEST(ClinicMedicineCatalogTest, SearchOffersPrefixesFirstWithinTheFormAndLimit)
{
    // Two names repeat an earlier key in another spelling, and the first entry is no prefix match
    // for dolo. This lets the cases show that repeats are dropped and that prefixes are moved
    // ahead of list order.
    const QStringList names {
        u"Ultra Dolo Syrup"_s, u"Dolo 650 Tablet"_s, u"Dolokind Plus"_s,     u"DOLO 650 TABLET"_s,
        u"Paradolo Drops"_s,   u"Dolo Drops"_s,      u"Dolo Syrup Tablet"_s, u"Zinc Syrup"_s,
        u"Dolo  Eye Drops"_s,  u"dolo eye drops"_s,
    };
    const QString drops = u"Drops"_s;
    // With the form Drops, Dolokind Plus stays because it names no form, while Dolo 650 Tablet
    // goes. The form is applied before the limit is counted: cutting to three first would leave
    // only Dolokind Plus and Dolo Drops, yet three names are expected.
    const struct
    {
        const char *name;
        QString query;
        std::optional<QString> form;
        int limit;
        QStringList offered;
    } cases[] = {
        {"blank query", u"  "_s, std::nullopt, 40, {}},
        {"limit 0", u"dolo"_s, std::nullopt, 0, {}},
        {"prefixes before substrings, one spelling a key",
         u"dolo"_s,
         std::nullopt,
         40,
         {u"Dolo 650 Tablet"_s, u"Dolokind Plus"_s, u"Dolo Drops"_s, u"Dolo Syrup Tablet"_s,
          u"Dolo  Eye Drops"_s, u"Ultra Dolo Syrup"_s, u"Paradolo Drops"_s}},
        {"query folded like a key", u"  DOLO   650 "_s, std::nullopt, 40, {u"Dolo 650 Tablet"_s}},
        {"with a form: that form or none",
         u"dolo"_s,
         drops,
         40,
         {u"Dolokind Plus"_s, u"Dolo Drops"_s, u"Dolo  Eye Drops"_s, u"Paradolo Drops"_s}},
        {"limit cuts prefixes",
         u"dolo"_s,
         std::nullopt,
         2,
         {u"Dolo 650 Tablet"_s, u"Dolokind Plus"_s}},
        {"limit reached within the form",
         u"dolo"_s,
         drops,
         3,
         {u"Dolokind Plus"_s, u"Dolo Drops"_s, u"Dolo  Eye Drops"_s}},
        {"limit cuts substrings", u"drops"_s, std::nullopt, 1, {u"Paradolo Drops"_s}},
        {"a form outside the six", u"dolo"_s, u"Drop"_s, 40, {}},
        {"nothing matches", u"xyz"_s, std::nullopt, 40, {}},
        {"a name mentioning two forms fits no form",
         u"dolo syrup"_s,
         u"Syrup / Liquid"_s,
         40,
         {u"Ultra Dolo Syrup"_s}},
    };
    // The index is built once and used for all the cases. The search over a plain list and the
    // search over the index must give the same names in the same order.
    const MedicineSuggestionIndex index(names);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(searchMedicineSuggestions(names, c.query, c.form, c.limit), c.offered);
        EXPECT_EQ(searchMedicineSuggestions(index, c.query, c.form, c.limit), c.offered);
    }
    // A default index holds no names and finds nothing. This call also relies on the form and the
    // limit having default values.
    EXPECT_TRUE(searchMedicineSuggestions(MedicineSuggestionIndex(), u"dolo").isEmpty());
}

} // namespace
} // namespace parvelo::clinic_medicine_catalog_test
