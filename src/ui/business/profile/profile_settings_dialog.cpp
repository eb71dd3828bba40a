/*
 * Builds the owner's profile form from one stored profile value and runs its two asynchronous
 * jobs, the save and the visit to the login settings. The constructor creates the inputs for all
 * categories and hides those the category does not use, so a lookup by key finds a widget even for
 * a hidden field. Handlers change members such as `_saving`, `_error` and `_identity` and then
 * call `_refresh()`, which redraws the widgets from them. The two jobs exclude each other through
 * `_busy()`, which also blocks closing. After each await they first check that the dialog still
 * exists, then that the same user is signed in. Template edits take their own path through
 * `_onTemplateEdited()`, which enforces the length limit and updates counter, height and preview.
 */
#include "ui/business/profile/profile_settings_dialog.h"

#include "models/business/business_category.h"
#include "models/business/provider_profile_summary.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "services/business/profile_settings_form.h"
#include "ui/accounts/account_login_identity_section.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/dialog_form_parts.h"
#include "ui/widgets/forms/character_limit_validator.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/forms/field_error_line.h"
#include "ui/widgets/layouts/flow_layout.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The form does not stretch with the dialog; the constructor derives the dialog's width from this
// value.
constexpr int kContentWidth = 480;
constexpr int kDegreeLimit = 120;
constexpr int kRegistrationNumberLimit = 80;
constexpr int kDesignationLimit = 120;

// These are references, so the form service stays the one place where a profile key is spelled,
// and nothing is copied.
const QString &kName = ProfileSettingsForm::name;
const QString &kDoctorDegree = ProfileSettingsForm::doctorDegree;
const QString &kRegistrationNumber = ProfileSettingsForm::registrationNumber;
const QString &kDesignation = ProfileSettingsForm::designation;
const QString &kBusinessName = ProfileSettingsForm::businessName;
const QString &kAddress = ProfileSettingsForm::address;
const QString &kUpiId = ProfileSettingsForm::upiId;
const QString &kFee = ProfileSettingsForm::fee;
const QString &kFollowUpDays = ProfileSettingsForm::followUpDays;
const QString &kTemplate = ProfileSettingsForm::announcementTemplate;

// The input carries this name bare; its row, caption and counter add "Row", "Label" and "Counter"
// to it.
QString fieldName(const QString &key)
{
    return u"profileSettings_"_s + key;
}

QLabel *mutedLabel(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    setTone(label, ColourRole::MutedText);
    return label;
}

// Gives "12/120" for 12 characters under a limit of 120.
QString counterText(qsizetype count, int limit)
{
    return QString::number(count) + u'/' + QString::number(limit);
}

// What may stand in the fee field while it is typed: digits with at most one point. The save
// still checks the amount itself (two decimals, its range).
QRegularExpressionValidator *feeValidator(QObject *parent)
{
    // The validator matches the whole input, so "12.", ".5" and an empty field can stand while
    // typing goes on, but "1.2.3" and "-5" are refused. Being static, the pattern is built once
    // for all dialogs.
    static const QRegularExpression typed(u"\\s*[0-9]*(?:\\.[0-9]*)?\\s*"_s);
    return new QRegularExpressionValidator(typed, parent);
}

// A stored value of another type counts as absent and is not converted, so a number in the profile
// is not offered as an email or phone.
std::optional<QString> textOf(const Value &value)
{
    return value.isText() ? std::optional<QString>(value.text()) : std::nullopt;
}

// Sorts a failure of the save or the login settings into what the form shows.
std::optional<QString> refusalText(const std::exception_ptr &error)
{
    if (const std::optional<StateError> refusal = failureAs<StateError>(error))
        return refusal->message();
    if (const std::optional<ArgumentError> refusal = failureAs<ArgumentError>(error))
        return refusal->message();
    // Any other failure carries no text meant for the user; `_save()` then falls back to
    // `saveFailedText`.
    return std::nullopt;
}

} // namespace

const QStringList &ProfileSettingsDialog::fieldKeys()
{
    return ProfileSettingsForm::fieldKeys();
}

