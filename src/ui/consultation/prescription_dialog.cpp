#include "ui/consultation/prescription_dialog.h"

#include "models/consultation/encounter_rules.h"
#include "models/consultation/medicine_form.h"
#include "models/consultation/patient_history_record.h"
#include "models/consultation/prescription_draft.h"
#include "models/drafts/private_draft_scope.h"
#include "models/queue/token_document.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "services/drafts/private_draft_controller.h"
#include "ui/consultation/medicine_dosage_dialog.h"
#include "ui/drafts/private_draft_panel.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/snack_bar.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

const QString kOtherPatient = u"This visit belongs to another patient."_s;
const QString kSaveFailed
    = u"Visit could not be saved. Your prescription is still here; please retry."_s;
const QString kPrintAfterSaveFailed
    = u"Visit saved, but printing failed. Use Print saved prescription to retry."_s;
const QString kPrintSavedFailed = u"Could not load the saved prescription. Please retry."_s;
const QString kRememberFailed
    = u"Medicine remains in your draft. The suggestion list could not be updated."_s;
const QString kSavedShared = u"Visit saved. Linked medicals can view the prescription."_s;
const QString kSavedLocal = u"Visit saved. You can print the saved prescription."_s;

/// The most lines a restored draft brings back.
constexpr qsizetype kMaxRestoredLines = 100;

} // namespace

bool PrescriptionDialog::_active() const
{
    return _setup.actions.isCurrent && _setup.actions.isCurrent();
}

bool PrescriptionDialog::_draftWaiting() const
{
    return _draft && (_draft->loading() || _draft->pending().has_value());
}

QCoro::Task<> PrescriptionDialog::_loadMedicines()
{
    QPointer<PrescriptionDialog> guard {this};
    _loadingMedicines = true;
    _medicinesFailed = false;
    _refresh();
    bool failed = true;
    if (_setup.actions.loadDoctorMedicines) {
        auto loading = attempt(_setup.actions.loadDoctorMedicines);
        const Outcome<QStringList> names = co_await loading;
        if (!guard)
            co_return;
        failed = !names;
        if (names && _active()) {
            _doctorMedicines = names.value();
            _suggestionIndex = MedicineSuggestionIndex(_doctorMedicines);
        }
    }
    if (failed && _active()) {
        // No suggestions rather than a list the clinic may have hidden names from.
        _medicinesFailed = true;
        _doctorMedicines.clear();
        _suggestionIndex = MedicineSuggestionIndex();
    }
    _loadingMedicines = false;
    _refresh();
    _updateSuggestions();
}

void PrescriptionDialog::_selectCategory(const QString &form)
{
    _category = form;
    _formError.reset();
    _search->clear();
    _refresh();
    QTimer::singleShot(0, this, [this, form] {
        if (_active() && _category == form && _search->isEnabled())
            _search->setFocus(Qt::OtherFocusReason);
    });
}

QCoro::Task<> PrescriptionDialog::_addMedicine(QString name, std::optional<QString> form)
{
    QPointer<PrescriptionDialog> guard {this};
    if (!_active() || _saving || _printing || _draftWaiting())
        co_return;
    if (!form || !medicineMatchesForm(name, *form)) {
        _formError = !form ? u"पहले दवाई का प्रकार चुनें।"_s
                           : u"इस नाम में "_s + medicineFormsInName(name).join(u" / "_s)
                + u" लिखा है। सही प्रकार चुनें या नाम जाँचें।"_s;
        _refresh();
        co_return;
    }
    QString named;
    try {
        // The name the catalogue would store: one spelling per medicine, and no control
        // characters or overlong names in a printed prescription.
        named = medicineNameWithForm(validateCatalogMedicine(name), *form);
    } catch (const FormatError &error) {
        _formError = error.message();
        _refresh();
        co_return;
    }
    if (_formError) {
        _formError.reset();
        _refresh();
    }

    auto asking = showMedicineDosageDialog(this, named, *form);
    const std::optional<QString> line = co_await asking;
    if (!guard || !line)
        co_return;
    if (!_active() || (_draft && !_draft->active()))
        co_return;
    _prescribedMedicines.append(*line);
    _category.reset();
    _formError.reset();
    _refresh();
    _search->clear();
    _search->clearFocus();
    if (QPushButton *chip = _chips->findChild<QPushButton *>(u"prescriptionFormChip"_s))
        chip->setFocus(Qt::OtherFocusReason);

    if (_doctorMedicines.contains(named))
        co_return;
    auto remembering = attempt(_rememberMedicine(named));
    const Outcome<> remembered = co_await remembering;
    if (!remembered && guard)
        _error(remembered.error(), kRememberFailed);
}

