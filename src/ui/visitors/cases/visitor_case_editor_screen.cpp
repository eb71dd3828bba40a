#include "ui/visitors/cases/visitor_case_editor_screen.h"

#include "models/drafts/private_draft_scope.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/clock.h"
#include "platform/errors.h"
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
#include "ui/widgets/forms/plain_text_limit.h"
#include "ui/widgets/home_action_card.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/screen_guard.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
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
#include <chrono>
#include <exception>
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
const QString kHistory = u"कार्रवाई का इतिहास"_s;
const QString kRetry = u"फिर कोशिश करें"_s;
const QString kMissing = u"यह कार्य रिकॉर्ड उपलब्ध नहीं है।"_s;
const QString kNameLabel = u"विजिटर का नाम *"_s;
const QString kPhoneLabel = u"मोबाइल / संपर्क नंबर"_s;
const QString kAddressLabel = u"पता / क्षेत्र"_s;
const QString kSubjectLabel = u"समस्या / काम का विषय *"_s;
const QString kDescriptionLabel = u"समस्या का विवरण"_s;
const QString kDepartmentLabel = u"संबंधित विभाग / कार्य श्रेणी"_s;
const QString kAssignedLabel = u"जिम्मेदार अधिकारी / व्यक्ति"_s;
const QString kAssignedNote
    = u"जिम्मेदार व्यक्ति का नाम रिकॉर्ड के लिए है; इससे उन्हें ऐप का एक्सेस नहीं मिलता।"_s;
const QString kStatusLabel = u"कार्य की स्थिति"_s;
const QString kResolutionRequired = u"समाधान का विवरण *"_s;
const QString kResolutionOptional = u"अब तक की कार्रवाई / समाधान विवरण"_s;
const QString kProgressLabel = u"इस अपडेट की फॉलो-अप टिप्पणी"_s;
const QString kResolvedNote = u"समाधान होने पर इस कार्य का लंबित रिमाइंडर बंद हो जाएगा।"_s;
const QString kPriorityLabel = u"कार्य / रिमाइंडर प्राथमिकता"_s;
const QString kReminderTitle = u"अगले फॉलो-अप का रिमाइंडर सेट करें"_s;
const QString kReminderSubtitle = u"चुने हुए दिन और समय पर इस कार्य की याद दिलाएँ।"_s;
const QString kReminderNote
    = u"Android पर ऐप की सूचनाएँ और इंटरनेट चालू रखें। Windows पर देय कार्य ऐप के भीतर दिखेंगे।"_s;
const QString kSave = u"कार्य सेव करें"_s;
const QString kSaving = u"सेव हो रहा है…"_s;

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

bool isConflict(const std::exception_ptr &failure)
{
    return failureAs<VisitorCaseConflict>(failure).has_value();
}

QLabel *note(const QString &text, const QString &name)
{
    QLabel *label = wrappedLine(text, name, ColourRole::MutedText);
    return label;
}

} // namespace
} // namespace visitor_case_editor_screen

using namespace visitor_case_editor_screen;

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
    auto waiting = navigator->pushForResult<VisitorCase>(page);
    page->setFocus(Qt::OtherFocusReason);
    co_return co_await waiting;
}

VisitorCaseEditorScreen::VisitorCaseEditorScreen(SessionContext session, QString businessId,
                                                 QString category, VisitorCaseEditorValues values,
                                                 QWidget *parent)
    : QWidget(parent)
    , _session(std::move(session))
    , _businessId(std::move(businessId))
    , _category(std::move(category))
    , _values(std::move(values))
    , _service(
          std::make_unique<VisitorCaseService>(_session.firestore, _session.auth, _session.clock))
    , _priority(VisitorCaseSchema::normalPriority.toString())
{
    _build();
    _refresh();
    detach(_load());
}

VisitorCaseEditorScreen::~VisitorCaseEditorScreen()
{
    // The draft goes first, while the page still counts as shown: its last edits are written.
    if (_draftController)
        _draftController->dispose();
    if (_panel)
        _panel->setController(nullptr);
    _draftController.reset();
}

