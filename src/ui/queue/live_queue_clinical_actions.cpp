// The clinical actions on the console's current token: the prescription with its print, the
// lab test order before treatment, and the correction of a token's details and vitals. Each action
// remembers the console's announcement session when it starts and stops silently after any wait
// once the console is gone or shows another queue.

#include "models/booking/patient_selection.h"
#include "models/consultation/encounter_rules.h"
#include "models/consultation/medicine_list.h"
#include "models/queue/queue_logic.h"
#include "models/queue/token_document.h"
#include "models/queue/token_schema.h"
#include "platform/async/attempt.h"
#include "platform/async/failure_text.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api.h"
#include "services/api/secure_api_exception.h"
#include "services/booking/patient_identity_service.h"
#include "services/consultation/clinic_medicine_catalog_store.h"
#include "services/consultation/encounter_service.h"
#include "services/consultation/prescription_print.h"
#include "services/diagnostics/diagnostic_catalog_loader.h"
#include "services/diagnostics/diagnostic_referral_service.h"
#include "services/pharmacy/pharmacy_publisher.h"
#include "ui/booking/patient/select_patient.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/consultation/diagnostic_order_dialog.h"
#include "ui/consultation/patient_details_dialog.h"
#include "ui/consultation/prescription_dialog.h"
#include "ui/printing/token_printer.h"
#include "ui/queue/live_queue_screen.h"
#include "ui/widgets/snack_bar.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::chrono::seconds kMessageTime {4};
constexpr std::chrono::seconds kGeneratingTime {1};

const QString kQueueChangedPatient = u"The queue changed. Reopen the patient."_s;
const QString kOrderScreenChanged = u"स्क्रीन बदल गई है। कतार फिर खोलें।"_s;
const QString kOrderNotOpened = u"टेस्ट पर्चा नहीं खुला। कनेक्शन जाँचकर फिर प्रयास करें।"_s;
const QString kPrintFailed
    = u"Could not prepare printing. Check the connection and printer, then retry."_s;

// Turns a failure of _loadVisit into the snack bar text. "The patient record is unavailable."
// thrown there as a StateError reaches the user word for word, while an error of an unlisted type
// gives the general sentence about the connection.
QString loadFailureText(const std::exception_ptr &error)
{
    // These refusals carry a text for the user; any other failure, from the store, the picker
    // or the network, gets the one general text.
    const auto message = [](const UserFacingError &refusal) { return refusal.message(); };
    if (auto text = readFailure<StateError>(error, message))
        return *text;
    if (auto text = readFailure<ArgumentError>(error, message))
        return *text;
    if (auto text = readFailure<SecureApiException>(error, message))
        return *text;
    return u"Could not load this visit. Check your connection and retry."_s;
}

// Loads an earlier visit and puts the queue id it was asked for into a copy of the map, so the
// value the dialog receives names its own queue.
QCoro::Task<Value> loadSavedVisit(EncounterService service, QString businessId, QString queueId,
                                  qint64 tokenNumber)
{
    auto loading = service.loadToken(businessId, queueId, tokenNumber, true);
    const Value saved = co_await loading;
    ValueMap copy = saved.map();
    copy.insert(TokenSchema::Field::queueId.toString(), queueId);
    co_return Value(std::move(copy));
}

// The parameters are taken by value so that they live in the coroutine's frame: the caller passes
// a temporary store, which would be gone by the time the load resumes if it were held by
// reference.
QCoro::Task<QStringList> loadDoctorMedicines(FirestoreClinicMedicineCatalogStore store,
                                             QString businessId, std::function<bool()> isCurrent)
{
    auto loading = store.load(businessId);
    const ClinicMedicineCatalog catalog = co_await loading;
    // A list that arrives after the queue has changed is refused with an exception; an empty list
    // would look like a doctor with no medicines.
    if (!isCurrent())
        throw StateError(u"The queue changed. Reopen this visit."_s);
    co_return catalog.suggestions();
}

// Marks the medicine as available in the clinic's catalogue. The check goes along to the store,
// and awaiting here keeps the store alive in this frame until the write ends.
QCoro::Task<> rememberMedicine(FirestoreClinicMedicineCatalogStore store, QString businessId,
                               std::function<bool()> isCurrent, QString name)
{
    auto remembering = store.setAvailability(businessId, true, std::move(isCurrent), name);
    co_await remembering;
}

