/*
 * Keeps a pharmacy operator's packing drafts and issued bills in Firestore. Saving and issuing
 * check their input locally, then run a transaction in which readContext fetches the account,
 * clinic link, shared prescription and draft, checkDraft compares the draft with what the writer
 * last saw, and the new state is written with its work revision raised by one. Issuing writes the
 * bill and the draft together and then reads the bill back from the server. The session the caller
 * started with is compared with the current one before the reads and again after the awaits, so a
 * change of login stops the operation. The public methods pack their collaborators into a Caller
 * and hand over to the free functions here, while watchDraft turns document snapshots into a
 * stream.
 */
#include "services/pharmacy/pharmacy_billing_service.h"

#include "models/accounts/user_schema.h"
#include "models/business/business_clock.h"
#include "models/pharmacy/pharmacy_account.h"
#include "models/pharmacy/pharmacy_feed_document.h"
#include "models/pharmacy/pharmacy_membership.h"
#include "platform/errors.h"
#include "platform/store/field_value.h"
#include "platform/store/firestore.h"
#include "platform/store/query_spec.h"
#include "platform/store/store_path.h"
#include "services/shell/live_source.h"

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::pharmacy_billing_store_detail {
namespace {

namespace DraftKey = PharmacyBillingSchema::DraftField;
namespace BillKey = PharmacyBillingSchema::BillField;
namespace MedicalKey = PharmacyBillingSchema::MedicalField;
namespace FeedKey = PharmacyFeedSchema::Field;
namespace LinkKey = PharmacyMembershipSchema::Field;

using CurrentSession = FirestorePharmacyBillingStore::CurrentSession;

const QString kSessionChanged = u"लॉगिन बदल गया है। फिर से लॉगिन करें।"_s;
const QString kMedicinesChanged = u"दवाइयों की सूची बदल गई है। पर्चा दोबारा खोलें।"_s;
const QString kNothingPacked = u"बिल के लिए कम से कम एक दवाई पैक करें।"_s;
const QString kReasonRule = u"संशोधित बिल का कारण लिखें (अधिकतम 300 अक्षर)।"_s;
const QString kNoAccess = u"इस क्लिनिक की मेडिकल अनुमति उपलब्ध नहीं है।"_s;
const QString kPrescriptionGone = u"डॉक्टर का पर्चा अब उपलब्ध नहीं है।"_s;
const QString kPrescriptionChanged = u"डॉक्टर ने पर्चा बदला है। नया पर्चा देखकर पैकिंग दोबारा जाँचें।"_s;
const QString kOtherDevice = u"पैकिंग या बिल दूसरे डिवाइस से बदला है। दोबारा खोलकर जाँचें।"_s;
const QString kBillIdUsed = u"बिल नंबर पहले इस्तेमाल हुआ है। बिल सूची से जाँचें।"_s;
const QString kAccountInactive = u"बिल देखने के लिए सक्रिय अकाउंट आवश्यक है।"_s;
const QString kOriginalMissing = u"मूल बिल उपलब्ध नहीं है। बिल सूची से जाँचें।"_s;
const QString kBillUnconfirmed = u"सेव बिल की पुष्टि नहीं हो सकी। फिर प्रयास करें।"_s;
const QString kPageUnconfirmed = u"बिल सूची की पुष्टि नहीं हो सकी। फिर प्रयास करें।"_s;

// Counted in QString units, as is the reason's limit below, which applies to the trimmed text.
constexpr qsizetype kMaxIdLength = 256;
constexpr qsizetype kMaxReasonLength = 300;
/// A history page; one more is read to know whether another follows.
constexpr int kBillsPage = 30;

/// What one transaction read: the shared prescription's document, the operator's link to the
/// clinic and the stored draft.
struct BillingContext
{
    // Kept as raw data and not as the decoded prescription, because billData stores it whole
    // inside the bill and isCorrectable reads the patient's id from it.
    Value prescription;
    // The source of the pharmacy's name, address and phone on a new bill.
    Value membership;
    // Empty when no draft is stored yet, which checkDraft treats as work revision 0.
    std::optional<PharmacyPackingDraft> draft;
};

/// Everything an operation carries past its awaits: the store's collaborators by pointer and
/// copy, so that a task may outlive the store that started it (never the Firestore).
struct Caller
{
    Firestore *firestore;
    // May be an empty function; requireSession then behaves as if nobody were logged in.
    CurrentSession currentSession;
    // The session as it was when the operation began, and the value the current one is held
    // against.
    PharmacyReaderSession session;
};

// An id becomes one segment of a document path, so a slash would change which document is
// addressed. Refuses the empty id, "a/b", and " a" with its outer space; 256 units is the longest
// accepted.
void requireId(const QString &id)
{
    if (id.isEmpty() || id.size() > kMaxIdLength || id.contains(u'/') || id != id.trimmed())
        throw FormatError(u"Invalid record ID."_s);
}

// Accepts "+91" followed by ten digits, 13 characters in all. A missing number is refused.
bool isIndianMobile(const std::optional<QString> &phone)
{
    // The length test also makes sliced(3) below valid.
    if (!phone || phone->size() != 13 || !phone->startsWith(u"+91"))
        return false;
    // Compared with the plain characters 0 to 9, so digits of other scripts, such as Devanagari,
    // are refused.
    for (const QChar c : QStringView(*phone).sliced(3)) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

/// The session rule. `afterCommit`: the write is already stored, so the caller must learn
/// that the outcome is open rather than that nothing happened.
void requireSession(const Caller &caller, bool afterCommit = false)
{
    const std::optional<PharmacyReaderSession> now
        = caller.currentSession ? caller.currentSession() : std::nullopt;
    // The whole session is compared, not just the user id, so a different phone number under the
    // same user also ends the operation.
    if (!now || *now != caller.session || !isIndianMobile(caller.session.phoneNumber))
        throw PharmacyBillingException(kSessionChanged, afterCommit);
}

/// The line rule; the stored line state of `lines`.
QString validateLines(const PharmacyPackingLines &lines, const PharmacyPrescription &prescription)
{
    // A packing line has no meaning without its medicine, so the two lists must have the same
    // length. Three lines against a prescription of four medicines are refused.
    if (lines.size() != prescription.medicines().size())
        throw PharmacyBillingException(kMedicinesChanged);
    return encodePharmacyLines(lines);
}

// Builds the complete draft document for both a save and an issue. The revision passed in must
// already be the raised one, and updatedAt is filled in by the server at commit.
Value draftData(const PharmacyPrescription &prescription, const QString &lineState,
                qint64 workRevision, const QString &latestBillId, qint64 discountPaise)
{
    return Value(ValueMap {
        {DraftKey::schemaVersion.toString(), qint64(PharmacyBillingSchema::version)},
        {DraftKey::businessId.toString(), prescription.businessId()},
        {DraftKey::encounterId.toString(), prescription.encounterId()},
        {DraftKey::prescriptionRevision.toString(), prescription.revision()},
        {DraftKey::workRevision.toString(), workRevision},
        {DraftKey::lineState.toString(), lineState},
        {DraftKey::discountPaise.toString(), discountPaise},
        {DraftKey::latestBillId.toString(), latestBillId},
        {DraftKey::updatedAt.toString(), FieldValue::serverTimestamp()},
    });
}

/// The optimistic lock: the draft must stand where the writer last saw it.
void checkDraft(const std::optional<PharmacyPackingDraft> &draft, qint64 expectedWorkRevision,
                const QString &expectedLatestBillId, const PharmacyPrescription &prescription)
{
    // A missing draft stands for revision 0 and no bill, so the first save must expect exactly
    // those. If two devices both saw revision 3 and one saves, the stored draft moves to 4 and the
    // other device, still expecting 3, is refused.
    const qint64 workRevision = draft ? draft->workRevision() : 0;
    const QString latestBillId = draft ? draft->latestBillId() : QString();
    // The draft's path is made from the operator and the encounter alone, so the clinic has to be
    // compared here.
    if (workRevision != expectedWorkRevision || latestBillId != expectedLatestBillId
        || (draft
            && (draft->businessId() != prescription.businessId()
                || draft->encounterId() != prescription.encounterId())))
        throw PharmacyBillingException(kOtherDevice);
}

// Three conditions must hold together: the account is a pharmacy operator's, the link is active
// for this phone number, and the link names this clinic. The account is decoded only after it is
// known to exist.
bool mayWorkForClinic(const DocumentSnapshot &account, const DocumentSnapshot &link,
                      const QString &phone, const QString &businessId)
{
    return account.exists() && isPharmacyOperatorAccount(PharmacyAccount::fromData(account.data()))
        && isActivePharmacyMembership(link.data(), phone)
        && link[LinkKey::businessId] == Value(businessId);
}

/// Reads, inside `transaction`, everything a save or an issue stands on, and refuses when the
/// operator may no longer work for the clinic or the shared prescription moved on.
QCoro::Task<BillingContext> readContext(Transaction transaction, Caller caller,
                                        PharmacyPrescription prescription)
{
    // Also guarantees a valid phone number, which the link's path below is built from.
    requireSession(caller);
    requireId(prescription.businessId());
    requireId(prescription.encounterId());
    // The reference stays valid across the await because caller is a by-value parameter and lives
    // in the coroutine's frame.
    const QString &uid = caller.session.pharmacyUid;
    // The fallback is never used: requireSession has already refused a session without a number.
    const QString phone = caller.session.phoneNumber.value_or(QString());
    Firestore *firestore = caller.firestore;
    // One server call for the four, read at one instant.
    auto reading = transaction.getAll({
        firestore->doc(UserSchema::path(uid)),
        firestore->doc(PharmacyMembershipSchema::path(prescription.businessId(), phone)),
        firestore->doc(
            PharmacyFeedSchema::path(prescription.businessId(), prescription.encounterId())),
        firestore->doc(PharmacyBillingSchema::draft(uid, prescription.encounterId())),
    });
    const std::vector<DocumentSnapshot> read = co_await reading;
    // The results are taken by position, so these four must stay in the order of the references
    // requested above.
    const DocumentSnapshot &account = read[0];
    const DocumentSnapshot &link = read[1];
    const DocumentSnapshot &feed = read[2];
    const DocumentSnapshot &stored = read[3];

    // Access is settled before the prescription is looked at, so an operator without it gets that
    // message even when the prescription is gone too.
    if (!mayWorkForClinic(account, link, phone, prescription.businessId()))
        throw PharmacyBillingException(kNoAccess);
    if (!feed.exists())
        throw PharmacyBillingException(kPrescriptionGone);
    // Decoded with the caller's own clinic and date, to give a value that can be compared with the
    // prescription on screen.
    const PharmacyPrescription shared = PharmacyPrescription::fromData(
        prescription.encounterId(), feed.data(), prescription.businessId(), prescription.date());
    // The revision alone doesn't decide: a changed time or medicine list under the same revision
    // also refuses the write. The packing lines match medicines by count, so they must not be
    // applied to another list.
    if (shared.revision() != prescription.revision()
        || shared.updatedAt() != prescription.updatedAt()
        || shared.medicines() != prescription.medicines())
        throw PharmacyBillingException(kPrescriptionChanged);

    BillingContext context {feed.data(), link.data(), std::nullopt};
    if (stored.exists())
        context.draft.emplace(PharmacyPackingDraft::fromData(stored.data()));
    co_return context;
}

// Firestore requires a transaction's reads to come before its writes and may run the whole body
// again when a document it read has changed. The checks sit inside so that a repeated run judges
// the fresh data.
QCoro::Task<void> saveDraftInTransaction(Transaction transaction, Caller caller,
                                         PharmacyDraftSave save, QString lineState)
{
    auto reading = readContext(transaction, caller, save.prescription);
    const BillingContext context = co_await reading;
    // The same latestBillId is expected here and written below, so a save can't change which bill
    // is the latest.
    checkDraft(context.draft, save.expectedWorkRevision, save.latestBillId, save.prescription);
    // The login may have changed while the reads were awaited; this is the last point at which
    // nothing has been written.
    requireSession(caller);
    // checkDraft has shown the stored revision to equal the expected one, so adding one is a step
    // of exactly one: 3 becomes 4.
    transaction.set(caller.firestore->doc(PharmacyBillingSchema::draft(
                        caller.session.pharmacyUid, save.prescription.encounterId())),
                    draftData(save.prescription, lineState, save.expectedWorkRevision + 1,
                              save.latestBillId, save.discountPaise));
}

// Returns a draft put together from the request instead of reading it back. The revision in it is
// what the next save must expect.
QCoro::Task<PharmacyPackingDraft> saveDraft(Caller caller, PharmacyDraftSave save)
{
    // The input is checked before the transaction starts, so a bad list or discount costs no
    // server call.
    const QString lineState = validateLines(save.lines, save.prescription);
    checkPharmacyDiscount(save.discountPaise, _pharmacySubtotal(save.lines));

    // The closure holds copies and passes copies on, since the transaction may call it more than
    // once and each run must start from the same request.
    auto saving = caller.firestore->runTransaction<void>(
        [caller, save, lineState](Transaction transaction) {
            return saveDraftInTransaction(transaction, caller, save, lineState);
        });
    co_await saving;
    // The draft is already stored, so a failure here is marked as an open outcome.
    requireSession(caller, true);
    // The lines are decoded from the state that was written, so the caller gets them as a later
    // read would.
    co_return PharmacyPackingDraft(save.prescription.businessId(), save.prescription.encounterId(),
                                   save.latestBillId, save.prescription.revision(),
                                   save.expectedWorkRevision + 1, save.discountPaise,
                                   decodePharmacyLines(lineState));
}

/// A bill found under the requested id must be this very request, sent before.
void checkSameBill(const PharmacyBill &stored, const Caller &caller, const PharmacyBillIssue &issue,
                   const QString &lineState, const QString &reason)
{
    const PharmacyPrescription &prescription = issue.prescription;
    // Lines are compared in their encoded form, the form they are stored in, and the reason after
    // trimming, as issueBill stored it. The expected work revision is not part of the comparison:
    // the first attempt has already raised the draft past it.
    if (stored.pharmacyUid() != caller.session.pharmacyUid
        || stored.businessId() != prescription.businessId()
        || stored.encounterId() != prescription.encounterId()
        || stored.prescription().revision() != prescription.revision()
        || encodePharmacyLines(stored.lines()) != lineState
        || stored.discountPaise() != issue.discountPaise
        || stored.correctsBillId() != issue.correctsBillId || stored.correctionReason() != reason)
        throw PharmacyBillingException(kBillIdUsed);
}

// Copies the pharmacy's details out of the clinic link into the bill, so a later change to the
// link leaves bills already issued as they were.
Value medicalOf(const Value &membership)
{
    return Value(ValueMap {
        {MedicalKey::operatorName.toString(), membership[LinkKey::operatorName]},
        {MedicalKey::medicalName.toString(), membership[LinkKey::medicalName]},
        {MedicalKey::address.toString(), membership[LinkKey::address]},
        {MedicalKey::phoneE164.toString(), membership[LinkKey::phoneE164]},
    });
}

Value billData(const Caller &caller, const PharmacyBillIssue &issue, const BillingContext &context,
               const QString &lineState, const QString &reason)
{
    // The subtotal is computed from the lines here, and the total stored below is this minus the
    // discount: 50000 - 5000 = 45000 paise. issueBill has already run checkPharmacyDiscount on the
    // same two numbers.
    const qint64 subtotal = _pharmacySubtotal(issue.lines);
    // Counts packed lines without a price. Of three lines, one packed and priced, one packed
    // without a price and one not packed, the count is 1.
    qint64 unpriced = 0;
    for (const PharmacyPackingLine &line : issue.lines)
        unpriced += line.packed() && !line.pricePaise() ? 1 : 0;
    // The bill carries the prescription and the pharmacy's details inside itself, so showing it
    // later needs no other document. createdAt is set by the server and is the field loadBills
    // selects and sorts by.
    return Value(ValueMap {
        {BillKey::schemaVersion.toString(), qint64(PharmacyBillingSchema::version)},
        {BillKey::pharmacyUid.toString(), caller.session.pharmacyUid},
        {BillKey::businessId.toString(), issue.prescription.businessId()},
        {BillKey::encounterId.toString(), issue.prescription.encounterId()},
        {BillKey::prescription.toString(), context.prescription},
        {BillKey::lineState.toString(), lineState},
        {BillKey::subtotalPaise.toString(), subtotal},
        {BillKey::discountPaise.toString(), issue.discountPaise},
        {BillKey::totalPaise.toString(), subtotal - issue.discountPaise},
        {BillKey::unpricedCount.toString(), unpriced},
        {BillKey::medical.toString(), medicalOf(context.membership)},
        {BillKey::createdAt.toString(), FieldValue::serverTimestamp()},
        {BillKey::correctsBillId.toString(), issue.correctsBillId},
        {BillKey::correctionReason.toString(), reason},
    });
}

/// The bill being corrected must be this visit's, of this operator and of the same patient as
/// the prescription read now.
bool isCorrectable(const DocumentSnapshot &original, const Caller &caller,
                   const PharmacyPrescription &prescription, const Value &feed)
{
    // The patient is compared between the prescription stored inside the old bill and the one just
    // read from the feed, not with the caller's copy.
    return original.exists() && original[BillKey::businessId] == Value(prescription.businessId())
        && original[BillKey::encounterId] == Value(prescription.encounterId())
        && original[BillKey::pharmacyUid] == Value(caller.session.pharmacyUid)
        && original[BillKey::prescription][FeedKey::patientId] == feed[FeedKey::patientId];
}

// Takes one of two paths, depending on whether the requested bill id is already stored. The second
// follows the same order as a save: read, check, then write.
QCoro::Task<void> issueBillInTransaction(Transaction transaction, Caller caller,
                                         PharmacyBillIssue issue, QString lineState, QString reason)
{
    Firestore *firestore = caller.firestore;
    const QString &uid = caller.session.pharmacyUid;
    const DocumentReference billReference
        = firestore->doc(PharmacyBillingSchema::bill(uid, issue.billId));
    // Read first, because the answer decides whether the draft is checked at all.
    auto findingBill = transaction.get(billReference);
    const DocumentSnapshot existing = co_await findingBill;

    // This path writes nothing and skips the draft check, which would refuse the retry: the first
    // attempt has already moved the draft to the next revision.
    if (existing.exists()) {
        // A retry after an unknown outcome: the bill stands, and is read back after this.
        checkSameBill(PharmacyBill::fromData(issue.billId, existing.data()), caller, issue,
                      lineState, reason);
        // A repeated request needs an active account but not the clinic link, as no new bill is
        // made for the clinic.
        auto readingAccount = transaction.get(firestore->doc(UserSchema::path(uid)));
        const DocumentSnapshot account = co_await readingAccount;
        requireSession(caller);
        if (!account.exists() || !PharmacyAccount::fromData(account.data()).isActiveAccount())
            throw PharmacyBillingException(kAccountInactive);
        co_return;
    }

    auto reading = readContext(transaction, caller, issue.prescription);
    const BillingContext context = co_await reading;
    // The bill to be corrected is passed as the expected latest bill. A first bill, with an empty
    // id, therefore goes through only while the visit has none, and a correction must name the
    // newest: once B has corrected A, the next correction must name B.
    checkDraft(context.draft, issue.expectedWorkRevision, issue.correctsBillId, issue.prescription);
    if (!issue.correctsBillId.isEmpty()) {
        // Has to stay above the two writes, as a transaction can't read after it has written.
        auto readingOriginal = transaction.get(
            firestore->doc(PharmacyBillingSchema::bill(uid, issue.correctsBillId)));
        const DocumentSnapshot original = co_await readingOriginal;
        if (!isCorrectable(original, caller, issue.prescription, context.prescription))
            throw PharmacyBillingException(kOriginalMissing);
    }
    requireSession(caller);
    // The bill and the draft are committed together. Written apart, a failure between them could
    // leave a bill the draft doesn't know of, and the visit could be billed a second time.
    transaction.set(billReference, billData(caller, issue, context, lineState, reason));
    // The draft takes over the billed lines and discount and names the new bill as the latest,
    // which is what the next save or correction has to expect.
    transaction.set(
        firestore->doc(PharmacyBillingSchema::draft(uid, issue.prescription.encounterId())),
        draftData(issue.prescription, lineState, issue.expectedWorkRevision + 1, issue.billId,
                  issue.discountPaise));
}

/// `afterCommit`: a session rule failing here leaves a written bill behind an open outcome.
QCoro::Task<PharmacyBill> loadBill(Caller caller, QString billId, bool afterCommit)
{
    requireSession(caller, afterCommit);
    requireId(billId);
    const DocumentReference reference
        = caller.firestore->doc(PharmacyBillingSchema::bill(caller.session.pharmacyUid, billId));
    // Asked of the server and not of the local cache, since the point is to confirm what is
    // stored.
    auto reading = reference.get(Source::Server);
    const DocumentSnapshot stored = co_await reading;
    requireSession(caller, afterCommit);
    const SnapshotMetadata &metadata = stored.metadata();
    // A missing document, a cached answer and one with local writes still waiting are treated
    // alike: none of them proves that the bill is stored.
    if (!stored.exists() || metadata.isFromCache || metadata.hasPendingWrites)
        throw PharmacyBillingException(kBillUnconfirmed, true);
    PharmacyBill bill = PharmacyBill::fromData(billId, stored.data());
    // The path already contains the operator's id, so a different owner inside the document means
    // its data is inconsistent.
    if (bill.pharmacyUid() != caller.session.pharmacyUid)
        throw FormatError(u"Invalid bill owner."_s);
    co_return bill;
}

// Local checks come first, then the transaction, then the read back. The caller chooses the bill
// id, and sending the same request again with the same id is how a lost answer is recovered.
QCoro::Task<PharmacyBill> issueBill(Caller caller, PharmacyBillIssue issue)
{
    requireSession(caller);
    requireId(issue.billId);
    // An empty id means a first bill and is allowed, though requireId on its own would refuse it.
    if (!issue.correctsBillId.isEmpty())
        requireId(issue.correctsBillId);
    const QString lineState = validateLines(issue.lines, issue.prescription);
    checkPharmacyDiscount(issue.discountPaise, _pharmacySubtotal(issue.lines));
    // The trimmed reason is the one stored and the one compared on a retry, so spaces around it
    // make no difference.
    const QString reason = issue.correctionReason.trimmed();
    bool anyPacked = false;
    for (const PharmacyPackingLine &line : issue.lines)
        anyPacked = anyPacked || line.packed();
    if (!anyPacked)
        throw PharmacyBillingException(kNothingPacked);
    const bool correction = !issue.correctsBillId.isEmpty();
    // A correction needs a reason of 1 to 300 characters, and a first bill must come without one.
    // A reason of spaces alone counts as empty on both sides.
    if (correction ? (reason.isEmpty() || reason.size() > kMaxReasonLength) : !reason.isEmpty())
        throw PharmacyBillingException(kReasonRule);

    // Copies are captured here too, because the body may be run again on a conflict.
    auto issuing = caller.firestore->runTransaction<void>(
        [caller, issue, lineState, reason](Transaction transaction) {
            return issueBillInTransaction(transaction, caller, issue, lineState, reason);
        });
    co_await issuing;
    // The creation time is set by the server, so the finished bill can only be had by reading it.
    // This also serves the retry path, which wrote nothing. The flag marks a session failure from
    // here on as an open outcome.
    auto loading = loadBill(caller, issue.billId, true);
    PharmacyBill bill = co_await loading;
    co_return bill;
}

// Reads one page of the operator's bills for a range of business days, both end days included.
QCoro::Task<PharmacyBillPage> loadBills(Caller caller, PharmacyBillRange range)
{
    requireSession(caller);
    if (!range.from.isValid() || !range.to.isValid())
        throw FormatError(u"Invalid bill date range."_s);
    const Timestamp start = businessDayStart(range.from);
    // The end is the start of the day after the last one and is itself excluded, so a range whose
    // two dates are the same covers that one whole day.
    const Timestamp end = businessDayStart(range.to.addDays(1));
    // Catches dates given in the wrong order: from the 5th to the 4th, both limits fall at the
    // start of the 5th and the range is empty.
    if (!(start < end))
        throw FormatError(u"Invalid bill date range."_s);
    const QString &uid = caller.session.pharmacyUid;
    const QString createdAt = BillKey::createdAt.toString();
    // The document id breaks ties between bills with the same creation time. Without it a page
    // could end between two such bills and the next could skip or repeat one.
    Query page = caller.firestore->collection(PharmacyBillingSchema::bills(uid))
                     .where(createdAt, WhereOp::isGreaterThanOrEqualTo, Value(start))
                     .where(createdAt, WhereOp::isLessThan, Value(end))
                     .orderBy(createdAt, true)
                     .orderBy(documentIdField(), true);
    if (range.after) {
        if (range.after->pharmacyUid() != uid)
            throw FormatError(u"Invalid bill cursor."_s);
        // The cursor values must follow the order of the two orderBy calls: time first, then id.
        page = page.startAfter(
            ValueList {Value(range.after->createdAt()), Value(range.after->billId())});
    }
    // Asks for 31 documents to show 30.
    page = page.limit(kBillsPage + 1);
    auto reading = page.get(Source::Server);
    const QuerySnapshot snapshot = co_await reading;
    requireSession(caller);
    // A page from the cache might lack bills, so it is refused instead of being shown as the full
    // history.
    if (snapshot.metadata().isFromCache || snapshot.metadata().hasPendingWrites)
        throw PharmacyBillingException(kPageUnconfirmed);

    PharmacyBillPage result;
    const std::vector<DocumentSnapshot> &documents = snapshot.docs();
    // The extra document is neither decoded nor returned. With 31 documents the page has 30 bills
    // and hasMore is true; with exactly 30 it is false.
    for (std::size_t i = 0; i < documents.size() && i < std::size_t(kBillsPage); ++i) {
        PharmacyBill bill = PharmacyBill::fromData(documents[i].id(), documents[i].data());
        if (bill.pharmacyUid() != uid)
            throw FormatError(u"Invalid bill owner."_s);
        result.bills.append(std::move(bill));
    }
    result.hasMore = documents.size() > std::size_t(kBillsPage);
    co_return result;
}

// The error callback is optional, and without one the error is dropped.
template<typename T>
void tell(const PharmacyStreamCallbacks<T> &callbacks, std::exception_ptr error)
{
    if (callbacks.onError)
        callbacks.onError(std::move(error));
}

} // namespace
} // namespace parvelo::pharmacy_billing_store_detail

namespace parvelo {

namespace store_detail = pharmacy_billing_store_detail;

// The Firestore is kept by pointer and not owned; it must outlive this store and the tasks and
// streams started from it.
FirestorePharmacyBillingStore::FirestorePharmacyBillingStore(Firestore &firestore,
                                                             CurrentSession currentSession)
    : _firestore(&firestore)
    , _currentSession(std::move(currentSession))
{ }

// A wrong session or id throws straight from this call, before there is a stream. Later failures
// go to the stream's error callback. Listening begins when the returned function is called with
// its callbacks.
PharmacyStream<std::optional<PharmacyPackingDraft>>
FirestorePharmacyBillingStore::watchDraft(const PharmacyPrescription &prescription,
                                          const PharmacyReaderSession &session) const
{
    using Draft = std::optional<PharmacyPackingDraft>;
    const store_detail::Caller caller {_firestore, _currentSession, session};
    store_detail::requireSession(caller);
    store_detail::requireId(prescription.encounterId());
    // Metadata changes are included because the step from cached or pending to confirmed may leave
    // the data untouched. Without them that step would bring no snapshot, and a waiting listener
    // would keep seeing no draft.
    const LiveSource<DocumentSnapshot> source
        = liveSource(_firestore->doc(PharmacyBillingSchema::draft(session.pharmacyUid,
                                                                  prescription.encounterId())),
                     MetadataChanges::Include);
    // Copied out because the prescription is a reference that may be gone by the time snapshots
    // arrive.
    const QString businessId = prescription.businessId();
    const QString encounterId = prescription.encounterId();
    // Captures values and not this object, so the stream can outlive the store.
    return [source, caller, businessId, encounterId](PharmacyStreamCallbacks<Draft> callbacks) {
        SnapshotCallbacks<DocumentSnapshot> store;
        store.onNext = [callbacks, caller, businessId,
                        encounterId](const DocumentSnapshot &snapshot) {
            const SnapshotMetadata &metadata = snapshot.metadata();
            Draft draft;
            try {
                // Checked for every snapshot, so a draft is not passed on after the login has
                // changed.
                store_detail::requireSession(caller);
                // Only the server's answer may be decided on: a cached or pending draft
                // counts as none while it waits.
                if (!metadata.isFromCache && !metadata.hasPendingWrites && snapshot.exists()) {
                    draft.emplace(PharmacyPackingDraft::fromData(snapshot.data()));
                    // The same clinic and visit rule as in checkDraft, applied here to what is
                    // shown.
                    if (draft->businessId() != businessId || draft->encounterId() != encounterId)
                        throw FormatError(u"Packing belongs to a different prescription."_s);
                }
            } catch (const UserFacingError &) {
                // A user-facing error is passed to the listener and this snapshot is skipped;
                // nothing here ends the subscription. Exceptions of other kinds are not caught.
                store_detail::tell(callbacks, std::current_exception());
                return;
            }
            // The two flags travel with the draft so that a listener can tell "no draft is stored"
            // from "not confirmed yet", as both arrive as an empty value.
            callbacks.onNext(PharmacySnapshot<Draft> {std::move(draft), metadata.isFromCache,
                                                      metadata.hasPendingWrites});
        };
        store.onError = [callbacks](const StoreException &error) {
            store_detail::tell(callbacks, std::make_exception_ptr(error));
        };
        store.onDone = [callbacks] {
            if (callbacks.onDone)
                callbacks.onDone();
        };
        return source(std::move(store));
    };
}

QCoro::Task<PharmacyPackingDraft>
FirestorePharmacyBillingStore::saveDraft(PharmacyDraftSave save,
                                         PharmacyReaderSession session) const
{
    // The Caller is built from copies, so the task doesn't refer back to this object. The methods
    // below do the same.
    return store_detail::saveDraft({_firestore, _currentSession, std::move(session)},
                                   std::move(save));
}

QCoro::Task<PharmacyBill>
FirestorePharmacyBillingStore::issueBill(PharmacyBillIssue issue,
                                         PharmacyReaderSession session) const
{
    return store_detail::issueBill({_firestore, _currentSession, std::move(session)},
                                   std::move(issue));
}

QCoro::Task<PharmacyBill>
FirestorePharmacyBillingStore::loadBill(QString billId, PharmacyReaderSession session) const
{
    // Nothing was written before this read, so a session failure is an ordinary refusal and not an
    // open outcome.
    return store_detail::loadBill({_firestore, _currentSession, std::move(session)},
                                  std::move(billId), false);
}

QCoro::Task<PharmacyBillPage>
FirestorePharmacyBillingStore::loadBills(PharmacyBillRange range,
                                         PharmacyReaderSession session) const
{
    return store_detail::loadBills({_firestore, _currentSession, std::move(session)},
                                   std::move(range));
}

// The id is made before the bill is sent, without asking the server. A caller should keep it for a
// retry: a new id would make issueBill treat the request as another bill instead of finding the
// stored one.
QString FirestorePharmacyBillingStore::newBillId() const
{
    return storepath::autoId();
}

} // namespace parvelo
