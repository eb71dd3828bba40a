/*
 * Keeps a clinic's medicine names and searches them as the user types. Document data enters
 * through fromData(), which rejects anything inconsistent; setAvailability() derives a changed
 * catalogue, and toData() turns it back into document form. suggestions() merges the clinic's,
 * legacy and built-in names into one list, which a MedicineSuggestionIndex can prepare for
 * searching. All comparisons go through medicineSuggestionKey(), so spellings that differ only in
 * case or spacing count as one medicine throughout.
 */
#include "models/consultation/clinic_medicine_catalog.h"

#include "models/accounts/user_schema.h"
#include "models/consultation/medicine_form.h"
#include "models/consultation/medicine_list.h"
#include "platform/errors.h"

#include <QSet>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kNameRefused = u"दवाई का नाम 1–160 अक्षरों में लिखें।"_s;
const QString kOtherClinic = u"दवाई सूची इस क्लिनिक की नहीं है।"_s;
const QString kMalformedList = u"दवाई सूची सही नहीं है। सहायता से संपर्क करें।"_s;
const QString kContradiction = u"दवाई सूची में विरोधी बदलाव मिले।"_s;
const QString kListFull = u"इस सूची में 500 दवाइयाँ हो चुकी हैं। पहले पुरानी प्रविष्टियाँ सँभालें।"_s;
const QString kBadBusinessId = u"क्लिनिक की पहचान सही नहीं है।"_s;

// Counted in UTF-16 units after white space is folded, so a character outside the basic plane
// counts as two.
constexpr qsizetype kMaxNameLength = 160;

bool hasControlCharacter(QStringView text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() <= 0x1f || c.unicode() == 0x7f; });
}

// One bit per form of medicineForms(), in its order.
quint8 formMask(QStringView name)
{
    // A name mentioning the second and third forms gives 2 | 4 = 6, and one mentioning none gives
    // 0. Each form found must occur in medicineForms(), since an index of -1 cannot be shifted,
    // and the list must fit in eight bits.
    quint8 mask = 0;
    const QStringList &forms = medicineForms();
    for (const QString &form : medicineFormsInName(name))
        mask |= quint8(1u << forms.indexOf(form));
    return mask;
}

// Reads one stored list strictly: one bad entry rejects the whole list instead of being dropped. A
// missing field is not a list, so it throws too.
QStringList readNameList(const Value &value)
{
    if (!value.isList() || value.list().size() > ClinicMedicineCatalog::maxMedicines)
        throw FormatError(kMalformedList);
    QStringList names;
    QSet<QString> keys;
    for (const Value &entry : value.list()) {
        if (!entry.isText())
            throw FormatError(kMalformedList);
        // A name that fails the check raises the check's own text.
        if (validateCatalogMedicine(entry.text()) != entry.text())
            throw FormatError(kMalformedList);
        // Duplicates are found by key, so "Abc" and "ABC" in one list are refused although their
        // texts differ.
        const QString key = medicineSuggestionKey(entry.text());
        if (keys.contains(key))
            throw FormatError(kMalformedList);
        keys.insert(key);
        names.append(entry.text());
    }
    return names;
}

ValueList toValueList(const QStringList &names)
{
    ValueList list;
    list.reserve(std::size_t(names.size()));
    for (const QString &name : names)
        list.emplace_back(name);
    return list;
}

} // namespace

QString medicineSuggestionKey(QStringView name)
{
    // simplified() trims and folds every run of white space into one blank.
    return name.toString().simplified().toLower();
}

QString validateCatalogMedicine(QStringView name)
{
    const QString normalized = name.toString().simplified();
    // The control character test needs the name as given, because simplified() has already turned
    // a tab or line break into a blank in the normalised text.
    if (hasControlCharacter(name) || normalized.isEmpty() || normalized.size() > kMaxNameLength)
        throw FormatError(kNameRefused);
    return normalized;
}

struct MedicineSuggestionIndex::Data
{
    // The four lists run in parallel: position i in each describes the same name.
    QStringList names;
    QStringList keys;
    std::vector<quint8> forms;
    // Only the first name of each key takes part in a search, whatever filters apply later.
    std::vector<bool> firstOfKey;
};