/// What the token says about its patient, as the picker searches and offers it; a gender the
/// records do not know is "Other".
TypedPatientDetails typedPatient(const TokenDocument &fields)
{
    const QString gender = tokenFieldText(fields.gender());
    return {
        .name = tokenFieldText(fields.customerName()),
        .phone = tokenFieldText(fields.customerPhone()),
        .age = tokenFieldText(fields.age()),
        .gender = isPatientGender(gender) ? gender : u"Other"_s,
        .address = tokenFieldText(fields.address()),
    };
}

/// The consultation service of the console's actions; a paid online booking is linked to its
/// chosen patient through the back end.
EncounterService consultationService(const SessionContext &context,
                                     std::optional<PharmacyPublisher> publisher = std::nullopt)
{
    // The back-end call is captured by value, so the service can be copied into dialog callbacks
    // without leaning on the context it was made from.
    return EncounterService(context.firestore, context.clock, std::move(publisher),
                            [call = context.secureAction](ValueMap payload) {
                                return call(u"linkConsultationPatient"_s, std::move(payload));
                            });
}

/// The clinic's priced tests as the order dialog offers them: for the doctor alone, read from
/// the server, checked as every reader of the catalogue checks it.
QCoro::Task<ValueList> loadOrderCatalog(Firestore *firestore, AuthClient *auth, const Clock *clock,
                                        QString businessId)
{
    // The loader receives the address of this local service. The load must therefore be awaited
    // here: returning its task directly would end the service's life before the load runs.
    DiagnosticReferralService service(*firestore, *auth, *clock);
    auto loading = loadDoctorCatalog(&service, firestore, std::move(businessId));
    ValueList items = co_await loading;
    co_return items;
}

// Without a default branch, any status not named falls through to Error. Unavailable is an error
// here, unlike on the roll slip path, which shows it as information.
SnackBarKind printResultKind(const PrintJobResult &result)
{
    switch (result.status) {
    case PrintJobStatus::submitted:
        return SnackBarKind::Success;
    case PrintJobStatus::cancelled:
        return SnackBarKind::Info;
    case PrintJobStatus::unavailable:
    case PrintJobStatus::failed:
        break;
    }
    return SnackBarKind::Error;
}

} // namespace

// Prepares the prescription of a token and prints it on A4, telling the user the outcome in a
// snack bar. Failures end here: both steps run inside attempt, so a caller such as _shareAndPrint
// is not told of them by an exception.
QCoro::Task<> LiveQueueScreen::_printPatientPrescription(Value token)
{
    if (_printingPrescription)
        co_return;
    // The guard notices that the screen was destroyed, the session that it now announces another
    // queue. Both are taken before the first wait, as are the two ids, so the work stays with the
    // queue it began on.
    const QPointer<LiveQueueScreen> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    const QString businessId = _businessId;
    const QString queueId = _queueId;
    _printingPrescription = true;
    showSnackBar(this, u"Generating prescription..."_s, SnackBarKind::Info, kGeneratingTime);
    // Only a flag of the same session is this print's to clear: a new session starts clear.
    const auto finish = [guard, session] {
        if (guard && guard->_announcement == session)
            guard->_printingPrescription = false;
    };

    auto preparing = attempt(preparePrescriptionPrint(
        serverClinicProfileLoader(_deps.session.firestore, _deps.session.timers, businessId),
        QueueDay::ofBusiness(queueId, businessId), std::move(token)));
    Outcome<TokenPrintDocument> prepared = co_await preparing;
    // After a wait the screen may no longer exist, so nothing of it is touched before this check.
    // finish may still be called, because it looks at the guard and the session itself.
    if (!_current(session, guard)) {
        finish();
        co_return;
    }
    // Stays empty when the preparation failed or the print threw; both then show the same
    // kPrintFailed text below.
    std::optional<PrintJobResult> result;
    if (prepared) {
        // The check given to the printer is the one used here, so changing the queue during
        // rendering cancels the job before its dialog opens.
        auto printing = attempt(TokenPrinter::printDocument(
            std::move(prepared).value(), [session, guard] { return _current(session, guard); }));
        const Outcome<PrintJobResult> printed = co_await printing;
        if (printed)
            result = printed.value();
    }
    if (_current(session, guard)) {
        // A result whose message is empty passes without a snack bar.
        if (!result)
            showSnackBar(this, kPrintFailed, SnackBarKind::Error, kMessageTime);
        else if (!result->message.isEmpty())
            showSnackBar(this, result->message, printResultKind(*result), kMessageTime);
    }
    finish();
}