// `_form` reads the category from the member `_profile`, because the parameter has been moved from
// by then. Members are initialised in the order of their declaration, so `_profile` must stay
// declared before `_form`.
ProfileSettingsDialog::ProfileSettingsDialog(Value profile, Save onSave,
                                             AccountLoginIdentity identity,
                                             OpenAccountSecurity onOpenAccountSecurity,
                                             SameSession isSameSession, QWidget *parent)
    : QDialog(parent)
    , _profile(std::move(profile))
    , _form(_profile[u"category"])
    , _onSave(std::move(onSave))
    , _onOpenAccountSecurity(std::move(onOpenAccountSecurity))
    , _isSameSession(std::move(isSameSession))
    , _identity(std::move(identity))
{
    setObjectName(u"profileSettingsDialog"_s);
    // The visitor workflow hides the UPI id and the fee row below, so its title does not speak of
    // payments.
    const QString titleText
        = _form.visitorWorkflow() ? u"Update Profile"_s : u"Update Profile & Payments"_s;
    setWindowTitle(titleText);

    auto *title = new QLabel(titleText);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(u"profileSettingsTitle"_s);
    setTitleFont(*title, 1.25);

    auto *content = new QWidget;
    content->setObjectName(u"profileSettingsContent"_s);
    content->setFixedWidth(kContentWidth);

    // The section starts with the identity alone; the `_refresh()` at the end of the constructor
    // adds the saved email and phone and the callback that opens the login settings.
    AccountLoginIdentitySection::Inputs login;
    login.identity = _identity;
    _loginSection = new AccountLoginIdentitySection(login);
    _loginSection->setObjectName(u"profileSettingsLogin"_s);

    // Stays null for a profile without a category, so that no empty pill is drawn above the
    // fields.
    QFrame *chip = nullptr;
    const QString category = BusinessCategory::normalize(_form.category());
    if (!category.isEmpty()) {
        chip = new QFrame;
        chip->setObjectName(u"profileSettingsCategory"_s);
        setSurface(chip, SurfaceLook::OutlinedPill);
        auto *sign = new QLabel;
        sign->setPixmap(signPixmap(Sign::Shop, paletteColour(ColourRole::Accent), 18));
        auto *text = new QLabel(category);
        text->setObjectName(u"profileSettingsCategoryText"_s);
        text->setTextFormat(Qt::PlainText);
        layout::set(chip,
                    layout::row({sign, text}, {.spacing = 6, .margins = QMargins(10, 4, 14, 4)}));
    }

    const bool clinical = _form.clinical();
    const bool visitorWorkflow = _form.visitorWorkflow();
    // Each `_field()` call appends its input to the list that Enter walks, so these calls must
    // keep the order in which the column below shows the rows. All fields are created whatever the
    // category, since `_text()` expects an input for each key it is asked for.
    QWidget *name = _field(kName, BusinessCategory::ownerLabel(_form.category()), 0);
    QWidget *degree = _field(kDoctorDegree, u"Doctor Degree (Optional)"_s, kDegreeLimit);
    QWidget *registration = _field(kRegistrationNumber, u"Doctor Registration Number (Optional)"_s,
                                   kRegistrationNumberLimit);
    QWidget *designation = _field(
        kDesignation, BusinessCategory::designationLabel(_form.category()), kDesignationLimit);
    QWidget *businessName
        = _field(kBusinessName, BusinessCategory::businessLabel(_form.category()), 0);
    QWidget *upiId = _field(kUpiId, u"Your UPI ID (For Direct Payments)"_s, 0);
    // A field that does not apply is hidden but keeps its stored text and its place in `_fields`.
    degree->setVisible(clinical);
    registration->setVisible(clinical);
    designation->setVisible(visitorWorkflow);
    upiId->setVisible(!visitorWorkflow);

    auto *money = new QWidget;
    money->setObjectName(u"profileSettingsMoneyRow"_s);
    QWidget *fee = _field(kFee, clinical ? u"Fee (₹)"_s : u"Service fee (₹)"_s, 0);
    QWidget *days = _field(kFollowUpDays, u"Free Days"_s, 0);
    days->setVisible(clinical);
    layout::set(money,
                layout::row({layout::Item(fee).stretched(1), layout::Item(days).stretched(1)},
                            {.spacing = 12, .margins = QMargins(0, 0, 0, 0)}));
    // Hiding the row is enough for both of its fields: the Enter walk uses `isVisibleTo()`, which
    // takes the parents in between into account.
    money->setVisible(!visitorWorkflow);
    // Input hints merely steer an on-screen keyboard; what filters typed characters in the fee is
    // the validator.
    _fields.value(kFee)->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _fields.value(kFee)->setValidator(feeValidator(_fields.value(kFee)));
    _fields.value(kFollowUpDays)->setInputMethodHints(Qt::ImhDigitsOnly);

    // Address and announcement are created after the fee and free days for the same reason of
    // Enter order.
    QWidget *address = _field(kAddress, u"Full Address"_s, 0);
    QWidget *announcement = _announcementSettings();

    _errorLine = new FieldErrorLine(u"profileSettingsError"_s);

    layout::set(
        content,
        layout::column({_loginSection, layout::Item(chip).aligned(Qt::AlignLeft), name, degree,
                        registration, designation, businessName, upiId, money, address,
                        layout::spacing(6), announcement, _errorLine, layout::stretch(0)},
                       {.spacing = 6, .margins = QMargins(0, 4, 0, 4)}));
    _scroll = formScrollArea(u"profileSettingsScroll"_s, content);

    // The buttons stand outside the scroll area, so they stay in view however long the form is.
    const CancelSaveRow actions = cancelSaveRow(u"profileSettings"_s);
    _cancelButton = actions.cancel;
    _saveButton = actions.save;
    connect(_cancelButton, &QPushButton::clicked, this, &ProfileSettingsDialog::reject);
    // The lambda just starts the task and lets it run on by itself. The coroutine is a member
    // function, so it does not depend on the lambda's lifetime, and it watches the dialog's own
    // lifetime with a guard.
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_save()); });

    QVBoxLayout *column
        = layout::set(this,
                      layout::column({title, layout::Item(_scroll).stretched(1), actions.row},
                                     {.spacing = 8, .margins = {}}));

    // Enter walks the shown inputs top to bottom and ends on "Save", which Enter then presses.
    for (QWidget *input : std::as_const(_inputs))
        input->installEventFilter(this);

    // The scroll bar takes its own width beside the fixed-width form.
    const int width = kContentWidth + column->contentsMargins().left()
        + column->contentsMargins().right() + _scroll->verticalScrollBar()->sizeHint().width() + 4;
    // Without a parent there is no window to measure, and a height of 768 is assumed.
    const QWidget *window = parent ? parent->window() : nullptr;
    const int windowHeight = window ? window->height() : 768;
    // Leaves 40 pixels of the window free within the bounds 360 and 760: a window of 768 gives
    // 728, one of 1200 gives 760 and one of 300 still gives 360.
    resize(width, std::max(360, std::min(760, windowHeight - 40)));

    // This must follow the creation of all widgets, because it touches the login section, the
    // inputs, the buttons and the error line.
    _refresh();
    // The stored template was set before its change signal was connected, so the first counter,
    // height and preview have to be asked for here.
    _onTemplateEdited();
    _fields.value(kName)->setFocus(Qt::OtherFocusReason);
}

