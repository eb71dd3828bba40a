/*
 * Builds the form for adding or editing a link, checks it and hands the entry to the caller's
 * onSave coroutine. The Save button and Enter in the last field both lead to _save(), which
 * validates, locks the form, awaits the outcome and then accepts the dialog or shows the failure.
 * _saving and _error hold that progress, and _refresh() turns them into widget states, so it has
 * to run after they change. The dialog may be destroyed during the await, so nothing of it is
 * touched afterwards until the guard has been checked.
 */
#include "ui/widgets/links/operator_link_dialog.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "ui/theme/look.h"
#include "ui/widgets/dialogs/dialog_form_parts.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/forms/captioned_field.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/forms/field_error_line.h"
#include "ui/widgets/forms/plain_text_limit.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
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
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kLinkFormWidth = 420;
constexpr int kFormMostHeight = 540;
constexpr int kFormSpacing = 6;
// The number of checks in _validate(); the scroll area reserves one error line for each.
constexpr int kCheckedFields = 3;
constexpr int kMobileDigits = 10;

const QString kOperatorRequired = u"Enter operator name."_s;
const QString kPhoneInvalid = u"Enter a valid 10-digit mobile number."_s;
const QString kAddNote = u"Use the number they will sign in with."_s;
const QString kEditNote = u"To change the number, remove this access and add it again."_s;

/// The dialog's text after a failed save: the refusal's own text, else the general one.
QString linkSaveFailureText(const std::exception_ptr &error, const QString &otherwise)
{
    // An error that is neither a StateError nor an ArgumentError does not show its own text; the
    // caller's general sentence stands in for it.
    if (auto text = readFailure<StateError>(
            error, [](const StateError &refusal) { return refusal.message(); }))
        return *text;
    if (auto text = readFailure<ArgumentError>(
            error, [](const ArgumentError &refusal) { return refusal.message(); }))
        return *text;
    return otherwise;
}

// Both parameters are taken by value, so this coroutine's frame owns the callback and the entry
// while the save runs, whatever becomes of the dialog.
QCoro::Task<> saveLinkWith(std::function<QCoro::Task<>(OperatorLinkEntry)> onSave,
                           OperatorLinkEntry entry)
{
    auto saving = onSave(std::move(entry));
    co_await saving;
}

QLineEdit *linkLineField(const CaptionedField &parts, int limit, const QString &text)
{
    // Lengths are counted in UTF-16 units, as the service counts them; QLineEdit counts so too.
    parts.field->setMaxLength(limit);
    // Set after the limit, so a stored text that is too long is cut to it.
    parts.field->setText(text);
    return parts.field;
}

/// A two-line field for an optional text of at most `limit` units.
QPlainTextEdit *twoLineField(const QString &objectName, const QString &caption, int limit,
                             const QString &text, QLabel **captionLabel)
{
    auto *label = new QLabel(caption);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName + u"Label"_s);
    auto *field = new QPlainTextEdit;
    field->setObjectName(objectName);
    field->setAccessibleName(caption);
    field->setTabChangesFocus(true);
    field->setPlainText(text);
    setFieldLook(field);
    const QFontMetrics metrics(field->font());
    // Two lines, the document's margin above and below, the frame on both sides and 6 pixels to
    // spare. A line spacing of 16, a margin of 4 and a frame of 1 give 32 + 8 + 2 + 6 = 48.
    field->setFixedHeight(2 * metrics.lineSpacing() + 2 * int(field->document()->documentMargin())
                          + 2 * field->frameWidth() + 6);
    new PlainTextLimit(field, limit);
    label->setBuddy(field);
    *captionLabel = label;
    return field;
}

