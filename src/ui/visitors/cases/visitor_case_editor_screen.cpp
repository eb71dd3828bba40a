/*
 * Shows the visitor case form and connects it to a VisitorCaseEditorController, which holds the
 * state. Input goes to the controller, and its changed() comes back to _refresh(), which sets the
 * widgets from that state; filled() replaces the field texts and loadChanged() switches between
 * the loading, retry and form pages. The private draft starts once the form is the current page
 * and the screen is visible, whichever happens last. showVisitorCaseEditor() pushes the screen on
 * the navigator and awaits the saved case, which _closeAfterFrame() delivers, or nothing when the
 * editor is left without a save.
 */
#include "ui/visitors/cases/visitor_case_editor_screen.h"

#include "platform/async/detach.h"
#include "services/drafts/private_draft_controller.h"
#include "services/visitors/visitor_case_service.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/drafts/private_draft_panel.h"
#include "ui/theme/look.h"
#include "ui/theme/signs.h"
#include "ui/visitors/cases/visitor_timeline_dialog.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/dialogs/time_picker_dialog.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/forms/field_error_line.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <any>
#include <array>
#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace visitor_case_editor_screen {
namespace {

constexpr int kFormWidth = 780;
/// From this width of the form on, phone and address sit side by side.
constexpr int kSideBySideWidth = 560;
constexpr std::chrono::seconds kPastDueTime {4};

const QString kNewTitle = u"विजिटर का नया कार्य"_s;
const QString kAssignedNote
    = u"जिम्मेदार व्यक्ति का नाम रिकॉर्ड के लिए है; इससे उन्हें ऐप का एक्सेस नहीं मिलता।"_s;
const QString kResolutionRequired = u"समाधान का विवरण *"_s;
const QString kResolutionOptional = u"अब तक की कार्रवाई / समाधान विवरण"_s;
const QString kResolvedNote = u"समाधान होने पर इस कार्य का लंबित रिमाइंडर बंद हो जाएगा।"_s;
const QString kReminderTitle = u"अगले फॉलो-अप का रिमाइंडर सेट करें"_s;
const QString kReminderNote
    = u"Android पर ऐप की सूचनाएँ और इंटरनेट चालू रखें। Windows पर देय कार्य ऐप के भीतर दिखेंगे।"_s;

// Builds the object name from the draft-style key: "name" becomes "visitorCaseName". The key must
// not be empty, as its first letter is read directly.
QString fieldName(const QString &key)
{
    return u"visitorCase"_s + key.at(0).toUpper() + key.mid(1);
}

QLabel *heading(const QString &text, const QString &name)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    setTitleFont(*label, 1.1);
    return label;
}

QLabel *note(const QString &text, const QString &name)
{
    return wrappedLine(text, name, ColourRole::MutedText);
}

} // namespace
} // namespace visitor_case_editor_screen

using namespace visitor_case_editor_screen;

// Completes with the saved case, or with none when the editor was left without a save. Without a
// navigator above `context` it ends at once and builds no page.
QCoro::Task<std::optional<VisitorCase>> showVisitorCaseEditor(QWidget *context,
                                                              SessionContext session,
                                                              QString businessId, QString category,
                                                              VisitorCaseEditorValues values)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto *page = new VisitorCaseEditorScreen(std::move(session), std::move(businessId),
                                             std::move(category), std::move(values));
    // Called before setFocus() and awaited after it, so the page is handed to the navigator before
    // it asks for the focus; the focus proxy passes that on to the name field.
    auto waiting = navigator->pushForResult<VisitorCase>(page);
    page->setFocus(Qt::OtherFocusReason);
    co_return co_await waiting;
}