QCoro::Task<> PrescriptionDialog::_rememberMedicine(QString named)
{
    QPointer<PrescriptionDialog> guard {this};
    auto authorizing = _authorize();
    co_await authorizing;
    if (!guard)
        co_return;
    if (!_setup.actions.rememberMedicine)
        throw StateError(kQueueChanged);
    auto remembering = _setup.actions.rememberMedicine(named);
    co_await remembering;
    if (guard && _active() && !_doctorMedicines.contains(named)) {
        _doctorMedicines.append(named);
        _suggestionIndex = MedicineSuggestionIndex(_doctorMedicines);
    }
}

QCoro::Task<> PrescriptionDialog::_saveVisit(bool printAfterSaving)
{
    QPointer<PrescriptionDialog> guard {this};
    if (_saving || _printing || _draftWaiting())
        co_return;
    const QStringList medicines = _prescribedMedicines;
    const qint64 revision = _savedRevision;
    _saving = true;
    _refresh();

    auto saving = attempt(_save(medicines, revision, printAfterSaving));
    const Outcome<bool> saved = co_await saving;
    if (!guard)
        co_return;

    std::exception_ptr printFailure;
    if (saved && saved.value()) {
        auto printing = attempt(_printSavedVisit());
        const Outcome<bool> printed = co_await printing;
        if (printed && !printed.value())
            co_return;
        printFailure = printed.error();
    }
    if (!saved)
        _error(saved.error(), kSaveFailed);
    if (printFailure)
        _error(printFailure, kPrintAfterSaveFailed);
    _saving = false;
    _refresh();
}

QCoro::Task<bool> PrescriptionDialog::_save(QStringList medicines, qint64 revision,
                                            bool printAfterSaving)
{
    QPointer<PrescriptionDialog> guard {this};
    auto authorizing = _authorize();
    co_await authorizing;
    if (!guard)
        co_return false;
    if (!_setup.actions.save)
        throw StateError(kQueueChanged);
    auto saving = _setup.actions.save(medicines, revision);
    const Value saved = co_await saving;
    if (!guard)
        co_return false;
    const qint64 nextRevision = encounterRevision(saved);
    if (_draft) {
        auto completing = _draft->complete({nextRevision, _draftData()});
        co_await completing;
        if (!guard)
            co_return false;
    }
    if (!_active())
        co_return false;
    _savedRevision = nextRevision;
    if (printAfterSaving)
        co_return true;
    showSnackBar(this, _setup.canShareWithMedicals ? kSavedShared : kSavedLocal,
                 SnackBarKind::Success);
    co_return false;
}

QCoro::Task<bool> PrescriptionDialog::_printSavedVisit()
{
    QPointer<PrescriptionDialog> guard {this};
    auto authorizing = _authorize();
    co_await authorizing;
    if (!guard)
        co_return false;
    auto loading
        = _setup.actions.loadSavedVisit(_setup.address.day().id(), _setup.address.number());
    const Value loaded = co_await loading;
    if (!guard)
        co_return false;
    if (_active()) {
        if (TokenDocument::fromMap(loaded).patientId() != Value(_setup.patient.patientId()))
            throw StateError(kOtherPatient);
        auto sharing = _setup.actions.afterSaved(loaded);
        co_await sharing;
        if (!guard)
            co_return false;
    }
    co_return true;
}

QCoro::Task<> PrescriptionDialog::_printSaved()
{
    QPointer<PrescriptionDialog> guard {this};
    if (_saving || _printing || _savedRevision == 0)
        co_return;
    _printing = true;
    _refresh();
    auto printing = attempt(_printSavedVisit());
    const Outcome<bool> printed = co_await printing;
    if ((printed && !printed.value()) || !guard)
        co_return;
    if (!printed)
        _error(printed.error(), kPrintSavedFailed);
    _printing = false;
    _refresh();
}

