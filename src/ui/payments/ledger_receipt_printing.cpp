/*
 * Runs the printing and saving of receipts as coroutines. Both public entry points go through
 * _runOnce, which admits one operation at a time, gives it a predicate telling whether its result
 * still belongs on the screen, and turns a thrown failure into a snack bar. The operations ask
 * that predicate again after a wait and stop silently once it is false. The free functions at the
 * end derive token numbers, file names and failure texts without touching the screen.
 */
#include "ui/payments/ledger_receipt_printing.h"

#include "models/payments/combined_token_receipt.h"
#include "models/printing/print_result.h"
#include "platform/async/attempt.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/printing/print_service.h"
#include "services/api/secure_api_exception.h"
#include "services/payments/payment_ledger_service.h"
#include "services/payments/payment_receipt_print.h"
#include "services/printing/document_render.h"
#include "services/printing/thermal_text_document.h"
#include "services/printing/token_pdf_renderer.h"
#include "services/reports/report_export_platform.h"
#include "ui/payments/payment_permission.h"
#include "ui/printing/thermal_printer_manager.h"
#include "ui/printing/token_printer.h"
#include "ui/widgets/snack_bar.h"

#include <QRegularExpression>
#include <QWidget>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Thrown as a StateError, so receiptPrintError passes this text on unchanged.
const QString kReceiptTokenDetailsMissing
    = u"इस टोकन की पूरी जानकारी उपलब्ध नहीं है। भुगतान सुरक्षित है; काउंटर से टोकन की जाँच करें।"_s;
const QString kReceiptSaveFailed
    = u"रसीद की PDF सेव नहीं हुई। भुगतान सुरक्षित है; डिस्क की जगह जाँचकर फिर प्रयास करें।"_s;
const QString kReceiptPrintFailed = u"प्रिंट पूरा नहीं हुआ। भुगतान सुरक्षित है; प्रिंटर जाँचकर फिर प्रयास करें।"_s;

/// Whatever the report saver threw: the file is not written, and the payment is not in doubt.
class ReceiptSaveFailed final : public std::exception
{
public:
    // Not meant for the user: receiptPrintError recognises the type and shows kReceiptSaveFailed
    // instead.
    const char *what() const noexcept override { return "receipt file not saved"; }
};

/// Saves through a saver made for this one file; a failure of any kind is the saver's.
QCoro::Task<QString> saveReceiptFile(ReportSaverFactory makeSaver, QString fileName,
                                     QByteArray bytes)
{
    // An empty factory and one that returns null end the same way, as a failed save. The saver is
    // owned by this coroutine's frame, so it lives until its save has finished.
    std::unique_ptr<ReportExportPlatform> saver = makeSaver ? makeSaver() : nullptr;
    if (!saver)
        throw ReceiptSaveFailed();
    // The saver's own exception is swapped for ReceiptSaveFailed. Passed on as it is, a StateError
    // from the saver would show its own message rather than the file text.
    auto saving = attempt(saver->save(std::move(fileName), std::move(bytes)));
    Outcome<QString> saved = co_await saving;
    if (!saved)
        throw ReceiptSaveFailed();
    co_return std::move(saved).value();
}

/// The 32-column roll receipt as PDF bytes, drawn on the document worker.
QCoro::Task<QByteArray> rollReceiptPdf(ThermalTextDocument text, QString title)
{
    // Owns copies of the text and title, because the work runs on the document worker and must not
    // refer to this frame.
    std::function<QByteArray()> write = [text = std::move(text), title = std::move(title)] {
        // The page in PDF points: 58 mm × 72 / 25.4 = 164.41 and 250 mm × 72 / 25.4 = 708.66. It
        // matches rollPrintFormat(58, 250) in _runPrint, so change both together.
        return text.renderPdf(title, QSizeF(164.40944881889766, 708.6614173228347));
    };
    auto rendering = renderDocument(std::move(write));
    co_return co_await rendering;
}

} // namespace

LedgerReceiptPrinting::LedgerReceiptPrinting(LedgerReceiptDeps deps, QWidget *screen)
    : QObject(screen)
    , _deps(std::move(deps))
    , _screen(screen)
{ }

LedgerReceiptPrinting::~LedgerReceiptPrinting() = default;

bool LedgerReceiptPrinting::permitted() const
{
    return _deps.permission && _deps.permission->value();
}

bool LedgerReceiptPrinting::current() const
{
    // An unset isCurrent counts as not current; calling an empty std::function would throw.
    return _screen && permitted() && _deps.isCurrent && _deps.isCurrent();
}

void LedgerReceiptPrinting::_setPrinting(bool printing)
{
    if (_printing == printing)
        return;
    // Set before the signal, so a slot that asks printing() already gets the new value.
    _printing = printing;
    emit printingChanged(printing);
}