ProfileSettingsDialog::~ProfileSettingsDialog() = default;

// Creates the row and registers its input twice: by key in `_fields` for reading and by position
// in `_inputs` for the Enter walk. A `limit` of 0 means neither validator nor counter.
QWidget *ProfileSettingsDialog::_field(const QString &key, const QString &label, int limit)
{
    auto *row = new QWidget;
    row->setObjectName(fieldName(key) + u"Row"_s);

    auto *input = new QLineEdit;
    input->setObjectName(fieldName(key));
    input->setMinimumHeight(34);
    setFieldLook(input);
    const Value &stored = _profile[key];
    // Free days that were not stored show as "0"; a null in another field is left to
    // `profileFieldText()`.
    input->setText(stored.isNull() && key == kFollowUpDays ? u"0"_s : profileFieldText(stored));
    auto *caption = new QLabel(label);
    caption->setTextFormat(Qt::PlainText);
    caption->setObjectName(fieldName(key) + u"Label"_s);
    caption->setBuddy(input);

    QLabel *counter = nullptr;
    if (limit > 0) {
        // Installed after the stored text was set, so an older text longer than the limit is still
        // shown whole. The input owns the validator.
        input->setValidator(new CharacterLimitValidator(limit, input));
        counter = mutedLabel(fieldName(key) + u"Counter"_s);
        // Counts with the validator's own function, so that the number shown and the limit
        // enforced agree on what one character is.
        const auto count = [input, counter, limit] {
            counter->setText(
                counterText(CharacterLimitValidator::characterCount(input->text()), limit));
        };
        // With the counter as context object the connection ends when the counter is destroyed,
        // and the captured pointer is not used after that.
        connect(input, &QLineEdit::textChanged, counter, count);
        // The text was set before this connection existed, so the first count is made by hand.
        count();
    }
    layout::set(row,
                layout::column({caption, input, layout::Item(counter).aligned(Qt::AlignRight)},
                               {.spacing = 3, .margins = QMargins(0, 4, 0, 0)}));
    _fields.insert(key, input);
    _inputs.append(input);
    return row;
}

