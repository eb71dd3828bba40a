#pragma once

#include "models/pharmacy/pharmacy_account.h"
#include "models/pharmacy/pharmacy_prescription.h"
#include "platform/subscription.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace parvelo {

class Firestore;

/// A value read from one snapshot of the store, with where that snapshot stood against the
/// server. Only a confirmed one (neither flag) may be decided on.
template<typename T>
struct PharmacySnapshot
{
    T value;
    bool isFromCache = false;
    bool hasPendingWrites = false;

    bool isConfirmed() const { return !isFromCache && !hasPendingWrites; }
};

/// One active link of the signed-in operator: the clinic and the number it was matched with.
struct PharmacyClinic
{
    QString businessId;
    QString phoneE164;

    friend bool operator==(const PharmacyClinic &, const PharmacyClinic &) = default;
};

/// The signed-in store operator: the uid and the phone number of the account. Two sessions
/// match when both are equal.
struct PharmacyReaderSession
{
    QString pharmacyUid;
    std::optional<QString> phoneNumber;

    friend bool operator==(const PharmacyReaderSession &, const PharmacyReaderSession &) = default;
};

/// What a subscriber of one of the reader's streams is told, later on the event loop.
template<typename T>
struct PharmacyStreamCallbacks
{
    std::function<void(const PharmacySnapshot<T> &)> onNext;
    /// A listener's failure, after which nothing more arrives, or one snapshot that could
    /// not be read (the feed's), after which the stream goes on.
    std::function<void(std::exception_ptr)> onError = {};
    /// The store ended the stream.
    std::function<void()> onDone = {};
};

/// Starts one stream; ending the Subscription stops delivery at once.
template<typename T>
using PharmacyStream = std::function<Subscription(PharmacyStreamCallbacks<T>)>;

/// What a linked medical store's operator reads: the own account, the clinics that linked the
/// operator's number, each clinic's public record and one clinic's shared prescriptions of
/// one business date. Every stream includes metadata changes, so a cached or locally written
/// value comes first and the confirmed one follows. Holds the store only; cheap to copy.
class FirestorePharmacyReaderStore final
{
public:
    /// The feed's page; one more is read to know whether another page follows.
    static constexpr int pageSize = 50;

    /// `firestore` must outlive the store and its streams.
    explicit FirestorePharmacyReaderStore(Firestore &firestore);

    /// `users/{uid}`; none while the document does not exist.
    PharmacyStream<std::optional<PharmacyAccount>> watchAccount(const QString &uid) const;
    /// The links filed under `phoneE164`, kept only when active for that number and stored
    /// under their own id, in the query's order.
    PharmacyStream<std::vector<PharmacyClinic>> watchMemberships(const QString &phoneE164) const;
    /// The clinic's public record; none while it does not exist.
    PharmacyStream<std::optional<PharmacyAccount>> watchClinic(const QString &businessId) const;
    /// Up to 51 prescriptions of `businessId` on `dateKey` by the time they were first
    /// shared, then by id, after `anchor` (none: the first page). A snapshot that is not
    /// confirmed gives an empty list; a confirmed one holding a document that fromData refuses
    /// is that FormatError on the stream, which goes on. An anchor of another clinic or date
    /// is an ArgumentError invalidPageText, thrown here.
    PharmacyStream<std::vector<PharmacyPrescription>>
    watchPrescriptions(const QString &businessId, const QString &dateKey,
                       const std::optional<PharmacyPrescription> &anchor) const;

    static const QString invalidPageText;

private:
    Firestore *_firestore;
};

} // namespace parvelo
