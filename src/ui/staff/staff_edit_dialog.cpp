/*
 * Collects the changes to one staff row and hands them to the `onSave` of its setup. The
 * constructor copies the stored rights into bool fields and the switches write to these; `_save`
 * takes the rights from them, but the name, role and number from the text fields. `_refresh`
 * derives the state of the controls from `_saving`, `_error` and the rights, so it has to run
 * after a change to `_saving`, `_error`, `_enabled` or `_visitorAccess`. A successful save accepts
 * the dialog, which `showStaffEditDialog` reports as true.
 */
#include "ui/staff/staff_edit_dialog.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "ui/staff/staff_page_parts.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/forms/switch_tile.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kSaveFailed = u"Could not update staff. Check your connection and try again."_s;
const QString kOlderEntry = u"पुरानी स्टाफ एंट्री अपने-आप अनुमति नहीं देती। पहचान जाँचकर नीचे "
                            u"स्टाफ पहुँच चालू करें।"_s;

/// What the dialog shows after a failed save: the refusal's own text, else the general one.
QString saveFailureText(const std::exception_ptr &error)
{
    if (auto text = readFailure<StateError>(
            error, [](const StateError &refusal) { return refusal.message(); }))
        return *text;
    if (auto text = readFailure<ArgumentError>(
            error, [](const ArgumentError &refusal) { return refusal.message(); }))
        return *text;
    // Anything but the two refusals ends here, and its own message is not shown.
    return kSaveFailed;
}

// The callback and the edit are taken by value, so they live in this coroutine's frame: a save
// that has begun keeps its own copies even if the dialog is deleted meanwhile.
QCoro::Task<> saveWith(std::function<QCoro::Task<>(StaffEdit)> onSave, StaffEdit edit)
{
    auto saving = onSave(std::move(edit));
    co_await saving;
}

} // namespace

// The rights are read from `_setup`, as the parameter has been moved from by then. This relies on
// the class declaring `_setup` before them.
StaffEditDialog::StaffEditDialog(StaffEditSetup setup, QWidget *parent)
    : QDialog(parent)
    , _setup(std::move(setup))
    , _enabled(_setup.grants.enabled())
    , _payments(_setup.grants.payments())
    , _canControlQueue(_setup.grants.queueControl(_setup.politician))
    , _visitorAccess(_setup.grants.visitorEnabled)
{
    setObjectName(u"staffEditDialog"_s);
    setWindowTitle(u"Update Staff Details"_s);

    auto *title = new QLabel(u"Update Staff Details"_s);
    title->setObjectName(u"staffEditTitle"_s);
    setTitleFont(*title, 1.2);

    const CaptionedField name = makeCaptionedField(u"staffEditName"_s, u"Staff Name"_s);
    _name = name.field;
    _name->setText(_setup.staff.text(StaffGrantSchema::Field::name));
    const CaptionedField role
        = makeCaptionedField(u"staffEditRole"_s, u"Role (e.g., Manager, Receptionist)"_s);
    _role = role.field;
    _role->setText(_setup.staff.text(StaffGrantSchema::Field::role));
    const CaptionedField phone = makeCaptionedField(u"staffEditPhone"_s, u"New Mobile Number"_s);
    _phone = phone.field;
    makeMobileField(_phone);
    // The number the row's document id names: the stored `phone` may be missing or differ.
    _phone->setText(_setup.staff.mobile());
    _counter = new QLabel;
    _counter->setObjectName(u"staffEditPhoneCounter"_s);
    _counter->setAlignment(Qt::AlignRight);
    setTone(_counter, ColourRole::MutedText);
    // Counts through `mobileLength`, not by the raw length of the text. The call below fills the
    // counter once, because the starting number was set before the signal was connected.
    const auto count = [this] {
        _counter->setText(u"%1/%2"_s.arg(mobileLength(_phone->text())).arg(kMobileLength));
    };
    connect(_phone, &QLineEdit::textChanged, this, count);
    count();

    QLabel *note = nullptr;
    if (!_setup.grants.tenantGrant) {
        note = new QLabel(kOlderEntry);
        note->setObjectName(u"staffEditOlderEntry"_s);
        note->setWordWrap(true);
        setTone(note, ColourRole::MutedText);
    }

    _enabledSwitch = new SwitchTile(u"स्टाफ पहुँच की पुष्टि करें"_s);
    _enabledSwitch->setObjectName(u"editStaffEnabled"_s);
    // Set before the signal is connected: the handler calls `_refresh`, which uses switches,
    // labels and buttons that are created further down and are still unset pointers here.
    _enabledSwitch->setChecked(_enabled);
    connect(_enabledSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        _enabled = on;
        _refresh();
    });

    _paymentSwitch = new SwitchTile(u"भुगतान दर्ज करने की अनुमति"_s);
    _paymentSwitch->setObjectName(u"editStaffPaymentAccess"_s);
    _paymentSwitch->setChecked(_payments);
    connect(_paymentSwitch, &QAbstractButton::toggled, this, [this](bool on) { _payments = on; });

    // Without `politician` the pointer stays null, and `_visitorAccess` goes into the save as the
    // grants gave it.
    if (_setup.politician) {
        _visitorSwitch = new SwitchTile(u"विजिटर सूची और मिलने का कारण देखें"_s,
                                        u"निजी विवरण और विजिटर दर्ज करने की अनुमति। बंद करने पर "
                                        u"पहुँच हट जाएगी।"_s);
        _visitorSwitch->setObjectName(u"editStaffVisitorAccess"_s);
        _visitorSwitch->setChecked(_visitorAccess);
        connect(_visitorSwitch, &QAbstractButton::toggled, this, [this](bool on) {
            _visitorAccess = on;
            _refresh();
        });
    }

    _queueSwitch = _setup.politician
        ? new SwitchTile(u"विजिटर को बुलाने की अनुमति"_s,
                         u"बुलाना, बाद में रखना, रोकना और मुलाकात पूरी करना।"_s)
        : new SwitchTile(u"Allow Live Queue Control"_s, u"Can use Skip, Recall & Next buttons"_s);
    _queueSwitch->setObjectName(u"editStaffQueueControl"_s);
    _queueSwitch->setChecked(_canControlQueue);
    connect(_queueSwitch, &QAbstractButton::toggled, this,
            [this](bool on) { _canControlQueue = on; });

    _errorLabel = errorLineLabel(u"staffEditError"_s);

    _cancel = new QPushButton(u"Cancel"_s);
    _cancel->setObjectName(u"staffEditCancel"_s);
    setButtonLook(_cancel, ButtonLook::Outlined);
    _cancel->setMinimumSize(96, 36);
    connect(_cancel, &QPushButton::clicked, this, &StaffEditDialog::reject);
    _saveButton = new BusyButton(u"Save"_s);
    _saveButton->setObjectName(u"staffEditSave"_s);
    setButtonLook(_saveButton, ButtonLook::Primary);
    _saveButton->setMinimumSize(120, 36);
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_save()); });

    layout::set(this,
                layout::column({title, name.caption, _name, role.caption, _role, phone.caption,
                                _phone, _counter, note, _enabledSwitch, _paymentSwitch,
                                _visitorSwitch, _queueSwitch, _errorLabel,
                                layout::row({layout::stretch(0), _cancel, _saveButton})},
                               {.spacing = 6, .margins = QMargins(24, 20, 24, 16)}));
    // An auto-default button can take Enter while it has the focus. None is made the fixed
    // default, since Enter in a text field has its own meaning below: on to the next field, or
    // save from the last one.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        button->setAutoDefault(true);
        button->setDefault(false);
    }

    connect(_name, &QLineEdit::returnPressed, this,
            [this] { _role->setFocus(Qt::TabFocusReason); });
    connect(_role, &QLineEdit::returnPressed, this,
            [this] { _phone->setFocus(Qt::TabFocusReason); });
    connect(_phone, &QLineEdit::returnPressed, this, [this] { detach(_save()); });

    setMinimumWidth(420);
    _refresh();
    _name->setFocus(Qt::OtherFocusReason);
}