VisitorCaseEditorScreen::VisitorCaseEditorScreen(SessionContext session, QString businessId,
                                                 QString category, VisitorCaseEditorValues values,
                                                 QWidget *parent)
    : QWidget(parent)
{
    // The controller goes with the page, so its hooks never outlive it.
    VisitorCaseEditorController::Hooks hooks {
        .authorize
        = [this, id = businessId] { return BusinessAccessScope::requireMutation(this, id, true); },
        .askLeave =
            [this] {
                return confirm(this,
                               Prompt {.objectName = u"visitorCaseLeave"_s,
                                       .title = u"बिना सेव किए बंद करें?"_s,
                                       .text = u"अभी लिखे गए बदलाव सेव नहीं हुए हैं।"_s,
                                       .accept = {u"बंद करें"_s, u"visitorCaseLeaveClose"_s},
                                       .cancel = {u"वापस जाएँ"_s, u"visitorCaseLeaveStay"_s},
                                       .titleName = u"visitorCaseLeaveTitle"_s,
                                       .textName = u"visitorCaseLeaveText"_s});
            },
    };
    // The access hook above holds its own copy of the business id, because the original is moved
    // away here.
    _controller = std::make_unique<VisitorCaseEditorController>(
        std::move(session), std::move(businessId), std::move(category), std::move(values),
        std::move(hooks));
    VisitorCaseEditorController *controller = _controller.get();
    connect(controller, &VisitorCaseEditorController::changed, this, [this] { _refresh(); });
    connect(controller, &VisitorCaseEditorController::filled, this, [this] { _fill(); });
    connect(controller, &VisitorCaseEditorController::loadChanged, this, [this] { _showLoad(); });
    connect(controller, &VisitorCaseEditorController::draftStarted, this,
            [this](PrivateDraftController *draft) { _panel->setController(draft); });
    connect(controller, &VisitorCaseEditorController::checked, this, [this] { _showRefused(); });
    // Off the fields before they are disabled, or the focus wanders to the next one.
    connect(controller, &VisitorCaseEditorController::saveStarted, this, [this] {
        if (QWidget *focused = focusWidget())
            focused->clearFocus();
    });
    // After a conflict the copy and open-latest buttons are brought into view, after any other
    // failure the error text.
    connect(controller, &VisitorCaseEditorController::saveFailed, this,
            [this] { scrollIntoView(_controller->conflict() ? _conflictRow : _saveError); });
    connect(controller, &VisitorCaseEditorController::saved, this,
            [this](const VisitorCase &saved) {
                showSnackBar(this, saved.referenceId + u" सेव हो गया।"_s, SnackBarKind::Success);
                _closeAfterFrame(saved);
            });
    connect(controller, &VisitorCaseEditorController::left, this,
            [this] { _closeAfterFrame(std::nullopt); });
    // The widgets have to exist before load() runs, since it emits changed() and loadChanged()
    // before its first await and their slots use what _build() makes. The connections above come
    // first for the same reason.
    _build();
    _refresh();
    detach(_controller->load());
}

VisitorCaseEditorScreen::~VisitorCaseEditorScreen()
{
    // The draft goes first, while the page still counts as shown: its last edits are written.
    _controller->disposeDraft();
    // The panel is a child widget and lives on until the QWidget base is destroyed, so it lets go
    // of the draft before the controller, which owns the draft, is reset.
    if (_panel)
        _panel->setController(nullptr);
    _controller.reset();
}