MedicineSuggestionIndex::MedicineSuggestionIndex(const QStringList &names)
{
    auto data = std::make_shared<Data>();
    data->names = names;
    data->keys.reserve(names.size());
    data->forms.reserve(std::size_t(names.size()));
    data->firstOfKey.reserve(std::size_t(names.size()));
    QSet<QString> seen;
    seen.reserve(names.size());
    for (const QString &name : names) {
        QString key = medicineSuggestionKey(name);
        // Computed for repeated names as well, so that the lists stay aligned.
        data->forms.push_back(formMask(name));
        const bool first = !seen.contains(key);
        data->firstOfKey.push_back(first);
        if (first)
            seen.insert(key);
        // Moved last, after the set has taken its own copy of the key.
        data->keys.append(std::move(key));
    }
    _data = std::move(data);
}

const QStringList &MedicineSuggestionIndex::names() const
{
    // A default-built index has no data, so the returned reference needs an empty list that
    // outlives the call.
    static const QStringList none;
    return _data ? _data->names : none;
}

QStringList searchMedicineSuggestions(const MedicineSuggestionIndex &index, QStringView query,
                                      const std::optional<QString> &form, int limit)
{
    const QString q = medicineSuggestionKey(query);
    if (q.isEmpty() || limit < 1 || !index.prepared())
        return {};
    // Stays 0 without a form, in which case the filter in the loop is not applied.
    quint8 wanted = 0;
    if (form) {
        const qsizetype position = medicineForms().indexOf(*form);
        if (position < 0)
            return {};
        wanted = quint8(1u << position);
    }
    const MedicineSuggestionIndex::Data &data = *index.prepared();
    QStringList prefix;
    QStringList substring;
    for (qsizetype i = 0; i < data.names.size(); ++i) {
        if (!data.firstOfKey[std::size_t(i)])
            continue;
        const quint8 forms = data.forms[std::size_t(i)];
        // A name that mentions no form passes every filter. With wanted = 4, masks 0 and 4 pass,
        // while 6 is skipped because it names a second form.
        if (form && forms != 0 && forms != wanted)
            continue;
        const QString &key = data.keys[i];
        if (key.startsWith(q)) {
            prefix.append(data.names[i]);
            // Enough prefix matches fill the answer alone, so later names cannot change it.
            if (prefix.size() >= limit)
                break;
        } else if (substring.size() < limit && key.contains(q)) {
            // Collected up to the full limit, because the number of prefix matches is not known
            // until the walk ends.
            substring.append(data.names[i]);
        }
    }
    prefix.append(substring);
    // With a limit of 3, two prefix and three substring matches make five, and the last two are
    // cut.
    if (prefix.size() > limit)
        prefix.resize(limit);
    return prefix;
}

QStringList searchMedicineSuggestions(const QStringList &names, QStringView query,
                                      const std::optional<QString> &form, int limit)
{
    // Checked before the index is built, so a blank query does not pay for preparing every name.
    if (medicineSuggestionKey(query).isEmpty() || limit < 1)
        return {};
    return searchMedicineSuggestions(MedicineSuggestionIndex(names), query, form, limit);
}

QString clinicMedicineCatalogPath(const QString &businessId)
{
    return u"clinic_medicine_catalogs/"_s + businessId;
}

QString legacyMedicineListPath(const QString &businessId)
{
    return UserSchema::path(businessId) + u"/my_medicines/list"_s;
}

void checkClinicMedicineCatalogBusinessId(const QString &businessId)
{
    // A "/" would add a segment to the document path, and an id with outer blanks would name a
    // different document.
    if (businessId.isEmpty() || businessId.trimmed() != businessId || businessId.contains(u'/'))
        throw FormatError(kBadBusinessId);
}

ClinicMedicineCatalog::ClinicMedicineCatalog(QStringList legacy, QStringList medicines,
                                             QStringList hiddenMedicines)
    : _legacy(std::move(legacy))
    , _medicines(std::move(medicines))
    , _hiddenMedicines(std::move(hiddenMedicines))
{ }

