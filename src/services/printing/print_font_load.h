#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <mutex>
#include <optional>

namespace parvelo {

/// The print fonts, registered with the font database once per process from the program's own
/// resources, so that every counter PC rasterises slips alike whatever fonts it has installed.
class PrintFontLoad final
{
public:
    /// The families rasterised text asks for, in order: the Devanagari face has no Latin
    /// letters, so Latin falls through to Noto Sans.
    static const QStringList &families();
    /// The family of the A4 "standard font" (printable ASCII only).
    static QString standardFamily();

    /// The load of the bundled fonts that every renderer of the process shares.
    static PrintFontLoad &bundled();

    /// A load of other font files (resources or files), for tests of a missing font.
    explicit PrintFontLoad(QStringList fontPaths);
    PrintFontLoad(const PrintFontLoad &) = delete;
    PrintFontLoad &operator=(const PrintFontLoad &) = delete;

    /// Registers the font files now, all or none: the families of the first file, or none when
    /// a file cannot be read or registered. The font database locks itself, so any thread may
    /// call it.
    static std::optional<QStringList> registerNow(const QStringList &fontPaths);

    /// Awaits the one pending load, starting it when there is none. A failed load is forgotten
    /// before its error reaches the caller, so that the next call starts a new one.
    QCoro::Task<void> ensureLoaded();

private:
    struct Pending
    {
        QFuture<QString> load;
        quint64 generation = 0;
    };

    Pending pendingLoad();
    void forget(quint64 generation);

    const QStringList _fontPaths;
    // Renderers may run on pool threads as well as on the UI thread.
    std::mutex _mutex;
    std::optional<Pending> _pending;
    quint64 _generation = 0;
};

} // namespace parvelo