// Fills the template first and connects its change signal last, so that building the section does
// not run the edit handler while the preview label is still missing.
QWidget *ProfileSettingsDialog::_announcementSettings()
{
    auto *section = new QWidget;
    section->setObjectName(u"voiceAnnouncementSettings"_s);

    auto *heading = new QLabel(_form.announcementHeading());
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(u"voiceAnnouncementHeading"_s);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    _template = new QPlainTextEdit;
    _template->setObjectName(kTemplate);
    // Tab leaves the template as it leaves the other fields; by default a text editor would insert
    // a tab character.
    _template->setTabChangesFocus(true);
    setFieldLook(_template);
    _template->setPlaceholderText(_form.announcementExample());
    _template->setPlainText(profileFieldText(_profile[kTemplate]));
    // A chip inserts at the caret; before the user puts it anywhere, that is the end.
    _template->moveCursor(QTextCursor::End);
    // The starting point for undoing an edit past the limit: `_onTemplateEdited()` measures growth
    // against this text and restores it.
    _acceptedTemplate = _template->toPlainText();
    auto *caption = new QLabel(u"Custom voice announcement (Optional)"_s);
    caption->setObjectName(u"voiceAnnouncementTemplateLabel"_s);
    caption->setBuddy(_template);
    // The template takes part in the Enter walk but not in `_fields`, which holds line edits;
    // `_text()` and `_refresh()` therefore treat its key separately.
    _inputs.append(_template);

    QLabel *help = mutedLabel(u"voiceAnnouncementHelp"_s);
    help->setWordWrap(true);
    help->setText(_form.announcementHelp());
    _templateCounter = mutedLabel(u"voiceAnnouncementTemplateCounter"_s);

    auto *buttons = new QWidget;
    buttons->setObjectName(u"voiceAnnouncementButtons"_s);
    auto *flow = new FlowLayout(buttons);
    flow->setContentsMargins(0, 4, 0, 4);
    for (const ProfileSettingsForm::Placeholder &placeholder : _form.placeholders()) {
        // The object name drops the first and last character of the placeholder, so "{abc}" would
        // end in "abc".
        QPushButton *chip = _announcementButton(
            u"voiceAnnouncementChip_"_s + placeholder.text.mid(1, placeholder.text.size() - 2),
            placeholder.text + u"  "_s + placeholder.label, true);
        // The text is copied into the handler, since `placeholder` refers to a loop element that
        // is gone when the click comes.
        connect(chip, &QPushButton::clicked, this,
                [this, text = placeholder.text] { _insertAnnouncementText(text); });
        flow->addWidget(chip);
    }
    QPushButton *example
        = _announcementButton(u"voiceAnnouncementExample"_s, u"उदाहरण भरें"_s, false);
    example->setIcon(signIcon(Sign::Edit, paletteColour(ColourRole::Accent)));
    // Replaces the whole template and puts the caret at its end, so that a chip pressed next
    // appends to the example.
    connect(example, &QPushButton::clicked, this, [this] {
        _template->setPlainText(_form.announcementExample());
        _template->moveCursor(QTextCursor::End);
    });
    flow->addWidget(example);
    QPushButton *reset
        = _announcementButton(u"voiceAnnouncementReset"_s, _form.resetLabel(), false);
    // An empty template keeps the built-in announcement.
    connect(reset, &QPushButton::clicked, this, [this] { _template->clear(); });
    flow->addWidget(reset);

    _preview = new QLabel;
    _preview->setObjectName(u"voiceAnnouncementPreview"_s);
    _preview->setWordWrap(true);
    // The preview can contain what the user typed, so characters such as "<" must appear as typed
    // and not be read as markup.
    _preview->setTextFormat(Qt::PlainText);

    layout::set(
        section,
        layout::column(
            {heading, caption, _template,
             layout::row({layout::Item(help).stretched(1),
                          layout::Item(_templateCounter).aligned(Qt::AlignRight | Qt::AlignTop)},
                         {.spacing = 8, .margins = {}}),
             buttons, _preview},
            {.spacing = 4, .margins = QMargins(0, 0, 0, 0)}));

    connect(_template, &QPlainTextEdit::textChanged, this,
            &ProfileSettingsDialog::_onTemplateEdited);
    return section;
}

