/*
 * Recognises the form of a medicine from its name and composes the dosage line. One static table
 * holds each form's name, dosage choices and word pattern. medicineFormsInName() runs the patterns
 * and settles overlaps, medicineMatchesForm() judges the result, and medicineNameWithForm()
 * rejects a mismatch or tags a name that mentions no form. A MedicineDosage starts from the
 * table's first choices and turns its current values into text.
 */
#include "models/consultation/medicine_form.h"

#include "platform/errors.h"

#include <QRegularExpression>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

struct FormRow
{
    QString form;
    MedicineDosageChoices choices;
    QString words;
};

// Row order matters: it is the order of medicineForms(), tabletForm() takes the first row, and
// formPatterns() is matched to the rows by index. The first quantity and usage of a row become its
// defaults.
const std::vector<FormRow> &formRows()
{
    // \b stays the ASCII word boundary (no Unicode properties), so the Devanagari spellings are
    // plain alternatives. The second Hindi spelling of "Injection" carries a zero-width joiner.
    static const std::vector<FormRow> rows {
        {u"Tablet / Capsule"_s,
         {{u"1 Tablet"_s, u"1/2 (Half)"_s, u"2 Tablets"_s, u"1/4 Tablet"_s},
          {u"After Meal (PC)"_s, u"Before Meal (AC)"_s, u"After Breakfast"_s,
           u"At Bedtime (HS)"_s}},
         u"\\b(tablets?|capsules?)\\b|टैबलेट|कैप्सूल|गोली"_s},
        {u"Syrup / Liquid"_s,
         {{u"2.5 ml"_s, u"5 ml"_s, u"7.5 ml"_s, u"10 ml"_s, u"15 ml"_s},
          {u"After Meal"_s, u"Before Meal"_s, u"With Water"_s, u"At Bedtime"_s}},
         u"\\b(syrups?|syp|liquids?|suspensions?|oral\\s+solutions?)\\b|सिरप"_s},
        {u"Drops"_s,
         {{u"1 Drop"_s, u"2 Drops"_s, u"3 Drops"_s, u"4 Drops"_s},
          {u"In Eye"_s, u"In Ear"_s, u"In Nose"_s, u"In Mouth"_s}},
         u"\\b(drops?)\\b|ड्रॉप"_s},
        {u"Cream / Ointment"_s,
         {{u"Small quantity"_s, u"As required"_s},
          {u"Apply on skin/wound"_s, u"Massage gently"_s, u"Twice a day (BD)"_s,
           u"Thrice a day (TDS)"_s}},
         u"\\b(creams?|ointments?)\\b|क्रीम|मरहम"_s},
        {u"Injection"_s,
         {{u"1 Amp"_s, u"1 ml"_s, u"2 ml"_s, u"3 ml"_s},
          {u"Intravenous (IV)"_s, u"Intramuscular (IM)"_s, u"Subcutaneous (SC)"_s,
           u"In IV Fluid"_s}},
         u"\\b(injections?|inj)\\b|इंजेक्शन|इंजेक्\u200Dशन"_s},
        {u"Powder / Sachet"_s,
         {{u"1 Sachet"_s, u"1/2 Sachet"_s, u"1 Spoon"_s},
          {u"With Water"_s, u"With Milk"_s, u"With ORS"_s}},
         u"\\b(powders?|sachets?)\\b|पाउडर|सैशे"_s},
    };
    return rows;
}

const QString &tabletForm()
{
    return formRows()[0].form;
}

struct FormPatterns
{
    // Entry i belongs to row i of formRows().
    std::vector<QRegularExpression> words;
    QRegularExpression tabletAbbreviation;
};

const FormPatterns &formPatterns()
{
    static const FormPatterns patterns = [] {
        FormPatterns built;
        for (const FormRow &row : formRows()) {
            built.words.emplace_back(row.words, QRegularExpression::CaseInsensitiveOption);
            built.words.back().optimize();
        }
        // The short words count only at the edges of a name. "Tab Dolo" matches at the start and
        // "Dolo Tab. 500 mg" at the end, where a strength may follow if it has a unit; "Dolo Tab
        // Strong" does not match.
        built.tabletAbbreviation = QRegularExpression(
            u"\\A\\s*(tabs?|caps?)\\b|\\b(tabs?|caps?)\\.?\\s*(?:\\d+(?:\\.\\d+)?\\s*(?:mcg|mg|gm?))?\\s*\\z"_s,
            QRegularExpression::CaseInsensitiveOption);
        built.tabletAbbreviation.optimize();
        return built;
    }();
    return patterns;
}

} // namespace

