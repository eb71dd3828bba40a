#pragma once

#include "models/pharmacy/pharmacy_bill.h"
#include "models/pharmacy/pharmacy_billing_records.h"
#include "models/pharmacy/pharmacy_prescription.h"
#include "ui/pharmacy/billing/pharmacy_packing_controller.h"
#include "ui/pharmacy/pharmacy_screen_deps.h"

#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <vector>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace parvelo {

class FirestorePharmacyBillingStore;
class PharmacyMessageCard;
class PharmacyReaderController;

/// "दवाइयों की पैकिंग": the medical store operator packs one shared prescription, prices what
/// was packed, gives a discount, saves the packing and issues its bill; once a bill exists a
/// change is issued as a corrected bill with a reason.
///
/// The page follows the prescription's own feed document, confirmed by the server, under the
/// reader's gates (the session it opened with, clinic access, an active account, its clinic
/// selected). While a gate fails or the document is unconfirmed it is read-only under the
/// unavailable text and keeps what was typed: only another operator's session or a prescription
/// back with another revision or update time takes typed work away. A bill whose outcome is
/// unknown stays pending under its bill id until it is confirmed. Its state and steps live in a
/// PharmacyPackingController; the page holds the typed work and shows the rest.
class PharmacyPackingScreen final : public QWidget
{
    Q_OBJECT

public:
    /// The reader and the store belong to the medical store's home and must outlive the page.
    PharmacyPackingScreen(PharmacyReaderController &controller,
                          const FirestorePharmacyBillingStore &store, PharmacyScreenDeps deps,
                          PharmacyPrescription prescription, QWidget *parent = nullptr);
    ~PharmacyPackingScreen() override;

    /// The prescription the page was opened for.
    const PharmacyPrescription &openedPrescription() const;
    /// Whether the packing may be changed now.
    bool editable() const;
    bool dirty() const;
    bool busy() const;
    /// The bill id of the issue whose outcome is not known yet; none without one.
    std::optional<QString> pendingBillId() const;

protected:
    /// Refused while busy; with unsaved changes or an unconfirmed bill, refused until the leave
    /// question is answered.
    void closeEvent(QCloseEvent *event) override;

private:
    /// One medicine's card: its tick, price and the parts that follow them.
    struct LineInput
    {
        QWidget *card = nullptr;
        QCheckBox *packed = nullptr;
        QLabel *state = nullptr;
        QLineEdit *price = nullptr;
        /// How the card was last drawn: packed or not; none before the first time.
        std::optional<bool> tinted;
    };

    void _build();
    /// What the fields hold now.
    PharmacyPackingController::Typed _typed() const;
    void _setInputs(const PharmacyPackingLines &lines, qint64 discountPaise);
    void _clearInputs();

    QCoro::Task<std::optional<QString>> _askReason();
    void _openConfirmedBillWhenAllowed();
    void _openSavedBill(const PharmacyBill &bill);
    QCoro::Task<> _confirmLeave();

    void _rebuild();
    void _showHeader(const PharmacyPrescription &prescription);
    void _showMessage();

    PharmacyReaderController *_reader;
    const FirestorePharmacyBillingStore *_store;
    PharmacyScreenDeps _deps;
    PharmacyPackingController *_controller = nullptr;

    bool _leaving = false;
    bool _leaveDialogOpen = false;
    bool _openScheduled = false;

    QPushButton *_back = nullptr;
    QLabel *_unavailable = nullptr;
    QProgressBar *_opening = nullptr;
    QScrollArea *_page = nullptr;
    QLabel *_patient = nullptr;
    QLabel *_patientLine = nullptr;
    QLabel *_clinicLine = nullptr;
    PharmacyMessageCard *_changedCard = nullptr;
    QVBoxLayout *_messageSlot = nullptr;
    PharmacyMessageCard *_messageCard = nullptr;
    QLabel *_noMedicines = nullptr;
    QVBoxLayout *_cards = nullptr;
    std::vector<LineInput> _inputs;
    QLabel *_packedCount = nullptr;
    QLabel *_subtotal = nullptr;
    QLineEdit *_discount = nullptr;
    QLabel *_discountErrorLine = nullptr;
    QLabel *_amount = nullptr;
    QLabel *_unpriced = nullptr;
    QLabel *_priceError = nullptr;
    QPushButton *_latestBill = nullptr;
    QLabel *_unsaved = nullptr;
    QPushButton *_save = nullptr;
    QPushButton *_bill = nullptr;
    QProgressBar *_progress = nullptr;
};

} // namespace parvelo
