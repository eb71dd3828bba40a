#include "services/pharmacy/pharmacy_publisher.h"

#include "models/pharmacy/pharmacy_feed_document.h"
#include "platform/auth/id_token_source.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

#include <stdexcept>

namespace parvelo {

PharmacyPublisher::PharmacyPublisher(Firestore &firestore, CurrentUid currentUid)
    : _firestore(&firestore)
    , _currentUid(std::move(currentUid))
{ }

PharmacyPublisher PharmacyPublisher::firebase(Firestore &firestore, const IdTokenSource &auth)
{
    return PharmacyPublisher(firestore, [&auth] { return auth.currentUid(); });
}

void PharmacyPublisher::requireOwner(const QString &) const
{
    throw std::logic_error("not built yet");
}

DocumentReference PharmacyPublisher::reference(const QString &, const QString &) const
{
    throw std::logic_error("not built yet");
}

QCoro::Task<PharmacyPublication> PharmacyPublisher::prepare(Transaction, QString, QString) const
{
    throw std::logic_error("not built yet");
    co_return {};
}

void PharmacyPublisher::write(Transaction &, const PharmacyPublication &, const QString &,
                              const QString &, const Value &) const
{
    throw std::logic_error("not built yet");
}

QCoro::Task<void> PharmacyPublisher::publishSaved(QString, qint64, QString, QString, qint64) const
{
    throw std::logic_error("not built yet");
    co_return;
}

QString PharmacyPublisher::_identifier(const Value &value)
{
    return pharmacyFeedIdentifier(value);
}

QString PharmacyPublisher::_text(const Value &value, int max, bool required)
{
    return pharmacyFeedText(value, max, required);
}

} // namespace parvelo
