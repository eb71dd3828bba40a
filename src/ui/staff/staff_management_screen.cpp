/*
 * Shows a form for adding staff above the list of the owner's staff, and runs adding, editing and
 * removing through one shared `StaffGrantService`. `StaffListSession` signals its changes, and
 * `_showList` turns its phase and rows into a message or row widgets; the actions leave the list
 * alone. They are coroutines started by clicks: each refuses to start while `_busy`, and after a
 * wait checks its `ScreenGuard` before it uses the screen. `_busy` and `_checkingPermissions`
 * change through setters that also run `_refreshControls`, which locks and unlocks the controls.
 */
#include "ui/staff/staff_management_screen.h"

#include "models/business/business_category.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "services/staff/staff_grant_service.h"
#include "services/staff/staff_list_session.h"
#include "ui/staff/staff_edit_dialog.h"
#include "ui/staff/staff_page_parts.h"
#include "ui/theme/icons.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/forms/busy_button.h"
#include "ui/widgets/forms/switch_tile.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/screen_guard.h"
#include "ui/widgets/snack_bar.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The form never takes more than this share of the body, so the list below stays in sight.
constexpr double kFormShare = 0.65;

const QString kAddFailed = u"Could not add staff: "_s;
const QString kRemoveFailed = u"Could not remove staff: "_s;
const QString kAdded = u"New staff member added successfully."_s;
const QString kRemoved = u"Staff access has been removed."_s;
const QString kUpdated = u"Staff details updated successfully."_s;
const QString kCannotVerify
    = u"Could not verify staff permissions. Check your connection and retry."_s;
const QString kNoOwner = u"Please sign in to manage staff."_s;
const QString kListFailed
    = u"Unable to load staff. Please check your connection and permissions."_s;
const QString kNoStaff = u"No staff members added yet."_s;

const QString kVisitorTitle = u"विजिटर सूची और मिलने का कारण देखें"_s;
const QString kVisitorLine = u"यह स्टाफ निजी विवरण देखकर नए विजिटर दर्ज कर सकेगा।"_s;
const QString kPaymentTitle = u"भुगतान दर्ज करने की अनुमति"_s;
const QString kPaymentLine = u"रसीद और भुगतान के हिसाब में बदलाव कर सकेंगे।"_s;
const QString kVisitQueueTitle = u"विजिटर को बुलाने की अनुमति"_s;
const QString kVisitQueueLine = u"किसे बुलाना, बाद में रखना या प्रवेश रोकना है, तय कर सकेंगे।"_s;
const QString kQueueTitle = u"Allow Live Queue Control"_s;
const QString kQueueLine = u"Turn ON to allow this staff to Skip, Recall or Next patients."_s;
const QString kVerifiedNote = u"सत्यापित अनुमतियाँ: Edit में देखें"_s;

/// The text after "Could not add staff: " or "Could not remove staff: ": a refusal reads
/// "Bad state: " and its text, any other failure its own message.
QString failureText(const std::exception_ptr &error)
{
    // The general `std::exception` has to come last: tried earlier, it would also match failures
    // derived from it and lose their wording. Something that is none of the three, such as a
    // thrown int, ends as "Unknown error". A refusal with the text "X" during an add is shown as
    // "Could not add staff: Bad state: X".
    if (auto text = readFailure<StateError>(error, [](const StateError &refusal) -> QString {
            return u"Bad state: "_s + refusal.message();
        }))
        return *text;
    if (auto text = readFailure<UserFacingError>(
            error, [](const UserFacingError &failure) { return failure.message(); }))
        return *text;
    if (auto text = readFailure<std::exception>(
            error, [](const std::exception &failure) { return QString::fromUtf8(failure.what()); }))
        return *text;
    return u"Unknown error"_s;
}

// The service's tasks run on after the page that started them may have closed; each holds the
// service for as long as it runs.
QCoro::Task<> addWith(std::shared_ptr<const StaffGrantService> service, StaffAddition addition)
{
    auto adding = service->add(std::move(addition));
    co_await adding;
}

QCoro::Task<> removeWith(std::shared_ptr<const StaffGrantService> service, QString phoneId)
{
    auto removing = service->remove(std::move(phoneId));
    co_await removing;
}

