// The doctor's lab test order for the console's current token before treatment: the owner's
// access check, the patient link of a paid online booking, then the order dialog. Its send is
// guarded by the queue as the console showed it, and refused once the console has moved on.

#include "models/diagnostics/diagnostic_referral.h"
#include "models/queue/queue_logic.h"
#include "models/queue/token_document.h"
#include "platform/async/attempt.h"
#include "platform/async/failure_text.h"
#include "platform/errors.h"
#include "services/consultation/encounter_service.h"
#include "services/diagnostics/diagnostic_catalog_loader.h"
#include "services/diagnostics/diagnostic_referral_service.h"
#include "ui/booking/patient/select_patient.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/consultation/consultation_token_actions.h"
#include "ui/consultation/diagnostic_order_dialog.h"
#include "ui/widgets/snack_bar.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr std::chrono::seconds kOrderMessageTime {4};

// Hindi: the screen has changed, open the queue again.
const QString kOrderScreenChanged = u"स्क्रीन बदल गई है। कतार फिर खोलें।"_s;
// Hindi: the test slip did not open, check the connection and try again.
const QString kOrderNotOpened = u"टेस्ट पर्चा नहीं खुला। कनेक्शन जाँचकर फिर प्रयास करें।"_s;

/// The clinic's priced tests as the order dialog offers them: for the doctor alone, read from
/// the server, checked as every reader of the catalogue checks it.
QCoro::Task<ValueList> loadOrderCatalog(Firestore *firestore, AuthClient *auth, const Clock *clock,
                                        QString businessId)
{
    // The service lives in this coroutine's frame and the loader gets its address, so the load is
    // awaited here. Returning the inner task directly would destroy the service before the load
    // had run. The three pointers are dereferenced unchecked and must not be null.
    DiagnosticReferralService service(*firestore, *auth, *clock);
    auto loading = loadDoctorCatalog(&service, firestore, std::move(businessId));
    ValueList items = co_await loading;
    co_return items;
}

/// The order dialog's send: refused once the console has moved on.
QCoro::Task<DiagnosticReferral> sendDiagnosticOrder(SessionContext session,
                                                    TokenActionRequest request, QStringList tests,
                                                    QString instructions, ValueList catalog)
{
    // This runs when the dialog sends, which can be long after it opened, so the console is asked
    // again before the service is called.
    if (!request.isCurrent())
        throw StateError(kOrderScreenChanged);
    const QueueIntent &intent = request.intent;
    DiagnosticReferralService service(session.firestore, session.auth, session.clock);
    // Day, token and revision come from the intent held in the request, not from the queue as it
    // stands at the moment of sending. The references into request stay valid over the await
    // because the request is a by-value parameter kept in the frame.
    auto sending = service.createOrder(intent.day, Value(std::move(catalog)),
                                       intent.expected.expectedCurrentToken,
                                       intent.expected.expectedRevision, instructions,
                                       std::move(tests), intent.expected.expectedCurrentToken);
    DiagnosticReferral referral = co_await sending;
    co_return referral;
}