QPushButton *ProfileSettingsDialog::_announcementButton(const QString &objectName,
                                                        const QString &text, bool chip)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    // In a dialog a push button is auto-default unless told otherwise, and Enter could then press
    // one of these in place of the dialog's own buttons.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    if (chip) {
        setButtonLook(button, ButtonLook::Chip);
        // A pill needs at least twice its corner radius in height, or Qt draws it square.
        button->setMinimumHeight(30);
    } else {
        setButtonLook(button, ButtonLook::Link);
    }
    // Collected so that `_refresh()` can disable them together with the template they edit.
    _announcementButtons.append(button);
    return button;
}

// Puts a placeholder in place of the selection, or at the caret if nothing is selected, and gives
// the focus back to the template.
void ProfileSettingsDialog::_insertAnnouncementText(const QString &text)
{
    QTextCursor cursor = _template->textCursor();
    const QString old = _template->toPlainText();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    // Counts the length after the selection is replaced, and refuses before touching the text, so
    // a placeholder goes in whole or not at all. With 295 units and a placeholder of 8 the result
    // would be 303 and nothing happens; with 5 units selected it is 298 and fits.
    if (old.size() - (end - start) + text.size() > templateLimit)
        return;
    // Selects again from start to end, which makes the direction in which the user dragged
    // irrelevant; `insertText()` then replaces the selection.
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    // `textCursor()` gave a copy, so the editor's own caret moves only once the cursor is handed
    // back.
    _template->setTextCursor(cursor);
    _template->setFocus(Qt::OtherFocusReason);
}

void ProfileSettingsDialog::_onTemplateEdited()
{
    // Restoring the old text below emits the change signal again; that nested call must not act
    // while the caret is still to be put back.
    if (_restoringTemplate)
        return;
    const QString text = _template->toPlainText();
    if (text.size() > templateLimit) {
        // Refuse the edit as a whole, so the caret stays where the user typed.
        const int grown = int(text.size() - _acceptedTemplate.size());
        // Takes the refused growth off the caret. With 298 units accepted and 5 pasted at position
        // 100, the text has 303 and the caret is at 105; the growth of 5 leads back to 100. The
        // clamp keeps the result inside the restored text.
        const int position = std::clamp(_template->textCursor().position() - grown, 0,
                                        int(_acceptedTemplate.size()));
        // `setPlainText()` moves the caret to the start, which is why the position is worked out
        // before and set after it.
        _restoringTemplate = true;
        _template->setPlainText(_acceptedTemplate);
        QTextCursor cursor = _template->textCursor();
        cursor.setPosition(position);
        _template->setTextCursor(cursor);
        _restoringTemplate = false;
        return;
    }
    // From here on this text is what a later refused edit returns to.
    _acceptedTemplate = text;
    _templateCounter->setText(counterText(text.size(), templateLimit));

    // Two lines at first, growing to four; longer text scrolls inside the field.
    const int lines = std::clamp(_template->document()->lineCount(), 2, 4);
    const QFontMetrics metrics(_template->font());
    // Adds frame and document margin on both sides and 12 pixels of slack. With a line spacing of
    // 18, a frame of 1 and a margin of 4, two lines give 36 + 2 + 8 + 12 = 58 and four lines give
    // 94.
    _template->setFixedHeight(lines * metrics.lineSpacing() + 2 * int(_template->frameWidth())
                              + int(_template->document()->documentMargin() * 2) + 12);
    _refreshPreview();
}