QCoro::Task<> editWith(std::shared_ptr<const StaffGrantService> service, QString oldPhoneId,
                       StaffEdit edit)
{
    auto editing = service->edit(std::move(oldPhoneId), std::move(edit));
    co_await editing;
}

QCoro::Task<StaffGrants> grantsWith(std::shared_ptr<const StaffGrantService> service,
                                    QString phoneId)
{
    auto reading = service->grantsOf(std::move(phoneId));
    StaffGrants grants = co_await reading;
    co_return grants;
}

QLabel *mutedLine(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    // Roles and numbers are stored texts; as plain text, characters that look like markup are
    // shown as they were typed.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    setTone(label, ColourRole::MutedText);
    return label;
}

/// The add form's scroll area: as tall as the form wants, where QScrollArea's own hint stops
/// at a couple of dozen lines and would leave the form scrolling above an empty list.
class FormScrollArea final : public QScrollArea
{
public:
    QSize sizeHint() const override
    {
        QSize size = QScrollArea::sizeHint();
        if (const QWidget *form = widget()) {
            // The switches' lines wrap, and the fields and buttons keep their least heights:
            // the form needs the most of these at the width it has.
            const int width = std::max(0, this->width() - 2 * frameWidth());
            // With a hint of 300, a least height of 320 and 360 needed at the present width, the
            // result is 360. Where no width is left, the third value is skipped.
            int height = std::max(form->sizeHint().height(), form->minimumSizeHint().height());
            if (form->hasHeightForWidth() && width > 0)
                height = std::max(height, form->heightForWidth(width));
            size.setHeight(height + 2 * frameWidth());
        }
        return size;
    }
};

/// Lets the page's own background show through a scroll area and its content.
void seeThrough(QScrollArea *scroll)
{
    // Call this after `setWidget`: that call switches the content's background fill on, and before
    // it there is no content to change.
    scroll->viewport()->setAutoFillBackground(false);
    if (QWidget *content = scroll->widget())
        content->setAutoFillBackground(false);
}

} // namespace

// The session is moved into `_session`, and the later members read it from there. This works only
// while the class declares `_session` before `user`, and `user` and `_politician` before
// `_service`. A missing category is looked up as an empty `Value`. The service is held by a shared
// pointer because its tasks may outlive the screen.
StaffManagementScreen::StaffManagementScreen(SessionContext session,
                                             std::optional<QString> category, QWidget *parent)
    : QWidget(parent)
    , _session(std::move(session))
    , user(_session.auth.currentUid())
    , _politician(BusinessCategory::isPolitician(category ? Value(*category) : Value()))
    , _service(std::make_shared<const StaffGrantService>(_session.firestore, _session.auth, user,
                                                         _politician))
    , _list(new StaffListSession(_session.firestore, _session.timers, user, this))
{
    setObjectName(u"staffManagementScreen"_s);
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::Page);

    _formScroll = new FormScrollArea;
    _formScroll->setObjectName(u"staffFormScroll"_s);
    _formScroll->setFrameShape(QFrame::NoFrame);
    _formScroll->setWidgetResizable(true);
    _formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _formScroll->setWidget(_buildForm());
    seeThrough(_formScroll);
    // `Maximum` makes the size hint the upper limit: in a tall window the form stops at the height
    // it wants and the list takes the rest. The cap for low windows is set in `eventFilter`.
    _formScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    _states = new PageStates({.loadingPage = u"staffListLoading"_s,
                              .loadingIndicator = u"staffListSpinner"_s,
                              .messagePage = u"staffListMessagePage"_s,
                              .message = u"staffListMessage"_s});
    _states->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    _rowsColumn = layout::column({}, {.spacing = 8, .margins = QMargins()});
    QWidget *rowsContent = layout::panel(u"staffRows"_s, _rowsColumn);
    auto *rowsScroll = new QScrollArea;
    rowsScroll->setObjectName(u"staffList"_s);
    rowsScroll->setFrameShape(QFrame::NoFrame);
    rowsScroll->setWidgetResizable(true);
    rowsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsScroll->setWidget(rowsContent);
    seeThrough(rowsScroll);
    _rows = rowsScroll;
    _states->addPage(_rows);

    _body = layout::panel(
        u"staffManagementBody"_s,
        layout::column({_formScroll, layout::spacing(10), layout::Item(_states).stretched(1)},
                       {.spacing = 0, .margins = QMargins(16, 12, 16, 12)}));
    // The form's cap is a share of the body's height, not of the screen's, which includes the page
    // bar; so it is the body whose resizes are watched.
    _body->installEventFilter(this);
    layout::set(this,
                layout::column({staffPageBar(this, u"Staff Management"_s, u"staffManagement"_s),
                                layout::Item(_body).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));

    // The first state is drawn by hand, because a phase reached before this connection would not
    // be signalled again. `_showList` needs the form and the pages built above: a ready list also
    // refreshes the form's controls.
    connect(_list, &StaffListSession::changed, this, [this] { _showList(); });
    _showList();
    _refreshControls();
    setFocusProxy(_nameController);
}

