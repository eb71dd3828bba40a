#pragma once

#include "models/diagnostics/diagnostic_print_document.h"
#include "models/diagnostics/diagnostic_referral.h"
#include "models/diagnostics/pathology_bill.h"
#include "ui/diagnostics/pathology/pathology_billing_deps.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace parvelo {

class PathologyBillingService;
class PathologyReaderController;

/// What the lab's bill page of one test order knows and does, without its widgets: whether the
/// page is still current for the reader, the saved bill once there is one, the look-up of the
/// saved bill, the checked issue and the print or PDF of the bill.
///
/// The reader's account, access and generations are taken as the controller is made: a page
/// opened under an older account or orders list stays stale even when the same values come
/// back. One issue, look-up or output runs at a time (busy()), and nothing lands once the
/// page closed or stopped being current.
class PathologyBillingController final : public QObject
{
    Q_OBJECT

public:
    /// What only the page can do.
    struct Page
    {
        /// Asks whether the bill is saved for good; true only for yes.
        std::function<QCoro::Task<bool>()> confirmSave;
        /// The widget over which printing shows its dialogs.
        QPointer<QWidget> context;
    };

    /// The field checks' texts, empty where a field is fine: one per price, then the discount.
    struct FieldErrors
    {
        QStringList prices;
        QString discount;

        bool any() const;
    };

    enum class Output { print, pdf };

    /// For `order`, or for `bill` when one is given (its own order). The reader and the
    /// service belong to the lab home and must outlive the controller and its tasks.
    PathologyBillingController(PathologyReaderController &reader,
                               const PathologyBillingService &billing, PathologyBillingDeps deps,
                               DiagnosticReferral order, std::optional<PathologyBill> bill,
                               Page page, QObject *parent = nullptr);
    ~PathologyBillingController() override;

    const DiagnosticReferral &order() const { return _order; }
    /// The saved bill shown, if any.
    const std::optional<PathologyBill> &bill() const { return _bill; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool checkFailed() const { return _checkFailed; }
    const QString &message() const { return _message; }
    const FieldErrors &fieldErrors() const { return _fieldErrors; }
    DiagnosticPaper paper() const { return _paper; }
    const std::optional<QString> &requestId() const { return _requestId; }

    /// Open, and the same account signed in, active, under the same account generation.
    bool accountCurrent() const;
    /// accountCurrent(), and a bill is shown or the order is still listed under the same
    /// access, clinic and day.
    bool current() const;

    /// The sum of the prices, or none while any of them is not a valid price.
    static std::optional<qint64> subtotal(const QStringList &prices);
    /// The discount in paise (blank is 0), or none when it is not a valid amount.
    static std::optional<qint64> discountAmount(const QString &discount);
    /// The total due, or none when it cannot be worked out or the discount exceeds the
    /// subtotal.
    static std::optional<qint64> total(const QStringList &prices, const QString &discount);
    /// The checks run when saving is asked for.
    static FieldErrors checkFields(const QStringList &prices, const QString &discount);

    /// Shows the bill given at construction at once, or looks for a saved one.
    void open();
    /// Looks for the order's saved bill on the server; also the way on after a failure.
    QCoro::Task<> load();
    /// Checks the fields and the sum, asks, and issues the bill at these prices.
    QCoro::Task<> save(QStringList prices, QString discount);
    /// Reads the shown bill again from the server, then prints it or saves its PDF.
    QCoro::Task<> output(PathologyBillingController::Output kind);
    void setPaper(DiagnosticPaper paper);
    /// The page closed: the reader is no longer followed and nothing under way lands.
    void close();

Q_SIGNALS:
    /// After every change of what the page shows, the reader's included.
    void changed();
    /// A line for a snack bar, told only while the page is current.
    void said(const QString &text);

private:
    void _setLoading(bool loading);

    QPointer<PathologyReaderController> _reader;
    const PathologyBillingService &_billing;
    PathologyBillingDeps _deps;
    Page _page;
    DiagnosticReferral _order;
    std::optional<PathologyBill> _bill;

    std::optional<QString> _uid;
    std::uint64_t _accountGeneration = 0;
    std::uint64_t _accessGeneration = 0;
    std::optional<QString> _requestId;

    bool _loading = true;
    bool _busy = false;
    bool _checkFailed = false;
    bool _closed = false;
    QString _message;
    FieldErrors _fieldErrors;
    DiagnosticPaper _paper = DiagnosticPaper::mm58;
};

} // namespace parvelo