void VisitorCaseEditorScreen::_build()
{
    setObjectName(u"visitorCaseEditor"_s);
    PageBar bar = pageBar(this, u"visitorCaseEditor"_s, kNewTitle);
    // Found by its object name, so it can be null if the bar names its title differently;
    // _refresh() checks for that.
    _title = bar.bar->findChild<QLabel *>(u"visitorCaseEditorTitle"_s);
    _history = barIconButton(u"visitorCaseEditorHistory"_s, Sign::Clock, u"कार्रवाई का इतिहास"_s);
    connect(_history, &QPushButton::clicked, this, [this] { _openTimeline(); });
    bar.row->addWidget(_history);

    _states = new PageStates({.loadingPage = u"visitorCaseEditorLoading"_s,
                              .loadingIndicator = u"visitorCaseEditorProgress"_s,
                              .messagePage = u"visitorCaseEditorLoadFailed"_s,
                              .message = u"visitorCaseEditorLoadError"_s,
                              .retryButton = u"visitorCaseEditorRetry"_s,
                              .retryText = u"फिर कोशिश करें"_s,
                              .messageColour = ColourRole::Danger});
    // A retry runs the same load again, with the id the first attempt fixed.
    connect(_states, &PageStates::retryRequested, this, [this] { detach(_controller->load()); });

    _reference = new QLabel;
    _reference->setObjectName(u"visitorCaseReference"_s);
    _reference->setTextFormat(Qt::PlainText);
    _reference->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *copyReference = new QPushButton;
    copyReference->setObjectName(u"visitorCaseCopyReference"_s);
    copyReference->setIcon(signIcon(Sign::Clipboard, paletteColour(ColourRole::Accent)));
    copyReference->setToolTip(u"संदर्भ नंबर कॉपी"_s);
    copyReference->setAccessibleName(copyReference->toolTip());
    setButtonLook(copyReference, ButtonLook::BareIcon);
    connect(copyReference, &QPushButton::clicked, this, [this] {
        // Looks the case up at the click, not when the button is made: at that point nothing has
        // been loaded.
        if (const std::optional<VisitorCase> &loaded = _controller->loadedCase())
            QGuiApplication::clipboard()->setText(loaded->referenceId);
    });
    _referenceRow = layout::panel(u"visitorCaseReferenceRow"_s,
                                  layout::row({_reference, copyReference, layout::stretch(1)},
                                              {.margins = QMargins(0, 0, 0, 0)}));
    _tokenLine = wrappedLine({}, u"visitorCaseTokenLine"_s);
    setSurface(_tokenLine, SurfaceLook::WarmBand);

    using enum VisitorCaseField;
    // Each call ties a field to its VisitorCaseField, and _fields() has to list the same pairs.
    // `max` limits what a field takes, which is why _fill() reads each text back after setting it.
    _name = _field(name, u"name"_s, u"विजिटर का नाम *"_s, {.max = 200});
    _phone = _field(phone, u"phone"_s, u"मोबाइल / संपर्क नंबर"_s, {.max = 30, .phone = true});
    _address = _field(address, u"address"_s, u"पता / क्षेत्र"_s, {.max = 500});
    _subject = _field(subject, u"subject"_s, u"समस्या / काम का विषय *"_s, {.max = 200});
    _description
        = _field(description, u"description"_s, u"समस्या का विवरण"_s, {.lines = 4, .max = 4000});
    _department = _field(department, u"department"_s, u"संबंधित विभाग / कार्य श्रेणी"_s, {.max = 160});
    _assigned = _field(assigned, u"assigned"_s, u"जिम्मेदार अधिकारी / व्यक्ति"_s, {.max = 160});
    _resolution
        = _field(resolution, u"resolution"_s, kResolutionOptional, {.lines = 3, .max = 4000});
    _progress = _field(progress, u"progress"_s, u"इस अपडेट की फॉलो-अप टिप्पणी"_s,
                       {.lines = 2, .max = 4000});

    // Starts stacked; eventFilter() turns it sideways once the form is wide enough. It has to stay
    // a QBoxLayout, as the filter casts the panel's layout to that type.
    auto *contact = new QBoxLayout(QBoxLayout::TopToBottom);
    contact->setContentsMargins(0, 0, 0, 0);
    contact->addWidget(_phone.panel, 1);
    contact->addWidget(_address.panel, 1);
    _contactRow = layout::panel(u"visitorCaseContactRow"_s, contact);

    _statusList = new QComboBox;
    _statusList->setObjectName(u"visitorCaseStatus"_s);
    // The items follow visitorCaseStatuses, so a list index is also an index into that array,
    // which the handler below uses to find the status.
    for (const VisitorCaseStatusInfo &info : visitorCaseStatuses)
        _statusList->addItem(info.label.toString(), info.stored.toString());
    setFieldLook(_statusList);
    auto *statusCaption = new QLabel(u"कार्य की स्थिति"_s);
    statusCaption->setObjectName(u"visitorCaseStatusLabel"_s);
    statusCaption->setBuddy(_statusList);
    // activated() fires for a choice by the user and not for setCurrentIndex(), so _refresh() can
    // set the list without sending the status back to the controller.
    connect(_statusList, &QComboBox::activated, this, [this](int index) {
        _controller->setStatus(visitorCaseStatuses.at(std::size_t(index)).status);
    });

    _resolvedNote = note(kResolvedNote, u"visitorCaseResolvedNote"_s);
    _priorityList = new QComboBox;
    _priorityList->setObjectName(u"visitorCasePriority"_s);
    // Normal has to stay at index 0 and important at 1, because _refresh() selects by these
    // numbers.
    _priorityList->addItem(u"सामान्य"_s, VisitorCaseSchema::normalPriority.toString());
    _priorityList->addItem(u"★ महत्वपूर्ण"_s, VisitorCaseSchema::importantPriority.toString());
    setFieldLook(_priorityList);
    auto *priorityCaption = new QLabel(u"कार्य / रिमाइंडर प्राथमिकता"_s);
    priorityCaption->setObjectName(u"visitorCasePriorityLabel"_s);
    priorityCaption->setBuddy(_priorityList);
    connect(_priorityList, &QComboBox::activated, this, [this](int index) {
        _controller->setPriority(_priorityList->itemData(index).toString());
    });

    _reminder = new HomeActionCard(
        {.sign = Sign::Bell, .trailing = Sign::ChevronRight, .prominent = false});
    _reminder->setObjectName(u"visitorCaseReminder"_s);
    _reminder->setSubtitle(u"चुने हुए दिन और समय पर इस कार्य की याद दिलाएँ।"_s);
    connect(_reminder, &QAbstractButton::clicked, this, [this] { detach(_pickDue()); });
    _clearDue = new QPushButton;
    _clearDue->setObjectName(u"visitorCaseClearDue"_s);
    _clearDue->setIcon(signIcon(Sign::Close, paletteColour(ColourRole::Danger)));
    _clearDue->setToolTip(u"रिमाइंडर हटाएँ"_s);
    _clearDue->setAccessibleName(_clearDue->toolTip());
    setButtonLook(_clearDue, ButtonLook::BareIcon);
    connect(_clearDue, &QPushButton::clicked, this, [this] { _controller->clearDue(); });
    // Priority, reminder and note share one panel, so _refresh() can hide them together for a
    // resolved case.
    _reminderPanel = layout::panel(
        u"visitorCaseReminderPanel"_s,
        layout::column({priorityCaption, _priorityList,
                        layout::row({layout::Item(_reminder).stretched(1), _clearDue},
                                    {.margins = QMargins(0, 0, 0, 0)}),
                        note(kReminderNote, u"visitorCaseReminderNote"_s)},
                       {.margins = QMargins(0, 0, 0, 0)}));

    _saveError = wrappedLine({}, u"visitorCaseSaveError"_s, ColourRole::Danger);
    _saveError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _copyDraft = new QPushButton(u"मेरा मसौदा कॉपी करें"_s);
    _copyDraft->setObjectName(u"visitorCaseCopyDraft"_s);
    setButtonLook(_copyDraft, ButtonLook::Outlined);
    // Copies the form as it stands, typing included, so the user's text can be kept when a
    // conflict stops the save.
    connect(_copyDraft, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(draftText()); });
    _openLatestButton = new QPushButton(u"नवीनतम रिकॉर्ड अलग खोलें"_s);
    _openLatestButton->setObjectName(u"visitorCaseOpenLatest"_s);
    setButtonLook(_openLatestButton, ButtonLook::Outlined);
    connect(_openLatestButton, &QPushButton::clicked, this, [this] { _openLatest(); });
    _conflictRow = layout::panel(u"visitorCaseConflictRow"_s,
                                 layout::row({_copyDraft, _openLatestButton, layout::stretch(1)},
                                             {.margins = QMargins(0, 0, 0, 0)}));

    _saveButton = new BusyButton(u"कार्य सेव करें"_s);
    _saveButton->setObjectName(u"visitorCaseSave"_s);
    _saveButton->setBusyLabel(u"सेव हो रहा है…"_s);
    setButtonLook(_saveButton, ButtonLook::Primary);
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_controller->save()); });

    _form = new QWidget;
    _form->setObjectName(u"visitorCaseForm"_s);
    // The filter watches the form's own width, not the window's: the column around it is capped at
    // kFormWidth.
    _form->installEventFilter(this);
    layout::set(_form,
                layout::column({_referenceRow,
                                _tokenLine,
                                heading(u"विजिटर की जानकारी"_s, u"visitorCaseVisitorHeading"_s),
                                _name.panel,
                                _contactRow,
                                heading(u"समस्या और कार्रवाई"_s, u"visitorCaseProblemHeading"_s),
                                _subject.panel,
                                _description.panel,
                                _department.panel,
                                _assigned.panel,
                                note(kAssignedNote, u"visitorCaseAssignedNote"_s),
                                statusCaption,
                                _statusList,
                                _resolution.panel,
                                _progress.panel,
                                _resolvedNote,
                                _reminderPanel,
                                _saveError,
                                _conflictRow,
                                layout::row({layout::stretch(1), _saveButton},
                                            {.margins = QMargins(0, 0, 0, 0)}),
                                layout::stretch(1)},
                               {.spacing = 8, .margins = QMargins(16, 12, 16, 16)}));

    // A form reads from the top: the column starts under the bar, not in the page's middle.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *viewport = new QWidget;
    layout::set(viewport,
                layout::column({layout::Item(centredColumn(_form, kFormWidth))
                                    .aligned(Qt::AlignHCenter | Qt::AlignTop),
                                layout::stretch(1)},
                               {.margins = QMargins(0, 0, 0, 0)}));
    scroll->setWidget(viewport);
    // A field the editor focuses (the next after Enter, the first refused) comes into view.
    connect(qApp, &QApplication::focusChanged, scroll, [scroll](QWidget *, QWidget *now) {
        // Reacts just to focus inside this scroll area, since the signal reports focus changes
        // across the whole application, dialogs and other pages among them.
        if (now && scroll->widget() && scroll->widget()->isAncestorOf(now))
            scroll->ensureWidgetVisible(now);
    });
    scroll->setObjectName(u"visitorCaseScroll"_s);
    // The draft panel hands the focus back to the form once the draft is settled: to the
    // first field, not to the scroll area around it.
    scroll->setFocusProxy(_name.line);
    // Begins without a draft controller; draftStarted() supplies it later. A stored draft comes
    // back through the callback, and restoreDraft() then fills the fields by way of filled().
    _panel = new PrivateDraftPanel(
        nullptr, [this](const ValueMap &draft) { _controller->restoreDraft(draft); }, scroll);
    _panel->setObjectName(u"visitorCaseDraftPanel"_s);
    _states->addPage(_panel);

    layout::set(this,
                layout::column({bar.bar, layout::Item(_states).stretched(1)},
                               {.spacing = 0, .margins = QMargins(0, 0, 0, 0)}));
    // Lets setFocus() on the page, as called after pushing it, put the cursor into the first
    // field.
    setFocusProxy(_name.line);
}

