#pragma once

#include "services/customer/customer_receipt_storage.h"

#include <QHash>

#include <memory>

namespace parvelo {

/// The receipts file on the desktop: "<SHA-256 hex of the uid>.json" in the receipts folder, so
/// the name tells nothing of the account. A save loads, merges and writes in one turn per path,
/// shared by every instance, so two saves never lose each other's receipts; the new text is
/// written to a ".pending" file, synced and renamed over the old one, so a reader sees the old
/// or the new file, never a torn one. The disk work runs on worker threads.
///
/// The object keeps nothing of a running save: it may be destroyed while one runs.
class NativeCustomerReceiptStorage final : public CustomerReceiptStorage
{
public:
    explicit NativeCustomerReceiptStorage(QString receiptsFolder);

    QCoro::Task<QList<CustomerBookingReceipt>> load(QString uid) override;
    QCoro::Task<void> save(QString uid, QList<CustomerBookingReceipt> receipts) override;

    /// The file of `uid` inside `receiptsFolder`, with the platform's separators.
    static QString filePath(const QString &receiptsFolder, const QString &uid);

private:
    struct PathWrites;

    // The steps below run on a worker thread and throw what fails them.

    /// Makes the folder (on every load and save) and gives the file's path.
    static QString _file(const QString &receiptsFolder, const QString &uid);
    static QList<CustomerBookingReceipt> _read(const QString &receiptsFolder, const QString &uid);
    /// Loads, merges, keeps the newest and puts the text in place: one save's turn.
    static void _write(const QString &receiptsFolder, const QString &uid,
                       const QList<CustomerBookingReceipt> &receipts);
    static void _replace(const QString &path, const QByteArray &text);

    /// The process-wide table of the saves in progress, by path; used on the UI thread only.
    static QHash<QString, std::shared_ptr<PathWrites>> &_writes();

    QString _folder;
};

/// The receipts file in `receiptsFolder` (the program gives its data folder's
/// kCustomerReceiptsFolderName).
std::unique_ptr<CustomerReceiptStorage> createCustomerReceiptStorage(QString receiptsFolder);

} // namespace parvelo
