// "🩺 Checkup" from the console: the visit loaded from the server (its patient chosen and, for
// a paid online booking, linked), the prescription dialog, and the share and print of every
// save. Each step stops silently once the console that started it is gone or shows another
// queue session.

#include "models/booking/patient_selection.h"
#include "models/consultation/encounter_rules.h"
#include "models/consultation/medicine_list.h"
#include "models/queue/token_document.h"
#include "models/queue/token_schema.h"
#include "platform/async/attempt.h"
#include "platform/async/failure_text.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/api/secure_api_exception.h"
#include "services/booking/patient/patient_identity_service.h"
#include "services/consultation/clinic_medicine_catalog_store.h"
#include "services/consultation/encounter_service.h"
#include "services/consultation/prescription_print.h"
#include "services/pharmacy/pharmacy_publisher.h"
#include "ui/booking/patient/select_patient.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/consultation/consultation_token_actions.h"
#include "ui/consultation/prescription_dialog.h"
#include "ui/printing/token_printer.h"
#include "ui/widgets/snack_bar.h"

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::chrono::seconds kPrescriptionMessageTime {4};
constexpr std::chrono::seconds kGeneratingTime {1};

const QString kPrintFailed
    = u"Could not prepare printing. Check the connection and printer, then retry."_s;

/// The visit as the prescription dialog opens it: the token reloaded (and linked) and its
/// patient.
struct OpenedVisit
{
    PatientSelection patient;
    // Where the patient had to be linked, this is the token returned by the linking and not the
    // one first loaded.
    Value token;
};

// The types are tried in turn and the first that matches supplies the text, so the general
// sentence is reached only when none of them does.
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

/// A saved visit of this clinic, named by the dialog's own token or by a history row.
QCoro::Task<Value> loadSavedVisit(EncounterService service, QString businessId, QString queueId,
                                  qint64 tokenNumber)
{
    auto loading = service.loadToken(visitTokenAddress(businessId, queueId, tokenNumber), true);
    const Value saved = co_await loading;
    // The queue id is written into a copy of the loaded fields, so the returned value names its
    // queue whatever the stored fields hold.
    ValueMap copy = saved.map();
    copy.insert(TokenSchema::Field::queueId.toString(), queueId);
    co_return Value(std::move(copy));
}

// Like the other coroutines here, it takes its arguments by value: they live in the coroutine's
// frame across a suspension, where a reference could outlast its object.
QCoro::Task<QStringList> loadDoctorMedicines(FirestoreClinicMedicineCatalogStore store,
                                             QString businessId, std::function<bool()> isCurrent)
{
    auto loading = store.load(businessId);
    const ClinicMedicineCatalog catalog = co_await loading;
    // The queue may have changed while the catalog was loading. Throwing keeps a late list from
    // being handed to the caller as if it were still wanted.
    if (!isCurrent())
        throw StateError(u"The queue changed. Reopen this visit."_s);
    co_return catalog.suggestions();
}

// Marks the named medicine as available in the clinic's catalog. The check for a current queue is
// passed on to the store here, whereas loadDoctorMedicines() makes it itself after loading.
QCoro::Task<> rememberMedicine(FirestoreClinicMedicineCatalogStore store, QString businessId,
                               std::function<bool()> isCurrent, QString name)
{
    auto remembering = store.setAvailability(businessId, true, std::move(isCurrent), name);
    co_await remembering;
}

// Unavailable and failed both fall through to Error. Without a default label the compiler can warn
// when a new status is added and not handled.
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

/// Prints a saved visit; one print at a time per opened prescription.
QCoro::Task<> printPrescription(SessionContext session, TokenActionRequest request,
                                std::shared_ptr<bool> printing, Value token)
{
    // The flag is set before the first co_await, so a second call made while this one is suspended
    // returns at once without a message. It has to be cleared on each way out after that, or this
    // prescription could not be printed again.
    if (*printing)
        co_return;
    // The parent is held through a QPointer because it can be destroyed during the waits below.
    const QPointer<QWidget> parent = request.parent;
    const std::function<bool()> isCurrent = request.isCurrent;
    const QueueDay day = request.address.day();
    *printing = true;
    showSnackBar(parent, u"Generating prescription..."_s, SnackBarKind::Info, kGeneratingTime);

    // attempt() turns an exception into an outcome, so a failed preparation still reaches the
    // lines that clear the flag.
    auto preparing = attempt(preparePrescriptionPrint(
        serverClinicProfileLoader(session.firestore, session.timers, day.businessId()),
        std::optional<QueueDay>(day), std::move(token)));
    Outcome<TokenPrintDocument> prepared = co_await preparing;
    if (!isCurrent()) {
        *printing = false;
        co_return;
    }
    // Stays empty when either the preparation or the printing threw, and both cases then show the
    // same general failure text. A result that did arrive is reported with its own message, or not
    // at all if that message is empty.
    std::optional<PrintJobResult> result;
    if (prepared) {
        auto printed = attempt(TokenPrinter::printDocument(std::move(prepared).value(), isCurrent));
        const Outcome<PrintJobResult> outcome = co_await printed;
        if (outcome)
            result = outcome.value();
    }
    if (isCurrent()) {
        if (!result)
            showSnackBar(parent, kPrintFailed, SnackBarKind::Error, kPrescriptionMessageTime);
        else if (!result->message.isEmpty())
            showSnackBar(parent, result->message, printResultKind(*result),
                         kPrescriptionMessageTime);
    }
    *printing = false;
}