// Makes one text field whose typing goes to the controller under `which`. The lambda captures that
// value, so the field needs no lookup to know its place.
VisitorCaseEditorScreen::TextField VisitorCaseEditorScreen::_field(VisitorCaseField which,
                                                                   const QString &key,
                                                                   const QString &label,
                                                                   FieldOptions options)
{
    // Enter moves on, as at every counter form; the save button is pressed on purpose.
    return makeFormTextField(
        {.objectName = visitor_case_editor_screen::fieldName(key),
         .label = label,
         .lines = options.lines,
         .limit = options.max,
         .dialable = options.phone},
        this, [this, which](const QString &text) { _controller->edit(which, text); },
        [this] { focusNextPrevChild(true); });
}

// Pairs each widget group with its controller field for the loops in _refresh() and _fill(). The
// array's size is visitorCaseFieldCount, and an entry left out would be a null pointer that those
// loops dereference.
std::array<std::pair<FormTextField *, VisitorCaseField>, visitorCaseFieldCount>
VisitorCaseEditorScreen::_fields()
{
    using enum VisitorCaseField;
    return {{{&_name, name},
             {&_phone, phone},
             {&_address, address},
             {&_subject, subject},
             {&_description, description},
             {&_department, department},
             {&_assigned, assigned},
             {&_resolution, resolution},
             {&_progress, progress}}};
}

