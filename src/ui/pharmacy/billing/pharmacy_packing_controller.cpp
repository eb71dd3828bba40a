/*
 * Carries one prescription's packing from its live document through a draft to a saved packing and
 * an issued bill, and decides when the operator may act. Reader changes and feed events meet in
 * _readerChanged(), which follows the draft of the current prescription; draft snapshots then go
 * through _applyDraft(), which takes them over, keeps the typed work or marks a conflict. The
 * typed fields live outside: they come in as arguments, and typedWorkReset tells their owner what
 * to show instead. _generation retires late callbacks, _busy covers a running save or issue, and
 * _attempt holds a bill until its outcome is known. Nothing loads before open().
 */
#include "ui/pharmacy/billing/pharmacy_packing_controller.h"

#include "models/pharmacy/pharmacy_feed_document.h"
#include "platform/async/attempt.h"
#include "platform/errors.h"
#include "platform/store/firestore.h"
#include "services/pharmacy/pharmacy_billing_service.h"
#include "services/pharmacy/pharmacy_reader_controller.h"
#include "services/shell/live_source.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace pharmacy_packing_controller_detail {
namespace {

const QString kDiscountAbove = u"डिस्काउंट दर्ज कीमतों के कुल से अधिक नहीं हो सकता।"_s;
const QString kLatestBillFailed = u"बिल लोड नहीं हुआ। फिर प्रयास करें।"_s;
const QString kSaved = u"पैकिंग सेव हो गई।"_s;
const QString kSaveFailed = u"पैकिंग सेव नहीं हुई। फिर लोड करें।"_s;
const QString kLoadFailed = u"पैकिंग लोड नहीं हुई। फिर प्रयास करें।"_s;
const QString kStreamFailed = u"पैकिंग लोड नहीं हुई। इंटरनेट जाँचकर फिर प्रयास करें।"_s;
const QString kStreamEnded = u"पैकिंग का कनेक्शन बंद हो गया। फिर लोड करें।"_s;
const QString kConfirming = u"पैकिंग की सर्वर से पुष्टि हो रही है…"_s;
const QString kConflict = u"पैकिंग दूसरे डिवाइस पर बदल गई है। नई जानकारी लोड करें।"_s;
const QString kChangedMeanwhile = u"पैकिंग बदल गई है। नई जानकारी लोड करके फिर जाँचें।"_s;
const QString kUnconfirmedBill = u"बिल की पुष्टि नहीं हुई। उसी बिल की पुष्टि फिर करें; नया बिल नहीं बनेगा।"_s;

// No draft counts as work revision 0. A first save therefore expects 0, and a dirty page without a
// draft conflicts when a snapshot arrives with, say, revision 1.
qint64 workRevisionOf(const std::optional<PharmacyPackingDraft> &draft)
{
    return draft ? draft->workRevision() : 0;
}

// Empty without a draft. issueBill() reads an empty id as a first bill that needs no correction
// reason, and openLatestBill() then does nothing.
QString latestBillOf(const std::optional<PharmacyPackingDraft> &draft)
{
    return draft ? draft->latestBillId() : QString();
}

} // namespace
} // namespace pharmacy_packing_controller_detail

namespace packing_steps = pharmacy_packing_controller_detail;

// The session is taken here and compared with the reader's from then on, so a controller built
// while the reader has none never becomes current.
PharmacyPackingController::PharmacyPackingController(PharmacyReaderController &reader,
                                                     const FirestorePharmacyBillingStore &store,
                                                     Firestore &firestore,
                                                     PharmacyPrescription opened, Page page,
                                                     QObject *parent)
    : QObject(parent)
    , _reader(&reader)
    , _store(store)
    , _firestore(firestore)
    , _opened(std::move(opened))
    , _page(std::move(page))
    , _session(reader.session())
{
    connect(_reader, &PharmacyReaderController::changed, this, [this] {
        // A listener that failed or ended hears nothing more: the reader's next change (a
        // retry, the session back) is the moment to follow the document again.
        const LivePhase phase = _feed ? _feed->phase() : LivePhase::loading;
        if (phase == LivePhase::failed || phase == LivePhase::ended)
            _feed->start();
        _readerChanged();
    });
}

