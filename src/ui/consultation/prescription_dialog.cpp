#include "ui/consultation/prescription_dialog.h"

#include "models/consultation/clinic_medicine_catalog.h"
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
#include "ui/consultation/medicine_form_chips.h"
#include "ui/consultation/medicine_search_row.h"
#include "ui/consultation/prescription_lines.h"
#include "ui/consultation/saved_visit_printer.h"
#include "ui/drafts/private_draft_panel.h"
#include "ui/theme/look.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/snack_bar.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

/// Space the window keeps on each side of the dialog.
constexpr int kWindowInset = 40;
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

/// A plain line in the outline colour.
QFrame *rule(QFrame::Shape shape, int thickness)
{
    auto *line = new QFrame;
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(thickness);
    setTone(line, ColourRole::Outline);
    return line;
}

QPushButton *actionButton(const QString &text, const QString &objectName, ButtonLook look)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    setButtonLook(button, look);
    return button;
}

} // namespace

PrescriptionDialog::PrescriptionDialog(PrescriptionDialogSetup setup, QWidget *parent)
    : QDialog(parent)
    , _setup(std::move(setup))
    , _savedRevision(encounterRevision(_setup.token))
    , _window(parent ? parent->window() : nullptr)
{
    setObjectName(u"prescriptionDialog"_s);
    setWindowTitle(u"Checkup"_s);
    const TokenDocument token = TokenDocument::fromMap(_setup.token);
    for (const Value &line : token.prescribedMedicines().list()) {
        if (line.isText())
            _prescribedMedicines.append(line.text());
    }
    _doctorMedicines = _setup.medicineTemplates;
    _printer = new SavedVisitPrinter(
        {
            .authorize = [this] { return _authorize(); },
            .loadSavedVisit = _setup.actions.loadSavedVisit,
            .afterSaved = _setup.actions.afterSaved,
            .isCurrent = _setup.actions.isCurrent,
        },
        _setup.patient.patientId(), this);

    _title = prescriptionText(u"🩺 Checkup: "_s + _setup.patient.name(), u"prescriptionTitle"_s,
                              20, true);
    _phoneLine = prescriptionText(u"📞 "_s + phone(), u"prescriptionPhone"_s, 14);
    setTone(_phoneLine, ColourRole::MutedText);
    _phoneLine->setVisible(!phone().isEmpty());

    QPointer<PrescriptionDialog> self {this};
    _history = new PatientHistoryPanel(
        _setup.address.day().businessId(), _setup.patient.patientId(), _setup.actions.recentVisits,
        [self](Value record) -> QCoro::Task<> {
            if (!self)
                throw StateError(kQueueChanged);
            return self->_reprint(std::move(record));
        },
        true, _setup.session.timers);
    _historyColumn = layout::panel(
        u"prescriptionHistoryColumn"_s,
        layout::column({prescriptionText(u"Patient History (last 5 visits)"_s,
                                         u"prescriptionHistoryHeading"_s, 0, true),
                        rule(QFrame::HLine, 1), layout::Item(_history).stretched(1)},
                       {.spacing = {}, .margins = QMargins()}));

    _divider = new QFrame;
    _divider->setObjectName(u"prescriptionDivider"_s);
    _divider->setFrameShadow(QFrame::Plain);
    setTone(_divider, ColourRole::Outline);

    _editing = _buildEditingArea();
    _draftPanel = new PrivateDraftPanel(
        nullptr, [this](const ValueMap &stored) { _restoreDraft(stored); }, _editing,
        {{u"medicines"_s, u"दवाइयाँ"_s},
         {u"search"_s, u"अधूरी दवाई खोज"_s},
         {u"category"_s, u"दवाई श्रेणी"_s}});
    // Turned from a row into a column in a narrow window (_applyLayout).
    _boxLayout = layout::row({_historyColumn, _divider, _draftPanel},
                             {.spacing = {}, .margins = QMargins()});
    _box = layout::panel(u"prescriptionContent"_s, _boxLayout);

    _close = actionButton(u"Close"_s, u"prescriptionClose"_s, ButtonLook::Outlined);
    connect(_close, &QPushButton::clicked, this, [this] { reject(); });
    _saveButton = actionButton(u"Save visit"_s, u"prescriptionSave"_s, ButtonLook::Outlined);
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_saveVisit()); });
    _savePrint = actionButton(u"Save && print"_s, u"prescriptionSavePrint"_s, ButtonLook::Primary);
    connect(_savePrint, &QPushButton::clicked, this, [this] { detach(_saveVisit(true)); });
    _printSavedButton = actionButton(u"Print saved prescription"_s, u"prescriptionPrintSaved"_s,
                                     ButtonLook::Outlined);
    connect(_printSavedButton, &QPushButton::clicked, this, [this] { detach(_printSaved()); });

    layout::set(
        this,
        layout::column({_title, _phoneLine, rule(QFrame::HLine, 1), layout::Item(_box).stretched(1),
                        layout::row({layout::stretch(0), _close, _saveButton, _savePrint,
                                     _printSavedButton})}));

    if (_window)
        _window->installEventFilter(this);
    _applyLayout();
    _initDraft();
    _refresh();
    detach(_loadMedicines());
}

