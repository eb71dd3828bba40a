/*
 * Builds and drives the widgets of the prescription dialog: the patient history beside an editing
 * area with form chips, a medicine search and the lines written so far. The chosen form, the
 * medicine list, the form error and the saving, printing and loading flags are its state; handlers
 * change that state, and _refresh() rewrites the widgets from it, redraws the lines and calls
 * _recordDraft(). The constructor has to create the widgets first, because the first
 * _applyLayout() builds the chips and that already runs _refresh(). Later resizes of the parent
 * window reach _applyLayout() through the event filter.
 */
#include "ui/consultation/prescription_dialog.h"

#include "models/consultation/encounter_rules.h"
#include "models/consultation/medicine_form.h"
#include "models/drafts/private_draft_scope.h"
#include "models/queue/token_document.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "services/drafts/private_draft_controller.h"
#include "ui/consultation/medicine_dosage_dialog.h"
#include "ui/consultation/speech_input_button.h"
#include "ui/drafts/private_draft_panel.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/flow_layout.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractItemView>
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

/// Space the window keeps on each side of the dialog.
constexpr int kWindowInset = 40;

// With `pixels` left at 0 the label keeps its default font size and only the weight is set. Word
// wrap is on, so long names and notes grow downwards instead of widening the dialog.
QLabel *textLabel(const QString &text, const QString &objectName, int pixels = 0, bool bold = false)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    QFont font = label->font();
    if (pixels > 0)
        font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// A plain-shadow frame draws its line in the foreground colour, which is why the style sheet sets
// `color` and not a border or background.
QFrame *rule(QFrame::Shape shape, int thickness)
{
    auto *line = new QFrame;
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(thickness);
    line->setStyleSheet(u"color: %1;"_s.arg(paletteColour(ColourRole::Outline).name()));
    return line;
}

// Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then click one
// of them. Switching that off leaves Enter to the search field and to keyPressEvent().
QPushButton *actionButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The revision is read from the token before anything is edited; while it is 0, _refresh() keeps
// the button that prints the saved prescription disabled.
PrescriptionDialog::PrescriptionDialog(PrescriptionDialogSetup setup, QWidget *parent)
    : QDialog(parent)
    , _setup(std::move(setup))
    , _savedRevision(encounterRevision(_setup.token))
    , _window(parent ? parent->window() : nullptr)
{
    setObjectName(u"prescriptionDialog"_s);
    setWindowTitle(u"Checkup"_s);
    const TokenDocument token = TokenDocument::fromMap(_setup.token);
    // Entries that are not text are skipped, so _prescribedMedicines holds plain strings and its
    // positions can differ from those in the token's own list.
    for (const Value &line : token.prescribedMedicines().list()) {
        if (line.isText())
            _prescribedMedicines.append(line.text());
    }
    // The templates from the setup serve as suggestions from the start; _loadMedicines() is
    // started at the end of the constructor.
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
    // The history panel's callback goes through a QPointer, so a reprint asked for after the
    // dialog is gone throws StateError instead of touching a deleted object. The lambda only
    // forwards to _reprint() and is no coroutine itself, so its capture is not needed once the
    // task has been returned.
    QPointer<PrescriptionDialog> self {this};
    _history = new PatientHistoryPanel(
        _setup.address.day().businessId(), _setup.patient.patientId(), _setup.actions.recentVisits,
        [self](Value record) -> QCoro::Task<> {
            if (!self)
                throw StateError(kQueueChanged);
            return self->_reprint(std::move(record));
        },
        true, _setup.session.timers);
    historyLayout->addWidget(_history, 1);

    // The divider gets no shape here: _applyLayout() makes it a vertical or a horizontal line to
    // match the direction of the box.
    _divider = new QFrame;
    _divider->setObjectName(u"prescriptionDivider"_s);
    _divider->setFrameShadow(QFrame::Plain);
    _divider->setStyleSheet(u"color: %1;"_s.arg(paletteColour(ColourRole::Outline).name()));

    // The editing area is handed to the draft panel, and it is the panel that goes into the box
    // layout. Stretch factors therefore have to be set on _draftPanel, not on _editing.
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
    // The doubled ampersand shows as a single one; a lone ampersand would be taken as the marker
    // of a keyboard shortcut.
    _savePrint = actionButton(u"Save && print"_s, u"prescriptionSavePrint"_s);
    _savePrint->setStyleSheet(primaryButtonStyle(ColourRole::Accent));
    connect(_savePrint, &QPushButton::clicked, this, [this] { detach(_saveVisit(true)); });
    _printSavedButton = actionButton(u"Print saved prescription"_s, u"prescriptionPrintSaved"_s);
    _printSavedButton->setStyleSheet(outlinedButtonStyle());
    connect(_printSavedButton, &QPushButton::clicked, this, [this] { detach(_printSaved()); });
    for (QPushButton *button : {_close, _saveButton, _savePrint, _printSavedButton})
        actions->addWidget(button);
    layout->addLayout(actions);

    // Watching the parent window lets the dialog follow its size. The destructor takes the filter
    // off again.
    if (_window)
        _window->installEventFilter(this);
    // The draft is set up only once the widgets exist and are laid out. The second _refresh()
    // shows the state as _initDraft() left it, and the medicines then load in a detached task that
    // the constructor does not wait for.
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
    // The panel is a child widget and is destroyed only after this body has run, so it has to let
    // go of the controller before the controller is deleted.
    _draftPanel->setController(nullptr);
    _draft.reset();
}