void VisitorCaseEditorScreen::closeEvent(QCloseEvent *event)
{
    if (_controller->mayClose()) {
        event->accept();
        return;
    }
    // The event is refused first, because leave() may have to ask and its answer comes later. If
    // the user agrees, left() takes the page off the navigator. During a save leave() returns at
    // once, so the page just stays.
    event->ignore();
    detach(_controller->leave());
}

void VisitorCaseEditorScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The load may have finished before the page was shown, in which case _showLoad() could not
    // start the draft.
    _initDraft();
}

bool VisitorCaseEditorScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _form && event->type() == QEvent::Resize) {
        auto *box = static_cast<QBoxLayout *>(_contactRow->layout());
        // A form 600 wide puts phone and address side by side, and one 500 wide stacks them. The
        // layout is touched just when the width crosses the limit, not on each resize.
        const auto direction = _form->width() >= kSideBySideWidth ? QBoxLayout::LeftToRight
                                                                  : QBoxLayout::TopToBottom;
        if (box->direction() != direction)
            box->setDirection(direction);
    }
    // The resize is only observed here and still reaches the form.
    return QWidget::eventFilter(watched, event);
}

// Sets the widgets from the controller's state alone, so it can run after any change and in any
// state, also before the first load. It changes nothing in the controller.
void VisitorCaseEditorScreen::_refresh()
{
    const VisitorCaseEditorController &editor = *_controller;
    const std::optional<VisitorCase> &loaded = editor.loadedCase();
    const bool stored = loaded.has_value();
    const bool saving = editor.saving();
    const bool resolved = editor.status() == VisitorCaseStatus::resolved;
    if (_title)
        _title->setText(stored ? loaded->referenceId : kNewTitle);
    _history->setVisible(stored);
    _history->setEnabled(!saving);

    _referenceRow->setVisible(stored);
    if (stored)
        _reference->setText(u"संदर्भ: "_s + loaded->referenceId);
    const qint64 tokenNumber = editor.tokenNumber();
    // Shown from 1 upwards; the text is set even for 0, when the line is hidden.
    _tokenLine->setVisible(tokenNumber >= 1);
    _tokenLine->setText(u"टोकन "_s + QString::number(tokenNumber)
                        + u" · कार्य सेव करने पर कतार अपने-आप आगे नहीं बढ़ेगी।"_s);

    // Locked during a save, so the form does not drift from what is being sent; after a failure
    // the same call opens the fields again.
    for (const auto &[field, which] : _fields())
        field->input()->setEnabled(!saving);
    // The label is kept as well as shown, because _showRefused() builds its message from it.
    _resolution.label = resolved ? kResolutionRequired : kResolutionOptional;
    _resolution.caption->setText(_resolution.label);
    // The resolution is no longer required, so the mark of an earlier refusal goes now instead of
    // at the next press of save.
    if (!resolved) {
        _resolution.error->hide();
        setInvalid(_resolution.box, false);
    }
    // A follow-up note is offered for a case that is already stored; a new one has just its
    // description.
    _progress.panel->setVisible(stored);

    _statusList->setEnabled(!saving);
    // Uses the enum's value as the list index, so visitorCaseStatuses has to be in the enum's
    // order.
    _statusList->setCurrentIndex(int(editor.status()));
    _resolvedNote->setVisible(resolved);
    // This hides the controls for a resolved case; the reminder's time stays in the controller and
    // returns to view if the status is changed back.
    _reminderPanel->setVisible(!resolved);
    _priorityList->setEnabled(!saving);
    _priorityList->setCurrentIndex(editor.priority() == VisitorCaseSchema::importantPriority ? 1
                                                                                             : 0);
    const std::optional<QDateTime> &due = editor.dueAt();
    _reminder->setTitle(due ? visitorCaseTime(*due) : kReminderTitle);
    _reminder->setEnabled(!saving);
    _clearDue->setVisible(due.has_value());
    _clearDue->setEnabled(!saving);

    // error() also holds the text of a failed load, but then the retry page stands in place of the
    // form, so this line is seen for failed saves.
    _saveError->setVisible(editor.error().has_value());
    _saveError->setText(editor.error().value_or(QString()));
    _conflictRow->setVisible(editor.conflict());
    _copyDraft->setEnabled(!saving);
    _openLatestButton->setEnabled(!saving);
    _saveButton->setBusy(saving);
    // Stays off until a load ends; the controller's own checks in save() hold in any case.
    _saveButton->setEnabled(!saving && !editor.loading());
}