void ProfileSettingsDialog::_refreshPreview()
{
    const std::optional<ProfileSettingsForm::Preview> preview
        = _form.preview(_template->toPlainText());
    // With nothing to preview the label is hidden as well as cleared, so it leaves no gap under
    // the buttons.
    if (!preview) {
        _preview->clear();
        _preview->hide();
        return;
    }
    _preview->show();
    // A refused template uses the same label: its text then appears in the danger colour while the
    // user is still typing.
    setTone(_preview, preview->refused ? ColourRole::Danger : ColourRole::SecondaryText);
    _preview->setText(preview->text);
}

bool ProfileSettingsDialog::_sameSession() const
{
    // A dialog built without the callback counts as one whose session has ended, so it neither
    // saves nor opens the login settings.
    return _isSameSession && _isSameSession();
}

// Gives the trimmed text of a field. A key without an input would yield a null pointer here, so a
// key added to the form also needs its `_field()` call in the constructor.
QString ProfileSettingsDialog::_text(const QString &key) const
{
    if (key == kTemplate)
        return _template->toPlainText().trimmed();
    return _fields.value(key)->text().trimmed();
}

// Checks the typed values, hands them to `_onSave` and closes on success. On any refusal or
// failure the dialog stays open with its fields as typed.
QCoro::Task<> ProfileSettingsDialog::_save()
{
    if (_busy())
        co_return;
    // The dialog can be destroyed while the save runs; the pointer then turns null, which is how
    // the code after the await notices.
    const QPointer<ProfileSettingsDialog> guard(this);

    // Validation shows its text at once, without a busy phase.
    const ProfileSettingsForm::Checked checked = _sameSession()
        ? _form.check([this](const QString &key) { return _text(key); })
        : ProfileSettingsForm::Checked {{}, accountChangedText};
    // A changed account arrives here as a refusal too, but without a field, so its message is
    // shown for the form as a whole.
    if (checked.refusal) {
        _error = checked.refusal;
        _errorKey = checked.field;
        _refresh();
        _errorLine->reveal();
        co_return;
    }
    ValueMap values = checked.values;

    // Set before the first suspension, so that a second press of "Save" ends at the busy check
    // above.
    _saving = true;
    _error.reset();
    _errorKey.reset();
    _refresh();
    // `attempt` turns a thrown failure into an outcome, so the lines that end the busy phase run
    // after a failed save as well.
    auto saving = attempt(_onSave, std::move(values));
    Outcome<> saved = co_await saving;
    if (!guard)
        co_return;
    // Members may be touched again only after the guard was checked.
    _saving = false;
    // The account may have changed while the write ran: never report another user's save.
    if (saved && !_sameSession())
        saved = Outcome<>::failed(std::make_exception_ptr(StateError(accountChangedText)));
    if (saved) {
        // The busy state is taken back before `accept()`, so code reacting to the dialog's closing
        // finds `isSaving()` false.
        _refresh();
        accept();
        co_return;
    }
    // The typed values stay for another try.
    _error = refusalText(saved.error()).value_or(saveFailedText);
    _refresh();
    _errorLine->reveal();
}

// Opens the login settings with the profile's email and phone as suggestions and takes over the
// login methods that come back. Its outcomes meet at the end, where the error is set and the busy
// state is lifted.
QCoro::Task<> ProfileSettingsDialog::_openAccountSecurity()
{
    if (_busy())
        co_return;
    const QPointer<ProfileSettingsDialog> guard(this);
    // A flag of its own, so that the form is locked while the save button keeps reading "Save" and
    // not "Saving...".
    _openingLoginSettings = true;
    _error.reset();
    _errorKey.reset();
    _refresh();

    // Starts as a failure for a changed account. If the session has already ended nothing is
    // opened, and the common handling below reports it.
    Outcome<std::optional<AccountLoginIdentity>> opened
        = Outcome<std::optional<AccountLoginIdentity>>::failed(
            std::make_exception_ptr(StateError(accountChangedText)));
    if (_sameSession()) {
        auto opening = attempt(_onOpenAccountSecurity, textOf(_profile[u"email"]),
                               textOf(_profile[u"phone"]));
        opened = co_await opening;
        if (!guard)
            co_return;
    }
    // Stays empty on success, which includes login settings closed without giving an identity; the
    // dialog then keeps the one it had.
    std::optional<QString> failure;
    if (!opened) {
        const std::optional<StateError> refusal = failureAs<StateError>(opened.error());
        // Just the message about the changed account passes through; other failures, including
        // other state errors, get the general text.
        failure = refusal && refusal->message() == accountChangedText ? accountChangedText
                                                                      : loginSettingsFailedText;
    } else if (!_isSameSession() || (opened.value() && opened.value()->uid != _identity.uid)) {
        // The session may have ended while the settings were open, and an identity with another
        // uid is not taken over. The callback can be called directly here, because a successful
        // outcome requires that `_sameSession()` held before.
        failure = accountChangedText;
    } else if (opened.value()) {
        _identity = *opened.value();
    }
    // An empty failure leaves the form without an error.
    _error = failure;
    // Cleared before the refresh, which enables the controls again; a disabled button could not
    // take the focus below.
    _openingLoginSettings = false;
    _refresh();
    if (auto *button = _loginSection->findChild<QPushButton *>(u"profile-login-security"_s))
        button->setFocus(Qt::OtherFocusReason);
}

