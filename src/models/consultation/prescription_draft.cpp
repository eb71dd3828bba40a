/*
 * Converts a prescription draft to and from its stored map. toMap() writes the same five keys each
 * time, with null for an absent patient or category, and fromMap() starts from an empty draft and
 * fills in what it can read.
 */
#include "models/consultation/prescription_draft.h"

#include "models/consultation/medicine_form.h"

namespace parvelo {

using namespace Qt::StringLiterals;

PrescriptionDraft PrescriptionDraft::fromMap(const ValueMap &data)
{
    PrescriptionDraft draft;
    if (const Value &patientId = data[u"patientId"]; patientId.isText())
        draft.patientId = patientId.text();
    if (const Value &medicines = data[u"medicines"]; medicines.isList()) {
        QStringList lines;
        for (const Value &line : medicines.list()) {
            if (line.isText())
                lines.append(line.text());
        }
        draft.medicines = std::move(lines);
    }
    draft.search = data[u"search"].text();
    const Value &category = data[u"category"];
    // A category without a true formChosen is ignored, as is one that isMedicineForm() does not
    // recognise.
    if (data[u"formChosen"].isTrue() && category.isText() && isMedicineForm(category.text()))
        draft.category = category.text();
    return draft;
}

ValueMap PrescriptionDraft::toMap() const
{
    ValueList lines;
    // A draft with no list is stored as an empty one, so it reads back as an empty list rather
    // than none.
    for (const QString &line : medicines.value_or(QStringList()))
        lines.push_back(line);
    return {
        {u"medicines"_s, std::move(lines)},
        {u"search"_s, search},
        {u"category"_s, category ? Value(*category) : Value()},
        {u"formChosen"_s, category.has_value()},
        {u"patientId"_s, patientId ? Value(*patientId) : Value()},
    };
}

} // namespace parvelo
