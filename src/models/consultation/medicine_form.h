#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace parvelo {

/// The six medicine forms, in the order of the form chips and of the dosage table:
/// "Tablet / Capsule", "Syrup / Liquid", "Drops", "Cream / Ointment", "Injection",
/// "Powder / Sachet".
const QStringList &medicineForms();

/// One of the six forms, exactly as written there.
bool isMedicineForm(QStringView form);

/// The dosage choices of one form; the first entry of each list is preselected.
struct MedicineDosageChoices
{
    QStringList quantities;
    QStringList usages;
};

/// The dosage choices of `form`; empty lists for a text that is not one of the six forms.
const MedicineDosageChoices &medicineDosageChoices(QStringView form);

/// The durations offered for every form, in order, "1 Day" … "Regular".
const QStringList &medicineDurations();

/// The forms that `name` mentions (English and Hindi form words, "Tab"/"Cap" as the first or
/// last word), in the order of medicineForms() except that a form found only through the
/// tablet abbreviation comes last. An injection's name does not also count as a liquid or a
/// powder, nor do drops as a liquid. Possibly empty.
QStringList medicineFormsInName(QStringView name);

/// True when `form` is one of the six and `name` mentions no form or that form alone.
bool medicineMatchesForm(QStringView name, QStringView form);

/// The trimmed name, with " [" + form + "]" appended when it mentions no form. A FormatError
/// "Choose the matching medicine form." for an empty name or one that does not fit `form`.
/// Applying it to its own result changes nothing.
QString medicineNameWithForm(QStringView name, QStringView form);

/// What the dosage dialog has chosen for one medicine.
struct MedicineDosage
{
    /// The name as medicineNameWithForm() gave it.
    QString named;
    QString quantity;
    bool morning = true;
    bool afternoon = false;
    bool night = true;
    QString usage;
    QString duration = QStringLiteral("3 Days");

    /// The dialog's start values for a name that already carries its form: the form's first
    /// quantity and usage, morning and night, "3 Days".
    static MedicineDosage defaultsFor(QString named, QStringView form);

    /// "1-0-1": "1" or "0" for morning, afternoon and night.
    QString timingPattern() const;
    /// The chosen times of day joined with ", ", or "As directed" when none is chosen.
    QString timesOfDay() const;
    /// The stored and printed prescription line:
    /// named + "  ➔  " + quantity + " (" + pattern + ") " + times + " | " + usage + " | " +
    /// duration.
    QString line() const;
};

} // namespace parvelo