// Brings the widgets in line with the members. Code that changes the busy flags, the error or the
// identity has to call it for the change to be seen.
void ProfileSettingsDialog::_refresh()
{
    const bool busy = _busy();
    AccountLoginIdentitySection::Inputs login;
    login.identity = _identity;
    login.savedEmail = textOf(_profile[u"email"]);
    login.savedPhone = textOf(_profile[u"phone"]);
    // The section sits inside this dialog and is destroyed with it, so the captured `this` stays
    // valid for as long as the callback can be called.
    login.onOpenLoginSettings = [this] { detach(_openAccountSecurity()); };
    login.busy = busy;
    _loginSection->setInputs(std::move(login));

    for (QLineEdit *input : std::as_const(_fields))
        input->setEnabled(!busy);
    _template->setEnabled(!busy);
    for (QPushButton *button : std::as_const(_announcementButtons))
        button->setEnabled(!busy);
    // "Cancel" is disabled as well, since `reject()` would refuse it while a job runs.
    _cancelButton->setEnabled(!busy);
    _saveButton->setEnabled(!busy);
    _saveButton->setText(_saving ? u"Saving..."_s : u"Save"_s);
    // Three cases: no error, an error of the whole form, and one tied to a field. The template is
    // not in `_fields`, so its key is matched by hand.
    if (!_error)
        _errorLine->clearError();
    else if (!_errorKey)
        _errorLine->showError(*_error);
    else
        _errorLine->showError(*_error,
                              *_errorKey == kTemplate ? static_cast<QWidget *>(_template)
                                                      : _fields.value(*_errorKey));
}

void ProfileSettingsDialog::reject()
{
    if (_busy())
        return;
    QDialog::reject();
}

void ProfileSettingsDialog::keyPressEvent(QKeyEvent *event)
{
    // Comes before the base class, whose own handling of Enter would press the default button
    // instead of the focused one. Keys not consumed here, such as Escape, go on to `QDialog`.
    if (enterPressesFocusedButton(this, event))
        return;
    QDialog::keyPressEvent(event);
}

bool ProfileSettingsDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The cast below is valid for key events only, so everything else leaves here.
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Shift+Enter starts a new line of the template; Enter moves on, as in every other field.
    if (watched == _template && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && key->modifiers() == Qt::ShiftModifier) {
        // Inserts a real new paragraph, where the editor's own Shift+Enter would insert a line
        // separator. The change signal follows, so the length limit applies to it too.
        _template->insertPlainText(u"\n"_s);
        return true;
    }
    if (!isPlainEnter(key))
        return QDialog::eventFilter(watched, event);
    const qsizetype index = _inputs.indexOf(static_cast<QWidget *>(watched));
    if (index < 0)
        return QDialog::eventFilter(watched, event);
    // Hidden fields are passed over. In the visitor workflow Enter in the business name skips UPI
    // id, fee and free days and lands in the address.
    for (qsizetype next = index + 1; next < _inputs.size(); ++next) {
        if (_inputs[next]->isVisibleTo(this)) {
            _inputs[next]->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    // Reached from the last shown input. "Save" just gets the focus here; returning true keeps
    // this same key press from also triggering a button.
    _saveButton->setFocus(Qt::TabFocusReason);
    return true;
}

} // namespace parvelo
