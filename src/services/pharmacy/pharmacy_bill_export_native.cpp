#include "services/pharmacy/pharmacy_bill_export_native.h"

#include "platform/files/new_file_save.h"

#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

constexpr QStringView kBillNamePrefix = u"Parvelo_Bill_";

bool billNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
        || c == u'_' || c == u'-';
}

// Checked by hand rather than by a pattern: a pattern's "$" also matches before a final line
// break, which would let a name with one reach the disk.
bool billNameAccepted(QStringView name)
{
    if (!name.startsWith(kBillNamePrefix) || !name.endsWith(u".pdf"))
        return false;
    const QStringView middle
        = name.mid(kBillNamePrefix.size(), name.size() - kBillNamePrefix.size() - 4);
    return !middle.isEmpty() && std::all_of(middle.begin(), middle.end(), billNameCharacter);
}

std::exception_ptr billFileFailure(NewFileFault fault)
{
    switch (fault) {
    case NewFileFault::nameTaken:
        return std::make_exception_ptr(BillExportExists());
    case NewFileFault::folderNotMade:
        return std::make_exception_ptr(BillFileError(u"The bills folder could not be created."_s));
    case NewFileFault::partNotCreated:
        return std::make_exception_ptr(BillFileError(u"The bill file could not be created."_s));
    case NewFileFault::partNotWritten:
        return std::make_exception_ptr(BillFileError(u"The bill file could not be written."_s));
    case NewFileFault::notMoved:
        break;
    }
    return std::make_exception_ptr(
        BillFileError(u"The bill file could not be moved into place."_s));
}

} // namespace

BillExportExists::BillExportExists()
    : UserFacingError(u"Bill export already exists."_s)
{ }

QString labBillFileName(const QString &billId, Timestamp stamp)
{
    QString id = billId;
    for (QChar &c : id) {
        if (!billNameCharacter(c))
            c = u'_';
    }
    return u"Parvelo_Bill_Lab_"_s + id + u'_' + QString::number(stamp.micros()) + u".pdf"_s;
}

NativePharmacyBillExport::NativePharmacyBillExport(DocumentsFolderLookup documentsFolder)
    : _documentsFolder(std::move(documentsFolder))
{ }

QCoro::Task<QString> NativePharmacyBillExport::save(QString fileName, QByteArray bytes,
                                                    std::function<bool()> isCurrent)
{
    if (!isCurrent())
        throw PrintRequestExpired();
    if (!billNameAccepted(fileName))
        throw ArgumentError(u"Invalid bill filename."_s);
    // The writer may be gone when the lookup answers: nothing of it is used after this.
    const DocumentsFolderLookup lookup = _documentsFolder;
    auto looking = lookup();
    const QString documents = co_await looking;
    if (!isCurrent())
        throw PrintRequestExpired();
    // A relative path would land wherever the program happens to run.
    if (documents.isEmpty() || QDir::isRelativePath(documents))
        throw BillFileError(u"The Documents folder could not be found."_s);

    NewFileSave file(documents + u'/' + kBillsFolderName.toString(), fileName, billFileFailure);
    auto making = file.makeFolder();
    co_await making;
    if (!isCurrent())
        throw PrintRequestExpired();
    auto checking = file.checkNameFree();
    co_await checking;
    if (!isCurrent())
        throw PrintRequestExpired();
    auto writing = file.writePart(std::move(bytes));
    co_await writing;
    // From here a stop removes the ".part" file this save wrote before it ends the save.
    if (!isCurrent()) {
        auto discarding = file.discardPart();
        co_await discarding;
        throw PrintRequestExpired();
    }
    auto rechecking = file.recheckName();
    co_await rechecking;
    if (!isCurrent()) {
        auto discarding = file.discardPart();
        co_await discarding;
        throw PrintRequestExpired();
    }
    auto moving = file.moveIntoPlace();
    co_return co_await moving;
}

std::unique_ptr<NativePharmacyBillExport> createPharmacyBillExportPlatform()
{
    return std::make_unique<NativePharmacyBillExport>(platformDocumentsFolder);
}

} // namespace parvelo