/// Asks for the form's whole height, up to what a 768-pixel screen leaves: a scroll area's own
/// hint would open the dialog on a third of the form.
class WholeFormScrollArea final : public QScrollArea
{
public:
    QSize sizeHint() const override
    {
        QSize size = QScrollArea::sizeHint();
        if (const QWidget *form = widget()) {
            // Room for the three fields' error lines, which are hidden when it opens.
            const int errors = kCheckedFields * (fontMetrics().lineSpacing() + kFormSpacing);
            // With a line spacing of 16 and no frame, a form of 400 asks for 400 + 3 * 22 = 466.
            // One of 500 would ask for 566, so it gets 540 and scrolls.
            size.setHeight(
                std::min(form->sizeHint().height() + errors + 2 * frameWidth(), kFormMostHeight));
        }
        return size;
    }
};

/// Exactly ten ASCII digits once surrounding white space is trimmed.
bool isMobileNumber(QStringView text)
{
    // The range test is deliberately narrower than QChar::isDigit(), which also accepts the digits
    // of other scripts.
    const QStringView trimmed = text.trimmed();
    return trimmed.size() == kMobileDigits
        && std::all_of(trimmed.begin(), trimmed.end(),
                       [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QLabel *fieldNote(const QString &prefix, const QString &text)
{
    auto *note = new QLabel(text);
    note->setObjectName(prefix + u"PhoneNote"_s);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    setTone(note, ColourRole::MutedText);
    return note;
}

} // namespace

OperatorLinkDialog::OperatorLinkDialog(OperatorLinkSetup setup, QWidget *parent)
    : QDialog(parent)
    , _setup(std::move(setup))
{
    // A link in the setup means editing. That picks the title and the note here, and makes
    // _refresh() keep the number locked.
    const bool editing = _setup.link.has_value();
    const OperatorLinkDialogKind &kind = _setup.kind;
    const QString &prefix = kind.prefix;
    const QString titleText = editing ? kind.editTitle : kind.addTitle;
    setObjectName(prefix + u"EditDialog"_s);
    setWindowTitle(titleText);

    auto *title = new QLabel(titleText);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(prefix + u"EditTitle"_s);
    setTitleFont(*title, 1.2);

    // Adding starts from an empty entry, so the fields below are filled the same way in both
    // cases.
    const OperatorLinkEntry link = _setup.link.value_or(OperatorLinkEntry {});
    const CaptionedField operatorParts
        = makeCaptionedField(prefix + u"Operator"_s, u"Operator name"_s);
    _operator = linkLineField(operatorParts, operatorNameLimit, link.operatorName);
    const CaptionedField placeParts
        = makeCaptionedField(prefix + kind.placeField, kind.placeCaption);
    _place = linkLineField(placeParts, kind.placeLimit, link.placeName);

    const CaptionedField phoneParts = makeCaptionedField(prefix + u"Phone"_s, u"Mobile number"_s);
    // The stored number without its first "+91": the field holds the ten digits only.
    QString digits = link.phone;
    // "+919000000000" becomes "9000000000"; a number without the prefix is left whole.
    if (digits.startsWith(u"+91"_s))
        digits.remove(0, 3);
    _phone = phoneParts.field;
    // The pattern becomes [0-9]{0,10}: it has to allow an empty or half-typed number, so whether
    // all ten digits are there is left to isMobileNumber().
    _phone->setValidator(new QRegularExpressionValidator(
        QRegularExpression(u"[0-9]{0,%1}"_s.arg(kMobileDigits)), _phone));
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phone->setText(digits);
    auto *countryCode = new QLabel(u"+91 "_s);
    countryCode->setObjectName(prefix + u"PhonePrefix"_s);
    countryCode->setTextFormat(Qt::PlainText);
    // The number's error goes under the prefix and the field together, never between them.
    _phoneRow = layout::panel(prefix + u"PhoneRow"_s,
                              layout::row({countryCode, layout::Item(_phone).stretched(1)},
                                          {.spacing = 4, .margins = QMargins()}));
    // _validate() names the row as the field of the number's error, so focus given to the row has
    // to land in the number.
    _phoneRow->setFocusProxy(_phone);

    QLabel *addressCaption = nullptr;
    _address = twoLineField(prefix + u"Address"_s, u"Address (optional)"_s, addressLimit,
                            link.address, &addressCaption);
    QLabel *detailsCaption = nullptr;
    _details = twoLineField(prefix + u"Details"_s, u"Other details (optional)"_s, detailsLimit,
                            link.details, &detailsCaption);

    _operatorError = new FieldErrorLine(prefix + u"OperatorError"_s);
    _placeError = new FieldErrorLine(prefix + kind.placeField + u"Error"_s);
    _phoneError = new FieldErrorLine(prefix + u"PhoneError"_s);
    _errorLine = new FieldErrorLine(prefix + u"EditError"_s);

    auto *form = new QWidget;
    form->setObjectName(prefix + u"EditForm"_s);
    layout::set(
        form,
        layout::column({operatorParts.caption, _operator, _operatorError, placeParts.caption,
                        _place, _placeError, phoneParts.caption, _phoneRow, _phoneError,
                        fieldNote(prefix, editing ? kEditNote : kAddNote), addressCaption, _address,
                        detailsCaption, _details, _errorLine, layout::stretch(0)},
                       {.spacing = kFormSpacing, .margins = QMargins()}));
    form->setFixedWidth(kLinkFormWidth);
    auto *scroll = new WholeFormScrollArea;
    scroll->setObjectName(prefix + u"EditScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(form);
    // The form's width is fixed and sideways scrolling is off, so room for the vertical bar is
    // added here; without it the bar would cover the form's right edge.
    scroll->setMinimumWidth(kLinkFormWidth + scroll->verticalScrollBar()->sizeHint().width());

    const CancelSaveRow buttons = cancelSaveRow(prefix + u"Edit"_s);
    _cancel = buttons.cancel;
    _saveButton = buttons.save;
    connect(_cancel, &QPushButton::clicked, this, &OperatorLinkDialog::reject);
    // A slot cannot await a coroutine, so the save is started and left to finish by itself.
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_save()); });

    layout::set(this,
                layout::column({title, layout::Item(scroll).stretched(1), buttons.row},
                               {.spacing = 10, .margins = QMargins(24, 20, 24, 16)}));

    // Enter moves down the form and saves from its last field; Shift+Enter still breaks a
    // line in the two-line fields.
    for (QWidget *field :
         std::initializer_list<QWidget *> {_operator, _place, _phone, _address, _details})
        field->installEventFilter(this);

    // This comes last because it touches the fields, the error line and both buttons, which must
    // all exist by now.
    _refresh();
    _operator->setFocus(Qt::OtherFocusReason);
}

