#pragma once

#include "models/diagnostics/diagnostic_referral.h"
#include "models/diagnostics/pathology_bill.h"
#include "ui/diagnostics/pathology/pathology_billing_deps.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <vector>

class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace parvelo {

class PageStates;
class PathologyBillingController;
class PathologyBillingService;
class PathologyReaderController;

/// The lab's bill for one test order a clinic shared: the patient and the doctor, a price for
/// every test and a discount, the totals, and once saved, the bill read-only with its print and
/// PDF. Its state and steps live in a PathologyBillingController; the page only shows them.
/// While a step is under way the page cannot be left.
class PathologyBillingScreen final : public QWidget
{
    Q_OBJECT

public:
    /// For an order of the lab's list: looks for its saved bill first. The reader and the
    /// service belong to the lab home and must outlive the page.
    PathologyBillingScreen(PathologyReaderController &reader,
                           const PathologyBillingService &billing, PathologyBillingDeps deps,
                           DiagnosticReferral order, QWidget *parent = nullptr);
    /// For a saved bill (from the history): shown at once, nothing read.
    PathologyBillingScreen(PathologyReaderController &reader,
                           const PathologyBillingService &billing, PathologyBillingDeps deps,
                           PathologyBill bill, QWidget *parent = nullptr);
    ~PathologyBillingScreen() override;

protected:
    /// Refuses to be left while busy (the navigator asks before the user's pop).
    void closeEvent(QCloseEvent *event) override;

private:
    enum class Shown { none, access, loading, form, bill };

    PathologyBillingScreen(PathologyReaderController &reader,
                           const PathologyBillingService &billing, PathologyBillingDeps deps,
                           DiagnosticReferral order, std::optional<PathologyBill> bill,
                           QWidget *parent);
    void _build();
    QWidget *_header();
    QWidget *_entryForm();
    QWidget *_savedBill(const PathologyBill &bill);
    void _refresh();
    void _refreshEntry();
    void _refreshSaved();
    void _placeFocus(Shown shown);
    QStringList _priceTexts() const;
    void _save();
    QCoro::Task<bool> _confirmSave();

    PathologyBillingController *_controller;

    QPushButton *_back = nullptr;
    PageStates *_states = nullptr;
    QScrollArea *_formPage = nullptr;
    QVBoxLayout *_billSlot = nullptr;

    QWidget *_entry = nullptr;
    std::vector<QLineEdit *> _prices;
    std::vector<QLabel *> _priceErrors;
    QLineEdit *_discount = nullptr;
    QLabel *_discountError = nullptr;
    QLabel *_subtotal = nullptr;
    QLabel *_total = nullptr;
    QPushButton *_saveButton = nullptr;

    QWidget *_saved = nullptr;
    QComboBox *_paper = nullptr;
    QPushButton *_print = nullptr;
    QPushButton *_pdf = nullptr;

    QLabel *_message = nullptr;
    QPushButton *_refreshBill = nullptr;
    Shown _shown = Shown::none;
    bool _wasCheckFailed = false;
    bool _busy = false;
    QPointer<QWidget> _focusBeforeBusy;
};

} // namespace parvelo