QCoro::Task<>
LedgerReceiptPrinting::_runOnce(std::function<QCoro::Task<>(std::function<bool()>)> run)
{
    // No wait lies between this test and _setPrinting(true), so two quick presses cannot both get
    // through.
    if (!current() || _printing)
        co_return;
    // A print started at one load generation is the screen's only while that load stands.
    const auto loads = std::make_shared<ScreenGuard>(_screen.data(), _deps.loads);
    const QPointer<LedgerReceiptPrinting> self {this};
    // Copies of this predicate travel into the print calls and may be asked after this object is
    // gone, hence the weak self instead of a plain this. The guard is shared so that every copy
    // watches the same load generation.
    const std::function<bool()> printCurrent
        = [self, loads] { return self && self->current() && loads->alive(); };
    _setPrinting(true);
    // A failure is caught as an outcome, so the code below still runs and the flag is cleared
    // after it too.
    auto running = attempt(run(printCurrent));
    const Outcome<> outcome = co_await running;
    if (!self)
        co_return;
    // After a reload the failure is dropped without a message, but the flag is still cleared
    // below; left set, it would block every later print on this screen.
    if (!outcome && printCurrent())
        showSnackBar(_screen, receiptPrintError(outcome.error()), SnackBarKind::Error);
    _setPrinting(false);
}

QCoro::Task<> LedgerReceiptPrinting::print(PaymentReceipt receipt, bool share)
{
    return _runOnce([this, receipt = std::move(receipt), share](std::function<bool()> current) {
        return _runPrint(receipt, share, std::move(current));
    });
}

QCoro::Task<> LedgerReceiptPrinting::_runPrint(PaymentReceipt receipt, bool share,
                                               std::function<bool()> current)
{
    if (share) {
        // Read before the waits: the screen, and with it the deps, may be gone after them.
        const QString fileName = receiptPdfFileName(receipt.id(), _deps.clock.get().now());
        const ReportSaverFactory makeSaver = _deps.saver;
        auto rendering = paymentReceiptPdf(receipt);
        QByteArray bytes = co_await rendering;
        // Nothing has been written yet, so a stale screen leaves no file behind.
        if (!current())
            co_return;
        auto saving = saveReceiptFile(makeSaver, fileName, std::move(bytes));
        const QString path = co_await saving;
        // The file is already saved here; a stale screen only loses the message with its path.
        if (!current())
            co_return;
        showSnackBar(_screen, u"रसीद सुरक्षित: "_s + path);
        co_return;
    }
    // Laid out at once, so that a name the roll cannot write is told here, before any printer
    // is asked.
    ThermalTextDocument text = paymentReceiptThermalText(receipt, 32);
    QString title = u"Receipt "_s + receipt.id();
    // Each call copies the text and title into a new task, so the builder keeps its own and can be
    // called again.
    PrintPdfBuilder build = [text = std::move(text), title = std::move(title)] {
        return rollReceiptPdf(text, title);
    };
    auto printing = ThermalPrinterManager::printPreparedDocument(
        _screen, u"Receipt_"_s + receipt.id(), rollPrintFormat(58, 250), current, std::move(build),
        _deps.timers, {.destination = std::nullopt, .showResult = true});
    co_await printing;
}

QCoro::Task<> LedgerReceiptPrinting::printCombined(PaymentTarget target, TokenReceiptAction action)
{
    return _runOnce([this, target = std::move(target), action](std::function<bool()> current) {
        return _runCombined(target, action, std::move(current));
    });
}