void VisitorCaseEditorScreen::_fill()
{
    // A field may refuse a text (a box past its limit keeps what it held): the controller
    // keeps what the field shows.
    for (const auto &[field, which] : _fields()) {
        field->setText(_controller->text(which));
        // Runs inside filled(), when the controller takes the text without marking the case as
        // changed.
        _controller->edit(which, field->text());
    }
}

void VisitorCaseEditorScreen::_showLoad()
{
    // Loading is tested first, then the error. load() clears the old error when it starts, and a
    // failed save does not emit loadChanged(), so its error never replaces the form with the retry
    // page.
    if (_controller->loading()) {
        _states->showLoading();
    } else if (const std::optional<QString> &error = _controller->error()) {
        _states->showRetry(*error);
    } else {
        // The panel has to be the current page before _initDraft() runs, as that is the first
        // thing it tests.
        _states->showPage(_panel);
        _initDraft();
    }
}

void VisitorCaseEditorScreen::_initDraft()
{
    // The access guard takes the business scope above the page: a page not yet on its
    // navigator waits for its first showing.
    if (_states->currentPage() != _panel || !isVisible())
        return;
    // May be called repeatedly: startDraft() does nothing once a draft was started.
    _controller->startDraft(this);
}

// Asks for the day and then the time, and changes the reminder only when both were given.
// Cancelling either dialog leaves the old reminder in place.
QCoro::Task<> VisitorCaseEditorScreen::_pickDue()
{
    if (!_controller->mayPickDue())
        co_return;
    const QPointer<VisitorCaseEditorScreen> guard(this);
    const VisitorCaseEditorController::DueRange range = _controller->dueRange();
    const QDateTime start = range.start;
    auto choosingDay = showDatePicker(this, start.date(), range.first, range.last);
    const std::optional<QDate> day = co_await choosingDay;
    // While a dialog is open the page can go away or a save can begin, so both are checked after
    // each one, the page first because the rest reads its controller.
    if (!guard || !day || _controller->saving())
        co_return;
    // Hour and minute only: a start of 10:25:40 opens the picker at 10:25.
    auto choosingTime = showTimePickerDialog(this, kReminderTitle,
                                             QTime(start.time().hour(), start.time().minute()),
                                             TimePickerZone::computer);
    const std::optional<QTime> time = co_await choosingTime;
    if (!guard || !time || _controller->saving())
        co_return;
    // The day picker allows today, so a past time can still be chosen: at 15:00, today with 14:30
    // gets this far and is refused here.
    if (!_controller->chooseDue(QDateTime(*day, *time)))
        showSnackBar(this, VisitorCaseText::pastDue, SnackBarKind::Error, kPastDueTime);
}

