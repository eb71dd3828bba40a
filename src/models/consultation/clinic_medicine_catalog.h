#pragma once

#include "platform/value.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

namespace parvelo {

/// The suggestion key of a medicine name: trimmed, every run of white space one blank, lower
/// case. Two names with equal keys are the same medicine everywhere names are compared.
QString medicineSuggestionKey(QStringView name);

/// The name trimmed with every run of white space made one blank. A FormatError
/// "दवाई का नाम 1–160 अक्षरों में लिखें।" when the result is empty or longer than 160 characters,
/// or when the name as given holds a control character (a tab or a line break inside a name is
/// refused, not folded).
QString validateCatalogMedicine(QStringView name);

/// Names prepared for searchMedicineSuggestions(): each name's key and forms are computed once
/// here, so that a search per keystroke only compares texts. Build one whenever the list of
/// names changes; copies share the prepared data.
class MedicineSuggestionIndex
{
public:
    MedicineSuggestionIndex() = default;
    explicit MedicineSuggestionIndex(const QStringList &names);

    const QStringList &names() const;
    qsizetype size() const { return names().size(); }

    struct Data;
    /// The prepared names; null for an index built without names.
    const Data *prepared() const { return _data.get(); }

private:
    std::shared_ptr<const Data> _data;
};

/// The names offered for `query`: walking the names in order, a name whose key was met before
/// is skipped (even when the earlier one was filtered out); with a `form`, a form outside the
/// six offers nothing and a name mentioning another form, or several, is skipped; names whose
/// key starts with the query's key come first, then names whose key merely contains it, at most
/// `limit` in all. Nothing for a blank query or a limit below 1.
QStringList searchMedicineSuggestions(const MedicineSuggestionIndex &names, QStringView query,
                                      const std::optional<QString> &form = std::nullopt,
                                      int limit = 40);

/// The same search over a plain list; it prepares the list first, so a caller that searches the
/// same names per keystroke keeps a MedicineSuggestionIndex instead.
QStringList searchMedicineSuggestions(const QStringList &names, QStringView query,
                                      const std::optional<QString> &form = std::nullopt,
                                      int limit = 40);

/// "clinic_medicine_catalogs/{businessId}".
QString clinicMedicineCatalogPath(const QString &businessId);
/// "users/{businessId}/my_medicines/list", the clinic's older list, read only.
QString legacyMedicineListPath(const QString &businessId);
/// A FormatError "क्लिनिक की पहचान सही नहीं है।" unless the id is not empty, equals its
/// trimmed form and holds no "/".
void checkClinicMedicineCatalogBusinessId(const QString &businessId);

/// A clinic's medicine catalogue: the names it shows (most recently added first), the names it
/// hides (most recently hidden first) and, read only, its older list. Never changes: every change
/// gives a new catalogue.
class ClinicMedicineCatalog
{
public:
    /// At most this many shown names, and as many hidden ones, so that the whole document is
    /// read and written in one piece.
    static constexpr qsizetype maxMedicines = 500;

    explicit ClinicMedicineCatalog(QStringList legacy = {}, QStringList medicines = {},
                                   QStringList hiddenMedicines = {});

    /// The catalogue of `businessId` from its document data; an empty one (with the legacy list)
    /// when there is no document. FormatErrors: "दवाई सूची इस क्लिनिक की नहीं है।" for another
    /// schema version or clinic; "दवाई सूची सही नहीं है। सहायता से संपर्क करें।" for a list that
    /// is missing, too long, holds a non-text, a name that is not normalised or a key twice;
    /// validateCatalogMedicine's error for a name that fails it; "दवाई सूची में विरोधी बदलाव
    /// मिले।" for a name both shown and hidden.
    static ClinicMedicineCatalog fromData(const QString &businessId,
                                          const std::optional<Value> &data,
                                          const QStringList &legacyMedicines = {});

    const QStringList &medicines() const { return _medicines; }
    const QStringList &hiddenMedicines() const { return _hiddenMedicines; }
    const QStringList &legacy() const { return _legacy; }

    /// The catalogue with the validated name first among the shown names (`available`) or the
    /// hidden ones, every other spelling of it removed from both. A FormatError
    /// "इस सूची में 500 दवाइयाँ हो चुकी हैं। पहले पुरानी प्रविष्टियाँ सँभालें।" when a list would hold
    /// more than maxMedicines; validateCatalogMedicine's error for a bad name.
    ClinicMedicineCatalog setAvailability(QStringView name, bool available) const;

    /// The names to offer: shown names, then the legacy list, then the built-in list (or its
    /// fallback names), without hidden names and keeping only the first spelling of each key.
    QStringList suggestions() const;
    /// The same over the given built-in names (used as they are, with no fallback of their own).
    QStringList suggestions(const QStringList &templates) const;

    /// The same shown and hidden names over another legacy list.
    ClinicMedicineCatalog withLegacy(QStringList legacy) const;

    /// The document as the store writes it, without its two write stamps (updatedAt,
    /// updatedByUid): schemaVersion 1, businessId, medicines, hiddenMedicines.
    ValueMap toData(const QString &businessId) const;

private:
    QStringList _legacy;
    QStringList _medicines;
    QStringList _hiddenMedicines;
};

} // namespace parvelo
