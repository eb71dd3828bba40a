#include "ui/consultation/prescription_dialog.h"

#include "models/consultation/encounter_rules.h"
#include "models/consultation/medicine_form.h"
#include "models/drafts/private_draft_scope.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "services/drafts/private_draft_controller.h"
#include "ui/consultation/medicine_dosage_dialog.h"
#include "ui/drafts/private_draft_panel.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QCompleter>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace parvelo {

using namespace Qt::StringLiterals;

namespace {

const QString kQueueChanged = u"The queue changed. Close and reopen this visit."_s;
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
/// Space the window keeps on each side of the dialog.
constexpr int kWindowInset = 40;

QLabel *textLabel(const QString &text, const QString &objectName, double points = 0,
                  bool bold = false)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    QFont font = label->font();
    if (points > 0)
        font.setPointSizeF(points);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QFrame *rule(QFrame::Shape shape, int thickness)
{
    auto *line = new QFrame;
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(thickness);
    line->setStyleSheet(u"color: %1;"_s.arg(paletteColour(ColourRole::Outline).name()));
    return line;
}

QPushButton *actionButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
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
    for (const Value &line : _setup.token[u"prescribedMedicines"].list()) {
        if (line.isText())
            _prescribedMedicines.append(line.text());
    }
    _doctorMedicines = _setup.medicineTemplates;
    _suggestionIndex = MedicineSuggestionIndex(_doctorMedicines);

    auto *layout = new QVBoxLayout(this);
    _title
        = textLabel(u"🩺 Checkup: "_s + _setup.patient.name(), u"prescriptionTitle"_s, 20, true);
    layout->addWidget(_title);
    _phoneLine = textLabel(u"📞 "_s + phone(), u"prescriptionPhone"_s, 14);
    _phoneLine->setStyleSheet(textStyle(ColourRole::MutedText));
    _phoneLine->setVisible(!phone().isEmpty());
    layout->addWidget(_phoneLine);
    layout->addWidget(rule(QFrame::HLine, 1));

    _box = new QWidget;
    _box->setObjectName(u"prescriptionContent"_s);
    _boxLayout = new QBoxLayout(QBoxLayout::LeftToRight, _box);
    _boxLayout->setContentsMargins(0, 0, 0, 0);

    _historyColumn = new QWidget;
    _historyColumn->setObjectName(u"prescriptionHistoryColumn"_s);
    auto *historyLayout = new QVBoxLayout(_historyColumn);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    historyLayout->addWidget(
        textLabel(u"Patient History (last 5 visits)"_s, u"prescriptionHistoryHeading"_s, 0, true));
    historyLayout->addWidget(rule(QFrame::HLine, 1));
    QPointer<PrescriptionDialog> self {this};
    _history = new PatientHistoryPanel(
        _setup.businessId, _setup.patient.patientId(), _setup.actions.recentVisits,
        [self](Value record) -> QCoro::Task<> {
            if (!self)
                throw StateError(kQueueChanged);
            return self->_reprint(std::move(record));
        },
        true, _setup.timers);
    historyLayout->addWidget(_history, 1);

    _divider = new QFrame;
    _divider->setObjectName(u"prescriptionDivider"_s);
    _divider->setFrameShadow(QFrame::Plain);
    _divider->setStyleSheet(u"color: %1;"_s.arg(paletteColour(ColourRole::Outline).name()));

    _editing = _buildEditingArea();
    _draftPanel = new PrivateDraftPanel(
        nullptr, [this](const ValueMap &stored) { _restoreDraft(stored); }, _editing,
        {{u"medicines"_s, u"दवाइयाँ"_s},
         {u"search"_s, u"अधूरी दवाई खोज"_s},
         {u"category"_s, u"दवाई श्रेणी"_s}});