void VisitorCaseEditorScreen::_build()
{
    setObjectName(u"visitorCaseEditor"_s);
    PageBar bar = pageBar(this, u"visitorCaseEditor"_s, kNewTitle);
    _title = bar.bar->findChild<QLabel *>(u"visitorCaseEditorTitle"_s);
    _history = barIconButton(u"visitorCaseEditorHistory"_s, Sign::Clock, kHistory);
    connect(_history, &QPushButton::clicked, this, [this] { _openTimeline(); });
    bar.row->addWidget(_history);

    _states = new PageStates({.loadingPage = u"visitorCaseEditorLoading"_s,
                              .loadingIndicator = u"visitorCaseEditorProgress"_s,
                              .messagePage = u"visitorCaseEditorLoadFailed"_s,
                              .message = u"visitorCaseEditorLoadError"_s,
                              .retryButton = u"visitorCaseEditorRetry"_s,
                              .retryText = kRetry,
                              .messageColour = ColourRole::Danger});
    connect(_states, &PageStates::retryRequested, this, [this] { detach(_load()); });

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
        if (_loaded)
            QGuiApplication::clipboard()->setText(_loaded->referenceId);
    });
    _referenceRow = layout::panel(u"visitorCaseReferenceRow"_s,
                                  layout::row({_reference, copyReference, layout::stretch(1)},
                                              {.margins = QMargins(0, 0, 0, 0)}));
    _tokenLine = wrappedLine({}, u"visitorCaseTokenLine"_s);
    setSurface(_tokenLine, SurfaceLook::WarmBand);

    _name = _field(u"name"_s, kNameLabel, {.max = 200, .required = true});
    _phone = _field(u"phone"_s, kPhoneLabel, {.max = 30, .phone = true});
    _address = _field(u"address"_s, kAddressLabel, {.max = 500});
    _subject = _field(u"subject"_s, kSubjectLabel, {.max = 200, .required = true});
    _description = _field(u"description"_s, kDescriptionLabel, {.lines = 4, .max = 4000});
    _department = _field(u"department"_s, kDepartmentLabel, {.max = 160});
    _assigned = _field(u"assigned"_s, kAssignedLabel, {.max = 160});
    _resolution = _field(u"resolution"_s, kResolutionOptional, {.lines = 3, .max = 4000});
    _progress = _field(u"progress"_s, kProgressLabel, {.lines = 2, .max = 4000});

    auto *contact = new QBoxLayout(QBoxLayout::TopToBottom);
    contact->setContentsMargins(0, 0, 0, 0);
    contact->addWidget(_phone.panel, 1);
    contact->addWidget(_address.panel, 1);
    _contactRow = layout::panel(u"visitorCaseContactRow"_s, contact);

    _statusList = new QComboBox;
    _statusList->setObjectName(u"visitorCaseStatus"_s);
    for (const VisitorCaseStatusInfo &info : visitorCaseStatuses)
        _statusList->addItem(info.label.toString(), info.stored.toString());
    setFieldLook(_statusList);
    auto *statusCaption = new QLabel(kStatusLabel);
    statusCaption->setObjectName(u"visitorCaseStatusLabel"_s);
    statusCaption->setBuddy(_statusList);
    connect(_statusList, &QComboBox::activated, this, [this](int index) {
        _status = visitorCaseStatuses.at(std::size_t(index)).status;
        _edited();
    });

    _resolvedNote = note(kResolvedNote, u"visitorCaseResolvedNote"_s);
    _priorityList = new QComboBox;
    _priorityList->setObjectName(u"visitorCasePriority"_s);
    _priorityList->addItem(u"सामान्य"_s, VisitorCaseSchema::normalPriority.toString());
    _priorityList->addItem(u"★ महत्वपूर्ण"_s, VisitorCaseSchema::importantPriority.toString());
    setFieldLook(_priorityList);
    auto *priorityCaption = new QLabel(kPriorityLabel);
    priorityCaption->setObjectName(u"visitorCasePriorityLabel"_s);
    priorityCaption->setBuddy(_priorityList);
    connect(_priorityList, &QComboBox::activated, this, [this](int index) {
        _priority = _priorityList->itemData(index).toString();
        _edited();
    });

    _reminder = new HomeActionCard(
        {.sign = Sign::Bell, .trailing = Sign::ChevronRight, .prominent = false});
    _reminder->setObjectName(u"visitorCaseReminder"_s);
    _reminder->setSubtitle(kReminderSubtitle);
    connect(_reminder, &QAbstractButton::clicked, this, [this] { detach(_pickDue()); });
    _clearDue = new QPushButton;
    _clearDue->setObjectName(u"visitorCaseClearDue"_s);
    _clearDue->setIcon(signIcon(Sign::Close, paletteColour(ColourRole::Danger)));
    _clearDue->setToolTip(u"रिमाइंडर हटाएँ"_s);
    _clearDue->setAccessibleName(_clearDue->toolTip());
    setButtonLook(_clearDue, ButtonLook::BareIcon);
    connect(_clearDue, &QPushButton::clicked, this, [this] {
        if (_saving)
            return;
        _due.reset();
        _edited();
    });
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
    connect(_copyDraft, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(draftText()); });
    _openLatestButton = new QPushButton(u"नवीनतम रिकॉर्ड अलग खोलें"_s);
    _openLatestButton->setObjectName(u"visitorCaseOpenLatest"_s);
    setButtonLook(_openLatestButton, ButtonLook::Outlined);
    connect(_openLatestButton, &QPushButton::clicked, this, [this] { _openLatest(); });
    _conflictRow = layout::panel(u"visitorCaseConflictRow"_s,
                                 layout::row({_copyDraft, _openLatestButton, layout::stretch(1)},
                                             {.margins = QMargins(0, 0, 0, 0)}));

    _saveButton = new BusyButton(kSave);
    _saveButton->setObjectName(u"visitorCaseSave"_s);
    _saveButton->setBusyLabel(kSaving);
    setButtonLook(_saveButton, ButtonLook::Primary);
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_save()); });

    _form = new QWidget;
    _form->setObjectName(u"visitorCaseForm"_s);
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
        if (now && scroll->widget() && scroll->widget()->isAncestorOf(now))
            scroll->ensureWidgetVisible(now);
    });
    scroll->setObjectName(u"visitorCaseScroll"_s);
    // The draft panel hands the focus back to the form once the draft is settled: to the
    // first field, not to the scroll area around it.
    scroll->setFocusProxy(_name.line);
    _panel = new PrivateDraftPanel(
        nullptr, [this](const ValueMap &draft) { _restoreDraft(draft); }, scroll);
    _panel->setObjectName(u"visitorCaseDraftPanel"_s);
    _states->addPage(_panel);

    layout::set(this,
                layout::column({bar.bar, layout::Item(_states).stretched(1)},
                               {.spacing = 0, .margins = QMargins(0, 0, 0, 0)}));
    setFocusProxy(_name.line);
}