StaffEditDialog::~StaffEditDialog() = default;

void StaffEditDialog::_refresh()
{
    _name->setEnabled(!_saving);
    _role->setEnabled(!_saving);
    _phone->setEnabled(!_saving);
    _enabledSwitch->setEnabled(!_saving);
    // Off staff access greys the rights but keeps them: switching it back on restores them,
    // and the save writes them off while access is off.
    _paymentSwitch->setEnabled(!_saving && _enabled);
    if (_visitorSwitch)
        _visitorSwitch->setEnabled(!_saving && _enabled);
    // For a politician the queue right also hangs on visitor access: with staff access on and
    // visitor access off this switch is grey, while `_canControlQueue` keeps its value.
    _queueSwitch->setEnabled(!_saving && _enabled && (!_setup.politician || _visitorAccess));
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _cancel->setEnabled(!_saving);
    _saveButton->setEnabled(!_saving);
    _saveButton->setBusy(_saving);
}

QCoro::Task<> StaffEditDialog::_save()
{
    // Enter in the number field calls this without going through the button, so a second start is
    // refused here as well.
    if (_saving)
        co_return;
    const QString name = _name->text().trimmed();
    const QString role = _role->text().trimmed();
    const std::optional<QString> mobile = StaffGrantSchema::mobileNumber(_phone->text());
    // A name or role of spaces is empty after trimming. Nothing has been sent at this point, so
    // `_saving` stays false and the fields can be corrected right away.
    if (name.isEmpty() || role.isEmpty() || !mobile) {
        _error = StaffGrantService::editInputText;
        _refresh();
        co_return;
    }

    // The dialog may be deleted while the save runs, so after the wait no member may be touched
    // before `guard` has been checked.
    QPointer<StaffEditDialog> guard(this);
    _saving = true;
    _error.reset();
    _refresh();
    StaffEdit edit;
    edit.name = name;
    edit.mobile = *mobile;
    edit.role = role;
    edit.enabled = _enabled;
    edit.queueControl = _canControlQueue;
    edit.payments = _payments;
    edit.visitorAccess = _visitorAccess;
    auto saving = attempt(saveWith, _setup.onSave, std::move(edit));
    const Outcome<> outcome = co_await saving;
    if (!guard)
        co_return;
    _saving = false;
    if (outcome) {
        accept();
        co_return;
    }
    _error = saveFailureText(outcome.error());
    _refresh();
}

void StaffEditDialog::reject()
{
    if (_saving)
        return;
    QDialog::reject();
}

void StaffEditDialog::keyPressEvent(QKeyEvent *event)
{
    // QLineEdit passes Enter on to its parent after `returnPressed`, and QDialog would answer by
    // clicking a default button. The helper therefore gets the key first, and when it returns true
    // QDialog does not see it.
    if (enterPressesFocusedButton(this, event))
        return;
    QDialog::keyPressEvent(event);
}

QCoro::Task<std::optional<bool>> showStaffEditDialog(QWidget *parent, StaffEditSetup setup)
{
    auto *dialog = new StaffEditDialog(std::move(setup), parent);
    // `accept` is called in one place, after a successful save, so the value of an accepted dialog
    // can be the constant true.
    return openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
}

} // namespace parvelo