PharmacyPackingController::~PharmacyPackingController()
{
    close();
}

// Safe to call more than once; the destructor calls it too. _closed and the raised _generation
// silence callbacks that are already on their way, and the feed is handed to retire() because its
// change callback captures this.
void PharmacyPackingController::close()
{
    if (_closed)
        return;
    _closed = true;
    _confirmedBill.reset();
    ++_generation;
    _draftSubscription.cancel();
    disconnect(_reader, nullptr, this, nullptr);
    if (_feed)
        FeedStream::retire(std::move(_feed));
}

// All or nothing: one price that does not parse gives none for the whole list, also when its line
// is not packed. The result keeps the order of the typed lines.
std::optional<PharmacyPackingLines>
PharmacyPackingController::readLines(const std::vector<TypedLine> &typed)
{
    PharmacyPackingLines lines;
    lines.reserve(qsizetype(typed.size()));
    for (const TypedLine &line : typed) {
        try {
            lines.append(PharmacyPackingLine(line.packed, parsePharmacyPrice(line.price)));
        } catch (const FormatError &) {
            return std::nullopt;
        }
    }
    return lines;
}

// Without readable lines only the discount's own format is checked, since there is no subtotal to
// hold it against.
std::optional<QString>
PharmacyPackingController::discountError(const std::optional<PharmacyPackingLines> &lines,
                                         const QString &discount)
{
    qint64 paise = 0;
    try {
        paise = parsePharmacyDiscount(discount);
    } catch (const FormatError &refusal) {
        return refusal.message();
    }
    if (!lines)
        return std::nullopt;
    // Both sides are in paise and equality passes: with a subtotal of 12000, a discount of 12000
    // is accepted and 12001 is refused.
    if (paise > _pharmacySubtotal(*lines))
        return packing_steps::kDiscountAbove;
    return std::nullopt;
}

std::optional<QString> PharmacyPackingController::pendingBillId() const
{
    if (!_attempt)
        return std::nullopt;
    return _attempt->billId;
}

QString PharmacyPackingController::latestBillId() const
{
    return packing_steps::latestBillOf(_draft);
}

std::optional<QString> PharmacyPackingController::message() const
{
    // An unconfirmed bill keeps saying so, also after the packing was reloaded around it.
    if (!_message && _attempt && !_busy)
        return packing_steps::kUnconfirmedBill;
    return _message;
}

void PharmacyPackingController::open()
{
    _startFeed();
}

void PharmacyPackingController::_startFeed()
{
    // The page's own document rather than the reader's page: a date, a page turn or a
    // reloaded list must not take the prescription, and with it the typed work, away.
    const QString businessId = _opened.businessId();
    const QString date = _opened.date();
    const QString encounterId = _opened.encounterId();
    FeedStream::Reader read
        = [businessId,
           date](const DocumentSnapshot &snapshot) -> std::optional<PharmacyPrescription> {
        // A missing document is an empty value, not a failure. _currentRx() then gives none, so
        // the page stops being current but keeps its typed work.
        if (!snapshot.exists())
            return std::nullopt;
        return PharmacyPrescription::fromData(snapshot.id(), snapshot.data(), businessId, date);
    };
    // Metadata changes are included because the server's confirmation of data already shown from
    // the cache can arrive without any change to the data itself.
    _feed = std::make_unique<FeedStream>(
        liveSource(_firestore.doc(PharmacyFeedSchema::path(businessId, encounterId)),
                   MetadataChanges::Include),
        std::move(read), LiveOptions::confirmed(), [this] { _readerChanged(); });
    _feed->start();
}

bool PharmacyPackingController::_sessionHolds() const
{
    return _session && _reader->session() == _session;
}

// The one place where the gates are checked: same session, clinic access, active account, the
// prescription's clinic selected and a ready feed. current(), and through it saving and billing,
// rests on this.
std::optional<PharmacyPrescription> PharmacyPackingController::_currentRx() const
{
    if (!_sessionHolds() || !_reader->hasClinicAccess() || !_reader->accountConfirmedActive()
        || _reader->selectedBusinessId() != _opened.businessId())
        return std::nullopt;
    if (!_feed || _feed->phase() != LivePhase::ready || !_feed->value())
        return std::nullopt;
    return *_feed->value();
}