// Runs at each press of save and sets all three fields either way, so a field filled in since the
// last attempt loses its message.
void VisitorCaseEditorScreen::_showRefused()
{
    const QList<VisitorCaseField> blank = _controller->blankRequired();
    QWidget *first = nullptr;
    using enum VisitorCaseField;
    for (const auto &[field, which] : {std::pair(&_name, name), std::pair(&_subject, subject),
                                       std::pair(&_resolution, resolution)}) {
        const bool refused = blank.contains(which);
        field->error->setText(refused ? field->label + u" भरें।"_s : QString());
        field->error->setVisible(refused);
        setInvalid(field->input(), refused);
        // Remembers the first blank field from the top; focusing it also scrolls it into view
        // through the focusChanged connection.
        if (refused && !first)
            first = field->input();
    }
    if (first)
        first->setFocus(Qt::OtherFocusReason);
}

void VisitorCaseEditorScreen::_closeAfterFrame(std::optional<VisitorCase> result)
{
    // The zero timer waits until control is back in the event loop, so the controller's coroutine,
    // which is still emitting saved() or left(), has returned before the page is popped. With
    // `this` as context the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this, result = std::move(result)] {
        Navigator *navigator = Navigator::of(this);
        // pop() takes no page as an argument, so it runs just when this one is current; otherwise
        // a page opened above it could be closed instead.
        if (!navigator || navigator->currentPage() != this)
            return;
        // The value has to be a VisitorCase, the type pushForResult() was asked for; popping
        // without one means nothing was saved.
        if (result)
            navigator->pop(std::any(*result));
        else
            navigator->pop();
    });
}

// Opens the stored case in a second editor above this one, which keeps its typing underneath, so
// both versions can be compared after a conflict.
void VisitorCaseEditorScreen::_openLatest()
{
    const std::optional<QString> &id = _controller->caseId();
    if (!id || _controller->saving())
        return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    // Passing the id as caseId makes this a named case: the load then fails if the record does not
    // exist, instead of offering a blank new one.
    auto *latest = new VisitorCaseEditorScreen(_controller->session(), businessId(), category(),
                                               VisitorCaseEditorValues {.caseId = id});
    navigator->push(latest);
    latest->setFocus(Qt::OtherFocusReason);
}

void VisitorCaseEditorScreen::_openTimeline()
{
    const std::optional<VisitorCase> &loaded = _controller->loadedCase();
    if (!loaded || _controller->saving())
        return;
    // The timeline borrows the controller's service, which goes away together with this page's
    // controller.
    detach(showVisitorTimeline(this, _controller->service(), businessId(), loaded->id));
}

} // namespace parvelo