    _boxLayout->addWidget(_historyColumn);
    _boxLayout->addWidget(_divider);
    _boxLayout->addWidget(_draftPanel);
    layout->addWidget(_box, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch();
    _close = actionButton(u"Close"_s, u"prescriptionClose"_s);
    _close->setStyleSheet(outlinedButtonStyle());
    connect(_close, &QPushButton::clicked, this, [this] { reject(); });
    _saveButton = actionButton(u"Save visit"_s, u"prescriptionSave"_s);
    _saveButton->setStyleSheet(outlinedButtonStyle());
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_saveVisit()); });
    _savePrint = actionButton(u"Save & print"_s, u"prescriptionSavePrint"_s);
    _savePrint->setStyleSheet(primaryButtonStyle(ColourRole::Accent));
    connect(_savePrint, &QPushButton::clicked, this, [this] { detach(_saveVisit(true)); });
    _printSavedButton = actionButton(u"Print saved prescription"_s, u"prescriptionPrintSaved"_s);
    _printSavedButton->setStyleSheet(outlinedButtonStyle());
    connect(_printSavedButton, &QPushButton::clicked, this, [this] { detach(_printSaved()); });
    for (QPushButton *button : {_close, _saveButton, _savePrint, _printSavedButton})
        actions->addWidget(button);
    layout->addLayout(actions);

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
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"prescriptionEditing"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setSpacing(8);

    column->addWidget(textLabel(u"✍️ Write Prescription"_s, u"prescriptionHeading"_s, 0, true));
    column->addWidget(textLabel(
        u"Save every consultation, even without medicines. Print uses the last saved visit."_s,
        u"prescriptionSaveNote"_s, 12));
    column->addWidget(textLabel(
        _setup.canShareWithMedicals
            ? u"Save or Save & print sends the prescription to all linked medicals. They can only view it."_s
            : u"Only the doctor account can send prescriptions to linked medicals."_s,
        u"prescriptionShareNote"_s, 12));
    column->addWidget(
        textLabel(u"पहले दवाई का प्रकार चुनें (अनिवार्य)"_s, u"prescriptionFormHeading"_s, 0, true));

    _chipHost = new QWidget;
    _chipHost->setObjectName(u"prescriptionForms"_s);
    auto *chipHostLayout = new QVBoxLayout(_chipHost);
    chipHostLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_chipHost);

    _retryMedicines
        = actionButton(u"Retry medicine suggestions"_s, u"prescriptionRetryMedicines"_s);
    _retryMedicines->setStyleSheet(linkButtonStyle());
    connect(_retryMedicines, &QPushButton::clicked, this, [this] { detach(_loadMedicines()); });
    column->addWidget(_retryMedicines, 0, Qt::AlignLeft);

    _loadingLine = textLabel(u"Loading medical dictionary..."_s, u"prescriptionLoadingMedicines"_s);
    _loadingLine->setStyleSheet(textStyle(ColourRole::MutedText));
    column->addWidget(_loadingLine);
    column->addWidget(_buildSearchRow());

    _prescriptionBox = new QFrame;
    _prescriptionBox->setObjectName(u"prescriptionBox"_s);
    _prescriptionBox->setMinimumHeight(140);
    _prescriptionBox->setStyleSheet(
        u"QFrame#prescriptionBox { background: white; border: 1px solid %1; border-radius: 10px; }"_s
            .arg(paletteColour(ColourRole::Outline).name()));
    _prescriptionRows = new QVBoxLayout(_prescriptionBox);
    column->addWidget(_prescriptionBox);
    column->addStretch();

    scroll->setWidget(list);
    return scroll;
}

