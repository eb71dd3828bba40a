#include "services/consultation/clinic_medicine_catalog_store.h"

#include "platform/store/firestore.h"

using namespace Qt::StringLiterals;

namespace parvelo {

ClinicMedicineCatalogTimeout::ClinicMedicineCatalogTimeout()
    : UserFacingError(u"The medicine list did not load in time. Please retry."_s)
{ }

FirestoreClinicMedicineCatalogStore::FirestoreClinicMedicineCatalogStore(Firestore &firestore,
                                                                         CurrentUid currentUid,
                                                                         TimerFactory &timers)
    : _firestore(&firestore)
    , _currentUid(std::move(currentUid))
    , _timers(&timers)
{ }

QCoro::Task<ClinicMedicineCatalog> FirestoreClinicMedicineCatalogStore::load(QString) const
{
    throw StateError(u"Not available yet."_s);
    co_return ClinicMedicineCatalog();
}

QCoro::Task<ClinicMedicineCatalog>
FirestoreClinicMedicineCatalogStore::setAvailability(QString, bool, std::function<bool()>,
                                                     QString) const
{
    throw StateError(u"Not available yet."_s);
    co_return ClinicMedicineCatalog();
}

} // namespace parvelo