VisitorCaseEditorScreen::TextField
VisitorCaseEditorScreen::_field(const QString &key, const QString &label, FieldOptions options)
{
    TextField field;
    field.label = label;
    field.required = options.required;
    const QString name = fieldName(key);
    field.caption = new QLabel(label);
    field.caption->setObjectName(name + u"Label"_s);
    field.caption->setTextFormat(Qt::PlainText);
    if (options.lines <= 1) {
        field.line = new QLineEdit;
        field.line->setObjectName(name);
        field.line->setMaxLength(options.max);
        if (options.phone)
            field.line->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        setFieldLook(field.line);
        connect(field.line, &QLineEdit::textChanged, this, [this] { _edited(); });
        // Enter moves on, as at every counter form; the save button is pressed on purpose.
        connect(field.line, &QLineEdit::returnPressed, this, [this] { focusNextPrevChild(true); });
    } else {
        field.box = new QPlainTextEdit;
        field.box->setObjectName(name);
        field.box->setTabChangesFocus(true);
        const QFontMetrics metrics(field.box->font());
        field.box->setFixedHeight(metrics.lineSpacing() * options.lines + 16);
        setFieldLook(field.box);
        auto *limit = new PlainTextLimit(field.box, options.max);
        connect(limit, &PlainTextLimit::edited, this, [this] { _edited(); });
    }
    field.caption->setBuddy(field.input());
    field.error = errorLineLabel(name + u"Error"_s);
    field.panel = layout::panel(name + u"Field"_s,
                                layout::column({field.caption, field.input(), field.error},
                                               {.spacing = 4, .margins = QMargins(0, 0, 0, 0)}));
    return field;
}

