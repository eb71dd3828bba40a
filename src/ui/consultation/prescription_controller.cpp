/*
 * Holds the prescription being written for one token, with its lines, search text and chosen form,
 * and saves, prints and reprints it through the actions in _setup. Edits end in _notify(), which
 * records the state in the private draft and then emits changed(). Saving, printing and
 * remembering a medicine first pass _checkAccess(). The coroutines test a QPointer after
 * suspending, because the controller may be gone by then. _savedRevision links the steps: it goes
 * out with a save, is replaced by the revision of the written token, and gates printSaved().
 */
#include "ui/consultation/prescription_controller.h"

#include "models/consultation/clinic_medicine_catalog.h"
#include "models/consultation/encounter_rules.h"
#include "models/consultation/medicine_form.h"
#include "models/consultation/prescription_draft.h"
#include "models/drafts/private_draft_scope.h"
#include "models/queue/token_document.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "services/drafts/private_draft_controller.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace prescription_controller_detail {

namespace {

const QString kSaveFailed
    = u"Visit could not be saved. Your prescription is still here; please retry."_s;
const QString kPrintAfterSaveFailed
    = u"Visit saved, but printing failed. Use Print saved prescription to retry."_s;
const QString kPrintSavedFailed = u"Could not load the saved prescription. Please retry."_s;
const QString kRememberFailed
    = u"Medicine remains in your draft. The suggestion list could not be updated."_s;
const QString kSavedShared = u"Visit saved. Linked medicals can view the prescription."_s;
const QString kSavedLocal = u"Visit saved. You can print the saved prescription."_s;
const QString kVisitOfOtherPatient = u"This visit belongs to another patient."_s;

/// The most lines a restored draft brings back.
constexpr qsizetype kMaxRestoredLines = 100;

} // namespace

} // namespace prescription_controller_detail

// The later initialisers read _setup, not the parameter, which has been moved from by then. The
// lines start as those already on the token.
PrescriptionController::PrescriptionController(Setup setup, Authorize authorize,
                                               SessionContext session, QObject *parent)
    : QObject(parent)
    , _setup(std::move(setup))
    , _authorize(std::move(authorize))
    , _session(std::move(session))
    , _savedRevision(encounterRevision(_setup.token))
    , _doctorMedicines(_setup.medicineTemplates)
{
    const TokenDocument token = TokenDocument::fromMap(_setup.token);
    for (const Value &line : token.prescribedMedicines().list()) {
        // Entries that are not text are left out, so a stored list of two texts and a number
        // starts as two lines.
        if (line.isText())
            _prescribedMedicines.append(line.text());
    }
}

PrescriptionController::~PrescriptionController()
{
    disposeDraft();
}

// An unset isCurrent counts as inactive, which blocks adding, saving and printing.
bool PrescriptionController::active() const
{
    return _setup.actions.isCurrent && _setup.actions.isCurrent();
}

// Without a draft there is nothing to wait for. While one settles, medicineToAdd() and saveVisit()
// hold back.
bool PrescriptionController::_draftWaiting() const
{
    return _draft && _draft->settling();
}

// Must be called after a change is complete, as the draft records exactly the state found here. It
// records before emitting, so listeners run with the draft already up to date.
void PrescriptionController::_notify()
{
    if (_draft)
        _draft->record(draftData());
    Q_EMIT changed();
}

// The patient id travels with the content so that restoreDraft() can refuse a draft of another
// patient.
ValueMap PrescriptionController::draftData() const
{
    return PrescriptionDraft {
        .patientId = _setup.patientId,
        .medicines = _prescribedMedicines,
        .search = _search,
        .category = _category,
    }
        .toMap();
}

PrivateDraftController *PrescriptionController::startDraft(const QString &uid,
                                                           std::function<bool()> accessGuard)
{
    // A second call returns the existing draft and ignores its arguments.
    if (_draft)
        return _draft.get();
    // The draft controller keeps the guard below, so it tests self first; calling active() on a
    // destroyed controller would be undefined.
    const QPointer<PrescriptionController> self {this};
    // The dialog disposes the draft before it lets the controller go, while this still holds.
    const auto mayContinue
        = [self, accessGuard] { return self && self->active() && accessGuard(); };
    const QueueDay day = _setup.address.day();
    try {
        // The identity joins day, token number and patient: day id "d", number 7 and patient "p"
        // give "d/7/p". The same token number on another day or for another patient therefore has
        // its own draft.
        _draft = std::make_unique<PrivateDraftController>(
            draftData(), mayContinue,
            PrivateDraftScope(uid, day.businessId(), PrivateDraftKind::prescription.toString(),
                              day.id() + u'/' + QString::number(_setup.address.number()) + u'/'
                                  + _setup.patientId,
                              _savedRevision),
            _session.drafts, _session.timers);
    } catch (const UserFacingError &) {
        // An identity the draft store refuses: the prescription is written without a draft.
        return nullptr;
    }
    // Connected before the load starts, so a change signalled during loading is not missed.
    connect(_draft.get(), &PrivateDraftController::changed, this, [this] { _notify(); });
    // The load is not awaited, so the caller may receive a draft that is still settling.
    detach(_draft->load());
    return _draft.get();
}

