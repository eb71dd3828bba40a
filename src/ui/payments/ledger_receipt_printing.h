#pragma once

#include "models/payments/payment_ledger.h"
#include "platform/value.h"
#include "ui/widgets/screen_guard.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace parvelo {

class Clock;
class PaymentLedgerService;
class PaymentPermission;
class ReportExportPlatform;
class TimerFactory;

/// What the combined token and payment receipt dialog was asked for.
enum class TokenReceiptAction { thermal, a4, pdf };

/// Makes the report file saver for one save (createReportExportPlatform in the program).
using ReportSaverFactory = std::function<std::unique_ptr<ReportExportPlatform>()>;

/// What the ledger screen lends its receipt dialogs and prints. Every reference and pointer
/// must outlive the LedgerReceiptPrinting built from it (the screen owns both).
struct LedgerReceiptDeps
{
    /// The screen's one service, shared with the dialogs it opens.
    std::shared_ptr<PaymentLedgerService> service;
    /// The screen's permission; the dialogs follow it live. Gone counts as withdrawn.
    QPointer<PaymentPermission> permission;
    /// For the roll print path's time limits.
    std::reference_wrapper<TimerFactory> timers;
    /// Names the saved files.
    std::reference_wrapper<const Clock> clock;
    ReportSaverFactory saver;
    /// The screen's current-check: still open, permission true and the uid captured when the
    /// screen started still signed in.
    std::function<bool()> isCurrent;
    /// The screen's load generation: every reload advances it, which makes a running print's
    /// later steps stop without a message.
    Generation loads;
};

/// Printing and saving of the ledger's receipts: one receipt on a 58 mm roll or as a PDF, and
/// a consultation's combined token and payment slip on a roll, on A4 or as a PDF. One print or
/// save at a time on the screen: a press while one runs does nothing. Each operation shows its
/// own outcome on the screen; a print or file failure never reads as an unconfirmed payment.
class LedgerReceiptPrinting final : public QObject
{
    Q_OBJECT

public:
    /// `screen` is the ledger page: the context of prints, dialogs and snack bars. The object
    /// is usually its child.
    LedgerReceiptPrinting(LedgerReceiptDeps deps, QWidget *screen);
    ~LedgerReceiptPrinting() override;

    QWidget *screen() const { return _screen; }
    PaymentPermission *permission() const { return _deps.permission; }
    /// True while the permission is there and holds true.
    bool permitted() const;
    /// The screen's current-check, false once the screen is gone.
    bool current() const;
    /// True while a print or save runs.
    bool printing() const { return _printing; }

    /// The receipt on a 58 mm roll ("Receipt_" + id), or with `share` its PDF saved as
    /// "Parvelo_Report_Receipt_<id>_<µs>.pdf" and the path shown.
    QCoro::Task<> print(PaymentReceipt receipt, bool share = false);
    /// The combined slip of the account as loaded anew now: roll ("Thermal_Token_" + n), A4
    /// ("Token_" + n) or a PDF "Parvelo_Report_Token_<n>_<µs>.pdf".
    QCoro::Task<> printCombined(PaymentTarget target, TokenReceiptAction action);

signals:
    /// The printing flag changed; dialogs enable their actions from it.
    void printingChanged(bool printing);

private:
    /// Runs one print or save unless another runs: `run` gets the test of whether its result
    /// still belongs on the screen, and its failure shows as a snack bar while it does.
    QCoro::Task<> _runOnce(std::function<QCoro::Task<>(std::function<bool()>)> run);
    QCoro::Task<> _runPrint(PaymentReceipt receipt, bool share, std::function<bool()> current);
    QCoro::Task<> _runCombined(PaymentTarget target, TokenReceiptAction action,
                               std::function<bool()> current);
    void _setPrinting(bool printing);

    LedgerReceiptDeps _deps;
    QPointer<QWidget> _screen;
    bool _printing = false;
};

/// The consultation account an entry belongs to: its "businessId" as owner and business,
/// "sourceId" and "parentId"; none for any other kind or fields that are not texts.
std::optional<PaymentTarget> receiptConsultationTarget(const PaymentReceipt &receipt);

/// The token number of a consultation's source id ("007" is 7); none below 1 or not a number.
std::optional<qint64> receiptTokenNumber(const QString &sourceId);

/// "Parvelo_Report_Receipt_" + id + "_" + µs since 1970 + ".pdf".
QString receiptPdfFileName(const QString &receiptId, Timestamp now);
/// "Parvelo_Report_Token_" + n + "_" + µs since 1970 + ".pdf".
QString combinedReceiptPdfFileName(qint64 tokenNumber, Timestamp now);

/// The snack bar text of a failed receipt print or save: the message of a secure action, state
/// or format error, or of a layout refusal; the saver's own text for a file that could not be
/// written; otherwise the printer text. Never the unconfirmed-payment text.
QString receiptPrintError(std::exception_ptr error);

} // namespace parvelo
