/*
 * Builds the widgets of the checkup window for one token and wires them to a
 * PrescriptionController, which holds the data they show. User actions go to the controller; its
 * changed signal comes back to _refresh, which pushes the whole state into the widgets again. The
 * controller has to exist before the editing area is built and is torn down before the child
 * widgets are. Coroutines here can resume after the window has closed, so they hold a QPointer to
 * the dialog and test it after each wait. The content box is sized from the parent window and
 * switches between side-by-side and stacked.
 */
#include "ui/consultation/prescription_dialog.h"

#include "platform/async/detach.h"
#include "platform/errors.h"
#include "services/drafts/private_draft_controller.h"
#include "ui/consultation/medicine_dosage_dialog.h"
#include "ui/consultation/medicine_form_chips.h"
#include "ui/consultation/medicine_search_row.h"
#include "ui/consultation/prescription_lines.h"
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

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

/// Space the window keeps on each side of the dialog.
constexpr int kWindowInset = 40;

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

// Auto-default is switched off because a push button inside a QDialog otherwise takes Enter even
// without focus, which would defeat the handling in keyPressEvent.
QPushButton *actionButton(const QString &text, const QString &objectName, ButtonLook look)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    setButtonLook(button, look);
    return button;
}

} // namespace

// Runs in a fixed order: controller, signal connections, widgets, window filter, layout, draft,
// then the medicine load. The setup is copied into the controller rather than moved, because the
// texts and the history panel below still read it.
PrescriptionDialog::PrescriptionDialog(PrescriptionDialogSetup setup, QWidget *parent)
    : QDialog(parent)
    , _setup(std::move(setup))
    , _window(parent ? parent->window() : nullptr)
{
    setObjectName(u"prescriptionDialog"_s);
    setWindowTitle(u"Checkup"_s);
    // The access check looks for the business scope above the dialog; a dialog that is gone
    // has no place to check from.
    PrescriptionController::Authorize authorize;
    // An empty action is passed on as an empty Authorize. Wrapped in the lambda it would look
    // callable and throw std::bad_function_call when used.
    if (_setup.actions.authorize) {
        authorize = [dialog = QPointer<PrescriptionDialog>(this),
                     check = _setup.actions.authorize]() -> QCoro::Task<> {
            // The lambda contains no co_await, so it is a plain function: this throw leaves the
            // call itself, not the returned task, and the captures are not needed once check has
            // returned its task.
            if (!dialog)
                throw StateError(PrescriptionController::kQueueChanged);
            return check(dialog.data());
        };
    }
    // The controller gets no QObject parent, so the unique_ptr is its sole owner and the
    // destructor decides when it ends.
    _controller = std::make_unique<PrescriptionController>(
        PrescriptionController::Setup {
            .address = _setup.address,
            .patientId = _setup.patient.patientId(),
            .token = _setup.token,
            .actions = _setup.actions,
            .medicineTemplates = _setup.medicineTemplates,
            .canShareWithMedicals = _setup.canShareWithMedicals,
        },
        std::move(authorize), _setup.session);
    // These handlers use widgets that are still null at this point, so the controller must not
    // emit until they are built further down.
    connect(_controller.get(), &PrescriptionController::changed, this, [this] { _refresh(); });
    connect(_controller.get(), &PrescriptionController::suggestionsChanged, this,
            [this] { _searchRow->setMedicines(_controller->doctorMedicines()); });
    connect(_controller.get(), &PrescriptionController::failed, this,
            [this](const QString &text) { showSnackBar(this, text, SnackBarKind::Error); });
    connect(_controller.get(), &PrescriptionController::saved, this,
            [this](const QString &text) { showSnackBar(this, text, SnackBarKind::Success); });

    _title = prescriptionText(u"🩺 Checkup: "_s + _setup.patient.name(), u"prescriptionTitle"_s,
                              20, true);
    _phoneLine = prescriptionText(u"📞 "_s + phone(), u"prescriptionPhone"_s, 14);
    setTone(_phoneLine, ColourRole::MutedText);
    _phoneLine->setVisible(!phone().isEmpty());

    QPointer<PrescriptionDialog> self {this};
    _history = new PatientHistoryPanel(
        _setup.address.day().businessId(), _setup.patient.patientId(), _setup.actions.recentVisits,
        [self](Value record) -> QCoro::Task<> {
            // The panel keeps this callback by itself, so the dialog is tested on each call; a
            // reprint asked for after it has gone ends in the same message as a moved queue.
            if (!self)
                throw StateError(PrescriptionController::kQueueChanged);
            return self->_controller->reprint(std::move(record));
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
    // The panel starts without a draft controller and stays that way unless _initDraft obtains
    // one. It wraps the editing area, so that area reaches the layout through the panel.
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
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_controller->saveVisit()); });
    // The doubled ampersand shows as a single one; a lone & would be taken by Qt as a shortcut
    // marker.
    _savePrint = actionButton(u"Save && print"_s, u"prescriptionSavePrint"_s, ButtonLook::Primary);
    connect(_savePrint, &QPushButton::clicked, this,
            [this] { detach(_controller->saveVisit(true)); });
    _printSavedButton = actionButton(u"Print saved prescription"_s, u"prescriptionPrintSaved"_s,
                                     ButtonLook::Outlined);
    connect(_printSavedButton, &QPushButton::clicked, this,
            [this] { detach(_controller->printSaved()); });

    layout::set(
        this,
        layout::column({_title, _phoneLine, rule(QFrame::HLine, 1), layout::Item(_box).stretched(1),
                        layout::row({layout::stretch(0), _close, _saveButton, _savePrint,
                                     _printSavedButton})}));

    // The dialog gets no resize events for its parent window, so it watches that window to follow
    // its size.
    if (_window)
        _window->installEventFilter(this);
    // Needs every widget above, since the first layout pass also calls _refresh. The draft comes
    // next because it is attached to the finished panel, and the second _refresh shows whatever
    // state that left.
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
    _controller->disposeDraft();
    // The panel is a child widget and is deleted only after this body, so it must let go of the
    // draft before the controller that owns it is destroyed.
    _draftPanel->setController(nullptr);
    _controller.reset();
}

