/*
 * Holds the print service the program uses and builds two page layouts. Until configure() is given
 * a service, shared() hands out a fallback that completes at once with empty or negative answers,
 * so callers need no null check.
 */
#include "platform/printing/print_service.h"

#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>

namespace parvelo {

namespace {

/// Answers for a program that has no printing wired: nothing prints and nothing hangs.
class NoPrintService final : public PrintService
{
public:
    QCoro::Task<PrintServiceInfo> info() override { co_return PrintServiceInfo {}; }
    QCoro::Task<std::vector<PrinterRecord>> printers() override { co_return {}; }
    QCoro::Task<bool> dialogPrint(DocumentCallback, QString, QPageLayout, bool) override
    {
        co_return false;
    }
    QCoro::Task<bool> directPrint(PrinterRecord, DocumentCallback, QString, QPageLayout) override
    {
        co_return false;
    }
    QCoro::Task<std::optional<PrinterRecord>> pickPrinter(QObject *, QString) override
    {
        co_return std::nullopt;
    }
};

NoPrintService noPrinting;
PrintService *configured = nullptr;

} // namespace

void PrintService::configure(PrintService *service)
{
    // The pointer is not owned: the service must outlive its use here. Null brings the fallback
    // back, and references obtained earlier still point to the previous service.
    configured = service;
}

PrintService &PrintService::shared()
{
    return configured ? *configured : noPrinting;
}

QPageLayout a4PrintFormat()
{
    // In points, 72 to the inch: 20 / 25.4 * 72.
    constexpr double margin = 56.69291338582677; // 20 mm
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(margin, margin, margin, margin), QPageLayout::Point);
}

QPageLayout rollPrintFormat(double widthMm, double heightMm)
{
    // ExactMatch stops Qt from swapping the given size for a standard one close to it. The size is
    // in millimetres although the layout counts in points.
    return QPageLayout(QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter, QString(),
                                 QPageSize::ExactMatch),
                       QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
}

} // namespace parvelo