// Opens the editor of the patient's details. A visitor business is led to its visitor case
// instead, and a business that is neither clinical nor a visitor workflow gets nothing.
QCoro::Task<> LiveQueueScreen::_showEditCustomerDialog(Value token)
{
    const Business business = _business();
    if (!business.clinical) {
        if (business.visitorWorkflow) {
            auto opening = _openVisitorCase(token);
            co_await opening;
        }
        co_return;
    }
    // Read before the token is moved into the dialog. A token without a number cannot be addressed
    // for the update, so the action ends quietly.
    const std::optional<qint64> number = tokenNumberOf(token);
    if (!business.canControlQueue || !number)
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    const QString businessId = _businessId;
    const QString queueId = _queueId;
    // The dialog calls this later, perhaps after the screen has gone. It captures the guard and
    // copies, not this, and _saveEditedDetails makes its own check before using the screen.
    PatientDetailsSave save = [guard, session, businessId, queueId,
                               number = *number](QMap<QString, QString> values) {
        return _saveEditedDetails(guard, session, businessId, queueId, number, std::move(values));
    };
    auto showing = showPatientDetailsDialog(this, std::move(token), std::move(save));
    const std::optional<bool> saved = co_await showing;
    // The message needs a true answer from the dialog: no value and false both pass in silence.
    if (saved && *saved && _current(session, guard))
        showSnackBar(this, u"Information updated successfully!"_s, SnackBarKind::Success,
                     kMessageTime);
}

// Writes the edited details for the dialog. Every reason to stop is thrown and not returned,
// because a normal return from this task would look to the dialog like a finished save.
QCoro::Task<> LiveQueueScreen::_saveEditedDetails(QPointer<LiveQueueScreen> guard,
                                                  std::shared_ptr<QueueAnnouncementSession> session,
                                                  QString businessId, QString queueId,
                                                  qint64 number, QMap<QString, QString> values)
{
    if (!_current(session, guard))
        throw StateError(kQueueChangedPatient);
    auto checking = BusinessAccessScope::requireMutation(guard, businessId);
    co_await checking;
    // Checked a second time because the access check waits. From here to the use of guard below
    // there is no further wait, so the screen cannot disappear in between.
    if (!_current(session, guard))
        throw StateError(kQueueChangedPatient);
    // The dialog sends every field; an optional one given as empty text clears the stored
    // value, as the dialog promises.
    const auto optional = [&values](const QString &key) {
        // Keeps an absent key apart from an empty one: with pulse given as "" and no rbs, pulse
        // holds an empty text while rbs holds nothing.
        return values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
    };
    // The first six fields are plain texts, where a missing key would arrive as an empty text. The
    // last five go through optional and can say that they were not sent.
    EncounterDetailsUpdate details {
        .customerName = values.value(u"customerName"_s),
        .customerPhone = values.value(u"customerPhone"_s),
        .age = values.value(u"age"_s),
        .gender = values.value(u"gender"_s),
        .weight = values.value(u"weight"_s),
        .bp = values.value(u"bp"_s),
        .address = optional(u"address"_s),
        .pulse = optional(u"pulse"_s),
        .spo2 = optional(u"spo2"_s),
        .bloodSugar = optional(u"bloodSugar"_s),
        .rbs = optional(u"rbs"_s),
    };
    // Needs neither a publisher nor the patient link, so it is built directly and not through
    // consultationService.
    const EncounterService service(guard->_deps.session.firestore, guard->_deps.session.clock);
    auto updating = service.updateDetails(businessId, queueId, number, std::move(details));
    co_await updating;
}