OperatorLinkDialog::~OperatorLinkDialog() = default;

bool OperatorLinkDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !isPlainEnter(static_cast<QKeyEvent *>(event)))
        return QDialog::eventFilter(watched, event);
    // The same order as in the form's column; a field added there needs a place here and in the
    // filter list of the constructor.
    const std::array<QWidget *, 5> order {_operator, _place, _phone, _address, _details};
    const auto at = std::find(order.begin(), order.end(), watched);
    if (at == order.end())
        return QDialog::eventFilter(watched, event);
    // The locked number of an edited link is passed over.
    for (auto next = at + 1; next != order.end(); ++next) {
        if ((*next)->isEnabled()) {
            (*next)->setFocus(Qt::TabFocusReason);
            // Returning true keeps the key from the field and the dialog, so a two-line field gets
            // no line break and no default button is pressed. When a link is edited, Enter in the
            // place field goes straight to the address.
            return true;
        }
    }
    // Reached from the last field, or when each later one is disabled. During a save _save()
    // returns at once, so a repeated Enter starts nothing.
    detach(_save());
    return true;
}

// Escape and the window's close button come through here as well as Cancel, so this one test
// covers all three.
void OperatorLinkDialog::reject()
{
    // The write cannot be called back; the dialog stays until its outcome is shown.
    if (_saving)
        return;
    QDialog::reject();
}