/// The order up to its dialog's end. None when it ended silently or was cancelled.
QCoro::Task<std::optional<DiagnosticReferral>> orderTests(SessionContext session,
                                                          TokenActionRequest request)
{
    const QString businessId = request.intent.day.businessId();
    const qint64 currentToken = request.intent.expected.expectedCurrentToken;
    Value token = request.token.toValue();
    auto checking = BusinessAccessScope::requireMutation(request.parent, businessId, true);
    co_await checking;
    // The console can move on during any wait, so the awaits before the order dialog are each
    // followed by this test. The empty result ends the order without a message.
    if (!request.isCurrent())
        co_return std::nullopt;

    if (EncounterService::requiresPatientLink(token)) {
        auto choosing = selectPatient(request.parent, typedPatientOf(request.token),
                                      session.firestore, businessId, session.timers);
        const std::optional<PatientSelection> patient = co_await choosing;
        if (!patient || !request.isCurrent())
            co_return std::nullopt;
        // Choosing a patient can take any length of time, so access is checked again right before
        // the link.
        auto checkingAgain = BusinessAccessScope::requireMutation(request.parent, businessId, true);
        co_await checkingAgain;
        if (!request.isCurrent())
            co_return std::nullopt;
        auto linking = linkingEncounterService(session).linkSelectedPatient(
            TokenAddress(request.intent.day, currentToken), patient->patientId(), token);
        // The linked token replaces the old one, so the dialog below gets its customer name from
        // the token as the link returned it.
        token = co_await linking;
        if (!request.isCurrent())
            co_return std::nullopt;
    }

    // The loader keeps plain pointers, so what they point to must outlive the dialog; awaiting the
    // dialog below keeps session itself alive until then.
    DiagnosticCatalogLoad loadCatalog
        = [firestore = &session.firestore, auth = &session.auth, clock = &session.clock,
           businessId] { return loadOrderCatalog(firestore, auth, clock, businessId); };
    // The callback owns copies of session and request and passes fresh copies on, so a repeated
    // call sends with the same expected token and revision.
    DiagnosticOrderSave onSave
        = [session, request](QStringList tests, QString instructions, ValueList catalog) {
              return sendDiagnosticOrder(session, request, std::move(tests),
                                         std::move(instructions), std::move(catalog));
          };
    const QString name = tokenFieldText(TokenDocument::fromMap(token).customerName());
    auto showing = showDiagnosticOrderDialog(request.parent, currentToken, name,
                                             std::move(loadCatalog), std::move(onSave));
    // No isCurrent test follows this await; writeDiagnosticOrder makes it before it shows or
    // returns anything.
    std::optional<DiagnosticReferral> referral = co_await showing;
    co_return referral;
}

QCoro::Task<TokenActionOutcome> writeDiagnosticOrder(SessionContext session,
                                                     TokenActionRequest request)
{
    // Parent and isCurrent are copied out first because request is moved into orderTests two lines
    // below. The QPointer becomes null if the widget goes away meanwhile.
    const QPointer<QWidget> parent = request.parent;
    const std::function<bool()> isCurrent = request.isCurrent;
    // attempt turns a thrown error into an Outcome, so a refused access check and a failed link
    // arrive at the same branch below.
    auto ordering = attempt(orderTests(session, std::move(request)));
    Outcome<std::optional<DiagnosticReferral>> ordered = co_await ordering;
    // Once the console has moved on the result is dropped, success and failure alike: no message,
    // and an empty outcome.
    if (!isCurrent())
        co_return TokenActionOutcome {};
    TokenActionOutcome outcome;
    if (!ordered) {
        showSnackBar(parent, stateErrorOr(ordered.error(), kOrderNotOpened), SnackBarKind::Error,
                     kOrderMessageTime);
    } else if (const std::optional<DiagnosticReferral> referral = std::move(ordered).value()) {
        showSnackBar(parent, u"मरीज टेस्ट के लिए भेजा गया। पर्चा टेस्ट काउंटर पर उपलब्ध है।"_s,
                     SnackBarKind::Success, kOrderMessageTime);
        // A next patient is read as a token when it is a map; any other value leaves
        // outcome.called at its default.
        if (referral->nextPatient().isMap())
            outcome.called = TokenDocument::fromMap(referral->nextPatient());
    }
    co_return outcome;
}

} // namespace

TokenActionHandler testOrderTokenAction(ConsultationActionDeps deps)
{
    // The handler captures its own copy of the session, so it can run after deps is gone. The
    // lambda is no coroutine itself: it returns the task of writeDiagnosticOrder, whose parameters
    // live in that coroutine's frame and not in the lambda's captures.
    return {.run =
                [session = deps.session](TokenActionRequest request) {
                    return writeDiagnosticOrder(session, std::move(request));
                },
            .ownerOnly = true,
            .movesQueue = true};
}

} // namespace parvelo
