#pragma once

#include "models/queue/token_address.h"
#include "platform/store/references.h"
#include "platform/value.h"
#include "services/pharmacy/pharmacy_publisher.h"
#include "services/shell/live_source.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

class Clock;
class Firestore;

/// What staff correct on a token through the patient details dialog: the typed texts,
/// untrimmed. An optional field that is none is left as stored.
struct EncounterDetailsUpdate
{
    QString customerName;
    QString customerPhone;
    QString age;
    QString gender;
    QString weight;
    QString bp;
    std::optional<QString> address;
    std::optional<QString> pulse;
    std::optional<QString> spo2;
    std::optional<QString> bloodSugar;
    std::optional<QString> rbs;
};

/// The consultation record of one token: loads it for the doctor, links a customer's paid
/// booking to the chosen patient through the back end, saves the doctor's visit as one
/// transaction (token, the patient's visit record, the follow-up anchor and, with a
/// publisher, the pharmacy feed), and lets staff correct the token's details and vitals.
///
/// Holds no state between calls. Every refusal is a StateError (or ArgumentError) whose
/// message is the text shown; store and secure action errors pass unchanged. A task keeps its
/// own copy of the collaborators, so the service may go before the task ends; the database and
/// the clock must outlive every task.
class EncounterService final
{
public:
    /// Sends "linkConsultationPatient" with the payload and yields the reply's data.
    using LinkPatient = std::function<QCoro::Task<ValueMap>(ValueMap payload)>;

    /// `publisher` only for the clinic's owner: then every save also shares the prescription.
    /// Without `linkPatient` the secure action client (SecureApi::call) sends the link.
    EncounterService(Firestore &firestore, const Clock &clock,
                     std::optional<PharmacyPublisher> publisher = std::nullopt,
                     LinkPatient linkPatient = {});

    /// queueId + "_" + tokenNumber in decimal: the visit record's and the feed document's id.
    static QString encounterId(const QString &queueId, qint64 tokenNumber);
    /// StateError "The patient or visit identifier is invalid." unless `value` is non-blank
    /// after trimming and has no "/".
    static void _id(const QString &value);
    /// The token's saved visit version (absent or null gives 0); StateError "The saved visit
    /// version is invalid." for anything but a whole number of 0 or more.
    static qint64 revision(const Value &token);
    /// A paid, finalised customer booking without a patient: it must be linked by the back end
    /// (linkSelectedPatient) before anything is saved on it.
    static bool requiresPatientLink(const Value &token);

    /// The token's document; StateError ConsultationText::invalidIds for a blank clinic id
    /// and ConsultationText::otherClinic for a number below 1. A record's ids become an
    /// address through visitTokenAddress(), which refuses the rest.
    DocumentReference _token(const TokenAddress &token) const;

    /// The token as the server holds it (never from the cache). With `requireSaved`, the
    /// token as the visit record saved it (its `tokenSnapshot`), so a reprint shows exactly
    /// what was saved.
    QCoro::Task<Value> loadToken(TokenAddress address, bool requireSaved = false) const;

    /// When the token requires a patient link, asks the back end to link `patientId` and
    /// returns the token reloaded from the server; otherwise returns `token` unchanged.
    QCoro::Task<Value> linkSelectedPatient(TokenAddress address, QString patientId,
                                           Value token) const;

    /// Saves the visit prepared against `savedRevision` with the prescribed lines (trimmed,
    /// blank ones dropped). Returns the token as written; its `encounterSavedAt` is still the
    /// server-time placeholder.
    QCoro::Task<Value> save(qint64 savedRevision, QStringList medicines, TokenAddress address,
                            QString patientId) const;

    /// Merges the corrected details and vitals into the token; a linked token keeps its name
    /// and mobile. The patient record is not touched.
    QCoro::Task<void> updateDetails(TokenAddress address, EncounterDetailsUpdate details) const;

    /// The patient's last five visit records, newest first, with metadata changes: the history
    /// shown beside a prescription. The query is made when the source is followed, so a path
    /// the store refuses fails that start.
    LiveSource<QuerySnapshot> recentVisits(QString businessId, QString patientId) const;

private:
    Firestore *_firestore;
    const Clock *_clock;
    std::optional<PharmacyPublisher> _publisher;
    LinkPatient _linkPatient;
};

} // namespace parvelo