QWidget *PrescriptionDialog::_buildSearchRow()
{
    _searchRow = new QWidget;
    _searchRow->setObjectName(u"prescriptionSearchRow"_s);
    auto *column = new QVBoxLayout(_searchRow);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    _searchLabel = textLabel({}, u"prescriptionMedicineSearchLabel"_s);
    column->addWidget(_searchLabel);

    auto *row = new QHBoxLayout;
    _search = new QLineEdit;
    _search->setObjectName(u"prescriptionMedicineSearch"_s);
    _search->setStyleSheet(inputFieldStyle(false));
    row->addWidget(_search, 1);
    _add = actionButton(u"+"_s, u"prescriptionAddMedicine"_s);
    _add->setToolTip(u"Add"_s);
    row->addWidget(_add);
    column->addLayout(row);

    _searchError = textLabel({}, u"prescriptionFormError"_s);
    _searchError->setStyleSheet(textStyle(ColourRole::Danger));
    // At most three lines of the error, however long the names in it are.
    _searchError->setMaximumHeight(_searchError->fontMetrics().lineSpacing() * 3 + 4);
    column->addWidget(_searchError);

    _suggestionModel = new QStringListModel(this);
    _completer = new QCompleter(_suggestionModel, this);
    _completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    _completer->setMaxVisibleItems(8);
    _completer->setWidget(_search);
    connect(_completer, qOverload<const QString &>(&QCompleter::activated), this,
            [this](const QString &name) {
                _completer->popup()->hide();
                detach(_addMedicine(name, _category));
            });
    connect(_search, &QLineEdit::textChanged, this, [this] {
        _updateSuggestions();
        _recordDraft();
    });
    connect(_search, &QLineEdit::returnPressed, this, [this] { _submitSearch(); });
    connect(_add, &QPushButton::clicked, this, [this] { _submitSearch(); });
    return _searchRow;
}

void PrescriptionDialog::_submitSearch()
{
    if (!_category)
        return;
    const QString name = _search->text().trimmed();
    if (!name.isEmpty())
        detach(_addMedicine(name, _category));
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
    const bool first = !_chips;
    if (first || wide != _wide) {
        _wide = wide;
        _boxLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        _boxLayout->setStretchFactor(_historyColumn, wide ? 3 : 1);
        _boxLayout->setStretchFactor(_draftPanel, wide ? 5 : 2);
        _divider->setFrameShape(wide ? QFrame::VLine : QFrame::HLine);
        _divider->setLineWidth(wide ? 1 : 4);
        _rebuildChips();
    }
    adjustSize();
}