// Reads the controller's medicine names and fills the pointers that _applyLayout and _refresh use
// without a null test, so it runs after the controller is made and before either of them.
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
    _searchRow->setMedicines(_controller->doctorMedicines());
    _search = _searchRow->field();
    connect(_searchRow, &MedicineSearchRow::medicineChosen, this,
            [this](const QString &name) { detach(_addMedicine(name, _controller->category())); });
    // The controller is given the field's current text on each change, so the draft follows what
    // is typed.
    connect(_searchRow, &MedicineSearchRow::textChanged, this,
            [this] { _controller->setSearch(_search->text()); });

    _lines = new PrescriptionLines;
    connect(_lines, &PrescriptionLines::removeRequested, this,
            [this](qsizetype index) { _controller->removeLine(index); });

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
    // Without a parent window the screen's free area counts instead. With neither, the size stays
    // at Qt's invalid -1 by -1, and the limits below still give a stacked box of 240 by 200.
    QSize window;
    if (_window)
        window = _window->size();
    else if (QScreen *screen = this->screen())
        window = screen->availableGeometry().size();
    const bool wide = window.width() > 600;
    // For a 1280 by 800 window the height is 440 and the width min(1150, 1200) = 1150, side by
    // side. For 500 by 300 the height of 165 is raised to 200 and the width is 420, stacked.
    const int height = std::clamp(qRound(window.height() * 0.55), 200, 650);
    const int available = std::max(window.width() - 2 * kWindowInset, 240);
    const int width = wide ? std::min(1150, available) : available;
    _box->setFixedSize(width, height);
    // Runs on the first pass and whenever the width crosses the 600 limit; other resizes change
    // just the box size. _laidOut is needed because _wide starts as false, so a narrow first pass
    // would otherwise look already done.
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

// Sets each widget from the controller's state and keeps nothing of its own, so it can be called
// at any time once the widgets exist.
void PrescriptionDialog::_refresh()
{
    const PrescriptionController &visit = *_controller;
    const bool busy = visit.busy();
    _close->setEnabled(!busy);
    _saveButton->setEnabled(!busy);
    _saveButton->setText(visit.saving() ? u"Saving..."_s : u"Save visit"_s);
    _savePrint->setEnabled(!busy);
    // Revision 0 means no saved visit, so there is nothing to print yet.
    _printSavedButton->setEnabled(visit.savedRevision() != 0 && !busy);
    _history->setReprintEnabled(!busy);
    // Disabling the container also disables the chips, the search field and the lines inside it;
    // _selectCategory relies on this when it asks whether the field is enabled.
    _editing->setEnabled(!busy);

    _formChips->setChosen(visit.category());
    _retryMedicines->setVisible(visit.medicinesFailed());
    _loadingLine->setVisible(visit.loadingMedicines());
    _searchRow->setVisible(!visit.loadingMedicines());
    _searchRow->setState(visit.category(), visit.formError());
    _lines->setMedicines(visit.prescribedMedicines());
}