// Leads from the console to the prescription dialog: it checks the rights, loads the visit afresh
// through _loadVisit, then shows the dialog and waits until it closes. _openingPrescription is
// held throughout, so a second press cannot open a second dialog.
QCoro::Task<> LiveQueueScreen::_openPrescriptionAndEHRDialog(Value token)
{
    const Business business = _business();
    if (!business.clinical) {
        if (business.visitorWorkflow) {
            auto opening = _openVisitorCase(token);
            co_await opening;
        }
        co_return;
    }
    if (!business.canControlQueue || _openingPrescription)
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    const QString businessId = _businessId;
    const QString queueId = _queueId;
    // Only the owner shares prescriptions with the linked medical stores.
    std::optional<PharmacyPublisher> publisher;
    if (_isOwner())
        publisher.emplace(_deps.session.firestore, _deps.currentUid);
    // Carries the owner's right on to the dialog, where a second publisher is made from it; the
    // first one moves into the service on the next line.
    const bool canShare = publisher.has_value();
    const EncounterService service = consultationService(_deps.session, std::move(publisher));
    const std::optional<qint64> number = tokenNumberOf(token);
    // Comes before the flag is set, so this return has nothing to clear.
    if (!number)
        co_return;
    _openingPrescription = true;

    auto loading = attempt(_loadVisit(guard, session, service, businessId, queueId, *number));
    Outcome<std::optional<OpenedVisit>> loaded = co_await loading;
    // The flag is cleared when the screen lives on with another queue; when the screen itself is
    // gone there is no flag left to touch. No message is shown in either case, since it would
    // speak of a patient no longer on view.
    if (!_current(session, guard)) {
        if (guard)
            guard->_openingPrescription = false;
        co_return;
    }
    if (!loaded) {
        showSnackBar(this, loadFailureText(loaded.error()), SnackBarKind::Error, kMessageTime);
        _openingPrescription = false;
        co_return;
    }
    std::optional<OpenedVisit> visit = std::move(loaded).value();
    // An empty visit is a quiet stop, such as a dismissed patient picker. Refusals arrive as
    // errors and were shown above.
    if (!visit) {
        _openingPrescription = false;
        co_return;
    }
    auto showing = _showPrescriptionDialog(service, std::move(*visit), *number, canShare);
    co_await showing;
    // Asks for the screen alone and not for the session: the dialog has closed, so opening must be
    // possible again even if the queue has changed meanwhile.
    if (guard)
        guard->_openingPrescription = false;
}

// Bundles everything the prescription dialog may ask for into callbacks and shows it. The
// callbacks hold copies of the ids, the service and the guard, so saving and loading stay tied to
// the visit that was opened, whatever queue the screen shows later.
QCoro::Task<> LiveQueueScreen::_showPrescriptionDialog(EncounterService service, OpenedVisit visit,
                                                       qint64 number, bool canShare)
{
    const QPointer<LiveQueueScreen> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    const QString businessId = _businessId;
    const QString queueId = _queueId;
    // Copied now because visit.patient is moved into the setup further down, while the callbacks
    // still need the id.
    const QString patientId = visit.patient.patientId();
    // Taken as pointers so that callbacks reach the store and the timers without going through the
    // screen. Both must outlive the dialog.
    Firestore *firestore = &_deps.session.firestore;
    TimerFactory *timers = &_deps.session.timers;
    const CurrentUid currentUid = _deps.currentUid;
    std::optional<PharmacyPublisher> publisher;
    if (canShare)
        publisher.emplace(*firestore, currentUid);
    // One check shared by the medicine callbacks and the dialog itself, so they agree on when the
    // visit is stale.
    const std::function<bool()> isCurrent = [session, guard] { return _current(session, guard); };

    PrescriptionActions actions {
        .authorize =
            [businessId](QWidget *context) {
                return BusinessAccessScope::requireMutation(context, businessId);
            },
        .save =
            [service, businessId, patientId, queueId, number](QStringList medicines,
                                                              qint64 savedRevision) {
                // The revision is supplied by the dialog at the time of saving, so a second save
                // in the same dialog can name a newer revision than the one that was opened.
                return service.save(savedRevision, std::move(medicines), businessId, patientId,
                                    queueId, number);
            },
        .loadSavedVisit =
            [service, businessId](QString savedQueueId, qint64 tokenNumber) {
                return loadSavedVisit(service, businessId, std::move(savedQueueId), tokenNumber);
            },
        .recentVisits =
            [service, businessId, patientId](SnapshotCallbacks<QuerySnapshot> callbacks) {
                return service.followRecentVisits(businessId, patientId, std::move(callbacks));
            },
        .afterSaved =
            [publisher, businessId, patientId, guard, session](Value token) {
                // Works on the token handed over after the save, not on the one the dialog was
                // opened with, so the shared and the printed prescription show what was stored.
                return _shareAndPrint(publisher, businessId, patientId, guard, session,
                                      std::move(token));
            },
        .loadDoctorMedicines =
            [firestore, timers, currentUid, businessId, isCurrent] {
                return loadDoctorMedicines(
                    FirestoreClinicMedicineCatalogStore(*firestore, currentUid, *timers),
                    businessId, isCurrent);
            },
        .rememberMedicine =
            [firestore, timers, currentUid, businessId, isCurrent](QString name) {
                return rememberMedicine(
                    FirestoreClinicMedicineCatalogStore(*firestore, currentUid, *timers),
                    businessId, isCurrent, std::move(name));
            },
        .isCurrent = isCurrent,
    };
    PrescriptionDialogSetup setup {
        .businessId = businessId,
        .queueId = queueId,
        .tokenNumber = number,
        .patient = std::move(visit.patient),
        .token = std::move(visit.token),
        .actions = std::move(actions),
        .medicineTemplates = MedicineData::medicineTemplates(),
        .canShareWithMedicals = canShare,
        .session = _deps.session,
    };
    auto showing = showPrescriptionDialog(this, std::move(setup));
    co_await showing;
}

