/*
 * Checks how a medicine's form is read from its name and used to write a dosage line. Form words
 * and abbreviations in the name give a list of forms, and that list decides whether a chosen form
 * fits. A name without a form gets the chosen one appended in brackets, while a mismatch is
 * refused. The defaults for the form then fill a dosage, which is composed into one line of text.
 */
#include "models/consultation/medicine_form.h"

#include "platform/errors.h"
#include "support/qt_printers.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::medicine_form_test {
namespace {

using test::thrownMessage;

// These labels are the exact values by which a form is chosen. A shorter or lower-case spelling
// such as Tablet or tablet / capsule is not one of the six.
const QString kTablet = u"Tablet / Capsule"_s;
const QString kSyrup = u"Syrup / Liquid"_s;
const QString kDrops = u"Drops"_s;
const QString kCream = u"Cream / Ointment"_s;
const QString kInjection = u"Injection"_s;
const QString kPowder = u"Powder / Sachet"_s;
// The same text is expected for a mismatch, an unknown form and a blank name.
const QString kWrongForm = u"Choose the matching medicine form."_s;

TEST(MedicineFormTest, FormsKeepTheirOrderAndDosageChoices)
{
    // The order matters beyond display, since forms found by their words are reported in it: Syrup
    // Tablet gives the tablet form first.
    EXPECT_EQ(medicineForms(),
              (QStringList {kTablet, kSyrup, kDrops, kCream, kInjection, kPowder}));
    EXPECT_EQ(medicineDosageChoices(kDrops).quantities,
              (QStringList {u"1 Drop"_s, u"2 Drops"_s, u"3 Drops"_s, u"4 Drops"_s}));
    EXPECT_EQ(medicineDosageChoices(kPowder).usages,
              (QStringList {u"With Water"_s, u"With Milk"_s, u"With ORS"_s}));
    // An unknown form gives empty choices and raises no error, so a caller has to expect an empty
    // list.
    EXPECT_TRUE(medicineDosageChoices(u"Tablet").quantities.isEmpty());
    EXPECT_EQ(medicineDurations().front(), u"1 Day"_s);
    EXPECT_EQ(medicineDurations().back(), u"Regular"_s);
}

TEST(MedicineFormTest, FormsInNameFollowTheFormWordsAndTheTabletAbbreviation)
{
    // Tab and cap count as the first word, as the last, or before a closing strength in mg or mcg.
    // So Omez cap 20mg is a tablet or capsule, while Dolo Tab Forte and caps 60000 iu name no
    // form. Latin form words must stand alone, which keeps Capsicum, tablespoon and Dropper from
    // matching.
    const struct
    {
        QString name;
        QStringList forms;
    } cases[] = {
        {u"Augmentin 625 Duo Tablet"_s, {kTablet}},
        {u"Ciplox Eye/Ear Drops"_s, {kDrops}},
        {u"Capsicum cream"_s, {kCream}},
        {u"Paracetamol 500mg"_s, {}},
        {u"AMOXICILLIN CAPSULES"_s, {kTablet}},
        // The abbreviation as the first word, or the last with a dot and a strength.
        {u"Tab Dolo 650"_s, {kTablet}},
        {u"Omez cap 20mg"_s, {kTablet}},
        {u"Dolo 650 tab."_s, {kTablet}},
        {u"Thyroxine caps 12.5 mcg"_s, {kTablet}},
        {u"  caps Omeprazole"_s, {kTablet}},
        {u"Dolo Tab Forte"_s, {}},
        {u"Vitamin D3 caps 60000 iu"_s, {}},
        {u"One tablespoon"_s, {}},
        {u"Dropper bottle"_s, {}},
        // A specific form swallows the general words that come with it.
        {u"Insulin injection liquid"_s, {kInjection}},
        {u"Ceftriaxone Injection Powder"_s, {kInjection}},
        {u"Inj. Ceftriaxone 1g"_s, {kInjection}},
        {u"Eye drops liquid"_s, {kDrops}},
        {u"ORS powder syrup"_s, {kSyrup, kPowder}},
        {u"Ondansetron Oral   Solution"_s, {kSyrup}},
        {u"Cough syp"_s, {kSyrup}},
        // The abbreviation adds its form last; a form word already found is not added twice.
        {u"Syrup Tablet"_s, {kTablet, kSyrup}},
        {u"Syrup tab"_s, {kSyrup, kTablet}},
        {u"Tab Dolo 650 Tablet"_s, {kTablet}},
        // Hindi spellings have no word boundaries.
        {u"पैरासिटामोल गोली"_s, {kTablet}},
        {u"खांसी का सिरप"_s, {kSyrup}},
        {u"इंजेक्शन"_s, {kInjection}},
        {u"इंजेक्\u200Dशन"_s, {kInjection}},
        {u"त्वचा मरहम"_s, {kCream}},
        {u"ओआरएस सैशे"_s, {kPowder}},
        {u"आँख ड्रॉप"_s, {kDrops}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The order of the forms is compared too: Syrup Tablet and Syrup tab find the same two
        // forms in opposite order.
        EXPECT_EQ(medicineFormsInName(c.name), c.forms);
    }
}

TEST(MedicineFormTest, ANameFitsNoFormOrExactlyItsOwnOne)
{
    // A name fits when it names no form, or just the one asked for. ORS powder syrup names two
    // forms and therefore fits neither of them.
    const struct
    {
        QString name;
        QString form;
        bool fits;
    } cases[] = {
        {u"Paracetamol 500mg"_s, kTablet, true},
        {u"Paracetamol 500mg"_s, kPowder, true},
        {u"Cough Syrup"_s, kSyrup, true},
        {u"Cough Syrup"_s, kDrops, false},
        {u"ORS powder syrup"_s, kSyrup, false},
        {u"ORS powder syrup"_s, kPowder, false},
        // A form outside the six never fits, not even a name without form words.
        {u"Paracetamol 500mg"_s, u"Tablet"_s, false},
        {u"Paracetamol 500mg"_s, u""_s, false},
        {u"Paracetamol Tablet"_s, u"tablet / capsule"_s, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(c.name + u" / "_s + c.form).toStdString());
        EXPECT_EQ(medicineMatchesForm(c.name, c.form), c.fits);
    }
}

TEST(MedicineFormTest, NameWithFormAppendsAMissingFormOnceAndRefusesAMismatch)
{
    // Outer blanks are trimmed and the form is added only when the name has none: Zinc becomes
    // Zinc [Powder / Sachet], while Cough Syrup stays as it is. A blank name is refused, although
    // it contains no conflicting form word.
    const struct
    {
        QString name;
        QString form;
        QString named; // empty: refused
    } cases[] = {
        {u"  Paracetamol 500mg "_s, kTablet, u"Paracetamol 500mg [Tablet / Capsule]"_s},
        {u"Cough Syrup"_s, kSyrup, u"Cough Syrup"_s},
        {u"Cough Syrup"_s, kDrops, {}},
        {u"Zinc"_s, kPowder, u"Zinc [Powder / Sachet]"_s},
        {u"   "_s, kTablet, {}},
        {u""_s, kTablet, {}},
        {u"Zinc"_s, u"Sachet"_s, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString(c.name + u" / "_s + c.form).toStdString());
        // An empty expected name marks a refusal, so an accepted row must give the full resulting
        // name.
        if (c.named.isEmpty()) {
            EXPECT_EQ(thrownMessage<FormatError>([&] { medicineNameWithForm(c.name, c.form); }),
                      kWrongForm);
        } else {
            EXPECT_EQ(medicineNameWithForm(c.name, c.form), c.named);
        }
    }
    // A name naming two forms fits none.
    for (const QString &form : medicineForms()) {
        SCOPED_TRACE(form.toStdString());
        // This includes the tablet and syrup forms, the very two that the name mentions.
        EXPECT_EQ(thrownMessage<FormatError>([&] { medicineNameWithForm(u"Syrup Tablet", form); }),
                  kWrongForm);
    }
}

// The appended label must itself be read as exactly its own form. Otherwise a second pass would
// add another label or refuse the name that the first pass made.
TEST(MedicineFormTest, NameWithFormIsStableWhenAppliedTwice)
{
    for (const QString &form : medicineForms()) {
        // The second name has blanks at its ends and inside, so it also shows that cleaning the
        // text settles in one pass.
        for (const QString &name : {u"Paracetamol 500mg"_s, u"  Azithral   200 "_s}) {
            SCOPED_TRACE(QString(name + u" / "_s + form).toStdString());
            const QString once = medicineNameWithForm(name, form);
            EXPECT_EQ(medicineFormsInName(once), QStringList {form});
            EXPECT_EQ(medicineNameWithForm(once, form), once);
        }
    }
}

TEST(MedicineFormTest, DosageLinesAreComposedExactly)
{
    // The defaults switch on morning and night but not afternoon, which gives the pattern 1-0-1.
    const auto drops = MedicineDosage::defaultsFor(u"Ciplox Eye/Ear Drops"_s, kDrops);
    // A copy, so clearing the three times here does not change the drops used by other cases.
    MedicineDosage none = drops;
    none.morning = none.afternoon = none.night = false;
    MedicineDosage allDay = drops;
    allDay.afternoon = true;
    MedicineDosage chosen = MedicineDosage::defaultsFor(u"Zinc [Powder / Sachet]"_s, kPowder);
    // Night remains from the defaults, so the pattern becomes 0-0-1 and the line names only Night.
    chosen.morning = false;
    chosen.quantity = u"1 Spoon"_s;
    chosen.usage = u"With ORS"_s;
    chosen.duration = u"Regular"_s;
    // The default usage depends on the form: After Meal (PC) for tablets and In Eye for drops.
    // With no time chosen the pattern is 0-0-0 and the words As directed take the place of the
    // times.
    const struct
    {
        const char *name;
        MedicineDosage dosage;
        QString line;
    } cases[] = {
        {"tablet defaults",
         MedicineDosage::defaultsFor(u"Paracetamol 500mg [Tablet / Capsule]"_s, kTablet),
         u"Paracetamol 500mg [Tablet / Capsule]  ➔  1 Tablet (1-0-1) Morning, Night | "
         u"After Meal (PC) | 3 Days"_s},
        {"drops defaults", drops,
         u"Ciplox Eye/Ear Drops  ➔  1 Drop (1-0-1) Morning, Night | In Eye | 3 Days"_s},
        {"no time of day", none,
         u"Ciplox Eye/Ear Drops  ➔  1 Drop (0-0-0) As directed | In Eye | 3 Days"_s},
        {"all three", allDay,
         u"Ciplox Eye/Ear Drops  ➔  1 Drop (1-1-1) Morning, Afternoon, Night | In Eye | 3 Days"_s},
        {"other choices", chosen,
         u"Zinc [Powder / Sachet]  ➔  1 Spoon (0-0-1) Night | With ORS | Regular"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole line is compared, including the two spaces on each side of the arrow, so even
        // a change in spacing fails here.
        EXPECT_EQ(c.dosage.line(), c.line);
    }
}

} // namespace
} // namespace parvelo::medicine_form_test