// Both values have to match: a document back with the same revision but another update time counts
// as a different prescription and starts the packing afresh.
bool PharmacyPackingController::_sameRx(const PharmacyPrescription &a,
                                        const PharmacyPrescription &b)
{
    return a.revision() == b.revision() && a.updatedAt() == b.updatedAt();
}

bool PharmacyPackingController::current() const
{
    if (_closed || !_prescription)
        return false;
    const std::optional<PharmacyPrescription> rx = _currentRx();
    return rx && _sameRx(*rx, *_prescription);
}

bool PharmacyPackingController::opening() const
{
    return !current() && !_prescription && _feed && _feed->phase() == LivePhase::loading;
}

// A pending bill blocks editing just as a running call does, because a repeat sends the lines
// stored in _attempt and not what the fields hold.
bool PharmacyPackingController::editable() const
{
    return current() && _ready && _prescriptionChecked && !_conflict && !_busy && !_attempt;
}

// With no current prescription none of the branches below runs, so a lost gate or feed leaves
// draft and typed work in place. They act on a new prescription, or on the moment the same one
// becomes current again.
void PharmacyPackingController::_readerChanged()
{
    if (_closed)
        return;
    if (!_sessionHolds()) {
        _confirmedBill.reset();
        // Another operator now: what was typed belongs to the session it was typed in. While
        // nobody is confirmed the page only waits. A bill whose outcome is unknown stays
        // either way, so that its own operator can only ever repeat it under the same id.
        const std::optional<PharmacyReaderSession> now = _reader->session();
        if (now && _prescription)
            _dropTypedWork();
    }
    const std::optional<PharmacyPrescription> rx = _currentRx();
    const bool isCurrent = rx && _prescription && _sameRx(*rx, *_prescription);
    if (rx && !isCurrent) {
        // Only the first prescription to arrive counts as already checked, and only at the
        // revision the page was opened with. Opened at revision 3, a first arrival at 3 needs no
        // check; a later 4 has to be confirmed through checkedPrescription().
        _prescriptionChecked = !_prescription && rx->revision() == _opened.revision();
        _prescription = rx;
        _watchDraft(*rx);
    } else if (isCurrent && !_wasCurrent && _draftLost) {
        // The packing's stream ended while the page waited: follow it again around what was
        // typed, which the next snapshot keeps or finds in conflict.
        _subscribeDraft(*_prescription);
    } else if (isCurrent && !_wasCurrent && _heldSnapshot) {
        const DraftSnapshot held = *_heldSnapshot;
        _heldSnapshot.reset();
        _applyDraft(held);
    }
    // Set after the branches, which need the earlier value to tell a return to current from
    // staying current.
    _wasCurrent = current();
    Q_EMIT changed();
    Q_EMIT billConfirmed();
}

// _attempt is left alone. Clearing _prescription makes the next one to arrive count as the first,
// so its draft is followed from the start.
void PharmacyPackingController::_dropTypedWork()
{
    ++_generation;
    _draftSubscription.cancel();
    _heldSnapshot.reset();
    Q_EMIT typedWorkDropped();
    _prescription.reset();
    _draft.reset();
    _ready = false;
    _dirty = false;
    _conflict = false;
    _draftLost = false;
}

// Starts over and discards typed work. To resume a stream around typed work call _subscribeDraft()
// alone, which leaves _dirty and _draft as they are for the conflict check.
void PharmacyPackingController::_watchDraft(const PharmacyPrescription &prescription)
{
    _ready = false;
    _dirty = false;
    _conflict = false;
    _draft.reset();
    _message.reset();
    _resetTypedWork(_emptyLines(prescription));
    _subscribeDraft(prescription);
}