// Follows a successful save: first the share with the medical stores, if there is a publisher,
// then the print. A failed share leaves as an exception to the caller, while a failed print is
// reported by _printPatientPrescription in its own snack bar.
QCoro::Task<> LiveQueueScreen::_shareAndPrint(std::optional<PharmacyPublisher> publisher,
                                              QString businessId, QString patientId,
                                              QPointer<LiveQueueScreen> guard,
                                              std::shared_ptr<QueueAnnouncementSession> session,
                                              Value token)
{
    // The linked medicals see the visit before its paper exists; a refused share stops the
    // print, so the owner never hands out a prescription the pharmacy cannot see.
    if (publisher) {
        // The revision, queue and number are all read from the saved token, so what is published
        // is the very visit just written. A missing number is passed as 0.
        const TokenDocument saved = TokenDocument::fromMap(token);
        auto sharing
            = publisher->publishSaved(businessId, EncounterService::revision(token), patientId,
                                      saved.queueId(), saved.tokenNumber().value_or(0));
        co_await sharing;
    }
    // The share is already done at this point; when the screen has moved on, only the print is
    // dropped.
    if (!_current(session, guard))
        co_return;
    auto printing = guard->_printPatientPrescription(std::move(token));
    co_await printing;
}

// Brings a visit to the state the dialog needs: access confirmed, token read anew, patient known
// and linked. It has two ways to stop: an empty result when the user dismissed the picker or the
// queue changed, which ends in silence, and an exception for a refusal, which the caller shows
// through loadFailureText.
QCoro::Task<std::optional<LiveQueueScreen::OpenedVisit>> LiveQueueScreen::_loadVisit(
    QPointer<LiveQueueScreen> guard, std::shared_ptr<QueueAnnouncementSession> session,
    EncounterService service, QString businessId, QString queueId, qint64 number)
{
    // References are taken while the guard is known to be alive; after a wait it may be null until
    // _current has been asked.
    Firestore &firestore = guard->_deps.session.firestore;
    TimerFactory &timers = guard->_deps.session.timers;
    auto checking = BusinessAccessScope::requireMutation(guard, businessId);
    co_await checking;
    if (!_current(session, guard))
        co_return std::nullopt;
    // From here on the server's token stands for the card's, which may be a snapshot behind.
    auto loading = service.loadToken(businessId, queueId, number);
    Value token = co_await loading;
    if (!_current(session, guard))
        co_return std::nullopt;

    std::optional<PatientSelection> patient;
    const TokenDocument fields = TokenDocument::fromMap(token);
    const Value patientId = fields.patientId();
    // A token without a patient id was filled in by hand, so the user picks the record, with the
    // picker starting from the typed name, phone, age, gender and address.
    if (patientId.isNull()) {
        auto choosing = selectPatient(guard, typedPatient(fields), firestore, businessId, timers);
        patient = co_await choosing;
        if (!patient || !_current(session, guard))
            co_return std::nullopt;
    } else {
        // An id that is present but not text is refused; treating it like a missing one would let
        // the picker put another patient in its place.
        if (!patientId.isText())
            throw StateError(u"The patient identity is invalid."_s);
        // Read from the server and not from the local cache, so that the phone comparison below
        // works on the present record.
        auto reading
            = PatientIdentityService::patientReference(firestore, businessId, patientId.text())
                  .get(Source::Server);
        const DocumentSnapshot record = co_await reading;
        if (!_current(session, guard))
            co_return std::nullopt;
        if (!record.exists())
            throw StateError(u"The patient record is unavailable."_s);
        patient = PatientSelection::fromData(businessId, patientId.text(), record.data());
        const Value &phone = fields.customerPhone();
        // The phone ties the token to its record. A token without a text phone, or one that
        // differs from the record in any character, is refused, so that no prescription is written
        // into another person's history.
        if (!phone.isText() || patient->phone() != phone.text())
            throw StateError(u"Patient details changed. Please contact the clinic."_s);
    }

    // Asked of the token and not of the branch above, so a token that already names a patient can
    // still need the link.
    if (EncounterService::requiresPatientLink(token)) {
        // Access was confirmed at the start, but the picker may have stood open for a long time
        // since. The right is asked for again just before the link is written.
        auto checkingAgain = BusinessAccessScope::requireMutation(guard, businessId);
        co_await checkingAgain;
        if (!_current(session, guard))
            co_return std::nullopt;
        auto linking
            = service.linkSelectedPatient(businessId, patient->patientId(), queueId, token, number);
        // The token as it stands after the link replaces the earlier one, so the dialog opens with
        // the linked state.
        token = co_await linking;
        if (!_current(session, guard))
            co_return std::nullopt;
    }
    co_return OpenedVisit {std::move(*patient), std::move(token)};
}