PrescriptionDialog::~PrescriptionDialog()
{
    if (_window)
        _window->removeEventFilter(this);
    // Disposed while the dialog still counts as open, so that its last edits are written.
    if (_draft)
        _draft->dispose();
    _draftPanel->setController(nullptr);
    _draft.reset();
}

QWidget *PrescriptionDialog::_buildEditingArea()
{
    _formChips = new MedicineFormChips;
    connect(_formChips, &MedicineFormChips::chosen, this,
            [this](const QString &form) { _selectCategory(form); });

    _retryMedicines = actionButton(u"Retry medicine suggestions"_s, u"prescriptionRetryMedicines"_s,
                                   ButtonLook::Link);
    connect(_retryMedicines, &QPushButton::clicked, this, [this] { detach(_loadMedicines()); });
    _loadingLine
        = prescriptionText(u"Loading medical dictionary..."_s, u"prescriptionLoadingMedicines"_s);
    setTone(_loadingLine, ColourRole::MutedText);

    _searchRow = new MedicineSearchRow;
    _searchRow->setMedicines(_doctorMedicines);
    _search = _searchRow->field();
    connect(_searchRow, &MedicineSearchRow::medicineChosen, this,
            [this](const QString &name) { detach(_addMedicine(name, _category)); });
    connect(_searchRow, &MedicineSearchRow::textChanged, this, [this] { _recordDraft(); });

    _lines = new PrescriptionLines;
    connect(_lines, &PrescriptionLines::removeRequested, this, [this](qsizetype index) {
        if (index < _prescribedMedicines.size()) {
            _prescribedMedicines.removeAt(index);
            _refresh();
        }
    });

    auto *list = new QWidget;
    layout::set(
        list,
        layout::column(
            {prescriptionText(u"✍️ Write Prescription"_s, u"prescriptionHeading"_s, 0, true),
             prescriptionText(
                 u"Save every consultation, even without medicines. Print uses the last saved visit."_s,
                 u"prescriptionSaveNote"_s, 12),
             prescriptionText(
                 _setup.canShareWithMedicals
                     ? u"Save or Save & print sends the prescription to all linked medicals. They can only view it."_s
                     : u"Only the doctor account can send prescriptions to linked medicals."_s,
                 u"prescriptionShareNote"_s, 12),
             prescriptionText(u"पहले दवाई का प्रकार चुनें (अनिवार्य)"_s, u"prescriptionFormHeading"_s, 0,
                              true),
             _formChips, layout::Item(_retryMedicines).aligned(Qt::AlignLeft), _loadingLine,
             _searchRow, _lines, layout::stretch(0)},
            {.spacing = 8, .margins = {}}));

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"prescriptionEditing"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    return scroll;
}