/// The dialog's afterSaved: shares the saved visit (owner) and prints it while the console is
/// still the one that opened the dialog.
QCoro::Task<> shareAndPrint(SessionContext session, TokenActionRequest request,
                            std::optional<PharmacyPublisher> publisher, QString patientId,
                            std::shared_ptr<bool> printing, Value token)
{
    // The linked medicals see the visit before its paper exists; a refused share stops the
    // print, so the owner never hands out a prescription the pharmacy cannot see.
    if (publisher) {
        const QString businessId = request.address.day().businessId();
        // The owner check comes before anything is published, and a failure in it or in the
        // sharing leaves this coroutine as an exception, before the print is reached.
        publisher->requireOwner(businessId);
        auto sharing = publisher->publishSaved(PharmacyPublisher::savedAddress(businessId, token),
                                               EncounterService::revision(token), patientId);
        co_await sharing;
    }
    // Checked after the sharing, so if the console has moved on the visit is still shared but not
    // printed. Without a publisher this is the first step.
    if (!request.isCurrent())
        co_return;
    auto printed = printPrescription(session, request, std::move(printing), std::move(token));
    co_await printed;
}

/// The visit as the server has it, with its patient; none when the action ended silently: the
/// picker was cancelled or the console moved on.
QCoro::Task<std::optional<OpenedVisit>>
loadVisit(SessionContext session, TokenActionRequest request, EncounterService service)
{
    // Permission comes first, then the token, the patient and, if needed, the link, since each
    // step uses what the one before it found. Every wait is followed by a check that the console
    // is still current, before its result is used or a further dialog is opened.
    const QString businessId = request.address.day().businessId();
    auto checking = BusinessAccessScope::requireMutation(request.parent, businessId);
    co_await checking;
    if (!request.isCurrent())
        co_return std::nullopt;
    // From here on the server's token stands for the card's, which may be a snapshot behind.
    auto loading = service.loadToken(request.address);
    Value token = co_await loading;
    if (!request.isCurrent())
        co_return std::nullopt;

    std::optional<PatientSelection> patient;
    const TokenDocument fields = TokenDocument::fromMap(token);
    const Value patientId = fields.patientId();
    // A token without a patient id leads to the picker, prefilled from what the token holds. One
    // that has an id skips the picker and must match its stored patient record.
    if (patientId.isNull()) {
        auto choosing = selectPatient(request.parent, typedPatientOf(fields), session.firestore,
                                      businessId, session.timers);
        patient = co_await choosing;
        // Cancelling the picker is not an error: the empty result ends the action without a
        // message.
        if (!patient || !request.isCurrent())
            co_return std::nullopt;
    } else {
        if (!patientId.isText())
            throw StateError(u"The patient identity is invalid."_s);
        // Read from the server and not from a local cache, because the phone comparison below
        // needs the current record.
        auto reading = PatientIdentityService::patientReference(session.firestore, businessId,
                                                                patientId.text())
                           .get(Source::Server);
        const DocumentSnapshot record = co_await reading;
        if (!request.isCurrent())
            co_return std::nullopt;
        if (!record.exists())
            throw StateError(u"The patient record is unavailable."_s);
        patient = PatientSelection::fromData(businessId, patientId.text(), record.data());
        // The phone on the token must be text and equal to the one on the patient record. A token
        // without a phone is therefore refused just like one whose number differs.
        const Value &phone = fields.customerPhone();
        if (!phone.isText() || patient->phone() != phone.text())
            throw StateError(u"Patient details changed. Please contact the clinic."_s);
    }

    if (EncounterService::requiresPatientLink(token)) {
        // Permission is asked for again right before the write, since it may have changed while
        // the user was in the picker or the record was loading.
        auto checkingAgain = BusinessAccessScope::requireMutation(request.parent, businessId);
        co_await checkingAgain;
        if (!request.isCurrent())
            co_return std::nullopt;
        auto linking = service.linkSelectedPatient(request.address, patient->patientId(), token);
        // The linked token replaces the loaded one, so the dialog starts from the state after the
        // link.
        token = co_await linking;
        if (!request.isCurrent())
            co_return std::nullopt;
    }
    co_return OpenedVisit {std::move(*patient), std::move(token)};
}