StaffManagementScreen::~StaffManagementScreen() = default;

// Creates and wires the add form; called once, before the list is first shown. Enter leads from
// name to role to number and from there to "Add".
QWidget *StaffManagementScreen::_buildForm()
{
    auto *heading = new QLabel(u"Add New Staff"_s);
    heading->setObjectName(u"staffAddHeading"_s);
    setTitleFont(*heading, 1.15);

    QVBoxLayout *nameColumn = layout::column({});
    _nameController = captionedField(u"staffName"_s, u"Name"_s, nameColumn);
    QVBoxLayout *roleColumn = layout::column({});
    _roleController = captionedField(u"staffRole"_s, u"Position / Role"_s, roleColumn);
    QVBoxLayout *phoneColumn = layout::column({});
    _phoneController = captionedField(u"staffPhone"_s, u"Mobile Number"_s, phoneColumn);
    makeMobileField(_phoneController);
    _add = new BusyButton(u"Add"_s);
    _add->setObjectName(u"staffAdd"_s);
    setButtonLook(_add, ButtonLook::Primary);
    // Outside a dialog a push button takes Enter only as an auto-default one: without it a
    // user who tabs to "Add" has to press Space.
    _add->setAutoDefault(true);

    if (_politician) {
        _visitorSwitch = new SwitchTile(kVisitorTitle, kVisitorLine);
        _visitorSwitch->setObjectName(u"newStaffVisitorAccess"_s);
        // Set before the signal is connected: the handler runs `_refreshControls`, which uses the
        // payment and queue switches that are created further down.
        _visitorSwitch->setChecked(_newStaffVisitorAccess);
        connect(_visitorSwitch, &QAbstractButton::toggled, this, [this](bool on) {
            _newStaffVisitorAccess = on;
            _refreshControls();
        });
    }
    _paymentSwitch = new SwitchTile(kPaymentTitle, kPaymentLine);
    _paymentSwitch->setObjectName(u"newStaffPaymentAccess"_s);
    connect(_paymentSwitch, &QAbstractButton::toggled, this,
            [this](bool on) { _newStaffPaymentAccess = on; });
    _queueSwitch = _politician ? new SwitchTile(kVisitQueueTitle, kVisitQueueLine)
                               : new SwitchTile(kQueueTitle, kQueueLine);
    _queueSwitch->setObjectName(u"newStaffQueueControl"_s);
    connect(_queueSwitch, &QAbstractButton::toggled, this,
            [this](bool on) { _newStaffQueueControl = on; });

    connect(_add, &QPushButton::clicked, this, [this] { detach(_addStaff()); });
    connect(_nameController, &QLineEdit::returnPressed, this,
            [this] { _roleController->setFocus(Qt::TabFocusReason); });
    connect(_roleController, &QLineEdit::returnPressed, this,
            [this] { _phoneController->setFocus(Qt::TabFocusReason); });
    connect(_phoneController, &QLineEdit::returnPressed, this, [this] {
        // Goes through the button so that its lock holds here too: during a permission check the
        // number field can still be typed in while "Add" is disabled.
        if (_add->isEnabled())
            _add->click();
    });

    return layout::panel(
        u"staffAddForm"_s,
        layout::column({heading,
                        layout::row({layout::Item(nameColumn).stretched(1),
                                     layout::Item(roleColumn).stretched(1)},
                                    {.spacing = 12, .margins = QMargins()}),
                        layout::row({layout::Item(phoneColumn).stretched(2),
                                     layout::Item(_add).stretched(1).aligned(Qt::AlignBottom)},
                                    {.spacing = 12, .margins = QMargins()}),
                        _visitorSwitch, _paymentSwitch, _queueSwitch},
                       {.spacing = 6, .margins = QMargins()}));
}