void PharmacyPackingController::_subscribeDraft(const PharmacyPrescription &prescription)
{
    // Callbacks carry the generation they were created under, so an event from an earlier
    // subscription that arrives after the cancel no longer matches and is ignored.
    const std::uint64_t generation = ++_generation;
    _draftSubscription.cancel();
    _heldSnapshot.reset();
    _draftLost = false;
    try {
        if (!_session)
            throw StateError(packing_steps::kLoadFailed);
        PharmacyStreamCallbacks<std::optional<PharmacyPackingDraft>> callbacks;
        callbacks.onNext = [this, generation](const DraftSnapshot &snapshot) {
            _draftEvent(generation, snapshot);
        };
        callbacks.onError = [this, generation](std::exception_ptr) {
            _draftFailed(generation, packing_steps::kStreamFailed);
        };
        callbacks.onDone
            = [this, generation] { _draftFailed(generation, packing_steps::kStreamEnded); };
        _draftSubscription = _store.watchDraft(prescription, *_session)(std::move(callbacks));
    }
    // Starting a stream is no task to attempt(): whatever stops it from starting is one message.
    catch (...) {
        _message = packing_steps::kLoadFailed;
    }
}

void PharmacyPackingController::_draftEvent(std::uint64_t generation, const DraftSnapshot &snapshot)
{
    if (_closed || generation != _generation)
        return;
    if (!current()) {
        // Looked at once the prescription is current again, so a blip costs nothing and a
        // change made meanwhile on another device is still noticed.
        if (!_busy && !_attempt)
            _heldSnapshot = snapshot;
        return;
    }
    _applyDraft(snapshot);
    Q_EMIT changed();
}

// The order of the checks matters: confirmation first, then a running or pending bill, then a
// conflict with typed work. Only a snapshot that passes all three may replace the fields.
void PharmacyPackingController::_applyDraft(const DraftSnapshot &snapshot)
{
    if (!snapshot.isConfirmed()) {
        _ready = false;
        _message = packing_steps::kConfirming;
        return;
    }
    if (_busy || _attempt) {
        // The server answered: whatever waits on the bill now says so, not the wait.
        if (_message == packing_steps::kConfirming)
            _message.reset();
        return;
    }
    // Example: typing began on work revision 4. A snapshot still at 4 keeps the typed work and
    // makes the page ready again; one at 5 is a conflict, and _draft stays at 4 until a reload.
    if (_dirty
        && packing_steps::workRevisionOf(snapshot.value) != packing_steps::workRevisionOf(_draft)) {
        _conflict = true;
        _ready = false;
        _message = packing_steps::kConflict;
        return;
    }
    _ready = true;
    _message.reset();
    if (_dirty)
        return;
    _draft = snapshot.value;
    if (!_draft) {
        // Draft lines carry no medicine of their own here and are matched by position. A draft
        // made for another revision, or with another number of lines, is therefore not shown; the
        // operator starts from empty lines and has to check the prescription.
        _resetTypedWork(_emptyLines(*_prescription));
    } else if (_draft->prescriptionRevision() != _prescription->revision()
               || _draft->lines().size() != _prescription->medicines().size()) {
        _prescriptionChecked = false;
        _resetTypedWork(_emptyLines(*_prescription));
    } else {
        _resetTypedWork(_draft->lines(), _draft->discountPaise());
    }
}

// Errors and a normal end are treated alike, since neither brings another snapshot. Only a current
// page shows the message; otherwise _readerChanged() subscribes again on return.
void PharmacyPackingController::_draftFailed(std::uint64_t generation, const QString &message)
{
    if (_closed || generation != _generation)
        return;
    if (!current()) {
        // Nothing more comes on this stream; while the page waits that costs no typed work.
        _draftLost = true;
        return;
    }
    _ready = false;
    _message = message;
    Q_EMIT changed();
}

void PharmacyPackingController::_resetTypedWork(const PharmacyPackingLines &lines,
                                                qint64 discountPaise)
{
    Q_EMIT typedWorkReset(lines, discountPaise);
}

PharmacyPackingLines
PharmacyPackingController::_emptyLines(const PharmacyPrescription &prescription)
{
    return PharmacyPackingLines(prescription.medicines().size(), PharmacyPackingLine::notPacked);
}

void PharmacyPackingController::edited()
{
    _dirty = true;
    Q_EMIT changed();
}

// Marking the work dirty keeps the next snapshot with the same work revision from resetting the
// lines and withdrawing the check.
void PharmacyPackingController::checkedPrescription()
{
    if (!_ready || _busy || _attempt)
        return;
    _prescriptionChecked = true;
    _dirty = true;
    Q_EMIT changed();
}

