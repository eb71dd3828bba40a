/*
 * Parses a list of medicine names and shares one load of it among callers. MedicineCatalog::load()
 * joins the stored Completion or starts _load(), which fills the names before completing it, or
 * forgets it before failing it. MedicineData keeps one catalogue over the bundled resource, and
 * templatesOf() falls back to fixed names while a catalogue is empty.
 */
#include "models/consultation/medicine_list.h"

#include "platform/errors.h"

#include <QFile>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

const std::array<QStringView, 15> kFallbackMedicineNames {
    u"Paracetamol 500mg Tablet",  u"Dolo 650 Tablet",          u"Augmentin 625 Duo Tablet",
    u"Azithromycin 500mg Tablet", u"Pantoprazole 40mg Tablet", u"Pan 40 Tablet",
    u"Ondansetron 4mg Tablet",    u"Cetirizine 10mg Tablet",   u"Montelukast 10mg Tablet",
    u"Telmisartan 40mg Tablet",   u"Amlodipine 5mg Tablet",    u"Metformin 500mg Tablet",
    u"Supradyn Tablet",           u"Zincovit Tablet",          u"Ciplox Eye/Ear Drops",
};

namespace {

const QString kAssetPath = u":/assets/medicines.csv"_s;

// Wraps the synchronous read as a Loader; a read error is rethrown where the task is awaited.
QCoro::Task<QByteArray> readBundledAsset()
{
    co_return MedicineData::readAsset();
}

} // namespace

QStringList parseMedicineList(QByteArrayView text)
{
    QString all = QString::fromUtf8(text);
    // A mark left in place would stick to the first name and hide a header from the comparison
    // below.
    if (all.startsWith(QChar(0xFEFF)))
        all.remove(0, 1);
    QStringList names;
    for (QStringView line : QStringView(all).split(u'\n')) {
        // A CR before the LF is white space and goes with the trim.
        const QStringView name = line.trimmed();
        if (!name.isEmpty())
            names.append(name.toString());
    }
    if (!names.isEmpty()) {
        const QString first = names.front().toLower();
        if (first == u"name"_s || first == u"brand"_s || first == u"brand name"_s)
            names.removeFirst();
    }
    // Checked after the header is dropped, so a list holding only "name" fails too.
    if (names.isEmpty())
        throw FormatError(u"The medicine asset contains no medicines."_s);
    return names;
}

MedicineCatalog::MedicineCatalog(Loader loader)
    : _loader(std::move(loader))
{ }

QCoro::Task<> MedicineCatalog::load()
{
    // A copy: a load that fails at once has already forgotten itself when _load returns.
    Completion<> pending;
    if (_pending) {
        pending = *_pending;
    } else {
        // Stored before _load() runs, because a load that fails at once resets _pending; storing
        // it afterwards would keep the failed attempt for later callers.
        _pending = pending;
        _load(pending, ++_generation);
    }
    co_await pending;
}

QCoro::Task<> MedicineCatalog::_load(Completion<> outcome, quint64 generation)
{
    std::exception_ptr failure;
    try {
        auto reading = _loader();
        const QByteArray text = co_await reading;
        // A parse error leaves _names untouched, and waiting callers are resumed only once the
        // names are in place.
        _names = parseMedicineList(text);
    } catch (...) {
        failure = std::current_exception();
    }
    // On success _pending stays set, so later calls await the finished result and the loader is
    // not run again.
    if (!failure) {
        outcome.complete();
        co_return;
    }
    // Forgotten before the callers hear of it, so that any of them may try again.
    if (_generation == generation)
        _pending.reset();
    outcome.fail(failure);
}

QCoro::Task<> MedicineData::loadMedicines()
{
    return catalog().load();
}

QStringList MedicineData::medicineTemplates()
{
    return templatesOf(catalog());
}

QStringList MedicineData::templatesOf(const MedicineCatalog &source)
{
    const QStringList &names = source.names();
    if (!names.isEmpty())
        return names;
    QStringList fallback;
    fallback.reserve(qsizetype(kFallbackMedicineNames.size()));
    for (QStringView name : kFallbackMedicineNames)
        fallback.append(name.toString());
    return fallback;
}

MedicineCatalog &MedicineData::catalog()
{
    // Lives until the process ends, so it outlasts the loads it starts.
    static MedicineCatalog bundled(readBundledAsset);
    return bundled;
}

QByteArray MedicineData::readAsset()
{
    QFile file(kAssetPath);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(u"The medicine asset cannot be read."_s);
    return file.readAll();
}

} // namespace parvelo
