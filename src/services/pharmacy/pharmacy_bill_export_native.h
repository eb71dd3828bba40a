#pragma once

#include "models/printing/print_result.h"
#include "platform/errors.h"
#include "platform/files/documents_folder.h"
#include "platform/value.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace parvelo {

/// The folder under the user's Documents folder that bill PDFs are saved in.
inline constexpr QStringView kBillsFolderName = u"ParveloBills";

/// A bill file of that name, or its ".part" file, is already there; nothing was touched.
class BillExportExists final : public UserFacingError
{
public:
    BillExportExists();
};

/// The bills folder or the bill file could not be found, made, written or moved into place.
class BillFileError final : public UserFacingError
{
public:
    using UserFacingError::UserFacingError;
};

/// The name a lab bill is saved under: "Parvelo_Bill_Lab_", the bill id with every character
/// outside letters, digits, "_" and "-" as "_", "_", `stamp` in microseconds, ".pdf".
QString labBillFileName(const QString &billId, Timestamp stamp);

/// The desktop's bill PDF writer, shared by the lab and the medical store. A bill file is
/// written as ".part", synced and renamed into place, never over a file; `isCurrent` is asked
/// between the steps so that a save for a session that has ended stops where it stands.
class NativePharmacyBillExport final
{
public:
    explicit NativePharmacyBillExport(DocumentsFolderLookup documentsFolder);

    /// Writes `bytes` as `fileName` in the bills folder and returns the file's full path.
    /// Throws PrintRequestExpired once `isCurrent` answers false, ArgumentError
    /// "Invalid bill filename." for a name outside `Parvelo_Bill_[a-zA-Z0-9_-]+.pdf`,
    /// BillExportExists when the name or its ".part" is taken, and BillFileError when the folder
    /// or the file cannot be found, made or written.
    QCoro::Task<QString> save(QString fileName, QByteArray bytes, std::function<bool()> isCurrent);

private:
    DocumentsFolderLookup _documentsFolder;
};

/// A bill writer bound to the platform's Documents folder. Cheap: callers make one per use.
std::unique_ptr<NativePharmacyBillExport> createPharmacyBillExportPlatform();

} // namespace parvelo
