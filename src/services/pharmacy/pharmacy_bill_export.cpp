#include "services/pharmacy/pharmacy_bill_export.h"

#include "models/printing/print_result.h"
#include "platform/async/attempt.h"
#include "platform/clock.h"
#include "services/pharmacy/pharmacy_bill_export_native.h"

#include <QRandomGenerator>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {
namespace {

using Status = PharmacyBillExportStatus;

quint64 secureNameRandom()
{
    return QRandomGenerator::system()->generate64();
}

const Clock &billExportClock()
{
    static const SystemClock clock;
    return clock;
}

// The builders of a bill's PDF may still run after the screen that asked is gone.
const PharmacyBillPdfRenderer &billPdfRenderer()
{
    static const PharmacyBillPdfRenderer renderer;
    return renderer;
}

PharmacyBillExportResult billExportFailure(const std::exception_ptr &error)
{
    if (failureAs<PrintRequestExpired>(error))
        return PharmacyBillExportResult(Status::cancelled);
    if (auto slip = readFailure<PrintDocumentException>(
            error, [](const PrintDocumentException &e) { return e.message(); }))
        return PharmacyBillExportResult::failedToLayOut(*slip);
    // A refused name, a taken name and a disk that would not take the file all read the same
    // to the operator: the file is not there, and the disk is the thing to check.
    return PharmacyBillExportResult(Status::failed);
}

// Everything is held by value: the exporter may be gone before the export ends.
QCoro::Task<PharmacyBillExportResult> exportBill(std::shared_ptr<NativePharmacyBillExport> writer,
                                                 const Clock *clock,
                                                 PharmacyBillExporter::NameRandom random,
                                                 PharmacyBill bill, std::function<bool()> isCurrent,
                                                 PharmacyBillPaper paper)
{
    if (!isCurrent())
        co_return PharmacyBillExportResult(Status::cancelled);
    auto rendering = attempt(billPdfRenderer().render(std::move(bill), paper));
    Outcome<QByteArray> rendered = co_await rendering;
    if (!rendered)
        co_return billExportFailure(rendered.error());
    if (!isCurrent())
        co_return PharmacyBillExportResult(Status::cancelled);

    // Named after the render, so that a slow render cannot give two exports one stamp.
    const QString name = pharmacyBillFileName(clock->now(), random());
    auto saving = attempt(writer->save(name, std::move(rendered).value(), isCurrent));
    const Outcome<QString> saved = co_await saving;
    if (!saved)
        co_return billExportFailure(saved.error());
    // The file is whole and stays; only the message about it belongs to the screen no more.
    if (!isCurrent())
        co_return PharmacyBillExportResult(Status::cancelled, saved.value());
    co_return PharmacyBillExportResult(Status::saved, saved.value());
}

} // namespace

PharmacyBillExportResult::PharmacyBillExportResult(PharmacyBillExportStatus status,
                                                   std::optional<QString> path)
    : _status(status)
    , _path(std::move(path))
{ }

PharmacyBillExportResult PharmacyBillExportResult::failedToLayOut(QString reason)
{
    PharmacyBillExportResult result(Status::failed);
    result._reason = std::move(reason);
    return result;
}

QString PharmacyBillExportResult::message() const
{
    switch (_status) {
    case Status::saved:
        return u"PDF सेव हो गई: "_s + _path.value_or(QString());
    case Status::shared:
        return u"PDF सेव है। शेयर या डाउनलोड विकल्प चुना गया।"_s;
    case Status::cancelled:
        return _path ? u"शेयर रद्द किया गया। PDF की स्थानीय कॉपी सेव है।"_s
                     : u"PDF डाउनलोड रद्द किया गया।"_s;
    case Status::shareUnavailable:
        return u"PDF की स्थानीय कॉपी सेव है। शेयर या डाउनलोड विकल्प उपलब्ध नहीं हुआ।"_s;
    case Status::shareFailed:
        return u"PDF की स्थानीय कॉपी सेव है। शेयर या डाउनलोड के लिए फिर प्रयास करें।"_s;
    case Status::failed:
        return !_reason.isEmpty() ? _reason
                                  : u"PDF सेव नहीं हुई। डिवाइस में खाली जगह जाँचकर फिर प्रयास करें।"_s;
    case Status::unsupported:
        break;
    }
    return u"बिल PDF डाउनलोड के लिए Android या Windows इस्तेमाल करें।"_s;
}

QString pharmacyBillFileName(Timestamp stamp, quint64 random)
{
    return u"Parvelo_Bill_"_s + QString::number(stamp.micros()) + u'_'
        + u"%1"_s.arg(random, 16, 16, QLatin1Char('0')) + u".pdf"_s;
}

PharmacyBillExporter::PharmacyBillExporter()
    : PharmacyBillExporter(createPharmacyBillExportPlatform(), billExportClock())
{ }

PharmacyBillExporter::PharmacyBillExporter(std::unique_ptr<NativePharmacyBillExport> writer,
                                           const Clock &clock, NameRandom random)
    : _writer(std::move(writer))
    , _clock(&clock)
    , _random(random ? std::move(random) : NameRandom(secureNameRandom))
{ }

QCoro::Task<PharmacyBillExportResult>
PharmacyBillExporter::exportPdf(PharmacyBill bill, std::function<bool()> isCurrent,
                                PharmacyBillPaper paper) const
{
    auto exporting
        = exportBill(_writer, _clock, _random, std::move(bill), std::move(isCurrent), paper);
    co_return co_await exporting;
}

} // namespace parvelo