void PrescriptionDialog::_applyLayout()
{
    QSize window;
    if (_window)
        window = _window->size();
    else if (QScreen *screen = this->screen())
        window = screen->availableGeometry().size();
    const bool wide = window.width() > 600;
    const int height = std::clamp(qRound(window.height() * 0.55), 200, 650);
    const int available = std::max(window.width() - 2 * kWindowInset, 240);
    const int width = wide ? std::min(1150, available) : available;
    _box->setFixedSize(width, height);
    if (!_laidOut || wide != _wide) {
        _laidOut = true;
        _wide = wide;
        _boxLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        _boxLayout->setStretchFactor(_historyColumn, wide ? 3 : 1);
        _boxLayout->setStretchFactor(_draftPanel, wide ? 5 : 2);
        _divider->setFrameShape(wide ? QFrame::VLine : QFrame::HLine);
        _divider->setLineWidth(wide ? 1 : 4);
        _formChips->setWide(wide);
        _refresh();
    }
    adjustSize();
}

void PrescriptionDialog::_refresh()
{
    const bool busy = _saving || _printing;
    _close->setEnabled(!busy);
    _saveButton->setEnabled(!busy);
    _saveButton->setText(_saving ? u"Saving..."_s : u"Save visit"_s);
    _savePrint->setEnabled(!busy);
    _printSavedButton->setEnabled(_savedRevision != 0 && !busy);
    _history->setReprintEnabled(!busy);
    _editing->setEnabled(!busy);

    _formChips->setChosen(_category);
    _retryMedicines->setVisible(_medicinesFailed);
    _loadingLine->setVisible(_loadingMedicines);
    _searchRow->setVisible(!_loadingMedicines);
    _searchRow->setState(_category, _formError);
    _lines->setMedicines(_prescribedMedicines);
    _recordDraft();
}

QStringList PrescriptionDialog::suggestions() const
{
    return _searchRow->suggestions();
}

void PrescriptionDialog::reject()
{
    if (_saving || _printing)
        return;
    QDialog::reject();
}

bool PrescriptionDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window && event->type() == QEvent::Resize)
        _applyLayout();
    return QDialog::eventFilter(watched, event);
}

void PrescriptionDialog::keyPressEvent(QKeyEvent *event)
{
    // Enter never closes or saves the visit by surprise: it adds from the search field
    // (handled there) or presses the focused button.
    if (enterPressesFocusedButton(this, event))
        return;
    QDialog::keyPressEvent(event);
}

void PrescriptionDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (_firstShow) {
        _firstShow = false;
        QTimer::singleShot(0, this, [this] {
            if (QPushButton *chip = _formChips->firstChip())
                chip->setFocus(Qt::ActiveWindowFocusReason);
        });
    }
}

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
            _searchRow->setMedicines(_doctorMedicines);
        }
    }
    if (failed && _active()) {
        // No suggestions rather than a list the clinic may have hidden names from.
        _medicinesFailed = true;
        _doctorMedicines.clear();
        _searchRow->setMedicines({});
    }
    _loadingMedicines = false;
    _refresh();
    _searchRow->updateSuggestions();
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
    if (QPushButton *chip = _formChips->firstChip())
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
        _searchRow->setMedicines(_doctorMedicines);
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
        auto printing
            = attempt(_printer->printSaved(_setup.address.day().id(), _setup.address.number()));
        const Outcome<bool> printed = co_await printing;
        if (!guard || (printed && !printed.value()))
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

QCoro::Task<> PrescriptionDialog::_printSaved()
{
    QPointer<PrescriptionDialog> guard {this};
    if (_saving || _printing || _savedRevision == 0)
        co_return;
    _printing = true;
    _refresh();
    auto printing
        = attempt(_printer->printSaved(_setup.address.day().id(), _setup.address.number()));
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
    auto reprinting = attempt(_printer->reprint(PatientHistoryRecord::fromMap(record)));
    const Outcome<> reprinted = co_await reprinting;
    if (guard) {
        _printing = false;
        _refresh();
    }
    reprinted.value();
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
    // The field suggests for the restored form as soon as it holds the restored text.
    _searchRow->setState(_category, _formError);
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
