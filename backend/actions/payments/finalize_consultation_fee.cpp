/*
 * Settles the consultation fee of a token once staff have picked the patient it belongs to. After
 * the ids are parsed and the caller is authorised, one transaction reads the token, the patient
 * record and the payment account. The bill is then worked out again from the amounts frozen in the
 * token and the patient's data, and compared with what the account has received. The result goes
 * to the token alone; the patient and the account are read but not changed.
 */
#include "backend/actions/payments/finalize_consultation_fee.h"

#include "backend/actions/payments/payment_ledger_access.h"
#include "backend/actions/payments/payment_status.h"
#include "backend/host/action_error.h"
#include "backend/host/requested_address.h"
#include "models/booking/patient_schema.h"
#include "models/booking/patient_selection.h"
#include "models/payments/payment_ledger.h"
#include "models/payments/token_bill.h"
#include "models/queue/follow_up_service.h"
#include "models/queue/token_schema.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"

namespace parvelo {

namespace {

using namespace Qt::StringLiterals;

const QString kTokenGone = u"यह टोकन अब उपलब्ध नहीं है। कतार दोबारा खोलें।"_s;
const QString kOtherPatient = u"इस टोकन का शुल्क दूसरे मरीज के लिए तय हो चुका है।"_s;
const QString kNotNeeded = u"इस टोकन के शुल्क की पुष्टि आवश्यक नहीं है।"_s;
// Used both for a record that is missing or unreadable and for a phone that differs; the error
// code tells them apart, NotFound for the first and FailedPrecondition for the second.
const QString kPatientMismatch = u"चुना गया मरीज इस टोकन से मेल नहीं खाता।"_s;

// The register id becomes part of a document path, so it must be one segment.
QString patientIdOf(const ValueMap &payload)
{
    const Value &patient = payload.value(u"patientId");
    if (!patient.isText() || !PatientSchema::isValidPathId(patient.text()))
        refuse(ActionErrorCode::InvalidArgument, PaymentText::badIdentity);
    return patient.text();
}

// Built in one place so that a repeated request gets the same answer as the one that settled the
// fee.
ValueMap reply(const QString &patientId)
{
    return {{u"patientId"_s, patientId}, {u"consultationFeeFinalized"_s, true}};
}

} // namespace

QCoro::Task<ValueMap> finalizeConsultationFee(ActionRequest request)
{
    // The ids become document paths, so each must be exactly what the ledger screen sends.
    const TokenAddress address = requestedToken(request.payload, PaymentText::badIdentity);
    const QString businessId = address.day().businessId();
    const QString patientId = patientIdOf(request.payload);
    // The business id comes from the parsed token address, so the caller is authorised for the
    // same business whose token is read below.
    auto authorising = authorisePaymentLedger(request, businessId, false);
    co_await authorising;

    Transaction transaction = *request.transaction;
    const PaymentTarget target
        = PaymentTarget::consultation(businessId, address.day().id(), address.tokenId());
    const DocumentReference tokenRef = request.store->doc(address.path());
    const DocumentReference patientRef
        = request.store->doc(PatientSchema::path(businessId, patientId));
    const DocumentReference accountRef = request.store->doc(PaymentPaths::account(target));
    auto reading = transaction.getAll({tokenRef, patientRef, accountRef});
    const std::vector<DocumentSnapshot> read = co_await reading;
    const DocumentSnapshot &token = read.at(0);
    const DocumentSnapshot &patient = read.at(1);
    const DocumentSnapshot &account = read.at(2);

    if (!token.exists() || token[u"businessId"] != Value(businessId))
        refuse(ActionErrorCode::NotFound, kTokenGone);
    // Stands before the patient checks, so a repeat for the same patient succeeds without a write
    // even if the record has since gone. Another patient is refused, which keeps a settled fee
    // from being worked out twice.
    if (token[u"consultationFeeFinalized"].isTrue()) {
        if (token[u"patientId"] != Value(patientId))
            refuse(ActionErrorCode::FailedPrecondition, kOtherPatient);
        co_return reply(patientId);
    }
    if (!requiresConsultationFeeFinalization(token.data()))
        refuse(ActionErrorCode::FailedPrecondition, kNotNeeded);

    std::optional<PatientSelection> record;
    if (patient.exists()) {
        try {
            record = PatientSelection::fromData(businessId, patientId, patient.data());
        } catch (const UserFacingError &) {
            // A record no reader takes counts as gone, as it does when a token is issued.
        }
    }
    if (!record)
        refuse(ActionErrorCode::NotFound, kPatientMismatch);
    // The phone given with the booking ties the token to the chosen record. The texts must be
    // identical, and a token without a text phone is refused.
    if (!token[u"customerPhone"].isText() || token[u"customerPhone"].text() != record->phone())
        refuse(ActionErrorCode::FailedPrecondition, kPatientMismatch);

    // The booking keeps the fee and window it was quoted with; only the follow-up rule is
    // applied again, now that the patient is known.
    TokenBillInputs inputs;
    // Declared outside the try because the totals are needed again for the payment status and the
    // refund test.
    PaymentTotals totals;
    try {
        const BillingSnapshot frozen = BillingSnapshot::fromMap(token[u"billing"]);
        inputs.baseConsultationPaise = frozen.baseConsultationPaise();
        inputs.followUpDays = frozen.followUpDays();
        inputs.tests = frozen.tests();
        inputs.diagnosticPaise = frozen.diagnosticPaise();
        totals = PaymentTotals::fromData(account.exists() ? account.data() : Value());
    } catch (const UserFacingError &error) {
        refuse(ActionErrorCode::FailedPrecondition, error.message());
    }
    // The follow-up rule gets the token's queue day, not the time of this request, so confirming
    // late does not shift the result. Unreadable stored amounts were refused above as a failed
    // precondition; a StateError here is reported as internal.
    BillingSnapshot bill = [&] {
        try {
            return tokenBill(inputs, patient.data(), address.day().date());
        } catch (const StateError &error) {
            refuse(ActionErrorCode::Internal, error.message());
        }
    }();
    // If the consultation comes to 0 and the tests to 20000, the bill is 20000. With 50000
    // received online and nothing refunded, 50000 exceeds it and the token is marked for refund
    // review; with 30000 already refunded, the remaining 20000 does not.
    const qint64 billPaise = bill.consultationPaise() + bill.diagnosticPaise();

    ValueMap changes;
    changes.insert(u"patientId"_s, patientId);
    changes.insert(u"consultationFeeFinalized"_s, true);
    changes.insert(u"customerName"_s, record->name());
    changes.insert(u"age"_s, record->age());
    changes.insert(u"gender"_s, record->gender());
    changes.insert(u"billing"_s, bill.toMap());
    changes.insert(u"isFollowUp"_s, bill.isFollowUp());
    // Judged against the new bill, not the frozen one, since the amount due may just have changed.
    changes.insert(u"paymentStatus"_s, tokenPaymentStatus(billPaise, totals));
    // Money already taken online beyond the settled fee is not given back here: it waits for
    // someone to review it, and the counter may not collect meanwhile.
    if (totals.onlineReceivedPaise - totals.onlineRefundedPaise > billPaise)
        changes.insert(u"onlinePaymentStatus"_s, u"refund_review"_s);
    // An update leaves the token's other fields as they are, and all these changes land together
    // on commit.
    transaction.update(tokenRef, Value(changes));
    co_return reply(patientId);
}

void addFinalizeConsultationFee(ActionRegistry &registry)
{
    registry.add(ActionEndpoint::SecurityApi, u"finalizeConsultationFee"_s,
                 [](ActionRequest request) { return finalizeConsultationFee(std::move(request)); });
}

} // namespace parvelo