void PrescriptionDialog::_rebuildChips()
{
    QLayout *host = _chipHost->layout();
    while (QLayoutItem *item = host->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    _chipScroll = nullptr;
    _chips = new QWidget;
    _chips->setObjectName(u"prescriptionFormChips"_s);
    QLayout *chipLayout = nullptr;
    if (_wide) {
        chipLayout = new FlowLayout(_chips, 8);
    } else {
        auto *row = new QHBoxLayout(_chips);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        chipLayout = row;
    }
    for (const QString &form : medicineForms()) {
        auto *chip = actionButton(form, u"prescriptionFormChip"_s);
        chip->setProperty("form", form);
        chip->setCheckable(true);
        connect(chip, &QPushButton::clicked, this, [this, form] { _selectCategory(form); });
        chipLayout->addWidget(chip);
    }
    if (_wide) {
        host->addWidget(_chips);
    } else {
        static_cast<QHBoxLayout *>(chipLayout)->addStretch();
        _chipScroll = new QScrollArea;
        _chipScroll->setObjectName(u"prescriptionFormScroll"_s);
        _chipScroll->setFrameShape(QFrame::NoFrame);
        _chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _chipScroll->setWidgetResizable(true);
        _chipScroll->setWidget(_chips);
        _chipScroll->setFixedHeight(_chips->sizeHint().height()
                                    + _chipScroll->horizontalScrollBar()->sizeHint().height());
        host->addWidget(_chipScroll);
    }
    if (_chipHost->isVisible())
        (_chipScroll ? static_cast<QWidget *>(_chipScroll) : _chips)->show();
    _refresh();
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

    if (_chips) {
        for (QPushButton *chip : _chips->findChildren<QPushButton *>(u"prescriptionFormChip"_s)) {
            const bool chosen = _category && chip->property("form").toString() == *_category;
            chip->setChecked(chosen);
            chip->setStyleSheet(chipStyle(chosen, ColourRole::Accent));
        }
    }
    _retryMedicines->setVisible(_medicinesFailed);
    _loadingLine->setVisible(_loadingMedicines);
    _searchRow->setVisible(!_loadingMedicines);

    const QString label = _category ? u"Search or write "_s + *_category + u" here..."_s
                                    : u"पहले ऊपर दवाई का प्रकार चुनें"_s;
    _searchLabel->setText(label);
    _search->setPlaceholderText(label);
    _search->setEnabled(_category.has_value());
    _search->setStyleSheet(inputFieldStyle(_formError.has_value()));
    _add->setEnabled(_category.has_value());
    _add->setStyleSheet(_category ? primaryButtonStyle(ColourRole::QueueActive)
                                  : outlinedButtonStyle());
    _searchError->setText(_formError.value_or(QString()));
    _searchError->setVisible(_formError.has_value());

    _rebuildPrescription();
    _recordDraft();
}

void PrescriptionDialog::_rebuildPrescription()
{
    while (QLayoutItem *item = _prescriptionRows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (_prescribedMedicines.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(u"prescriptionEmpty"_s);
        auto *column = new QVBoxLayout(empty);
        auto *icon = new QLabel;
        icon->setPixmap(signPixmap(Sign::Clipboard, paletteColour(ColourRole::MutedText), 32));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel *text
            = textLabel(u"No medicine added to prescription yet"_s, u"prescriptionEmptyText"_s);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(textStyle(ColourRole::MutedText));
        column->addWidget(text);
        _prescriptionRows->addWidget(empty, 1, Qt::AlignCenter);
    } else {
        for (qsizetype index = 0; index < _prescribedMedicines.size(); ++index) {
            auto *row = new QWidget;
            row->setObjectName(u"prescriptionLine"_s);
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            auto *icon = new QLabel;
            icon->setPixmap(
                signPixmap(Sign::MedicalServices, paletteColour(ColourRole::Accent), 20));
            layout->addWidget(icon);
            layout->addWidget(
                textLabel(_prescribedMedicines.at(index), u"prescriptionLineText"_s, 13, true), 1);
            auto *remove = actionButton({}, u"prescriptionRemoveLine"_s);
            remove->setIcon(signIcon(Sign::Close, paletteColour(ColourRole::Danger)));
            remove->setToolTip(u"Remove"_s);
            remove->setAccessibleName(u"Remove"_s);
            remove->setStyleSheet(linkButtonStyle());
            connect(remove, &QPushButton::clicked, this, [this, index] {
                if (index < _prescribedMedicines.size()) {
                    _prescribedMedicines.removeAt(index);
                    _refresh();
                }
            });
            layout->addWidget(remove);
            _prescriptionRows->addWidget(row);
        }
    }
    if (_prescriptionBox->isVisible()) {
        for (int i = 0; i < _prescriptionRows->count(); ++i) {
            if (QWidget *widget = _prescriptionRows->itemAt(i)->widget())
                widget->show();
        }
    }
}

void PrescriptionDialog::_updateSuggestions()
{
    const QString text = _search->text();
    QStringList names;
    if (_category && !text.isEmpty())
        names = searchMedicineSuggestions(_suggestionIndex, text, _category);
    _suggestionModel->setStringList(names);
    if (names.isEmpty() || !_search->hasFocus())
        _completer->popup()->hide();
    else
        _completer->complete();
}

QStringList PrescriptionDialog::suggestions() const
{
    return _suggestionModel->stringList();
}

bool PrescriptionDialog::_active() const
{
    return _setup.actions.isCurrent && _setup.actions.isCurrent();
}

bool PrescriptionDialog::_draftWaiting() const
{
    return _draft && (_draft->loading() || _draft->pending().has_value());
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
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter never closes or saves the visit by surprise: it adds from the search field
        // (handled there) or presses the focused button.
        auto *button = qobject_cast<QAbstractButton *>(focusWidget());
        if (button && button->isEnabled() && event->modifiers() == Qt::NoModifier)
            button->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PrescriptionDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (_firstShow) {
        _firstShow = false;
        QTimer::singleShot(0, this, [this] {
            if (QPushButton *chip = _chips->findChild<QPushButton *>(u"prescriptionFormChip"_s))
                chip->setFocus(Qt::ActiveWindowFocusReason);
        });
    }
}

QCoro::Task<> PrescriptionDialog::_loadMedicines()
{
    QPointer<PrescriptionDialog> guard {this};
    _loadingMedicines = true;
    _medicinesFailed = false;
    _refresh();
    bool failed = false;
    try {
        if (!_setup.actions.loadDoctorMedicines)
            throw StateError(kQueueChanged);
        auto loading = _setup.actions.loadDoctorMedicines();
        const QStringList names = co_await loading;
        if (guard && _active()) {
            _doctorMedicines = names;
            _suggestionIndex = MedicineSuggestionIndex(_doctorMedicines);
        }
    } catch (...) {
        failed = true;
    }
    if (!guard)
        co_return;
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
    std::exception_ptr failure;
    try {
        auto authorizing = _authorize();
        co_await authorizing;
        if (!guard)
            co_return;
        if (!_setup.actions.rememberMedicine)
            throw StateError(kQueueChanged);
        auto remembering = _setup.actions.rememberMedicine(named);
        co_await remembering;
        if (!guard)
            co_return;
        if (_active() && !_doctorMedicines.contains(named)) {
            _doctorMedicines.append(named);
            _suggestionIndex = MedicineSuggestionIndex(_doctorMedicines);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && guard)
        _error(failure, kRememberFailed);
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

    std::exception_ptr saveFailure;
    bool printNow = false;
    try {
        auto authorizing = _authorize();
        co_await authorizing;
        if (!guard)
            co_return;
        if (!_setup.actions.save)
            throw StateError(kQueueChanged);
        auto saving = _setup.actions.save(medicines, revision);
        const Value saved = co_await saving;
        if (!guard)
            co_return;
        const qint64 nextRevision = encounterRevision(saved);
        if (_draft) {
            auto completing = _draft->complete({nextRevision, _draftData()});
            co_await completing;
            if (!guard)
                co_return;
        }
        if (_active()) {
            _savedRevision = nextRevision;
            if (printAfterSaving)
                printNow = true;
            else
                showSnackBar(this, _setup.canShareWithMedicals ? kSavedShared : kSavedLocal,
                             SnackBarKind::Success);
        }
    } catch (...) {
        saveFailure = std::current_exception();
    }
    if (!guard)
        co_return;

    std::exception_ptr printFailure;
    if (printNow) {
        try {
            auto authorizing = _authorize();
            co_await authorizing;
            if (!guard)
                co_return;
            auto loading = _setup.actions.loadSavedVisit(_setup.queueId, _setup.tokenNumber);
            const Value loaded = co_await loading;
            if (!guard)
                co_return;
            if (_active()) {
                if (loaded[u"patientId"] != Value(_setup.patient.patientId()))
                    throw StateError(kOtherPatient);
                auto sharing = _setup.actions.afterSaved(loaded);
                co_await sharing;
                if (!guard)
                    co_return;
            }
        } catch (...) {
            printFailure = std::current_exception();
        }
    }
    if (saveFailure)
        _error(saveFailure, kSaveFailed);
    if (printFailure)
        _error(printFailure, kPrintAfterSaveFailed);
    _saving = false;
    _refresh();
}

QCoro::Task<> PrescriptionDialog::_printSaved()
{
    QPointer<PrescriptionDialog> guard {this};
    if (_saving || _printing || _savedRevision == 0)
        co_return;
    _printing = true;
    _refresh();
    std::exception_ptr failure;
    try {
        auto authorizing = _authorize();
        co_await authorizing;
        if (!guard)
            co_return;
        auto loading = _setup.actions.loadSavedVisit(_setup.queueId, _setup.tokenNumber);
        const Value loaded = co_await loading;
        if (!guard)
            co_return;
        if (_active()) {
            if (loaded[u"patientId"] != Value(_setup.patient.patientId()))
                throw StateError(kOtherPatient);
            auto sharing = _setup.actions.afterSaved(loaded);
            co_await sharing;
            if (!guard)
                co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure)
        _error(failure, kPrintSavedFailed);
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
    std::exception_ptr failure;
    try {
        auto authorizing = _authorize();
        co_await authorizing;
        if (!guard)
            co_return;
        const Value &queueId = record[u"queueId"];
        const std::optional<qint64> tokenNumber = record[u"tokenNumber"].toInt();
        if (!queueId.isText() || !tokenNumber)
            throw FormatError(u"The saved visit record is incomplete."_s);
        auto loading = _setup.actions.loadSavedVisit(queueId.text(), *tokenNumber);
        const Value loaded = co_await loading;
        if (!guard)
            co_return;
        if (_active()) {
            if (loaded[u"patientId"] != Value(_setup.patient.patientId()))
                throw StateError(kOtherPatient);
            ValueMap copy = loaded.map();
            copy.insert(u"queueDate"_s, record[u"date"]);
            auto sharing = _setup.actions.afterSaved(Value(std::move(copy)));
            co_await sharing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard) {
        _printing = false;
        _refresh();
    }
    if (failure)
        std::rethrow_exception(failure);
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
    QString text = fallback;
    try {
        std::rethrow_exception(error);
    } catch (const StateError &stateError) {
        text = stateError.message();
    } catch (...) { }
    showSnackBar(this, text, SnackBarKind::Error);
}

void PrescriptionDialog::_initDraft()
{
    if (_draft)
        return;
    const std::optional<QString> uid = privateDraftUid(_setup.auth);
    if (!uid)
        return;
    const std::function<bool()> accessGuard
        = privateDraftAccessGuard(this, _setup.auth, *uid, _setup.businessId);
    QPointer<PrescriptionDialog> dialog {this};
    // The dialog disposes the controller in its destructor, while this still holds.
    const auto mayContinue
        = [dialog, accessGuard] { return dialog && dialog->_active() && accessGuard(); };
    try {
        _draft = std::make_unique<PrivateDraftController>(
            _draftData(), mayContinue,
            PrivateDraftScope(*uid, _setup.businessId, PrivateDraftKind::prescription.toString(),
                              _setup.queueId + u'/' + QString::number(_setup.tokenNumber) + u'/'
                                  + _setup.patient.patientId(),
                              _savedRevision),
            _setup.drafts, _setup.timers);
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
    ValueList medicines;
    for (const QString &line : _prescribedMedicines)
        medicines.push_back(line);
    return {
        {u"medicines"_s, std::move(medicines)},
        {u"search"_s, _search ? _search->text() : QString()},
        {u"category"_s, _category ? Value(*_category) : Value()},
        {u"formChosen"_s, _category.has_value()},
        {u"patientId"_s, _setup.patient.patientId()},
    };
}

void PrescriptionDialog::_recordDraft()
{
    if (_draft && !_restoring)
        _draft->record(_draftData());
}

void PrescriptionDialog::_restoreDraft(const ValueMap &stored)
{
    const Value draft(stored);
    if (!_active() || draft[u"patientId"] != Value(_setup.patient.patientId())
        || !draft[u"medicines"].isList())
        return;
    _restoring = true;
    QStringList lines;
    for (const Value &line : draft[u"medicines"].list()) {
        if (lines.size() == kMaxRestoredLines)
            break;
        if (line.isText())
            lines.append(line.text());
    }
    _prescribedMedicines = lines;
    const Value &category = draft[u"category"];
    _category
        = draft[u"formChosen"].isTrue() && category.isText() && isMedicineForm(category.text())
        ? std::optional<QString>(category.text())
        : std::nullopt;
    _formError.reset();
    const Value &search = draft[u"search"];
    _search->setText(search.isText() ? search.text() : QString());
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