const QStringList &medicineForms()
{
    static const QStringList forms = [] {
        QStringList all;
        for (const FormRow &row : formRows())
            all.append(row.form);
        return all;
    }();
    return forms;
}

bool isMedicineForm(QStringView form)
{
    return medicineForms().contains(form);
}

const MedicineDosageChoices &medicineDosageChoices(QStringView form)
{
    // Static, because the function returns a reference that must stay valid after the call.
    static const MedicineDosageChoices none;
    for (const FormRow &row : formRows()) {
        if (row.form == form)
            return row.choices;
    }
    return none;
}

const QStringList &medicineDurations()
{
    static const QStringList durations {u"1 Day"_s,   u"3 Days"_s,  u"5 Days"_s,  u"7 Days"_s,
                                        u"10 Days"_s, u"15 Days"_s, u"1 Month"_s, u"Regular"_s};
    return durations;
}

QStringList medicineFormsInName(QStringView name)
{
    const FormPatterns &patterns = formPatterns();
    const std::vector<FormRow> &rows = formRows();
    QStringList found;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (patterns.words[i].match(name).hasMatch())
            found.append(rows[i].form);
    }
    // Tried only when the full words did not find the tablet form, so the form is never listed
    // twice.
    if (!found.contains(tabletForm()) && patterns.tabletAbbreviation.match(name).hasMatch())
        found.append(tabletForm());
    // An injection is often "liquid" or a dry powder, and drops are a liquid: the specific form
    // wins over the general word.
    if (found.contains(u"Injection"_s)) {
        // "Ceftriaxone Powder for Injection" finds both forms and keeps only Injection. A name
        // with both Injection and Drops keeps the two, and so fits no single form.
        found.removeAll(u"Syrup / Liquid"_s);
        found.removeAll(u"Powder / Sachet"_s);
    } else if (found.contains(u"Drops"_s)) {
        found.removeAll(u"Syrup / Liquid"_s);
    }
    return found;
}

bool medicineMatchesForm(QStringView name, QStringView form)
{
    // Needed before the name is looked at, since a name without form words would otherwise accept
    // any text as its form.
    if (!isMedicineForm(form))
        return false;
    const QStringList forms = medicineFormsInName(name);
    return forms.isEmpty() || (forms.size() == 1 && forms.front() == form);
}

QString medicineNameWithForm(QStringView name, QStringView form)
{
    const QString trimmed = name.trimmed().toString();
    if (trimmed.isEmpty() || !medicineMatchesForm(trimmed, form))
        throw FormatError(u"Choose the matching medicine form."_s);
    // The tag has to be recognised by its own row's pattern and no other. "Crocin" with "Drops"
    // becomes "Crocin [Drops]", which a second call finds to be Drops and returns unchanged.
    if (medicineFormsInName(trimmed).isEmpty())
        return trimmed + u" ["_s + form.toString() + u"]"_s;
    return trimmed;
}

MedicineDosage MedicineDosage::defaultsFor(QString named, QStringView form)
{
    const MedicineDosageChoices &choices = medicineDosageChoices(form);
    MedicineDosage dosage;
    dosage.named = std::move(named);
    // value(0) gives an empty string for an empty list, so an unknown form leaves quantity and
    // usage blank instead of reading out of range.
    dosage.quantity = choices.quantities.value(0);
    dosage.usage = choices.usages.value(0);
    return dosage;
}

QString MedicineDosage::timingPattern() const
{
    const auto digit = [](bool chosen) { return chosen ? u"1"_s : u"0"_s; };
    return digit(morning) + u"-"_s + digit(afternoon) + u"-"_s + digit(night);
}

QString MedicineDosage::timesOfDay() const
{
    QStringList times;
    if (morning)
        times.append(u"Morning"_s);
    if (afternoon)
        times.append(u"Afternoon"_s);
    if (night)
        times.append(u"Night"_s);
    // With no time chosen the pattern reads "0-0-0" and the words become "As directed".
    return times.isEmpty() ? u"As directed"_s : times.join(u", "_s);
}

QString MedicineDosage::line() const
{
    // The defaults for "Dolo 650 Tablet" give "Dolo 650 Tablet  ➔  1 Tablet (1-0-1) Morning, Night
    // | After Meal (PC) | 3 Days".
    return named + u"  \u2794  "_s + quantity + u" ("_s + timingPattern() + u") "_s + timesOfDay()
        + u" | "_s + usage + u" | "_s + duration;
}

} // namespace parvelo
