#pragma once

#include "platform/errors.h"

#include <QString>

#include <functional>
#include <optional>

namespace parvelo {

/// The kinds of report file; a value's name is the file's extension.
enum class ReportExportFormat { csv, pdf };

/// "csv" or "pdf".
QString reportExportExtension(ReportExportFormat format);

enum class ReportExportStatus {
    saved, ///< the file was written and the caller still wanted it
    /// The caller stopped wanting the result: before anything was written (no path), or after
    /// the file was written (the path is given and the file stays).
    cancelled,
};

/// How far an export has got: `done` of `total` report rows laid out while a PDF is prepared;
/// (0, 0) when there is nothing to count, as while the file is saved. Heard on the thread that
/// started the export.
using ReportExportProgress = std::function<void(int done, int total)>;

/// The outcome of one export.
class ReportExportResult final
{
public:
    ReportExportResult(ReportExportStatus status, std::optional<QString> path)
        : _status(status)
        , _path(std::move(path))
    { }

    ReportExportStatus status() const { return _status; }
    /// The saved file's full path; none when nothing was saved.
    const std::optional<QString> &path() const { return _path; }

    friend bool operator==(const ReportExportResult &, const ReportExportResult &) = default;

private:
    ReportExportStatus _status;
    std::optional<QString> _path;
};

/// An export that failed, with the text the screen shows unchanged.
class ReportExportException final : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};

} // namespace parvelo