ClinicMedicineCatalog ClinicMedicineCatalog::fromData(const QString &businessId,
                                                      const std::optional<Value> &data,
                                                      const QStringList &legacyMedicines)
{
    // A clinic that has saved nothing yet is a normal case, not an error.
    if (!data)
        return ClinicMedicineCatalog(legacyMedicines);
    const Value &document = *data;
    const Value &version = document[u"schemaVersion"];
    // The type tests come first, so a version stored as text is refused and text() is read only
    // from a text.
    if (!version.isInt() || version.toInt() != 1 || !document[u"businessId"].isText()
        || document[u"businessId"].text() != businessId)
        throw FormatError(kOtherClinic);
    QStringList medicines = readNameList(document[u"medicines"]);
    QStringList hidden = readNameList(document[u"hiddenMedicines"]);
    // Compared by key, so a name shown as "Abc" and hidden as "abc" is a contradiction.
    QSet<QString> hiddenKeys;
    for (const QString &name : hidden)
        hiddenKeys.insert(medicineSuggestionKey(name));
    for (const QString &name : medicines) {
        if (hiddenKeys.contains(medicineSuggestionKey(name)))
            throw FormatError(kContradiction);
    }
    return ClinicMedicineCatalog(legacyMedicines, std::move(medicines), std::move(hidden));
}

ClinicMedicineCatalog ClinicMedicineCatalog::setAvailability(QStringView name, bool available) const
{
    // Validated before anything is built; a bad name throws and this catalogue stays as it was.
    const QString normalized = validateCatalogMedicine(name);
    const QString key = medicineSuggestionKey(normalized);
    // Applied to both lists, so a name moves from one to the other and never ends up in both,
    // which fromData() would refuse. The extra reserved place is for the name put in front.
    const auto without = [&key](const QStringList &names) {
        QStringList kept;
        kept.reserve(names.size() + 1);
        for (const QString &entry : names) {
            if (medicineSuggestionKey(entry) != key)
                kept.append(entry);
        }
        return kept;
    };
    QStringList medicines = without(_medicines);
    QStringList hidden = without(_hiddenMedicines);
    (available ? medicines : hidden).prepend(normalized);
    // Checked after the old spelling is gone: in a full list of 500, adding a known name again
    // still gives 500 and passes, while a new one gives 501 and throws.
    if (medicines.size() > maxMedicines || hidden.size() > maxMedicines)
        throw FormatError(kListFull);
    return ClinicMedicineCatalog(_legacy, std::move(medicines), std::move(hidden));
}

QStringList ClinicMedicineCatalog::suggestions() const
{
    return suggestions(MedicineData::medicineTemplates());
}

QStringList ClinicMedicineCatalog::suggestions(const QStringList &templates) const
{
    QSet<QString> hidden;
    for (const QString &name : _hiddenMedicines)
        hidden.insert(medicineSuggestionKey(name));
    QSet<QString> kept;
    QStringList names;
    // The order of the sources decides which spelling survives: the clinic's own comes before the
    // legacy one, and that before the built-in one. Hiding applies to all three.
    for (const QStringList *source : {&_medicines, &_legacy, &templates}) {
        for (const QString &name : *source) {
            const QString key = medicineSuggestionKey(name);
            if (hidden.contains(key) || kept.contains(key))
                continue;
            kept.insert(key);
            names.append(name);
        }
    }
    return names;
}

ClinicMedicineCatalog ClinicMedicineCatalog::withLegacy(QStringList legacy) const
{
    return ClinicMedicineCatalog(std::move(legacy), _medicines, _hiddenMedicines);
}

// The legacy list is left out, as it lives in a document of its own. The version written here must
// stay the one fromData() accepts.
ValueMap ClinicMedicineCatalog::toData(const QString &businessId) const
{
    return {{u"schemaVersion"_s, 1},
            {u"businessId"_s, businessId},
            {u"medicines"_s, toValueList(_medicines)},
            {u"hiddenMedicines"_s, toValueList(_hiddenMedicines)}};
}

} // namespace parvelo