void PrescriptionController::disposeDraft()
{
    if (_draft)
        _draft->dispose();
}

// Returns the restored search text, or nullopt when the draft is refused and nothing has changed.
// An empty text is thus an accepted draft with no search.
std::optional<QString> PrescriptionController::restoreDraft(const ValueMap &stored)
{
    const PrescriptionDraft draft = PrescriptionDraft::fromMap(stored);
    if (!active() || draft.patientId != _setup.patientId || !draft.medicines)
        return std::nullopt;
    // QList::first(n) needs n to be within the size, hence the minimum: 130 stored lines give 100,
    // and 3 give 3.
    _prescribedMedicines = draft.medicines->first(
        std::min(draft.medicines->size(), prescription_controller_detail::kMaxRestoredLines));
    _category = draft.category;
    _formError.reset();
    _search = draft.search;
    _notify();
    return draft.search;
}

// Replaces the suggestions with the doctor's list. If the console moved on during the load, the
// list is left as it was, but the loading flag is still cleared.
QCoro::Task<> PrescriptionController::loadMedicines()
{
    const QPointer<PrescriptionController> guard {this};
    _loadingMedicines = true;
    _medicinesFailed = false;
    _notify();
    // Starts as true so that a missing loader is treated like a failed one.
    bool failed = true;
    if (_setup.actions.loadDoctorMedicines) {
        auto loading = attempt(_setup.actions.loadDoctorMedicines);
        const Outcome<QStringList> names = co_await loading;
        if (!guard)
            co_return;
        failed = !names;
        if (names && active()) {
            _doctorMedicines = names.value();
            Q_EMIT suggestionsChanged();
        }
    }
    if (failed && active()) {
        // No suggestions rather than a list the clinic may have hidden names from.
        _medicinesFailed = true;
        _doctorMedicines.clear();
        Q_EMIT suggestionsChanged();
    }
    _loadingMedicines = false;
    _notify();
}

// A new form starts a new search; text typed under the previous form is dropped together with its
// error.
void PrescriptionController::selectCategory(const QString &form)
{
    _category = form;
    _formError.reset();
    _search.clear();
    _notify();
}

// Records the text in the draft but emits no changed(), unlike the other edits, so typing does not
// trigger the listeners of that signal.
void PrescriptionController::setSearch(const QString &text)
{
    if (text == _search)
        return;
    _search = text;
    if (_draft)
        _draft->record(draftData());
}

// Checks a name against the chosen form and returns the text to use, without adding a line. A
// nullopt means either that adding is blocked now, with no message, or that _formError holds the
// reason.
std::optional<QString> PrescriptionController::medicineToAdd(const QString &name,
                                                             const std::optional<QString> &form)
{
    if (!active() || busy() || _draftWaiting())
        return std::nullopt;
    // The missing form is tested first, so *form is not read without a value. In the message
    // below, + binds tighter than ?:, so the whole tail belongs to the mismatch text; forms found
    // in the name are joined with " / ".
    if (!form || !medicineMatchesForm(name, *form)) {
        _formError = !form ? u"पहले दवाई का प्रकार चुनें।"_s
                           : u"इस नाम में "_s + medicineFormsInName(name).join(u" / "_s)
                + u" लिखा है। सही प्रकार चुनें या नाम जाँचें।"_s;
        _notify();
        return std::nullopt;
    }
    QString named;
    try {
        // The name the catalogue would store: one spelling per medicine, and no control
        // characters or overlong names in a printed prescription.
        named = medicineNameWithForm(validateCatalogMedicine(name), *form);
    } catch (const FormatError &error) {
        _formError = error.message();
        _notify();
        return std::nullopt;
    }
    // Announces a change just when there was an error to clear.
    if (_formError) {
        _formError.reset();
        _notify();
    }
    return named;
}

