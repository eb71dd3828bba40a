#pragma once

#include "models/customer/customer_booking_receipt.h"

#include <QList>
#include <QString>

#include <QCoroTask>

namespace parvelo {

/// The folder under the program's data folder that holds one receipts file per account.
inline constexpr QStringView kCustomerReceiptsFolderName = u"customer_receipts";
/// The most receipts one file keeps, newest first.
inline constexpr qsizetype kCustomerReceiptsFileMaxReceipts = 200;
/// The most bytes a receipts file may hold, written or read.
inline constexpr qint64 kCustomerReceiptsFileMaxBytes = 262'144;

/// The device's own record of a customer's bookings: one file per account that keeps the
/// newest references, merged on every save.
class CustomerReceiptStorage
{
public:
    virtual ~CustomerReceiptStorage() = default;

    /// The receipts on file for `uid`, in file order; none when there is no file. A file that
    /// cannot be read fails with a FormatError.
    virtual QCoro::Task<QList<CustomerBookingReceipt>> load(QString uid) = 0;
    /// Merges `receipts` into the file of `uid` and keeps the newest; ends when the merged file
    /// is in place. A file that cannot be read is never overwritten.
    virtual QCoro::Task<void> save(QString uid, QList<CustomerBookingReceipt> receipts) = 0;
};

} // namespace parvelo