ValueMap VisitorCaseEditorScreen::draftData() const
{
    ValueMap fields;
    fields.insert(u"name"_s, _name.text());
    fields.insert(u"phone"_s, _phone.text());
    fields.insert(u"address"_s, _address.text());
    fields.insert(u"subject"_s, _subject.text());
    fields.insert(u"description"_s, _description.text());
    fields.insert(u"department"_s, _department.text());
    fields.insert(u"assigned"_s, _assigned.text());
    fields.insert(u"resolution"_s, _resolution.text());
    fields.insert(u"progress"_s, _progress.text());
    fields.insert(u"documentId"_s, _fixedId.value_or(QString()));
    fields.insert(u"status"_s, visitorCaseStatusText(_status));
    fields.insert(u"dueAt"_s,
                  _due ? Value(_due->toLocalTime().toString(Qt::ISODateWithMs)) : Value());
    fields.insert(u"priority"_s, _priority);
    return fields;
}

QString VisitorCaseEditorScreen::draftText() const
{
    QStringList lines {
        u"संदर्भ: "_s + (_fixedId ? visitorCaseReference(*_fixedId) : QString()),
        u"विजिटर: "_s + _name.text(),
        u"संपर्क: "_s + _phone.text(),
        u"पता: "_s + _address.text(),
        u"विषय: "_s + _subject.text(),
        _description.text(),
        u"विभाग: "_s + _department.text(),
        u"जिम्मेदार: "_s + _assigned.text(),
        u"स्थिति: "_s + visitorCaseStatusLabel(_status),
        u"प्राथमिकता: "_s + _priority,
    };
    if (_due)
        lines.append(u"फॉलो-अप: "_s + visitorCaseTime(*_due));
    lines.append(_resolution.text());
    lines.append(_progress.text());
    return lines.join(u'\n');
}

void VisitorCaseEditorScreen::closeEvent(QCloseEvent *event)
{
    if (_leaving || (!_dirty && !_saving)) {
        event->accept();
        return;
    }
    event->ignore();
    detach(_leave());
}

void VisitorCaseEditorScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _initDraft();
}

bool VisitorCaseEditorScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _form && event->type() == QEvent::Resize) {
        auto *box = static_cast<QBoxLayout *>(_contactRow->layout());
        const auto direction = _form->width() >= kSideBySideWidth ? QBoxLayout::LeftToRight
                                                                  : QBoxLayout::TopToBottom;
        if (box->direction() != direction)
            box->setDirection(direction);
    }
    return QWidget::eventFilter(watched, event);
}

QDateTime VisitorCaseEditorScreen::_now() const
{
    return _session.clock.now().toDateTime().toLocalTime();
}

void VisitorCaseEditorScreen::_refresh()
{
    const bool stored = _loaded.has_value();
    const bool resolved = _status == VisitorCaseStatus::resolved;
    if (_title)
        _title->setText(stored ? _loaded->referenceId : kNewTitle);
    _history->setVisible(stored);
    _history->setEnabled(!_saving);

    _referenceRow->setVisible(stored);
    if (stored)
        _reference->setText(u"संदर्भ: "_s + _loaded->referenceId);
    const qint64 tokenNumber = stored ? _loaded->tokenNumber : _values.tokenNumber;
    _tokenLine->setVisible(tokenNumber >= 1);
    _tokenLine->setText(u"टोकन "_s + QString::number(tokenNumber)
                        + u" · कार्य सेव करने पर कतार अपने-आप आगे नहीं बढ़ेगी।"_s);

    for (const TextField *field : {&_name, &_phone, &_address, &_subject, &_description,
                                   &_department, &_assigned, &_resolution, &_progress})
        field->input()->setEnabled(!_saving);
    _resolution.label = resolved ? kResolutionRequired : kResolutionOptional;
    _resolution.required = resolved;
    _resolution.caption->setText(_resolution.label);
    if (!resolved) {
        _resolution.error->hide();
        setInvalid(_resolution.box, false);
    }
    _progress.panel->setVisible(stored);

    _statusList->setEnabled(!_saving);
    _statusList->setCurrentIndex(int(_status));
    _resolvedNote->setVisible(resolved);
    _reminderPanel->setVisible(!resolved);
    _priorityList->setEnabled(!_saving);
    _priorityList->setCurrentIndex(_priority == VisitorCaseSchema::importantPriority ? 1 : 0);
    _reminder->setTitle(_due ? visitorCaseTime(*_due) : kReminderTitle);
    _reminder->setEnabled(!_saving);
    _clearDue->setVisible(_due.has_value());
    _clearDue->setEnabled(!_saving);

    _saveError->setVisible(_error.has_value());
    _saveError->setText(_error.value_or(QString()));
    _conflictRow->setVisible(_conflict);
    _copyDraft->setEnabled(!_saving);
    _openLatestButton->setEnabled(!_saving);
    _saveButton->setBusy(_saving);
    _saveButton->setEnabled(!_saving && !_loading);

    _recordDraft();
}

