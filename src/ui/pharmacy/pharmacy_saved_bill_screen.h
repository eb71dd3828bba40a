#pragma once

#include "models/pharmacy/pharmacy_bill.h"
#include "services/pharmacy/pharmacy_reader_service.h"
#include "ui/pharmacy/pharmacy_screen_deps.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;

namespace parvelo {

class FirestorePharmacyBillingStore;
class PharmacyReaderController;

/// One issued bill, read-only: printed on a roll, saved as a PDF, its visit's payment account
/// opened and, for a corrected bill, the bill it corrects opened. Works for the operator's
/// session as it stood when the page opened, and shows nothing once that session, the
/// account's confirmation or the bill's owner no longer match.
class PharmacySavedBillScreen final : public QWidget
{
    Q_OBJECT

public:
    /// `controller` and `store` must outlive the page's work (the medical store's home holds
    /// both beneath it).
    PharmacySavedBillScreen(PharmacyReaderController &controller,
                            const FirestorePharmacyBillingStore &store, PharmacyScreenDeps deps,
                            PharmacyBill bill, QWidget *parent = nullptr);
    ~PharmacySavedBillScreen() override;

    const PharmacyBill &bill() const { return _bill; }
    bool busy() const { return _busy; }

    static const QString deniedText;
    static const QString unavailableText;
    static const QString originalFailedText;

private:
    bool _allowed() const;
    void _changed();
    QWidget *_billBody();
    QCoro::Task<> _print(bool download = false);
    QCoro::Task<> _openOriginal();
    QCoro::Task<> _openAccount();

    QPointer<PharmacyReaderController> _controller;
    const FirestorePharmacyBillingStore &_store;
    PharmacyScreenDeps _deps;
    PharmacyBill _bill;
    std::optional<PharmacyReaderSession> _session;
    bool _busy = false;
    bool _disposed = false;

    QStackedLayout *_body = nullptr;
    QLabel *_denied = nullptr;
    QWidget *_page = nullptr;
    QPushButton *_original = nullptr;
    QPushButton *_account = nullptr;
    QComboBox *_paper = nullptr;
    QPushButton *_printButton = nullptr;
    QPushButton *_exportButton = nullptr;
    QProgressBar *_progress = nullptr;
};

/// "dd/MM/yyyy" of `date`'s own fields: how the medical store's bill pages write a day.
QString pharmacyDateLabel(QDate date);

} // namespace parvelo
