#pragma once

#include "models/consultation/clinic_medicine_catalog.h"
#include "platform/errors.h"
#include "services/pharmacy/pharmacy_reader_service.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace parvelo {

class Firestore;
class TimerFactory;

/// A catalogue load whose two server reads did not both answer within
/// FirestoreClinicMedicineCatalogStore::loadTimeLimit.
class ClinicMedicineCatalogTimeout final : public UserFacingError
{
public:
    ClinicMedicineCatalogTimeout();
};

/// Reads and changes a clinic's medicine catalogue, clinic_medicine_catalogs/{businessId},
/// beside its older list users/{businessId}/my_medicines/list (read only). Holds no catalogue:
/// every call reads the server again. Make one per call.
class FirestoreClinicMedicineCatalogStore final
{
public:
    using CurrentUid = std::function<std::optional<QString>()>;

    static constexpr std::chrono::seconds loadTimeLimit {15};

    /// `firestore` and `timers` must outlive every task of the store; the store itself may go
    /// as soon as a call has returned its task. `currentUid` gives the signed-in user, none
    /// when signed out. `pharmacySession` is the linked medical store's operator for whom the
    /// store works, none for the clinic's own console.
    FirestoreClinicMedicineCatalogStore(Firestore &firestore, CurrentUid currentUid,
                                        TimerFactory &timers,
                                        std::optional<PharmacyReaderSession> pharmacySession
                                        = std::nullopt);

    /// The catalogue with its legacy list, both read from the server only and at the same time.
    /// StateError "लॉगिन बदल गया है। दवाई सूची फिर से खोलें।" without a user or when the user
    /// changed; FormatError "क्लिनिक की पहचान सही नहीं है।" for a bad id; StateError
    /// "दवाई सूची की ऑनलाइन पुष्टि नहीं हो सकी। फिर प्रयास करें।" for data the server did not
    /// confirm; FormatError "पुरानी दवाई सूची सही नहीं है।" for a malformed legacy list;
    /// ClinicMedicineCatalog::fromData's errors; ClinicMedicineCatalogTimeout after
    /// loadTimeLimit.
    QCoro::Task<ClinicMedicineCatalog> load(QString businessId) const;

    /// Shows (`available`) or hides `name` in one transaction that re-reads the document and
    /// writes it whole. `canContinue` (none: always) is asked before and twice inside the
    /// transaction, each time after the signed-in user is checked again: false is the
    /// StateError "क्लिनिक एक्सेस बदल गया है। सूची फिर से खोलें।" and nothing is written. Once
    /// the transaction has committed the change is reported as done, whatever happened since: a
    /// caller that has moved on drops the result itself. Returns the written catalogue without a
    /// legacy list.
    ///
    /// For a medical store's operator the transaction also reads the operator's account and
    /// link to the clinic: unless the account may operate a store (isPharmacyOperatorAccount)
    /// and the link is active for the session's number and names this clinic, the change is
    /// the same StateError "क्लिनिक एक्सेस बदल गया है। सूची फिर से खोलें।" and nothing is
    /// written. A session of another uid than the signed-in one is the login text.
    QCoro::Task<ClinicMedicineCatalog> setAvailability(QString businessId, bool available,
                                                       std::function<bool()> canContinue,
                                                       QString name) const;

private:
    Firestore *_firestore;
    CurrentUid _currentUid;
    TimerFactory *_timers;
    std::optional<PharmacyReaderSession> _pharmacySession;
};

} // namespace parvelo