// Runs the test order from the button press to the announcement of the next patient. currentToken
// and transitionRevision come from the caller and travel unchanged to the service, so the order
// names the queue position the doctor was looking at and not whatever is current when it is sent.
QCoro::Task<> LiveQueueScreen::_writeDiagnosticOrder(Value token, qint64 currentToken,
                                                     qint64 transitionRevision)
{
    // The button is greyed while the queue is busy, but a press may already be on its way, so the
    // state and the owner's right are checked here too.
    if (_liveQueue->orderingTests() || _liveQueue->busy() || !_isOwner())
        co_return;
    const QPointer<LiveQueueScreen> guard(this);
    const std::shared_ptr<QueueAnnouncementSession> session = _announcement;
    _liveQueue->setOrderingTests(true);

    // Refusals thrown in _orderTests are kept in the Outcome, so the failure path below still
    // reaches the line that ends the ordering state.
    auto ordering
        = attempt(_orderTests(guard, session, std::move(token), currentToken, transitionRevision));
    Outcome<std::optional<DiagnosticReferral>> ordered = co_await ordering;
    if (!_current(session, guard))
        co_return;
    if (!ordered) {
        // A StateError shows its own text, such as kOrderScreenChanged; other errors get the
        // general advice to check the connection.
        showSnackBar(this, stateErrorOr(ordered.error(), kOrderNotOpened), SnackBarKind::Error,
                     kMessageTime);
    } else if (const std::optional<DiagnosticReferral> referral = std::move(ordered).value()) {
        showSnackBar(this, u"मरीज टेस्ट के लिए भेजा गया। पर्चा टेस्ट काउंटर पर उपलब्ध है।"_s,
                     SnackBarKind::Success, kMessageTime);
        // The flags stay until the next patient's call has started: the queue buttons would
        // otherwise let a second call talk over this one.
        if (referral->nextPatient().isMap()) {
            auto playing = _playVoiceAnnouncement(referral->nextPatient());
            co_await playing;
        }
    }
    // Asked once more because the announcement is a wait too, and the screen or its queue may have
    // changed while it was starting.
    if (_current(session, guard))
        guard->_liveQueue->setOrderingTests(false);
}

