/*
 * Opens payment ledgers for the console, the report and the other features, and supplies what a
 * ledger screen needs. The ledger gets a factory for its service and a patient chooser, which is a
 * coroutine of two dialogs' worth of waiting: first the record is selected, then the age is
 * confirmed. One screen class serves both views: without a target it shows the day, with one it
 * shows the payments of that target.
 */
#include "app/modules/payments_module.h"

#include "models/queue/token_document.h"
#include "services/payments/payment_ledger_service.h"
#include "services/reports/report_export_native.h"
#include "ui/booking/patient/ensure_patient_booking_age.h"
#include "ui/booking/patient/select_patient.h"
#include "ui/payments/payment_ledger_screen.h"
#include "ui/shell/screen_opener.h"
#include "ui/widgets/navigator.h"

#include <QPointer>

#include <memory>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// A key that is absent or holds no text reads as an empty string, so a sparse token still fills
// the form.
QString tokenText(const Value &token, QStringView key)
{
    return token[key].toText().value_or(QString());
}

/// The patient of a customer's booking, from what the customer typed: the record found or
/// made for it, and the age confirmed for this visit.
QCoro::Task<std::optional<QString>> chooseBookingPatient(Firestore *firestore, TimerFactory *timers,
                                                         QWidget *context, QString businessId,
                                                         Value token,
                                                         std::function<bool()> canContinue)
{
    // The widget can be destroyed during either wait below, so it is held through a guarded
    // pointer and not used through `context` after the first one.
    const QPointer<QWidget> screen(context);
    TypedPatientDetails typed;
    typed.name = tokenText(token, u"customerName");
    typed.phone = tokenText(token, u"customerPhone");
    typed.age = tokenText(token, u"age");
    typed.address = tokenText(token, u"address");
    // Gender is the one field with a fallback other than empty: a token without it gives "Other".
    typed.gender = token[u"gender"].toText().value_or(u"Other"_s);
    auto selecting
        = selectPatient(context, typed, *firestore, businessId, *timers, std::nullopt, canContinue);
    const std::optional<PatientSelection> chosen = co_await selecting;
    // Three things end the choice here: nothing was selected, the screen is gone, or the caller no
    // longer wants the result. The screen must be tested before `screen.data()` is passed on
    // below.
    if (!chosen || !screen || !canContinue())
        co_return std::nullopt;
    auto confirming = ensurePatientBookingAge(screen.data(), canContinue, *firestore, typed.age,
                                              typed.name, *chosen);
    const std::optional<PatientSelection> confirmed = co_await confirming;
    // `canContinue` is asked again because the second wait may have outlasted the request. The
    // screen is not tested, as nothing below uses it.
    if (!confirmed || !canContinue())
        co_return std::nullopt;
    // The id is taken from the confirmed selection, not from the earlier choice.
    co_return confirmed->patientId();
}

} // namespace

PaymentLedgerDeps paymentLedgerDeps(const SessionContext &session)
{
    return PaymentLedgerDeps {
        .clock = session.clock,
        .timers = session.timers,
        .services =
            [firestore = &session.firestore, auth = &session.auth, timers = &session.timers,
             clock = &session.clock, secureAction = session.secureAction] {
                // Each call makes a new service. The lambda stores addresses of the session's
                // services and a copy of the secure action, so it does not depend on the `session`
                // argument.
                return std::make_shared<PaymentLedgerService>(*firestore, *auth, *timers, *clock,
                                                              secureAction);
            },
        .choosePatient =
            [firestore = &session.firestore,
             timers = &session.timers](QWidget *context, QString businessId, Value token,
                                       std::function<bool()> canContinue) {
                return chooseBookingPatient(firestore, timers, context, std::move(businessId),
                                            std::move(token), std::move(canContinue));
            },
        .documentsFolder = platformDocumentsFolder};
}

QCoro::Task<> openLedgerDayView(QWidget *from, PaymentLedgerDeps deps, QString ownerId,
                                bool pharmacy)
{
    // The navigator is looked up before the page is made, so without one the task completes at
    // once and no page is left without an owner.
    Navigator *navigator = Navigator::of(from);
    if (!navigator)
        co_return;
    auto *page
        = new PaymentLedgerScreen(std::move(deps), std::move(ownerId), pharmacy, std::nullopt);
    auto leaving = navigator->pushForResult<bool>(page);
    // Focus has to move before the wait: the code after `co_await` runs only once the page has
    // closed.
    page->setFocus(Qt::OtherFocusReason);
    co_await leaving;
}

void registerPaymentsPages(ScreenOpener &screens, const SessionContext &session)
{
    screens.add(ConsolePage::CashCount, [session](const PageRequest &request) -> QWidget * {
        return new PaymentLedgerScreen(paymentLedgerDeps(session), request.scope.businessId, false,
                                       std::nullopt);
    });
    screens.add(ConsolePage::TokenPayments, [session](const PageRequest &request) -> QWidget * {
        const ConsoleToken *token = request.argument<ConsoleToken>();
        // A token's payments mean nothing without the token, so such a request builds no page.
        if (!token)
            return nullptr;
        const TokenAddress &address = token->address;
        // The target is named by business, queue day and token id together, all read from the
        // token's address.
        PaymentTarget target = PaymentTarget::consultation(address.day().businessId(),
                                                           address.day().id(), address.tokenId());
        return new PaymentLedgerScreen(paymentLedgerDeps(session), request.scope.businessId, false,
                                       std::move(target));
    });
}

} // namespace parvelo
