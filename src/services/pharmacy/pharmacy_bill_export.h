#pragma once

#include "models/pharmacy/pharmacy_bill.h"
#include "platform/value.h"
#include "services/pharmacy/pharmacy_bill_print.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

class Clock;
class NativePharmacyBillExport;

/// How a bill export ended. Only saved, cancelled and failed happen here: the others are the
/// outcomes of offering a file for sharing, which this program does not do, and keep their
/// texts for the screens that name every status.
enum class PharmacyBillExportStatus {
    saved,
    shared,
    cancelled,
    shareUnavailable,
    shareFailed,
    failed,
    unsupported,
};

/// The outcome of one bill export. Immutable.
class PharmacyBillExportResult final
{
public:
    explicit PharmacyBillExportResult(PharmacyBillExportStatus status,
                                      std::optional<QString> path = std::nullopt);

    /// A bill that could not be laid out: failed, with the slip's own refusal as the message.
    static PharmacyBillExportResult failedToLayOut(QString reason);

    PharmacyBillExportStatus status() const { return _status; }
    /// The full path of the file that was written; none when nothing was.
    const std::optional<QString> &path() const { return _path; }
    /// What the operator is shown: the status's text, the path appended for saved.
    QString message() const;

    friend bool operator==(const PharmacyBillExportResult &, const PharmacyBillExportResult &)
        = default;

private:
    PharmacyBillExportStatus _status;
    std::optional<QString> _path;
    QString _reason;
};

/// "Parvelo_Bill_", `stamp` in microseconds since 1970, "_", `random` as 16 lower-case
/// hexadecimal digits, ".pdf": no two exports meet on one name.
QString pharmacyBillFileName(Timestamp stamp, quint64 random);

/// Saves a bill's roll PDF as a new file in the bills folder of the Documents folder. Keeps no
/// state: one exporter is made for each export, and it may go before the export ends.
class PharmacyBillExporter final
{
public:
    /// The platform's Documents folder and the computer's clock.
    PharmacyBillExporter();
    /// Draws the random half of a file's name.
    using NameRandom = std::function<quint64()>;

    /// `clock` and `random` name the file; the clock must outlive every export. `random`
    /// defaults to the system's secure source.
    PharmacyBillExporter(std::unique_ptr<NativePharmacyBillExport> writer, const Clock &clock,
                         NameRandom random = {});

    /// Renders the roll PDF of `bill` on `paper` and saves it under a fresh name. Never throws:
    /// `isCurrent` false before the save is cancelled without a path, after it cancelled with
    /// the path (the file stays); a slip that cannot be laid out is failed with its own text,
    /// any other failure failed. (`export` is a keyword in C++.)
    QCoro::Task<PharmacyBillExportResult>
    exportPdf(PharmacyBill bill, std::function<bool()> isCurrent, PharmacyBillPaper paper) const;

private:
    std::shared_ptr<NativePharmacyBillExport> _writer;
    const Clock *_clock;
    NameRandom _random;
};

} // namespace parvelo