// Confirms access, links the patient where the token needs it, then shows the order dialog and
// returns its referral. An empty result means that nothing was ordered, because the picker or the
// dialog gave nothing or the queue changed; the caller then shows no message.
QCoro::Task<std::optional<DiagnosticReferral>>
LiveQueueScreen::_orderTests(QPointer<LiveQueueScreen> guard,
                             std::shared_ptr<QueueAnnouncementSession> session, Value token,
                             qint64 currentToken, qint64 transitionRevision)
{
    // This reference points into the screen, so after each wait it may be used only once _current
    // has confirmed that the screen is still there.
    const SessionContext &context = guard->_deps.session;
    const QString businessId = guard->_businessId;
    const QString queueId = guard->_queueId;
    auto checking = BusinessAccessScope::requireMutation(guard, businessId, true);
    co_await checking;
    if (!_current(session, guard))
        co_return std::nullopt;

    // A token already linked goes straight to the dialog. Otherwise the user chooses the patient,
    // as when a prescription is opened, and a dismissed picker ends the order.
    if (EncounterService::requiresPatientLink(token)) {
        auto choosing = selectPatient(guard, typedPatient(TokenDocument::fromMap(token)),
                                      context.firestore, businessId, context.timers);
        const std::optional<PatientSelection> patient = co_await choosing;
        if (!patient || !_current(session, guard))
            co_return std::nullopt;
        // The picker may have been open for long, so the right to change the queue is confirmed
        // again before the link is written.
        auto checkingAgain = BusinessAccessScope::requireMutation(guard, businessId, true);
        co_await checkingAgain;
        if (!_current(session, guard))
            co_return std::nullopt;
        auto linking = consultationService(context).linkSelectedPatient(
            businessId, patient->patientId(), queueId, token, currentToken);
        // The linked token takes the place of the card's, so the name shown in the dialog below is
        // read from the token after the link.
        token = co_await linking;
        if (!_current(session, guard))
            co_return std::nullopt;
    }

    // The dialog runs the load whenever it needs the list, so the lambda carries addresses and a
    // copied id and not the context reference. The store, the sign-in client and the clock must
    // outlive the dialog.
    DiagnosticCatalogLoad loadCatalog
        = [firestore = &context.firestore, auth = &context.auth, clock = &context.clock,
           businessId] { return loadOrderCatalog(firestore, auth, clock, businessId); };
    // All values are captured by copy and fixed at the time the dialog opens. If the queue moves
    // while tests are being chosen, the order still carries the old token and revision.
    DiagnosticOrderSave onSave
        = [guard, session, businessId, queueId, currentToken,
           transitionRevision](QStringList tests, QString instructions, ValueList catalog) {
              return _sendDiagnosticOrder(guard, session, businessId, queueId, currentToken,
                                          transitionRevision, std::move(tests),
                                          std::move(instructions), std::move(catalog));
          };
    const QString name = tokenFieldText(TokenDocument::fromMap(token).customerName());
    auto showing = showDiagnosticOrderDialog(guard, currentToken, name, std::move(loadCatalog),
                                             std::move(onSave));
    std::optional<DiagnosticReferral> referral = co_await showing;
    co_return referral;
}

// Sends the chosen tests together with the catalogue they were chosen from. It does not check the
// screen again afterwards: the order exists by then, so the referral is returned and
// _writeDiagnosticOrder decides whether there is still a screen to tell.
QCoro::Task<DiagnosticReferral> LiveQueueScreen::_sendDiagnosticOrder(
    QPointer<LiveQueueScreen> guard, std::shared_ptr<QueueAnnouncementSession> session,
    QString businessId, QString queueId, qint64 currentToken, qint64 transitionRevision,
    QStringList tests, QString instructions, ValueList catalog)
{
    // Thrown and not returned, since the task has to yield a referral and there is none. It also
    // keeps guard from being used below when the screen has gone.
    if (!_current(session, guard))
        throw StateError(kOrderScreenChanged);
    const SessionContext &context = guard->_deps.session;
    // The service lives in this frame, so the order is awaited here; handing its task back to the
    // caller would leave it working on a destroyed service.
    DiagnosticReferralService service(context.firestore, context.auth, context.clock);
    auto sending = service.createOrder(businessId, Value(std::move(catalog)), currentToken,
                                       transitionRevision, instructions, queueId, std::move(tests),
                                       currentToken);
    DiagnosticReferral referral = co_await sending;
    co_return referral;
}

} // namespace parvelo