QStringList PrescriptionDialog::suggestions() const
{
    return _searchRow->suggestions();
}

void PrescriptionDialog::reject()
{
    // Escape and the window's close button do not pass through the disabled Close button, so the
    // busy test is repeated here.
    if (_controller->busy())
        return;
    QDialog::reject();
}

// Only observes: the event goes on to the window in the usual way. Resizing the dialog from here
// cannot loop, because the watched widget is the parent window.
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
    // Focus is placed once, so that showing the dialog again leaves it where the user had it. The
    // zero timer waits for the event loop, and is dropped if the dialog is destroyed first.
    if (_firstShow) {
        _firstShow = false;
        QTimer::singleShot(0, this, [this] {
            if (QPushButton *chip = _formChips->firstChip())
                chip->setFocus(Qt::ActiveWindowFocusReason);
        });
    }
}

// Used for the first load and for Retry. The guard sits in the coroutine's frame, so it can still
// be read after the dialog has gone.
QCoro::Task<> PrescriptionDialog::_loadMedicines()
{
    const QPointer<PrescriptionDialog> guard {this};
    auto loading = _controller->loadMedicines();
    co_await loading;
    if (!guard)
        co_return;
    _searchRow->updateSuggestions();
}

void PrescriptionDialog::_selectCategory(const QString &form)
{
    _controller->selectCategory(form);
    _search->clear();
    // By the time this runs the state may have changed: another form chosen, a save started or the
    // console moved on. In each case the focus is left alone.
    QTimer::singleShot(0, this, [this, form] {
        if (_controller->active() && _controller->category() == form && _search->isEnabled())
            _search->setFocus(Qt::OtherFocusReason);
    });
}

// Takes its arguments by value because they must survive the wait for the dosage. The form is the
// one set when the name was chosen, even if the category changes meanwhile.
QCoro::Task<> PrescriptionDialog::_addMedicine(QString name, std::optional<QString> form)
{
    const QPointer<PrescriptionDialog> guard {this};
    const std::optional<QString> named = _controller->medicineToAdd(name, form);
    if (!named)
        co_return;
    auto asking = showMedicineDosageDialog(this, *named, *form);
    const std::optional<QString> line = co_await asking;
    // No line means no dosage was given; the search text then stays for another try.
    if (!guard || !line)
        co_return;
    if (!_controller->addLine(*line))
        co_return;
    _search->clear();
    _search->clearFocus();
    if (QPushButton *chip = _formChips->firstChip())
        chip->setFocus(Qt::OtherFocusReason);
    // Remembered only once the line is in the prescription, so an abandoned dosage adds no name to
    // the catalogue. It runs detached and the next line need not wait for it.
    detach(_controller->rememberMedicine(*named));
}

// With no account, or when the controller refuses the draft, the dialog still works and the panel
// simply has no controller.
void PrescriptionDialog::_initDraft()
{
    const std::optional<QString> uid = privateDraftUid(_setup.session.auth);
    if (!uid)
        return;
    PrivateDraftController *draft
        = _controller->startDraft(*uid,
                                  privateDraftAccessGuard(this, _setup.session.auth, *uid,
                                                          _setup.address.day().businessId()));
    if (draft)
        _draftPanel->setController(draft);
}

void PrescriptionDialog::_restoreDraft(const ValueMap &stored)
{
    const std::optional<QString> search = _controller->restoreDraft(stored);
    // The field suggests for the restored form as soon as it holds the restored text.
    if (search)
        _search->setText(*search);
}

// An exception from the dialog's constructor is kept in the task and reaches whoever awaits it.
// The bool result is dropped, so the caller learns only that the dialog closed, not whether a
// visit was saved.
QCoro::Task<> showPrescriptionDialog(QWidget *parent, PrescriptionDialogSetup setup)
{
    auto *dialog = new PrescriptionDialog(std::move(setup), parent);
    auto opening = openDialog<bool>(dialog, [] { return true; });
    co_await opening;
}

} // namespace parvelo
