#pragma once

#include "platform/errors.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

namespace parvelo {

/// The saver refused a name that is already taken, or could not find, make or write the reports
/// folder or the file. Callers show a text of their own for it.
class ReportFileError final : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};

/// The report file saver: files land in one reports folder under the user's Documents folder and
/// an existing file is never replaced, so every caller makes its names unique.
class ReportExportPlatform
{
public:
    virtual ~ReportExportPlatform() = default;

    /// Writes `bytes` as `fileName` in the reports folder and returns the file's full path.
    /// Throws ArgumentError "Invalid report filename." for a name outside
    /// `Parvelo_Report_[a-zA-Z0-9_-]+.(csv|pdf)`, ReportFileError "Report already exists." when
    /// the name or its ".part" file is taken, and ReportFileError when the folder or the file
    /// cannot be found, made or written.
    virtual QCoro::Task<QString> save(QString fileName, QByteArray bytes) = 0;
};

} // namespace parvelo