QWidget *PrescriptionDialog::_buildEditingArea()
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"prescriptionEditing"_s);
    // The inner widget follows the width of the scroll area, so the wrapped labels break at the
    // visible edge and only the height scrolls.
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

    // This host stays in place for the life of the dialog, while _rebuildChips() replaces what is
    // inside it whenever the layout changes between wide and narrow.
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
    // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule would
    // draw the border and background around the labels inside the box too.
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
    // Inside the field, so that it is disabled with it while no form is chosen: words for a
    // field that takes no input would be lost.
    new SpeechInputButton(_search, _search);
    row->addWidget(_search, 1);
    _add = actionButton(u"+"_s, u"prescriptionAddMedicine"_s);
    _add->setToolTip(u"Add"_s);
    _add->setMinimumSize(40, 36);
    row->addWidget(_add);
    column->addLayout(row);

    _searchError = textLabel({}, u"prescriptionFormError"_s);
    _searchError->setStyleSheet(textStyle(ColourRole::Danger));
    // At most three lines of the error, however long the names in it are.
    _searchError->setMaximumHeight(_searchError->fontMetrics().lineSpacing() * 3 + 4);
    column->addWidget(_searchError);

    _suggestionModel = new QStringListModel(this);
    // The names in the model are already the matches found by _updateSuggestions(), so the
    // completer must show them unfiltered; its own prefix matching could drop some. It is attached
    // with setWidget() and not QLineEdit::setCompleter(), which would also write the picked name
    // into the field, whereas here a pick goes to _addMedicine().
    _completer = new QCompleter(_suggestionModel, this);
    _completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    _completer->setMaxVisibleItems(8);
    _completer->setWidget(_search);
    connect(_completer, qOverload<const QString &>(&QCompleter::activated), this,
            [this](const QString &name) {
                _completer->popup()->hide();
                detach(_addMedicine(name, _category));
            });
    // textChanged also fires when code sets the text, so the suggestions and the draft follow such
    // changes as well as typing.
    connect(_search, &QLineEdit::textChanged, this, [this] {
        _updateSuggestions();
        _recordDraft();
    });
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        // The completer hands this Enter to the field before it takes the highlighted
        // suggestion itself: adding the typed text too would ask for a second dosage.
        const QAbstractItemView *list = _completer->popup();
        if (list->isVisible() && list->currentIndex().isValid())
            return;
        _submitSearch();
    });
    connect(_add, &QPushButton::clicked, this, [this] { _submitSearch(); });
    return _searchRow;
}

// Shared by Enter in the field and the add button. Without a chosen form nothing is added, and
// text made of spaces alone is ignored; otherwise the trimmed name goes to _addMedicine() with the
// form.
void PrescriptionDialog::_submitSearch()
{
    if (!_category)
        return;
    const QString name = _search->text().trimmed();
    if (!name.isEmpty())
        detach(_addMedicine(name, _category));
}

// Sizes the content box from the parent window, or from the screen when there is no parent. A 1000
// by 800 window is wide and gives a box of 920 by 440; a 1400 by 1300 one stops at the limits,
// 1150 by 650. A 500 by 300 window is narrow and gives 420 by 200, since the height does not go
// below 200.
void PrescriptionDialog::_applyLayout()
{
    QSize window;
    if (_window)
        window = _window->size();
    else if (QScreen *screen = this->screen())
        window = screen->availableGeometry().size();
    // A width of exactly 600 still counts as narrow. With neither a window nor a screen the size
    // stays invalid (-1 by -1), which ends in the narrow layout at the minimum of 240 by 200.
    const bool wide = window.width() > 600;
    const int height = std::clamp(qRound(window.height() * 0.55), 200, 650);
    const int available = std::max(window.width() - 2 * kWindowInset, 240);
    const int width = wide ? std::min(1150, available) : available;
    _box->setFixedSize(width, height);
    const bool first = !_chips;
    // The direction, stretch factors, divider and chips change only on the first run or when the
    // width crosses the limit; other resizes just set the box size. _wide must be assigned before
    // _rebuildChips(), which reads it to pick the chip layout.
    if (first || wide != _wide) {
        _wide = wide;
        _boxLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        _boxLayout->setStretchFactor(_historyColumn, wide ? 3 : 1);
        _boxLayout->setStretchFactor(_draftPanel, wide ? 5 : 2);
        _divider->setFrameShape(wide ? QFrame::VLine : QFrame::HLine);
        _divider->setLineWidth(wide ? 1 : 4);
        _rebuildChips();
    }
    // The box has a fixed size, so the dialog has to be fitted around it again after each change.
    adjustSize();
}

