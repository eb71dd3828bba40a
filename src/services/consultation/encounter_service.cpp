#include "services/consultation/encounter_service.h"

#include "models/consultation/encounter_rules.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"

#include <stdexcept>

namespace parvelo {

using namespace Qt::StringLiterals;

EncounterService::EncounterService(Firestore &firestore, const Clock &clock,
                                   std::optional<PharmacyPublisher> publisher,
                                   LinkPatient linkPatient)
    : _firestore(&firestore)
    , _clock(&clock)
    , _publisher(std::move(publisher))
    , _linkPatient(std::move(linkPatient))
{
    if (!_linkPatient)
        _linkPatient = [](ValueMap payload) {
            return SecureApi::call(u"linkConsultationPatient"_s, std::move(payload));
        };
}

QString EncounterService::encounterId(const QString &queueId, qint64 tokenNumber)
{
    return parvelo::encounterId(queueId, tokenNumber);
}

void EncounterService::_id(const QString &value)
{
    if (value.trimmed().isEmpty() || value.contains(u'/'))
        throw StateError(u"The patient or visit identifier is invalid."_s);
}

qint64 EncounterService::revision(const Value &token)
{
    return encounterRevision(token);
}

bool EncounterService::requiresPatientLink(const Value &token)
{
    return parvelo::requiresPatientLink(token);
}

DocumentReference EncounterService::_token(const QString &, const QString &, qint64) const
{
    throw std::logic_error("not built yet");
}

QCoro::Task<Value> EncounterService::loadToken(QString, QString, qint64, bool) const
{
    throw std::logic_error("not built yet");
    co_return {};
}

QCoro::Task<Value> EncounterService::linkSelectedPatient(QString, QString, QString, Value,
                                                         qint64) const
{
    throw std::logic_error("not built yet");
    co_return {};
}

QCoro::Task<Value> EncounterService::save(qint64, QStringList, QString, QString, QString,
                                          qint64) const
{
    throw std::logic_error("not built yet");
    co_return {};
}

QCoro::Task<void> EncounterService::updateDetails(QString, QString, qint64,
                                                  EncounterDetailsUpdate) const
{
    throw std::logic_error("not built yet");
    co_return;
}

} // namespace parvelo
