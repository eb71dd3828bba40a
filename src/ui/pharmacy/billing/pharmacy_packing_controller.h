#pragma once

#include "models/pharmacy/pharmacy_bill.h"
#include "models/pharmacy/pharmacy_billing_records.h"
#include "models/pharmacy/pharmacy_packing_draft.h"
#include "models/pharmacy/pharmacy_prescription.h"
#include "platform/subscription.h"
#include "services/pharmacy/pharmacy_reader_service.h"
#include "services/shell/live_stream.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace parvelo {

class Firestore;
class FirestorePharmacyBillingStore;
class PharmacyReaderController;

/// What the packing page of one shared prescription knows and does, without its widgets: the
/// prescription's own feed document under the reader's gates, the packing draft that follows
/// it, the save, and the bill issue with its attempt kept until the outcome is known.
///
/// The reader's session is taken as the controller is made. The typed work lives in the page's
/// fields: the page hands it over for a save or an issue, and the controller tells the page
/// when it must be replaced by a packing from the server (typedWorkReset) or dropped
/// (typedWorkDropped). Nothing lands once the page closed.
class PharmacyPackingController final : public QObject
{
    Q_OBJECT

public:
    /// What only the page can do.
    struct Page
    {
        /// Asks for the reason of a corrected bill; none when the operator turned back.
        std::function<QCoro::Task<std::optional<QString>>()> askReason;
    };

    /// One medicine's tick and price as typed.
    struct TypedLine
    {
        bool packed = false;
        QString price;
    };

    /// What the operator typed, read from the page's fields.
    struct Typed
    {
        std::vector<TypedLine> lines;
        QString discount;
    };

    /// The reader and the store belong to the medical store's home and must outlive the
    /// controller and its tasks, as must `firestore`.
    PharmacyPackingController(PharmacyReaderController &reader,
                              const FirestorePharmacyBillingStore &store, Firestore &firestore,
                              PharmacyPrescription opened, Page page, QObject *parent = nullptr);
    ~PharmacyPackingController() override;

    /// The lines as typed, or none while a price does not read.
    static std::optional<PharmacyPackingLines> readLines(const std::vector<TypedLine> &typed);
    /// Why the typed discount cannot be taken, or none; above the subtotal only once `lines`
    /// read.
    static std::optional<QString> discountError(const std::optional<PharmacyPackingLines> &lines,
                                                const QString &discount);

    const PharmacyPrescription &opened() const { return _opened; }
    /// The prescription the page shows, once the feed gave one.
    const std::optional<PharmacyPrescription> &prescription() const { return _prescription; }
    /// The page's document, gates open, is the prescription it shows.
    bool current() const;
    /// Before the document's first answer: opening, not unavailable.
    bool opening() const;
    /// Whether the packing may be changed now.
    bool editable() const;
    bool ready() const { return _ready; }
    bool dirty() const { return _dirty; }
    bool busy() const { return _busy; }
    bool conflict() const { return _conflict; }
    bool prescriptionChecked() const { return _prescriptionChecked; }
    /// The bill id of the issue whose outcome is not known yet; none without one.
    std::optional<QString> pendingBillId() const;
    /// The saved packing's latest bill id; empty without one.
    QString latestBillId() const;
    /// The line the page shows over the packing, if any.
    std::optional<QString> message() const;

    /// Starts following the prescription's document.
    void open();
    /// The operator changed a tick, a price or the discount.
    void edited();
    /// The operator has checked the changed prescription and starts a new packing.
    void checkedPrescription();
    /// Reads the packing again from the server, unless a save or a bill waits.
    void reload();
    /// Saves the typed packing as the draft.
    QCoro::Task<> savePacking(PharmacyPackingController::Typed typed);
    /// Issues the bill of the typed packing, or repeats the attempt whose outcome is unknown.
    QCoro::Task<> issueBill(PharmacyPackingController::Typed typed);
    /// Reads the latest saved bill, for billOpened.
    QCoro::Task<> openLatestBill();
    /// A bill was confirmed for this operator and may be shown now.
    bool confirmedBillWaiting() const;
    /// The confirmed bill, once, while it is still this operator's.
    std::optional<PharmacyBill> takeConfirmedBill();
    /// The page closed: nothing is followed and nothing under way lands.
    void close();

Q_SIGNALS:
    /// After every change of what the page shows.
    void changed();
    /// The fields are to hold these lines and this discount; the prescription() names them.
    void typedWorkReset(const parvelo::PharmacyPackingLines &lines, qint64 discountPaise);
    /// The fields are to be emptied.
    void typedWorkDropped();
    /// A line for the operator.
    void notice(const QString &text);
    /// A saved bill the operator asked to see.
    void billOpened(const parvelo::PharmacyBill &bill);
    /// confirmedBillWaiting() may have become true.
    void billConfirmed();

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

    using FeedStream = LiveDocument<std::optional<PharmacyPrescription>>;
    using DraftSnapshot = PharmacySnapshot<std::optional<PharmacyPackingDraft>>;

    void _startFeed();
    std::optional<PharmacyPrescription> _currentRx() const;
    bool _sessionHolds() const;
    static bool _sameRx(const PharmacyPrescription &a, const PharmacyPrescription &b);

    void _readerChanged();
    void _dropTypedWork();
    void _watchDraft(const PharmacyPrescription &prescription);
    void _subscribeDraft(const PharmacyPrescription &prescription);
    void _draftEvent(std::uint64_t generation, const DraftSnapshot &snapshot);
    void _applyDraft(const DraftSnapshot &snapshot);
    void _draftFailed(std::uint64_t generation, const QString &message);
    void _resetTypedWork(const PharmacyPackingLines &lines, qint64 discountPaise = 0);
    static PharmacyPackingLines _emptyLines(const PharmacyPrescription &prescription);

    PharmacyReaderController *_reader;
    const FirestorePharmacyBillingStore &_store;
    Firestore &_firestore;
    PharmacyPrescription _opened;
    Page _page;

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
    bool _closed = false;
    bool _wasCurrent = false;
    /// The packing's stream failed or ended while the page was not current.
    bool _draftLost = false;
    std::optional<QString> _message;
    std::optional<BillAttempt> _attempt;
    std::optional<PharmacyBill> _confirmedBill;
    std::uint64_t _generation = 0;
};

} // namespace parvelo