QCoro::Task<> LedgerReceiptPrinting::_runCombined(PaymentTarget target, TokenReceiptAction action,
                                                  std::function<bool()> current)
{
    // Members are read after the waits below, so each wait that is followed by such a read needs
    // this pointer tested first.
    const QPointer<LedgerReceiptPrinting> self {this};
    // The copy keeps the service alive while its load is running, even if the screen goes.
    const std::shared_ptr<PaymentLedgerService> service = _deps.service;
    const ReportSaverFactory makeSaver = _deps.saver;
    const Clock &clock = _deps.clock.get();
    TimerFactory &timers = _deps.timers.get();

    // Read anew for every slip: a reprint shows the payment state of this moment.
    auto loading = service->load(target);
    const PaymentAccountView account = co_await loading;
    if (!self || !current())
        co_return;

    const std::optional<qint64> tokenNumber = receiptTokenNumber(target.sourceId());
    const std::optional<Value> &token = account.tokenView();
    // The map test must come before the queueDate lookup. A source id such as "A12" or "0" yields
    // no token number and gives the same refusal as a missing token.
    if (!token || !token->isMap() || !tokenNumber || (*token)[u"queueDate"].text().isEmpty())
        throw StateError(kReceiptTokenDetailsMissing);
    const QString queueDate = (*token)[u"queueDate"].text();
    const TokenPaymentSummary summary = TokenPaymentSummary::fromAccount(account);
    TokenPrintDocument slip
        = buildCombinedTokenReceipt(queueDate, summary, token->map(), *tokenNumber);
    const QString number = QString::number(*tokenNumber);

    switch (action) {
    case TokenReceiptAction::thermal: {
        PrintPdfBuilder build = [slip] { return tokenRollSlipPdf(slip); };
        auto printing = ThermalPrinterManager::printPreparedDocument(
            _screen, u"Thermal_Token_"_s + number, rollPrintFormat(58, 200), current,
            std::move(build), timers, {.destination = std::nullopt, .showResult = true});
        co_await printing;
        co_return;
    }
    case TokenReceiptAction::a4: {
        auto printing = TokenPrinter::printDocument(std::move(slip), current);
        const PrintJobResult result = co_await printing;
        // A failed A4 print can come back as a status instead of an exception, so the error style
        // is chosen here. An empty message shows nothing.
        if (!self || !current() || result.message.isEmpty())
            co_return;
        showSnackBar(_screen, result.message,
                     result.status == PrintJobStatus::failed ? SnackBarKind::Error
                                                             : SnackBarKind::Info);
        co_return;
    }
    case TokenReceiptAction::pdf: {
        // Named before rendering, so the time in the name is when the save began, not when the
        // file was written.
        const QString fileName = combinedReceiptPdfFileName(*tokenNumber, clock.now());
        const TokenPdfRenderer renderer;
        auto rendering = renderer.render(std::move(slip));
        QByteArray bytes = co_await rendering;
        if (!self || !current())
            co_return;
        auto saving = saveReceiptFile(makeSaver, fileName, std::move(bytes));
        const QString path = co_await saving;
        if (!self || !current())
            co_return;
        showSnackBar(_screen, u"संयुक्त रसीद सुरक्षित: "_s + path);
        co_return;
    }
    }
}

std::optional<PaymentTarget> receiptConsultationTarget(const PaymentReceipt &receipt)
{
    const Value &data = receipt.data();
    if (data[u"kind"].text() != u"consultation")
        return std::nullopt;
    const std::optional<QString> businessId = data[u"businessId"].toText();
    const std::optional<QString> sourceId = data[u"sourceId"].toText();
    const std::optional<QString> parentId = data[u"parentId"].toText();
    if (!businessId || !sourceId || !parentId)
        return std::nullopt;
    // The parent id goes before the source id. All three are strings, so a swap would compile and
    // address another account.
    return PaymentTarget::consultation(*businessId, *parentId, *sourceId);
}

std::optional<qint64> receiptTokenNumber(const QString &sourceId)
{
    // The whole id must match, because toLongLong alone would accept surrounding spaces: " 7 " is
    // refused here.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(u"[+-]?[0-9]+"_s));
    if (!digits.match(sourceId).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = sourceId.toLongLong(&ok);
    // "-3" passes the pattern but is stopped by the lower bound; "9223372036854775808" overflows
    // and clears ok.
    if (!ok || number < 1)
        return std::nullopt;
    return number;
}

QString receiptPdfFileName(const QString &receiptId, Timestamp now)
{
    return u"Parvelo_Report_Receipt_"_s + receiptId + u'_' + QString::number(now.micros())
        + u".pdf"_s;
}

QString combinedReceiptPdfFileName(qint64 tokenNumber, Timestamp now)
{
    return u"Parvelo_Report_Token_"_s + QString::number(tokenNumber) + u'_'
        + QString::number(now.micros()) + u".pdf"_s;
}

QString receiptPrintError(std::exception_ptr error)
{
    // File failures are tested first so that they get the file text and not the printer text at
    // the end.
    if (failureAs<ReceiptSaveFailed>(error) || failureAs<ReportFileError>(error))
        return kReceiptSaveFailed;
    const auto message = [](const UserFacingError &failure) { return failure.message(); };
    // The messages that are the user's own: the back end's, a state or format refusal, and the
    // layout's, which names the character and points to A4 or a PDF.
    if (auto text = readFailure<SecureApiException>(error, message))
        return *text;
    if (auto text = readFailure<StateError>(error, message))
        return *text;
    if (auto text = readFailure<FormatError>(error, message))
        return *text;
    if (auto text = readFailure<PrintDocumentException>(error, message))
        return *text;
    // Any other failure type ends here, and its own wording is not shown.
    return kReceiptPrintFailed;
}

} // namespace parvelo