void VisitorCaseEditorScreen::_edited()
{
    if (_filling)
        return;
    _dirty = true;
    _refresh();
}

void VisitorCaseEditorScreen::_fill(const std::optional<VisitorCase> &stored)
{
    _filling = true;
    const VisitorCaseDraft *draft = stored ? &stored->draft : nullptr;
    _name.setText(draft ? draft->visitorName : _values.visitorName);
    _phone.setText(draft ? draft->visitorPhone : _values.visitorPhone);
    _address.setText(draft ? draft->visitorAddress : _values.visitorAddress);
    _subject.setText(draft ? draft->subject : _values.visitorSubject);
    _description.setText(draft ? draft->description : _values.visitorDescription);
    _department.setText(draft ? draft->department : QString());
    _assigned.setText(draft ? draft->assignedTo : QString());
    _resolution.setText(draft ? draft->resolutionNote : QString());
    _progress.setText({});
    _status = draft ? draft->status : VisitorCaseStatus::open;
    _due = draft ? draft->dueAt : std::nullopt;
    _priority = draft ? draft->reminderPriority : VisitorCaseSchema::normalPriority.toString();
    _filling = false;
}

QCoro::Task<> VisitorCaseEditorScreen::_load()
{
    if (_saving)
        co_return;
    const QPointer<VisitorCaseEditorScreen> guard(this);
    _loading = true;
    _error.reset();
    _refresh();
    _states->showLoading();
    // Every failure of the read, or of the id it reads, is shown in place of the form, with
    // its retry.
    auto reading = attempt([this] {
        if (!_fixedId)
            _fixedId = _openingId();
        return _service->get(_businessId, *_fixedId);
    });
    const Outcome<std::optional<VisitorCase>> read = co_await reading;
    if (!guard)
        co_return;
    // A derived id without a stored case is a new case; an id the caller chose must exist.
    const bool missing = read && _values.caseId && !read.value();
    if (!read || missing) {
        _error = missing ? kMissing : visitorCaseError(read.error());
        _loading = false;
        _refresh();
        _states->showRetry(*_error);
        co_return;
    }
    const std::optional<VisitorCase> &stored = read.value();
    _loaded = stored;
    _fill(stored);
    _dirty = false;
    _loading = false;
    _refresh();
    _states->showPage(_panel);
    _initDraft();
}

QString VisitorCaseEditorScreen::_openingId() const
{
    if (_values.caseId)
        return *_values.caseId;
    if (_values.visitId)
        return visitorCaseIdForVisit(*_values.visitId);
    if (!_values.queueId.isEmpty())
        return visitorCaseIdForToken(_values.queueId, _values.tokenId);
    return _service->newId(_businessId);
}

void VisitorCaseEditorScreen::_initDraft()
{
    // The access guard takes the business scope above the page: a page not yet on its
    // navigator waits for its first showing.
    if (_draftStarted || _loading || !_fixedId || _states->currentPage() != _panel || !isVisible())
        return;
    const std::optional<QString> uid = privateDraftUid(_session.auth);
    if (!uid)
        return;
    _draftStarted = true;
    // A case the caller named (by id, visit or token) keeps its draft under the id the load
    // fixed; a new case's draft is "new".
    const bool named = _values.caseId || _values.visitId || !_values.queueId.isEmpty();
    _draftController = startPrivateDraft(this, _session,
                                         {.uid = *uid,
                                          .businessId = _businessId,
                                          .kind = PrivateDraftKind::visitorCase.toString(),
                                          .documentId = named ? *_fixedId : u"new"_s,
                                          .baseRevision = _loaded ? _loaded->revision : 0,
                                          .ownerOnly = true},
                                         draftData());
    if (!_draftController)
        return;
    _panel->setController(_draftController.get());
    detach(_draftController->load());
}