// On success the form, error and search are reset, ready for the next medicine. A false leaves
// everything as it was, so the caller can keep its input.
bool PrescriptionController::addLine(const QString &line)
{
    if (!active() || (_draft && !_draft->active()))
        return false;
    _prescribedMedicines.append(line);
    _category.reset();
    _formError.reset();
    _search.clear();
    _notify();
    return true;
}

void PrescriptionController::removeLine(qsizetype index)
{
    // Valid indexes for three lines are 0 to 2; a -1 or a 3 is ignored.
    if (index < 0 || index >= _prescribedMedicines.size())
        return;
    _prescribedMedicines.removeAt(index);
    _notify();
}

// Adds a medicine to the doctor's suggestions, apart from the prescription itself: a failure is
// reported, but the line stays. A known name costs no access check or write.
QCoro::Task<> PrescriptionController::rememberMedicine(QString named)
{
    if (_doctorMedicines.contains(named))
        co_return;
    const QPointer<PrescriptionController> guard {this};
    auto remembering = attempt(_remember(named));
    const Outcome<> remembered = co_await remembering;
    if (!remembered && guard)
        _error(remembered.error(), prescription_controller_detail::kRememberFailed);
}

QCoro::Task<> PrescriptionController::_remember(QString named)
{
    const QPointer<PrescriptionController> guard {this};
    auto authorizing = _checkAccess();
    co_await authorizing;
    if (!guard)
        co_return;
    if (!_setup.actions.rememberMedicine)
        throw StateError(kQueueChanged);
    auto remembering = _setup.actions.rememberMedicine(named);
    co_await remembering;
    // The list may have changed during the suspensions, for instance through loadMedicines(), so
    // the name is looked up again to avoid a duplicate.
    if (guard && active() && !_doctorMedicines.contains(named)) {
        _doctorMedicines.append(named);
        Q_EMIT suggestionsChanged();
    }
}

// Runs the save and, if asked, the print as two separate attempts, so a failed print is reported
// as such and not as a lost visit. _saving stays true until both are over.
QCoro::Task<> PrescriptionController::saveVisit(bool printAfterSaving)
{
    const QPointer<PrescriptionController> guard {this};
    if (busy() || _draftWaiting())
        co_return;
    // Lines and revision are copied before the first suspension, so what is written does not shift
    // with later edits.
    const QStringList medicines = _prescribedMedicines;
    const qint64 revision = _savedRevision;
    _saving = true;
    _notify();

    auto saving = attempt(_save(medicines, revision, printAfterSaving));
    const Outcome<bool> written = co_await saving;
    if (!guard)
        co_return;

    std::exception_ptr printFailure;
    // True means that the visit was written and still has to be printed; a save without printing
    // yields false and has already emitted saved().
    if (written && written.value()) {
        auto printing
            = attempt(_printSavedVisit(_setup.address.day().id(), _setup.address.number()));
        const Outcome<bool> printed = co_await printing;
        // _printSavedVisit() returns false just when the controller is gone, so no member may be
        // touched. A failed print goes on and clears _saving.
        if (!guard || (printed && !printed.value()))
            co_return;
        printFailure = printed.error();
    }
    // At most one of the two messages is sent, because printing starts only after a successful
    // write. The lines are not cleared in either case, so a retry has them.
    if (!written)
        _error(written.error(), prescription_controller_detail::kSaveFailed);
    if (printFailure)
        _error(printFailure, prescription_controller_detail::kPrintAfterSaveFailed);
    _saving = false;
    _notify();
}

// Returns true when the caller has to print next. A plain save returns false after emitting
// saved(), and so does one whose controller or console is no longer current, without the signal.
QCoro::Task<bool> PrescriptionController::_save(QStringList medicines, qint64 revision,
                                                bool printAfterSaving)
{
    const QPointer<PrescriptionController> guard {this};
    auto authorizing = _checkAccess();
    co_await authorizing;
    if (!guard)
        co_return false;
    if (!_setup.actions.save)
        throw StateError(kQueueChanged);
    auto saving = _setup.actions.save(medicines, revision);
    const Value written = co_await saving;
    if (!guard)
        co_return false;
    // The revision comes from the written token instead of being counted up locally, so the next
    // save starts from what was stored.
    const qint64 nextRevision = encounterRevision(written);
    if (_draft) {
        // The draft is completed with the new revision before the console is checked, so a save
        // that finishes after a move to another patient still settles its draft.
        auto completing = _draft->complete({nextRevision, draftData()});
        co_await completing;
        if (!guard)
            co_return false;
    }
    if (!active())
        co_return false;
    _savedRevision = nextRevision;
    if (printAfterSaving)
        co_return true;
    Q_EMIT saved(_setup.canShareWithMedicals ? prescription_controller_detail::kSavedShared
                                             : prescription_controller_detail::kSavedLocal);
    co_return false;
}