// Replaces the chips with a wrapping flow in the wide layout, or with a single row that scrolls
// sideways in the narrow one. New chips start unchecked and unstyled, so the closing _refresh() is
// what marks the chosen form on them.
void PrescriptionDialog::_rebuildChips()
{
    QLayout *host = _chipHost->layout();
    // takeAt() hands over the layout item but does not delete its widget. The widget is hidden at
    // once because deleteLater() removes it only when the event loop runs again, and until then it
    // would stay on screen beside its replacement.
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
        // _refresh() reads this property back to find the chip that matches _category.
        chip->setProperty("form", form);
        chip->setCheckable(true);
        // The connection uses clicked and not toggled, because _refresh() calls setChecked() on
        // the chips and toggled would then select a form again from inside the refresh.
        connect(chip, &QPushButton::clicked, this, [this, form] { _selectCategory(form); });
        chipLayout->addWidget(chip);
    }
    if (_wide) {
        host->addWidget(_chips);
    } else {
        // The cast holds because the narrow branch above created a QHBoxLayout. The stretch keeps
        // the chips at the left when they do not fill the row.
        static_cast<QHBoxLayout *>(chipLayout)->addStretch();
        _chipScroll = new QScrollArea;
        _chipScroll->setObjectName(u"prescriptionFormScroll"_s);
        _chipScroll->setFrameShape(QFrame::NoFrame);
        _chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _chipScroll->setWidgetResizable(true);
        _chipScroll->setWidget(_chips);
        // The height leaves room for the horizontal scroll bar below the chips; without it the bar
        // would cut into them, as vertical scrolling is off.
        _chipScroll->setFixedHeight(_chips->sizeHint().height()
                                    + _chipScroll->horizontalScrollBar()->sizeHint().height());
        host->addWidget(_chipScroll);
    }
    // If the host is already on screen, the new chips are shown right away; before that they
    // appear together with the host.
    if (_chipHost->isVisible())
        (_chipScroll ? static_cast<QWidget *>(_chipScroll) : _chips)->show();
    _refresh();
}

// Can be called after any change of state, as it derives the widgets from the members and not from
// their earlier look. While a save or print runs, the buttons, the reprints and the whole editing
// area are locked, so the prescription cannot be edited under it.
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
            // A click toggles a checkable chip by itself, so clicking the chosen one would uncheck
            // it. Setting the mark from _category restores it and keeps at most one form checked.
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

// Rows are rebuilt from the whole list because each remove button carries a position. After
// removing index 1 of three lines, the former third line gets a new button with index 1, where an
// old button would still say 2.
void PrescriptionDialog::_rebuildPrescription()
{
    while (QLayoutItem *item = _prescriptionRows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // A removal gets here from the click handler of a button in one of these rows.
            // Deleting the row directly would destroy that button while it is still emitting its
            // signal.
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
            // Removal goes by position and not by text, so of two identical lines only the clicked
            // one disappears. The range check ignores an index that the list no longer has.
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

// An empty field or a missing form gives no names and closes the popup. It also stays closed while
// the field has no focus, so text set by code does not open a list over the dialog.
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

// Returns the names last computed for the field, even when the popup was kept closed because the
// field had no focus.
QStringList PrescriptionDialog::suggestions() const
{
    return _suggestionModel->stringList();
}

// Escape, the Close button and closing the window all end here, so this one check keeps the dialog
// open until a running save or print has finished.
void PrescriptionDialog::reject()
{
    if (_saving || _printing)
        return;
    QDialog::reject();
}

// The resize is only observed: the result of the base class is returned, so the window still
// handles its own event.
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
    // Other keys keep the usual dialog handling, such as Escape, which leads to reject().
    QDialog::keyPressEvent(event);
}

void PrescriptionDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (_firstShow) {
        _firstShow = false;
        // A zero timer waits until the show event has been handled before the focus moves to the
        // first chip; the search field is disabled until a form is chosen. _chips is read when the
        // timer fires, so chips rebuilt in the meantime are the ones found, and the timer is
        // dropped if the dialog is destroyed first.
        QTimer::singleShot(0, this, [this] {
            if (QPushButton *chip = _chips->findChild<QPushButton *>(u"prescriptionFormChip"_s))
                chip->setFocus(Qt::ActiveWindowFocusReason);
        });
    }
}

} // namespace parvelo