void VisitorCaseEditorScreen::_recordDraft()
{
    if (!_draftController || _loading || _leaving || _filling)
        return;
    _draftController->record(draftData());
}

void VisitorCaseEditorScreen::_restoreDraft(const ValueMap &stored)
{
    const bool newCase = !_values.caseId && !_values.visitId && _values.queueId.isEmpty();
    if (newCase) {
        const std::optional<QString> id = stored.value(u"documentId"_s).toText();
        if (id && !id->isEmpty() && !id->contains(u'/'))
            _fixedId = *id;
    }
    _filling = true;
    const auto text
        = [&stored](const QString &key) { return stored.value(key).toText().value_or(QString()); };
    _name.setText(text(u"name"_s));
    _phone.setText(text(u"phone"_s));
    _address.setText(text(u"address"_s));
    _subject.setText(text(u"subject"_s));
    _description.setText(text(u"description"_s));
    _department.setText(text(u"department"_s));
    _assigned.setText(text(u"assigned"_s));
    _resolution.setText(text(u"resolution"_s));
    _progress.setText(text(u"progress"_s));
    _status = VisitorCaseStatus::open;
    for (const VisitorCaseStatusInfo &info : visitorCaseStatuses) {
        if (info.stored == text(u"status"_s))
            _status = info.status;
    }
    _due.reset();
    if (const std::optional<QString> due = stored.value(u"dueAt"_s).toText()) {
        const QDateTime parsed = QDateTime::fromString(*due, Qt::ISODateWithMs);
        if (parsed.isValid())
            _due = parsed.toLocalTime();
    }
    _priority = text(u"priority"_s) == VisitorCaseSchema::importantPriority
        ? VisitorCaseSchema::importantPriority.toString()
        : VisitorCaseSchema::normalPriority.toString();
    _filling = false;
    _dirty = true;
    _refresh();
}

QCoro::Task<> VisitorCaseEditorScreen::_pickDue()
{
    if (_saving || _loading)
        co_return;
    const QPointer<VisitorCaseEditorScreen> guard(this);
    const QDateTime now = _now();
    const QDateTime start = _due && *_due > now ? *_due : now;
    const QDate today = now.date();
    auto choosingDay = showDatePicker(this, start.date(), today, QDate(today.year() + 10, 12, 31));
    const std::optional<QDate> day = co_await choosingDay;
    if (!guard || !day || _saving)
        co_return;
    auto choosingTime = showTimePickerDialog(this, kReminderTitle,
                                             QTime(start.time().hour(), start.time().minute()),
                                             TimePickerZone::computer);
    const std::optional<QTime> time = co_await choosingTime;
    if (!guard || !time || _saving)
        co_return;
    const QDateTime chosen(*day, *time);
    if (chosen > _now()) {
        _due = chosen;
        _edited();
    } else {
        showSnackBar(this, VisitorCaseText::pastDue, SnackBarKind::Error, kPastDueTime);
    }
}

bool VisitorCaseEditorScreen::_validate()
{
    QWidget *first = nullptr;
    for (TextField *field : {&_name, &_subject, &_resolution}) {
        const bool refused = field->required && field->text().trimmed().isEmpty();
        field->error->setText(refused ? field->label + u" भरें।"_s : QString());
        field->error->setVisible(refused);
        setInvalid(field->input(), refused);
        if (refused && !first)
            first = field->input();
    }
    if (first)
        first->setFocus(Qt::OtherFocusReason);
    return !first;
}