QCoro::Task<> PrescriptionDialog::_reprint(Value record)
{
    QPointer<PrescriptionDialog> guard {this};
    if (_saving || _printing)
        co_return;
    _printing = true;
    _refresh();
    auto reprinting = attempt(_reprintRecord(PatientHistoryRecord::fromMap(record)));
    const Outcome<> reprinted = co_await reprinting;
    if (guard) {
        _printing = false;
        _refresh();
    }
    reprinted.value();
}

QCoro::Task<> PrescriptionDialog::_reprintRecord(PatientHistoryRecord record)
{
    QPointer<PrescriptionDialog> guard {this};
    auto authorizing = _authorize();
    co_await authorizing;
    if (!guard)
        co_return;
    if (!record.queueId || !record.tokenNumber)
        throw FormatError(u"The saved visit record is incomplete."_s);
    auto loading = _setup.actions.loadSavedVisit(*record.queueId, *record.tokenNumber);
    const Value loaded = co_await loading;
    if (!guard || !_active())
        co_return;
    if (TokenDocument::fromMap(loaded).patientId() != Value(_setup.patient.patientId()))
        throw StateError(kOtherPatient);
    ValueMap copy = loaded.map();
    copy.insert(u"queueDate"_s, record.date ? Value(*record.date) : Value());
    auto sharing = _setup.actions.afterSaved(Value(std::move(copy)));
    co_await sharing;
}

QCoro::Task<> PrescriptionDialog::_authorize()
{
    QPointer<PrescriptionDialog> guard {this};
    if (_active() && _setup.actions.authorize) {
        auto authorizing = _setup.actions.authorize(this);
        co_await authorizing;
        if (guard && _active())
            co_return;
    }
    throw StateError(kQueueChanged);
}

void PrescriptionDialog::_error(std::exception_ptr error, const QString &fallback)
{
    const std::optional<StateError> refusal = failureAs<StateError>(error);
    showSnackBar(this, refusal ? refusal->message() : fallback, SnackBarKind::Error);
}

void PrescriptionDialog::_initDraft()
{
    if (_draft)
        return;
    const std::optional<QString> uid = privateDraftUid(_setup.session.auth);
    if (!uid)
        return;
    const std::function<bool()> accessGuard = privateDraftAccessGuard(
        this, _setup.session.auth, *uid, _setup.address.day().businessId());
    QPointer<PrescriptionDialog> dialog {this};
    // The dialog disposes the controller in its destructor, while this still holds.
    const auto mayContinue
        = [dialog, accessGuard] { return dialog && dialog->_active() && accessGuard(); };
    try {
        _draft = std::make_unique<PrivateDraftController>(
            _draftData(), mayContinue,
            PrivateDraftScope(
                *uid, _setup.address.day().businessId(), PrivateDraftKind::prescription.toString(),
                _setup.address.day().id() + u'/' + QString::number(_setup.address.number()) + u'/'
                    + _setup.patient.patientId(),
                _savedRevision),
            _setup.session.drafts, _setup.session.timers);
    } catch (const UserFacingError &) {
        // An identity the draft store refuses: the dialog works without a draft.
        return;
    }
    connect(_draft.get(), &PrivateDraftController::changed, this, [this] { _refresh(); });
    _draftPanel->setController(_draft.get());
    detach(_draft->load());
}

ValueMap PrescriptionDialog::_draftData() const
{
    return PrescriptionDraft {
        .patientId = _setup.patient.patientId(),
        .medicines = _prescribedMedicines,
        .search = _search ? _search->text() : QString(),
        .category = _category,
    }
        .toMap();
}

void PrescriptionDialog::_recordDraft()
{
    if (_draft && !_restoring)
        _draft->record(_draftData());
}

void PrescriptionDialog::_restoreDraft(const ValueMap &stored)
{
    const PrescriptionDraft draft = PrescriptionDraft::fromMap(stored);
    if (!_active() || draft.patientId != _setup.patient.patientId() || !draft.medicines)
        return;
    _restoring = true;
    _prescribedMedicines
        = draft.medicines->first(std::min(draft.medicines->size(), kMaxRestoredLines));
    _category = draft.category;
    _formError.reset();
    _search->setText(draft.search);
    _restoring = false;
    _refresh();
}

QCoro::Task<> showPrescriptionDialog(QWidget *parent, PrescriptionDialogSetup setup)
{
    auto *dialog = new PrescriptionDialog(std::move(setup), parent);
    auto opening = openDialog<bool>(dialog, [] { return true; });
    co_await opening;
}

} // namespace parvelo
