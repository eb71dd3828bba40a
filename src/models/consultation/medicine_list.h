#pragma once

#include "platform/async/completion.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <array>
#include <functional>
#include <optional>

namespace parvelo {

/// The names offered while the built-in list is not loaded, in this order.
extern const std::array<QStringView, 15> kFallbackMedicineNames;

/// The names of a medicine list text (UTF-8): one name per line, LF or CR LF, an optional
/// byte-order mark, blank lines and surrounding blanks ignored, an optional first line "name",
/// "brand" or "brand name" in any letter case as a header. Each line is one name; commas mean
/// nothing. Duplicates are kept. A FormatError "The medicine asset contains no medicines."
/// when no name remains.
QStringList parseMedicineList(QByteArrayView text);

/// A list of medicine names read once through a loader: not loaded (no names), loading (one
/// load that every caller shares) or loaded (names for the rest of the run). A failed load is
/// forgotten, so the next call tries again. The catalogue must outlive a load it started.
class MedicineCatalog
{
public:
    /// Gives the list's text.
    using Loader = std::function<QCoro::Task<QByteArray>()>;

    explicit MedicineCatalog(Loader loader);
    MedicineCatalog(const MedicineCatalog &) = delete;
    MedicineCatalog &operator=(const MedicineCatalog &) = delete;

    /// Awaits the pending or finished load, starting one when there is none; its error reaches
    /// every caller that shares it.
    QCoro::Task<> load();

    /// Empty until a load succeeds.
    const QStringList &names() const { return _names; }

private:
    QCoro::Task<> _load(Completion<> outcome, quint64 generation);

    Loader _loader;
    std::optional<Completion<>> _pending;
    quint64 _generation = 0;
    QStringList _names;
};

/// The built-in medicine list, shipped as the resource ":/assets/medicines.csv": one catalogue
/// for the process, loaded at start-up.
class MedicineData final
{
public:
    MedicineData() = delete;

    /// Loads the built-in list (MedicineCatalog::load of the process's catalogue).
    static QCoro::Task<> loadMedicines();

    /// The built-in names once loaded, else the fallback names.
    static QStringList medicineTemplates();
    /// The names of `catalog` once loaded, else the fallback names.
    static QStringList templatesOf(const MedicineCatalog &catalog);

    /// The process's catalogue.
    static MedicineCatalog &catalog();

    /// The resource's text; a FormatError when the resource cannot be read.
    static QByteArray readAsset();
};

} // namespace parvelo