// This is the way out of a conflict, at the price of the typed work. It is passed over while a
// bill is pending, whose stored attempt has to stay as it was sent.
void PharmacyPackingController::reload()
{
    if (_prescription && !_busy && !_attempt)
        _watchDraft(*_prescription);
    Q_EMIT changed();
}

// The request is built completely before the first suspension, and expectedWorkRevision names the
// draft it was based on. The fields are validated first, so the second discount parse below works
// on text that has already parsed.
QCoro::Task<> PharmacyPackingController::savePacking(PharmacyPackingController::Typed typed)
{
    if (!editable())
        co_return;
    const std::optional<PharmacyPackingLines> lines = readLines(typed.lines);
    if (!lines || discountError(lines, typed.discount))
        co_return;
    PharmacyDraftSave save {.prescription = *_prescription,
                            .lines = *lines,
                            .discountPaise = parsePharmacyDiscount(typed.discount),
                            .latestBillId = packing_steps::latestBillOf(_draft),
                            .expectedWorkRevision = packing_steps::workRevisionOf(_draft)};
    const PharmacyPrescription saved = *_prescription;
    // Set before the store is called, so that snapshots arriving during the save are not mistaken
    // for another device's change.
    _busy = true;
    Q_EMIT changed();

    // The controller may be destroyed while the coroutine is suspended, so the guard has to be
    // tested after each co_await before any member is touched.
    const QPointer<PharmacyPackingController> guard(this);
    auto saving = attempt(_store.saveDraft(std::move(save), *_session));
    const Outcome<PharmacyPackingDraft> stored = co_await saving;
    if (!guard)
        co_return;
    std::optional<PharmacyPackingDraft> draft;
    if (stored)
        draft = stored.value();
    // Whatever else failed, the save is not known to have happened.
    const QString failure
        = readFailure<PharmacyBillingException>(
              stored.error(),
              [](const PharmacyBillingException &refusal) { return refusal.message(); })
              .value_or(packing_steps::kSaveFailed);
    // A blip meanwhile hides the page but must not turn the operator's own save into a
    // conflict once it is back: the prescription it was saved for is what counts.
    if (draft && _prescription && _sameRx(*_prescription, saved)) {
        // Taking over the returned draft also takes its work revision, which the next save or bill
        // then expects.
        _draft = draft;
        _dirty = false;
        _ready = true;
        _message.reset();
        Q_EMIT notice(packing_steps::kSaved);
    } else if (!draft && current()) {
        _ready = false;
        _message = failure;
    }
    _busy = false;
    Q_EMIT changed();
}

