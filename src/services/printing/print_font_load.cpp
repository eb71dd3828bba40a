/*
 * Registers font files with Qt's font database and lets callers share one registration.
 * ensureLoaded takes the current load from pendingLoad, which starts registerNow on a pool thread
 * when there is none, and drops it through forget if it failed. A load that succeeded stays
 * stored, so later calls finish from the same future. The mutex guards the stored load and its
 * generation, and is released before anything is awaited.
 */
#include "services/printing/print_font_load.h"

#include "platform/errors.h"

#include <QByteArray>
#include <QFile>
#include <QFontDatabase>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <vector>

namespace parvelo {

namespace {

const QString kLoadFailed = QStringLiteral("The print fonts could not be loaded.");

// Runs on a pool thread.
QString loadFonts(const QStringList &paths)
{
    // The outcome travels as text, where empty means success.
    return PrintFontLoad::registerNow(paths) ? QString() : kLoadFailed;
}

} // namespace

const QStringList &PrintFontLoad::families()
{
    static const QStringList names {QStringLiteral("Noto Sans Devanagari"),
                                    QStringLiteral("Noto Sans")};
    return names;
}

QString PrintFontLoad::standardFamily()
{
    return QStringLiteral("Noto Sans");
}

PrintFontLoad &PrintFontLoad::bundled()
{
    static PrintFontLoad load({
        QStringLiteral(":/assets/fonts/NotoSansDevanagari-Regular.ttf"),
        QStringLiteral(":/assets/fonts/NotoSansDevanagari-Bold.ttf"),
        QStringLiteral(":/assets/fonts/NotoSans-Regular.ttf"),
        QStringLiteral(":/assets/fonts/NotoSans-Bold.ttf"),
    });
    return load;
}

// All files are read before any is registered, and a half-registered set is removed again, so
// that a retry never adds a font twice.
std::optional<QStringList> PrintFontLoad::registerNow(const QStringList &fontPaths)
{
    std::vector<QByteArray> contents;
    for (const QString &path : fontPaths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = file.readAll();
        if (bytes.isEmpty())
            return std::nullopt;
        contents.push_back(std::move(bytes));
    }
    std::vector<int> added;
    QStringList firstFamilies;
    for (const QByteArray &bytes : contents) {
        const int id = QFontDatabase::addApplicationFontFromData(bytes);
        const QStringList families
            = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        // This covers a refused font (a negative id) and one without families. The current id is
        // not yet in `added`, so it is removed separately.
        if (families.isEmpty()) {
            if (id >= 0)
                QFontDatabase::removeApplicationFont(id);
            for (const int other : added)
                QFontDatabase::removeApplicationFont(other);
            return std::nullopt;
        }
        if (added.empty())
            firstFamilies = families;
        added.push_back(id);
    }
    return firstFamilies;
}

PrintFontLoad::PrintFontLoad(QStringList fontPaths)
    : _fontPaths(std::move(fontPaths))
{ }

PrintFontLoad::Pending PrintFontLoad::pendingLoad()
{
    const std::lock_guard lock(_mutex);
    // Checking and starting under one lock keeps two threads from each starting a load.
    if (!_pending)
        _pending = Pending {QtConcurrent::run(loadFonts, _fontPaths), ++_generation};
    return *_pending;
}

void PrintFontLoad::forget(quint64 generation)
{
    const std::lock_guard lock(_mutex);
    // Suppose two callers await load 1 and it fails. The first forgets it and a retry starts load
    // 2; the second's forget(1) then no longer matches and leaves load 2 alone.
    if (_pending && _pending->generation == generation)
        _pending.reset();
}

QCoro::Task<void> PrintFontLoad::ensureLoaded()
{
    const Pending pending = pendingLoad();
    QFuture<QString> load = pending.load;
    co_await load;
    const QString error = load.result();
    if (!error.isEmpty()) {
        forget(pending.generation);
        throw StateError(error);
    }
}

} // namespace parvelo