QCoro::Task<> PrescriptionController::printSaved()
{
    const QPointer<PrescriptionController> guard {this};
    // A revision of 0 is taken as no saved visit, so there is nothing to load.
    if (busy() || _savedRevision == 0)
        co_return;
    _printing = true;
    _notify();
    auto printing = attempt(_printSavedVisit(_setup.address.day().id(), _setup.address.number()));
    const Outcome<bool> printed = co_await printing;
    if ((printed && !printed.value()) || !guard)
        co_return;
    if (!printed)
        _error(printed.error(), prescription_controller_detail::kPrintSavedFailed);
    _printing = false;
    _notify();
}

// Prints a visit from the history. Unlike printSaved(), it hands a failure to the caller instead
// of emitting failed(), which suits PatientHistoryPanel, as that shows its own message.
QCoro::Task<> PrescriptionController::reprint(Value record)
{
    const QPointer<PrescriptionController> guard {this};
    if (busy())
        co_return;
    _printing = true;
    _notify();
    auto reprinting = attempt(_reprintVisit(PatientHistoryRecord::fromMap(record)));
    const Outcome<> reprinted = co_await reprinting;
    // The flag is cleared before the outcome is passed on; a rethrow ahead of this would leave
    // _printing set.
    if (guard) {
        _printing = false;
        _notify();
    }
    reprinted.value();
}

// Prints the stored visit, loaded anew, and not the lines now in the editor, which may hold
// unsaved changes. False means that the controller was destroyed. A console that moved on gives
// true without printing, so the caller still clears its flag.
QCoro::Task<bool> PrescriptionController::_printSavedVisit(QString queueId, qint64 tokenNumber)
{
    const QPointer<PrescriptionController> guard {this};
    auto authorizing = _checkAccess();
    co_await authorizing;
    if (!guard)
        co_return false;
    auto loading = _setup.actions.loadSavedVisit(queueId, tokenNumber);
    const Value loaded = co_await loading;
    if (!guard)
        co_return false;
    if (active()) {
        if (TokenDocument::fromMap(loaded).patientId() != Value(_setup.patientId))
            throw StateError(prescription_controller_detail::kVisitOfOtherPatient);
        auto sharing = _setup.actions.afterSaved(loaded);
        co_await sharing;
        if (!guard)
            co_return false;
    }
    co_return true;
}

// Takes the queue and token number from the record, since a past visit lies on another token than
// the one being edited. The patient must still be the same.
QCoro::Task<> PrescriptionController::_reprintVisit(PatientHistoryRecord record)
{
    const QPointer<PrescriptionController> guard {this};
    auto authorizing = _checkAccess();
    co_await authorizing;
    if (!guard)
        co_return;
    // Both values are dereferenced below, so an incomplete record has to stop here.
    if (!record.queueId || !record.tokenNumber)
        throw FormatError(u"The saved visit record is incomplete."_s);
    auto loading = _setup.actions.loadSavedVisit(*record.queueId, *record.tokenNumber);
    const Value loaded = co_await loading;
    if (!guard || !active())
        co_return;
    if (TokenDocument::fromMap(loaded).patientId() != Value(_setup.patientId))
        throw StateError(prescription_controller_detail::kVisitOfOtherPatient);
    ValueMap copy = loaded.map();
    // The date is set on a copy of the loaded token. A record without a date puts an empty Value
    // there.
    copy.insert(u"queueDate"_s, record.date ? Value(*record.date) : Value());
    auto sharing = _setup.actions.afterSaved(Value(std::move(copy)));
    co_await sharing;
}

// Returns normally just when the console is current both before and after the authorization. A
// missing authorizer, a destroyed controller or a changed console ends in the throw, so callers
// need no result to test.
QCoro::Task<> PrescriptionController::_checkAccess()
{
    const QPointer<PrescriptionController> guard {this};
    if (active() && _authorize) {
        auto authorizing = _authorize();
        co_await authorizing;
        if (guard && active())
            co_return;
    }
    throw StateError(kQueueChanged);
}

// A StateError speaks for itself and the fallback covers the rest. A save refused by
// _checkAccess() therefore shows the queue message, while a failure of another type shows
// kSaveFailed.
void PrescriptionController::_error(const std::exception_ptr &error, const QString &fallback)
{
    const std::optional<StateError> refusal = failureAs<StateError>(error);
    Q_EMIT failed(refusal ? refusal->message() : fallback);
}

} // namespace parvelo