// Goes through every check without stopping at the first failure, so all the wrong fields are
// marked together and the corrected ones are cleared. The view then moves to the first error only.
bool OperatorLinkDialog::_validate()
{
    struct Check
    {
        bool passes;
        FieldErrorLine *line;
        QWidget *field;
        QString text;
    };
    // Listed from the top of the form down, which makes the first failure the topmost one. Names
    // of spaces alone fail, because the text is trimmed for the test.
    const Check checks[] = {
        {!_operator->text().trimmed().isEmpty(), _operatorError, _operator, kOperatorRequired},
        {!_place->text().trimmed().isEmpty(), _placeError, _place, _setup.kind.placeRequired},
        {isMobileNumber(_phone->text()), _phoneError, _phoneRow, kPhoneInvalid},
    };
    // The number's check points at the whole row, so the field inside it is marked separately.
    setInvalid(_phone, !isMobileNumber(_phone->text()));
    FieldErrorLine *first = nullptr;
    for (const Check &check : checks) {
        if (check.passes) {
            check.line->clearError();
            continue;
        }
        check.line->showError(check.text, check.field);
        if (!first)
            first = check.line;
    }
    if (first)
        first->reveal();
    return !first;
}

void OperatorLinkDialog::_refresh()
{
    _operator->setEnabled(!_saving);
    _place->setEnabled(!_saving);
    // The number can be typed only while adding; the end of a save does not unlock it for an
    // existing link.
    _phone->setEnabled(!_saving && !_setup.link);
    _address->setEnabled(!_saving);
    _details->setEnabled(!_saving);
    if (_error)
        _errorLine->showError(*_error);
    else
        _errorLine->clearError();
    _cancel->setEnabled(!_saving);
    _saveButton->setEnabled(!_saving);
    _saveButton->setText(_saving ? u"Saving…"_s : u"Save"_s);
}

QCoro::Task<> OperatorLinkDialog::_save()
{
    // _saving is tested first, so a second call during a save neither validates again nor moves
    // the focus.
    if (_saving || !_validate())
        co_return;
    // Taken before the await, while the dialog surely exists; it turns null if the dialog is
    // destroyed.
    const QPointer<OperatorLinkDialog> guard(this);
    _saving = true;
    _error.reset();
    // Both members are set by now, so this one call locks the form and removes the error of the
    // previous try.
    _refresh();
    OperatorLinkEntry entry;
    // The entry carries the texts as typed: _validate() trims only what it tests, and the number
    // goes without the "+91" shown in front of it.
    entry.phone = _phone->text();
    entry.operatorName = _operator->text();
    entry.placeName = _place->text();
    entry.address = _address->toPlainText();
    entry.details = _details->toPlainText();
    // A failure of the save comes back inside the outcome instead of being thrown here, so the
    // code below runs in both cases and can unlock the form.
    auto saving = attempt(saveLinkWith, _setup.onSave, std::move(entry));
    const Outcome<> outcome = co_await saving;
    if (!guard)
        co_return;
    // Cleared on success and failure alike; left set, it would keep the fields disabled and make
    // reject() refuse to close the dialog.
    _saving = false;
    if (outcome) {
        _refresh();
        accept();
        co_return;
    }
    _error = linkSaveFailureText(outcome.error(), _setup.kind.saveFailed);
    _refresh();
    // _refresh() is what puts the text into the error line, so the line can be brought into view
    // only after it.
    _errorLine->reveal();
}

QCoro::Task<std::optional<bool>> showOperatorLinkDialog(QWidget *parent, OperatorLinkSetup setup)
{
    auto *dialog = new OperatorLinkDialog(std::move(setup), parent);
    // _save() accepts the dialog only after onSave has succeeded, so the result has nothing more
    // to carry than true.
    return openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
}

} // namespace parvelo