// Either starts a new attempt from the typed work or, when one is pending, repeats it and ignores
// the argument. A repeat needs neither _ready nor a checked prescription, as its content is
// already fixed.
QCoro::Task<> PharmacyPackingController::issueBill(PharmacyPackingController::Typed typed)
{
    if (!current() || _busy)
        co_return;
    if (!_attempt && !(_prescriptionChecked && !_conflict))
        co_return;
    const QPointer<PharmacyPackingController> guard(this);
    if (!_attempt) {
        const std::optional<PharmacyPackingLines> lines = readLines(typed.lines);
        if (!_ready || !lines || discountError(lines, typed.discount))
            co_return;
        if (std::none_of(lines->begin(), lines->end(),
                         [](const PharmacyPackingLine &line) { return line.packed(); }))
            co_return;
        BillAttempt attempt {.billId = {},
                             .correctsBillId = packing_steps::latestBillOf(_draft),
                             .correctionReason = {},
                             .prescription = *_prescription,
                             .lines = *lines,
                             .expectedWorkRevision = packing_steps::workRevisionOf(_draft),
                             .discountPaise = parsePharmacyDiscount(typed.discount)};
        // The reason question suspends with _busy still false, so snapshots, a reload or another
        // subscription can come in meanwhile. The generation, work revision and latest bill are
        // compared afterwards to notice that.
        const std::uint64_t generation = _generation;
        if (!attempt.correctsBillId.isEmpty()) {
            auto asking = _page.askReason();
            const std::optional<QString> reason = co_await asking;
            if (!guard || !reason)
                co_return;
            if (!current() || !_sameRx(*_prescription, attempt.prescription) || _busy)
                co_return;
            if (!_ready || !_prescriptionChecked || _conflict || _generation != generation
                || packing_steps::workRevisionOf(_draft) != attempt.expectedWorkRevision
                || packing_steps::latestBillOf(_draft) != attempt.correctsBillId) {
                _ready = false;
                _message = packing_steps::kChangedMeanwhile;
                Q_EMIT changed();
                co_return;
            }
            attempt.correctionReason = *reason;
        }
        // The id is made once, after the question is answered, and stored before anything is sent.
        // Each repeat thus carries the same id.
        attempt.billId = _store.newBillId();
        _attempt = std::move(attempt);
    }

    PharmacyBillIssue issue {.billId = _attempt->billId,
                             .prescription = _attempt->prescription,
                             .lines = _attempt->lines,
                             .discountPaise = _attempt->discountPaise,
                             .correctsBillId = _attempt->correctsBillId,
                             .correctionReason = _attempt->correctionReason,
                             .expectedWorkRevision = _attempt->expectedWorkRevision};
    _busy = true;
    _message.reset();
    Q_EMIT changed();

    auto issuing = attempt(_store.issueBill(std::move(issue), *_session));
    const Outcome<PharmacyBill> issued = co_await issuing;
    if (!guard)
        co_return;
    std::optional<PharmacyBill> bill;
    if (issued)
        bill = issued.value();
    // Only a definite refusal ends the attempt; anything else leaves the outcome unknown, and
    // the same attempt is repeated.
    const std::optional<QString> refused
        = readFailure<PharmacyBillingException>(
              issued.error(),
              [](const PharmacyBillingException &refusal) -> std::optional<QString> {
                  if (refusal.uncertain())
                      return std::nullopt;
                  return refusal.message();
              })
              .value_or(std::nullopt);
    if (bill) {
        // If the session has changed by the time the bill arrives, the attempt stays pending and
        // the bill is not offered to whoever is there now.
        if (_sessionHolds() && bill->pharmacyUid() == _session->pharmacyUid) {
            _attempt.reset();
            _dirty = false;
            _confirmedBill = bill;
            // Snapshots that came during the issue were passed over, so _draft may be behind;
            // following the packing again brings its present state.
            if (current())
                _watchDraft(*_prescription);
        }
    } else if (current()) {
        if (refused) {
            _attempt.reset();
            _ready = false;
            _message = refused;
        } else {
            _message = packing_steps::kUnconfirmedBill;
        }
    }
    _busy = false;
    Q_EMIT changed();
    // Emitted whether or not there is a bill, so a receiver has to ask confirmedBillWaiting() or
    // takeConfirmedBill().
    Q_EMIT billConfirmed();
}

// Asks less than current(): neither the selected clinic nor the feed matters for showing a bill
// already confirmed.
bool PharmacyPackingController::confirmedBillWaiting() const
{
    return !_closed && _confirmedBill && _reader->accountConfirmedActive() && _sessionHolds();
}

std::optional<PharmacyBill> PharmacyPackingController::takeConfirmedBill()
{
    if (!confirmedBillWaiting() || _confirmedBill->pharmacyUid() != _session->pharmacyUid)
        return std::nullopt;
    std::optional<PharmacyBill> bill = std::move(_confirmedBill);
    // A moved-from optional still holds a value, so without this reset the same bill would be
    // offered again.
    _confirmedBill.reset();
    return bill;
}

QCoro::Task<> PharmacyPackingController::openLatestBill()
{
    const QString billId = packing_steps::latestBillOf(_draft);
    if (billId.isEmpty() || _busy || !_session)
        co_return;
    const QPointer<PharmacyPackingController> guard(this);
    auto loading = attempt(_store.loadBill(billId, *_session));
    const Outcome<PharmacyBill> loaded = co_await loading;
    // If the page stopped being current during the load, the result is dropped without a notice.
    if (!guard || !current())
        co_return;
    // Any failure reads as one: the bill could not be had now.
    if (loaded)
        Q_EMIT billOpened(loaded.value());
    else
        Q_EMIT notice(packing_steps::kLatestBillFailed);
}

} // namespace parvelo