/// Shows the prescription dialog of a loaded visit and waits until it closes.
QCoro::Task<> showVisitDialog(ConsultationActionDeps deps, TokenActionRequest request,
                              EncounterService service, OpenedVisit visit, bool canShare)
{
    const TokenAddress address = request.address;
    const QString businessId = address.day().businessId();
    // Copied out first, because visit.patient is moved into the setup further down while the
    // callbacks need the id on their own.
    const QString patientId = visit.patient.patientId();
    // The callbacks below capture these as plain pointers, so the store and the timer factory must
    // outlive the dialog and any task it has started.
    Firestore *firestore = &deps.session.firestore;
    TimerFactory *timers = &deps.session.timers;
    const CurrentUid currentUid = deps.currentUid;
    // This publisher serves the sharing after a save. It is separate from the one that
    // openPrescription() moved into the encounter service.
    std::optional<PharmacyPublisher> publisher;
    if (canShare)
        publisher.emplace(*firestore, currentUid);
    const std::function<bool()> isCurrent = request.isCurrent;
    // Created once per opened dialog and shared by the copies of the callback, so a running print
    // blocks another one from the same prescription but not from a different one.
    const auto printing = std::make_shared<bool>(false);
    const SessionContext session = deps.session;

    // The lambdas capture by value because they are stored in the dialog's setup and run later.
    // The helpers defined above also take their arguments by value, so a task already started does
    // not depend on the lambda that launched it.
    PrescriptionActions actions {
        .authorize =
            [businessId](QWidget *context) {
                return BusinessAccessScope::requireMutation(context, businessId);
            },
        .save =
            [service, address, patientId](QStringList medicines, qint64 savedRevision) {
                return service.save(savedRevision, std::move(medicines), address, patientId);
            },
        .loadSavedVisit =
            [service, businessId](QString savedQueueId, qint64 tokenNumber) {
                return loadSavedVisit(service, businessId, std::move(savedQueueId), tokenNumber);
            },
        .recentVisits = service.recentVisits(businessId, patientId),
        .afterSaved =
            [session, request, publisher, patientId, printing](Value token) {
                return shareAndPrint(session, request, publisher, patientId, printing,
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
        .address = request.address,
        .patient = std::move(visit.patient),
        .token = std::move(visit.token),
        .actions = std::move(actions),
        .medicineTemplates = MedicineData::medicineTemplates(),
        .canShareWithMedicals = canShare,
        .session = deps.session,
    };
    auto showing = showPrescriptionDialog(request.parent, std::move(setup));
    co_await showing;
}

// Runs one press of the action from loading the visit to closing the dialog. Every path returns
// the same default outcome; what went wrong while loading is told to the user in a snack bar and
// not to the caller.
QCoro::Task<TokenActionOutcome> openPrescription(ConsultationActionDeps deps,
                                                 TokenActionRequest request)
{
    // Without control of the queue the action ends before anything is loaded, and without a
    // message.
    if (!request.access.canControlQueue())
        co_return TokenActionOutcome {};
    const QPointer<QWidget> parent = request.parent;
    // Only the owner shares prescriptions with the linked medical stores.
    std::optional<PharmacyPublisher> publisher;
    if (request.role == u"owner")
        publisher.emplace(deps.session.firestore, deps.currentUid);
    // Noted before the publisher is moved into the service on the next line; the dialog needs the
    // answer for its sharing note and for the callback after a save.
    const bool canShare = publisher.has_value();
    const EncounterService service = linkingEncounterService(deps.session, std::move(publisher));

    auto loading = attempt(loadVisit(deps.session, request, service));
    Outcome<std::optional<OpenedVisit>> loaded = co_await loading;
    // Tested before the failure is looked at, so an error from a visit the user has already left
    // shows no message.
    if (!request.isCurrent())
        co_return TokenActionOutcome {};
    if (!loaded) {
        showSnackBar(parent, loadFailureText(loaded.error()), SnackBarKind::Error,
                     kPrescriptionMessageTime);
        co_return TokenActionOutcome {};
    }
    std::optional<OpenedVisit> visit = std::move(loaded).value();
    // An empty visit means loading ended on purpose, for example with a cancelled picker, so there
    // is nothing to report.
    if (!visit)
        co_return TokenActionOutcome {};
    // Not wrapped in attempt(), unlike the loading: an exception from here goes on to whoever
    // awaits the action.
    auto showing = showVisitDialog(deps, request, service, std::move(*visit), canShare);
    co_await showing;
    co_return TokenActionOutcome {};
}

} // namespace

// The dependencies are copied into the handler and again into each run, so runs started from the
// same handler share no coroutine state.
TokenActionHandler prescriptionTokenAction(ConsultationActionDeps deps)
{
    return {.run = [deps](TokenActionRequest request) {
        return openPrescription(deps, std::move(request));
    }};
}

} // namespace parvelo
