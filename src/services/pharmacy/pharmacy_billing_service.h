#pragma once

#include "models/pharmacy/pharmacy_bill.h"
#include "models/pharmacy/pharmacy_packing_draft.h"
#include "models/pharmacy/pharmacy_prescription.h"
#include "services/pharmacy/pharmacy_reader_service.h"

#include <QDate>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

class Firestore;

/// One save of the packing: what the operator typed, and the draft it was typed over.
struct PharmacyDraftSave
{
    /// The prescription the screen shows; the save is refused when the shared one moved on.
    PharmacyPrescription prescription;
    /// One per medicine of `prescription`, in its order.
    PharmacyPackingLines lines;
    qint64 discountPaise = 0;
    /// The draft's `latestBillId` as last seen; kept as it is by a save.
    QString latestBillId;
    /// The draft's `workRevision` as last seen; 0 when there was no draft.
    qint64 expectedWorkRevision = 0;
};

/// One bill to issue, first or corrected. The same request under the same `billId` may be
/// sent again until its outcome is known; it never makes a second bill.
struct PharmacyBillIssue
{
    /// From `newBillId`, drawn once per attempt.
    QString billId;
    PharmacyPrescription prescription;
    PharmacyPackingLines lines;
    qint64 discountPaise = 0;
    /// "" for a first bill; else the draft's latest bill, which this one corrects.
    QString correctsBillId;
    /// "" for a first bill; else why it was corrected, 1 to 300 characters once trimmed.
    QString correctionReason;
    qint64 expectedWorkRevision = 0;
};

/// Which bills a history page holds: issued from 00:00 India time of `from` up to, not
/// including, 00:00 India time of the day after `to`.
struct PharmacyBillRange
{
    QDate from;
    QDate to;
    /// The last bill of the previous page; none for the first page.
    std::optional<PharmacyBill> after;
};

/// The only writer of a medical store operator's packing drafts and bills, and their reader.
/// Every operation takes the session its caller captured and refuses to work for any other:
/// a PharmacyBillingException "लॉगिन बदल गया है। फिर से लॉगिन करें।" before its first read,
/// before a transaction writes and after the server answered. Saves and issues re-check, inside
/// their transaction, the operator's account and link to the clinic, the shared prescription
/// (revision, update time and medicines) and the draft's work revision. Holds no state of its
/// own; one per medical store home.
class FirestorePharmacyBillingStore final
{
public:
    /// The reader's session at the moment of asking (PharmacyReaderController::session).
    using CurrentSession = std::function<std::optional<PharmacyReaderSession>()>;

    /// `firestore` must outlive the store, its tasks and its streams.
    FirestorePharmacyBillingStore(Firestore &firestore, CurrentSession currentSession);

    /// The operator's draft for `prescription`, none while there is none. A snapshot that is
    /// not confirmed carries no draft. A stored draft of another clinic or visit is the
    /// FormatError "Packing belongs to a different prescription." on the stream. The session
    /// rule is thrown here before the stream starts, and on the stream after.
    PharmacyStream<std::optional<PharmacyPackingDraft>>
    watchDraft(const PharmacyPrescription &prescription,
               const PharmacyReaderSession &session) const;

    /// Writes the draft at work revision `expectedWorkRevision + 1` and returns it. A failed
    /// session rule after the commit is thrown with `uncertain` true: the draft was saved.
    QCoro::Task<PharmacyPackingDraft> saveDraft(PharmacyDraftSave save,
                                                PharmacyReaderSession session) const;

    /// Writes the bill and moves the draft's `latestBillId` to it in one transaction, then
    /// reads it back from the server. A retry of a bill that already exists with the same
    /// content writes nothing and returns it. Whatever happens after the commit is thrown with
    /// `uncertain` true, or passes through unchanged (an unknown outcome for the caller).
    QCoro::Task<PharmacyBill> issueBill(PharmacyBillIssue issue,
                                        PharmacyReaderSession session) const;

    /// One of the operator's bills, read from the server only.
    QCoro::Task<PharmacyBill> loadBill(QString billId, PharmacyReaderSession session) const;

    /// One page of at most 30 of the operator's bills in `range`, newest first (creation time,
    /// then bill id, both descending), read from the server only.
    QCoro::Task<PharmacyBillPage> loadBills(PharmacyBillRange range,
                                            PharmacyReaderSession session) const;

    /// A fresh id for a bill not yet written.
    QString newBillId() const;

private:
    Firestore *_firestore;
    CurrentSession _currentSession;
};

} // namespace parvelo
