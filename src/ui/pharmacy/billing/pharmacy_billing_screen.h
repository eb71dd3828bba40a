#pragma once

#include "models/pharmacy/pharmacy_bill.h"
#include "models/pharmacy/pharmacy_billing_records.h"
#include "models/pharmacy/pharmacy_packing_draft.h"
#include "models/pharmacy/pharmacy_prescription.h"
#include "platform/store/snapshots.h"
#include "platform/subscription.h"
#include "services/pharmacy/pharmacy_reader_service.h"
#include "services/shell/live_stream.h"
#include "ui/pharmacy/pharmacy_screen_deps.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <cstdint>
#include <memory>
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
/// unknown stays pending under its bill id until it is confirmed.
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
    const PharmacyPrescription &openedPrescription() const { return _opened; }
    /// Whether the packing may be changed now.
    bool editable() const { return _editable(); }
    bool dirty() const { return _dirty; }
    bool busy() const { return _busy; }
    /// The bill id of the issue whose outcome is not known yet; none without one.
    std::optional<QString> pendingBillId() const;

protected:
    /// Refused while busy; with unsaved changes or an unconfirmed bill, refused until the leave
    /// question is answered.
    void closeEvent(QCloseEvent *event) override;

private:
    /// One bill issue, kept until its outcome is known; a repeat sends exactly this.
    struct BillAttempt
    {
        QString billId;
        QString correctsBillId;
        QString correctionReason;
        PharmacyPrescription prescription;
        PharmacyPackingLines lines;
        qint64 expectedWorkRevision = 0;
        qint64 discountPaise = 0;
    };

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

    using FeedStream = LiveDocument<std::optional<PharmacyPrescription>>;
    using DraftSnapshot = PharmacySnapshot<std::optional<PharmacyPackingDraft>>;

    void _build();
    void _startFeed();
    std::optional<PharmacyPrescription> _currentRx() const;
    bool _sessionHolds() const;
    static bool _sameRx(const PharmacyPrescription &a, const PharmacyPrescription &b);
    bool _current() const;
    bool _editable() const;
    std::optional<PharmacyPackingLines> _lines() const;
    std::optional<QString> _discountError(const std::optional<PharmacyPackingLines> &lines) const;

    void _readerChanged();
    void _dropTypedWork();
    void _watchDraft(const PharmacyPrescription &prescription);
    void _subscribeDraft(const PharmacyPrescription &prescription);
    void _draftEvent(std::uint64_t generation, const DraftSnapshot &snapshot);
    void _applyDraft(const DraftSnapshot &snapshot);
    void _draftFailed(std::uint64_t generation, const QString &message);
    void _setInputs(const PharmacyPackingLines &lines, qint64 discountPaise = 0);
    void _clearInputs();
    static PharmacyPackingLines _emptyLines(const PharmacyPrescription &prescription);
    void _edited();

    QCoro::Task<> _savePacking();
    QCoro::Task<> _issueBill();
    QCoro::Task<std::optional<QString>> _askReason();
    void _openConfirmedBillWhenAllowed();
    void _openSavedBill(const PharmacyBill &bill);
    QCoro::Task<> _openLatestBill();
    QCoro::Task<> _confirmLeave();
    void _checkedPrescription();

    void _rebuild();
    void _showHeader(const PharmacyPrescription &prescription);
    void _showMessage();

    PharmacyReaderController *_controller;
    const FirestorePharmacyBillingStore *_store;
    PharmacyScreenDeps _deps;
    PharmacyPrescription _opened;

    std::optional<PharmacyReaderSession> _session;
    std::optional<PharmacyPrescription> _prescription;
    std::optional<PharmacyPackingDraft> _draft;
    Subscription _draftSubscription;
    /// A draft snapshot that came while the page was not current: looked at once it is again.
    std::optional<DraftSnapshot> _heldSnapshot;
    std::unique_ptr<FeedStream> _feed;
    bool _ready = false;
    bool _dirty = false;
    bool _busy = false;
    bool _prescriptionChecked = true;
    bool _conflict = false;
    bool _leaving = false;
    bool _leaveDialogOpen = false;
    bool _openScheduled = false;
    bool _closed = false;
    bool _wasCurrent = false;
    /// The packing's stream failed or ended while the page was not current.
    bool _draftLost = false;
    std::optional<QString> _message;
    std::optional<BillAttempt> _attempt;
    std::optional<PharmacyBill> _confirmedBill;
    std::uint64_t _generation = 0;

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