bool StaffManagementScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _body && event->type() == QEvent::Resize) {
        // A body 701 high caps the form at 455, as 455.65 is cut to a whole number, so a form that
        // wants 360 gets all of it. A body 400 high leaves it 260 at most, and the form scrolls.
        _formScroll->setMaximumHeight(int(_body->height() * kFormShare));
        // A new width wraps the form's lines anew.
        _formScroll->updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

// Runs on each change of the session and once from the constructor. In the phases without a list
// the rows built earlier stay in `_shownRows` behind the message or spinner, so the next ready
// list can reuse those that still match. A ready but empty list drops them.
void StaffManagementScreen::_showList()
{
    switch (_list->phase()) {
    case StaffListSession::Phase::noOwner:
        _states->showMessage(kNoOwner);
        return;
    case StaffListSession::Phase::loading:
        _states->showLoading();
        return;
    case StaffListSession::Phase::failed:
        _states->showMessage(kListFailed);
        return;
    case StaffListSession::Phase::ready:
        break;
    }
    const std::vector<StaffAssignment> &rows = _list->rows();
    if (rows.empty()) {
        _states->showMessage(kNoStaff);
        _dropRows();
        return;
    }

    // A snapshot mostly repeats the rows before it: a row whose document did not change keeps
    // its widgets, so a list of a hundred is not built anew for every change of one.
    std::map<QString, ShownRow> shown;
    // This deletes the layout's items, not the widgets, which stay children of the panel until
    // they are added again or dropped below. Emptying the layout lets the rows take the new order
    // and removes the old stretch at its end.
    while (QLayoutItem *item = _rowsColumn->takeAt(0))
        delete item;
    for (const StaffAssignment &staff : rows) {
        QWidget *widget = nullptr;
        // Say A, B and C are shown, and A, a changed B and D arrive. A matches, keeps its widget
        // and is taken out of `_shownRows`; B and D get new widgets. The old B and C are left in
        // `_shownRows`, so `_dropRows` removes just these two.
        if (const auto kept = _shownRows.find(staff.phoneId);
            kept != _shownRows.end() && kept->second.staff == staff) {
            widget = kept->second.widget;
            _shownRows.erase(kept);
        } else {
            widget = _buildRow(staff);
        }
        _rowsColumn->addWidget(widget);
        shown.insert_or_assign(staff.phoneId, ShownRow {staff, widget});
    }
    _rowsColumn->addStretch(1);
    // Has to run before `_shownRows` is replaced: by now it holds the widgets that were not
    // reused, and without this they would remain as stray children of the panel.
    _dropRows();
    _shownRows = std::move(shown);
    _states->showPage(_rows);
    // New rows start with enabled buttons; this puts them under the current lock, for instance
    // when a snapshot arrives during an add.
    _refreshControls();
}

// Discards whatever `_shownRows` still holds, so a caller first takes out the rows it wants to
// keep.
void StaffManagementScreen::_dropRows()
{
    for (const auto &[phoneId, gone] : _shownRows) {
        _rowsColumn->removeWidget(gone.widget);
        // Deletion waits for the event loop; hiding takes the row off the screen at once.
        gone.widget->hide();
        // A click on the row may still be running inside it.
        gone.widget->deleteLater();
    }
    _shownRows.clear();
}

// Makes the card for one entry. The click handlers hold their own copy of `staff`, so they act on
// the entry as it was when the row was built; a changed entry gets a new row with new handlers.
// The new widget has no parent until the caller adds it to the layout.
QWidget *StaffManagementScreen::_buildRow(const StaffAssignment &staff)
{
    auto *avatar = new QLabel;
    avatar->setObjectName(u"staffRowAvatar"_s);
    avatar->setPixmap(accountPicture(paletteColour(ColourRole::Accent))
                          .scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto *name = new QLabel(staff.displayName());
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(u"staffRowName"_s);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    QLabel *details
        = mutedLine(staff.displayRole() + u"  •  "_s + staff.storedPhone(), u"staffRowDetails"_s);
    QLabel *note = mutedLine(kVerifiedNote, u"staffRowNote"_s);

    const QColor ink = palette().color(QPalette::ButtonText);
    auto *edit = new QPushButton(signIcon(Sign::Edit, ink), QString());
    edit->setObjectName(u"staffRowEdit"_s);
    edit->setToolTip(u"Edit"_s);
    // The button shows only an icon, so a screen reader needs this text to tell what it does and
    // to whom.
    edit->setAccessibleName(u"Edit "_s + staff.displayName());
    auto *remove
        = new QPushButton(signIcon(Sign::Close, paletteColour(ColourRole::Danger)), QString());
    remove->setObjectName(u"staffRowRemove"_s);
    remove->setToolTip(u"Remove"_s);
    remove->setAccessibleName(u"Remove "_s + staff.displayName());
    for (QPushButton *button : {edit, remove}) {
        setButtonLook(button, ButtonLook::Outlined);
        button->setFixedSize(40, 36);
        button->setAutoDefault(false);
    }
    // The row acts on the number its document id names, never on the stored `phone`, which an
    // entry made by the administrators lacks.
    connect(edit, &QPushButton::clicked, this,
            [this, staff] { detach(_showEditStaffDialog(staff)); });
    connect(remove, &QPushButton::clicked, this, [this, staff] { detach(_deleteStaff(staff)); });

    auto *row = new QFrame;
    row->setObjectName(u"staffRow"_s);
    row->setProperty("phoneId", staff.phoneId);
    setSurface(row, SurfaceLook::Card);
    layout::set(row,
                layout::row({layout::Item(avatar).aligned(Qt::AlignVCenter),
                             layout::Item(layout::column({name, details, note},
                                                         {.spacing = 2, .margins = QMargins()}))
                                 .stretched(1),
                             layout::Item(edit).aligned(Qt::AlignVCenter),
                             layout::Item(remove).aligned(Qt::AlignVCenter)},
                            {.spacing = 12, .margins = QMargins(12, 10, 8, 10)}));
    return row;
}

// Decides in one place what can be used. During a permission check the text fields stay open for
// typing while buttons and switches are locked; during an add or a removal the fields are locked
// too.
void StaffManagementScreen::_refreshControls()
{
    const bool idle = !_busy && !_checkingPermissions;
    _nameController->setEnabled(!_busy);
    _roleController->setEnabled(!_busy);
    _phoneController->setEnabled(!_busy);
    _add->setBusy(_busy);
    _add->setEnabled(idle);
    if (_visitorSwitch)
        _visitorSwitch->setEnabled(idle);
    _paymentSwitch->setEnabled(idle);
    // A public office's queue control comes with visitor access; the choice is kept meanwhile.
    _queueSwitch->setEnabled(idle && (!_politician || _newStaffVisitorAccess));
    // The buttons are looked up in the row's widget tree, so a push button added to the row later
    // falls under the lock as well.
    for (const auto &[phoneId, row] : _shownRows) {
        for (QPushButton *button : row.widget->findChildren<QPushButton *>())
            button->setEnabled(idle);
    }
}

void StaffManagementScreen::_setBusy(bool busy)
{
    _busy = busy;
    _refreshControls();
}

void StaffManagementScreen::_setCheckingPermissions(bool checking)
{
    _checkingPermissions = checking;
    _refreshControls();
}

// Runs after a successful add only, so the typed values survive a failure. Payment and queue
// rights go back to off, visitor access to on.
void StaffManagementScreen::_resetForm()
{
    _nameController->clear();
    _phoneController->clear();
    _roleController->clear();
    _queueSwitch->setChecked(false);
    _paymentSwitch->setChecked(false);
    if (_visitorSwitch)
        _visitorSwitch->setChecked(true);
    // The fields are set by hand as well: a switch already in the wanted position sends no
    // `toggled`, and without a visitor switch there is no handler for its field.
    _newStaffQueueControl = false;
    _newStaffPaymentAccess = false;
    _newStaffVisitorAccess = true;
    _refreshControls();
}

QCoro::Task<> StaffManagementScreen::_addStaff()
{
    if (_busy)
        co_return;
    const QString name = _nameController->text().trimmed();
    const QString role = _roleController->text().trimmed();
    const std::optional<QString> mobile = StaffGrantSchema::mobileNumber(_phoneController->text());
    // Checked before anything is locked or sent. A name or role of spaces is empty after trimming,
    // and without a signed-in `user` nothing is added.
    if (name.isEmpty() || role.isEmpty() || !mobile || !user) {
        _showMessage(StaffGrantService::addInputText);
        co_return;
    }

    const ScreenGuard guard(this);
    _setBusy(true);
    StaffAddition addition;
    addition.name = name;
    addition.mobile = *mobile;
    addition.role = role;
    addition.queueControl = _newStaffQueueControl;
    addition.payments = _newStaffPaymentAccess;
    addition.visitorAccess = _newStaffVisitorAccess;
    auto adding = attempt(addWith, _service, std::move(addition));
    const Outcome<> outcome = co_await adding;
    // The screen may have gone during the wait, so not even the lock may be released before this
    // check. The outcome is then dropped without a message.
    if (!guard.alive())
        co_return;
    _setBusy(false);
    if (!outcome) {
        _showMessage(kAddFailed + failureText(outcome.error()));
        co_return;
    }
    _resetForm();
    _showMessage(kAdded);
}

// The entry is taken by value, because the clicked row and its handler may be replaced and deleted
// while the question is open.
QCoro::Task<> StaffManagementScreen::_deleteStaff(StaffAssignment staff)
{
    if (_busy || _checkingPermissions)
        co_return;
    const ScreenGuard guard(this);
    Prompt prompt;
    prompt.objectName = u"staffRemoveDialog"_s;
    prompt.title = u"Remove Staff?"_s;
    prompt.text = u"This will revoke their access to this business."_s;
    prompt.accept = {u"Remove"_s, u"staffRemoveConfirm"_s};
    prompt.cancel = {u"Cancel"_s, u"staffRemoveCancel"_s};
    // Removal cannot be taken back: a stray Enter must not confirm it.
    prompt.enterCancels = true;
    auto asking = confirm(this, std::move(prompt));
    const bool confirmed = co_await asking;
    if (!guard.alive() || !confirmed || !user)
        co_return;
    // Another removal or an add may have started while the question was open.
    if (_busy || _checkingPermissions)
        co_return;

    // The lock starts after the question, so a cancelled removal leaves nothing to unlock.
    _setBusy(true);
    auto removing = attempt(removeWith, _service, staff.phoneId);
    const Outcome<> outcome = co_await removing;
    if (!guard.alive())
        co_return;
    _setBusy(false);
    _showMessage(outcome ? kRemoved : kRemoveFailed + failureText(outcome.error()));
}

// Reads the stored grants first, under the lock of a permission check, and opens the dialog with
// them. When the read fails no dialog opens, since its switches would have no stored rights to
// start from.
QCoro::Task<> StaffManagementScreen::_showEditStaffDialog(StaffAssignment staff)
{
    if (_busy || _checkingPermissions)
        co_return;
    const ScreenGuard guard(this);
    _setCheckingPermissions(true);
    auto reading = attempt(grantsWith, _service, staff.phoneId);
    Outcome<StaffGrants> grants = co_await reading;
    if (!guard.alive())
        co_return;
    // Released before the dialog opens and also after a failed read, which returns just below.
    // While it saves, the dialog relies on its own `_saving`.
    _setCheckingPermissions(false);
    if (!grants) {
        _showMessage(kCannotVerify);
        co_return;
    }

    StaffEditSetup setup;
    setup.staff = staff;
    setup.politician = _politician;
    setup.grants = std::move(grants).value();
    // `oldPhoneId` names the entry as it was opened, while the edit carries the number typed in
    // the dialog, which may differ. The lambda is no coroutine itself: `editWith` keeps its
    // arguments in its own frame, so a running edit depends neither on the lambda nor on the
    // screen.
    setup.onSave = [service = _service, oldPhoneId = staff.phoneId](StaffEdit edit) {
        return editWith(service, oldPhoneId, std::move(edit));
    };
    auto editing = showStaffEditDialog(this, std::move(setup));
    const std::optional<bool> saved = co_await editing;
    if (!guard.alive())
        co_return;
    // A cancelled dialog gives an empty result and no message, and a failed save has already been
    // shown inside the dialog. The row itself changes when the session signals the new entry.
    if (saved && *saved)
        _showMessage(kUpdated);
}

void StaffManagementScreen::_showMessage(const QString &text)
{
    showSnackBar(this, text);
}

} // namespace parvelo