QCoro::Task<std::optional<VisitorCase>> VisitorCaseEditorScreen::_submit()
{
    const ScreenGuard guard(this);
    auto checking = BusinessAccessScope::requireMutation(this, _businessId, true);
    co_await checking;
    const std::optional<QString> uid = privateDraftUid(_session.auth);
    if (!guard.alive() || !uid)
        co_return std::nullopt;
    VisitorCaseSave request;
    request.actorUid = *uid;
    request.businessId = _businessId;
    request.category = _loaded ? _loaded->category : _category;
    request.caseId = *_fixedId;
    request.followUpNote = _progress.text();
    request.queueId = _loaded ? _loaded->queueId : _values.queueId;
    request.tokenId = _loaded ? _loaded->tokenId : _values.tokenId;
    request.tokenNumber = _loaded ? _loaded->tokenNumber : _values.tokenNumber;
    request.expectedRevision = _loaded ? _loaded->revision : 0;
    request.draft.visitorName = _name.text();
    request.draft.visitorPhone = _phone.text();
    request.draft.visitorAddress = _address.text();
    request.draft.subject = _subject.text();
    request.draft.description = _description.text();
    request.draft.department = _department.text();
    request.draft.assignedTo = _assigned.text();
    request.draft.resolutionNote = _resolution.text();
    request.draft.status = _status;
    request.draft.dueAt = _due;
    request.draft.reminderPriority = _priority;
    auto saving = _service->save(std::move(request));
    VisitorCase saved = co_await saving;
    co_return saved;
}

QCoro::Task<> VisitorCaseEditorScreen::_save()
{
    const bool draftWaiting = _draftController
        && (_draftController->loading() || _draftController->pending().has_value());
    if (_loading || _saving || _leaving || draftWaiting || !_fixedId)
        co_return;
    if (!_validate())
        co_return;
    const ScreenGuard guard(this);
    _saving = true;
    _error.reset();
    _conflict = false;
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    _refresh();

    // Every failure of the save is shown under the form, which keeps the typing.
    auto submitting = attempt(_submit());
    const Outcome<std::optional<VisitorCase>> submitted = co_await submitting;
    if (!guard.alive())
        co_return;
    if (!submitted) {
        _error = visitorCaseError(submitted.error());
        _conflict = isConflict(submitted.error());
        _saving = false;
        _refresh();
        scrollIntoView(_conflict ? _conflictRow : _saveError);
        co_return;
    }
    // Nobody signed in any more: nothing was sent.
    if (!submitted.value()) {
        _saving = false;
        _refresh();
        co_return;
    }
    const VisitorCase &saved = *submitted.value();
    if (_draftController) {
        auto completing = _draftController->complete();
        co_await completing;
    }
    if (!guard.alive())
        co_return;
    _saving = false;
    _dirty = false;
    _leaving = true;
    _refresh();
    showSnackBar(this, saved.referenceId + u" सेव हो गया।"_s, SnackBarKind::Success);
    _closeAfterFrame(saved);
}

void VisitorCaseEditorScreen::_closeAfterFrame(std::optional<VisitorCase> result)
{
    QTimer::singleShot(0, this, [this, result = std::move(result)] {
        Navigator *navigator = Navigator::of(this);
        if (!navigator || navigator->currentPage() != this)
            return;
        if (result)
            navigator->pop(std::any(*result));
        else
            navigator->pop();
    });
}

QCoro::Task<> VisitorCaseEditorScreen::_leave()
{
    if (_saving || _leaving || _asking)
        co_return;
    const QPointer<VisitorCaseEditorScreen> guard(this);
    if (_dirty) {
        _asking = true;
        auto asking = confirm(this,
                              Prompt {.objectName = u"visitorCaseLeave"_s,
                                      .title = u"बिना सेव किए बंद करें?"_s,
                                      .text = u"अभी लिखे गए बदलाव सेव नहीं हुए हैं।"_s,
                                      .accept = {u"बंद करें"_s, u"visitorCaseLeaveClose"_s},
                                      .cancel = {u"वापस जाएँ"_s, u"visitorCaseLeaveStay"_s},
                                      .titleName = u"visitorCaseLeaveTitle"_s,
                                      .textName = u"visitorCaseLeaveText"_s});
        const bool leave = co_await asking;
        if (!guard)
            co_return;
        _asking = false;
        if (!leave || _saving)
            co_return;
    }
    _leaving = true;
    _closeAfterFrame(std::nullopt);
}

void VisitorCaseEditorScreen::_openLatest()
{
    if (!_fixedId || _saving)
        return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    auto *latest = new VisitorCaseEditorScreen(_session, _businessId, _category,
                                               VisitorCaseEditorValues {.caseId = _fixedId});
    navigator->push(latest);
    latest->setFocus(Qt::OtherFocusReason);
}

void VisitorCaseEditorScreen::_openTimeline()
{
    if (!_loaded || _saving)
        return;
    detach(showVisitorTimeline(this, _service.get(), _businessId, _loaded->id));
}

} // namespace parvelo
