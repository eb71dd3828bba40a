/*
 * Lets the owner of a clinic edit its list of tests with prices and switch the counter permission
 * of staff members. State lives in a few fields (`_loading`, `_busy`, `_errorText`, `_editedName`,
 * `_items`), and `_refresh` carries it to the widgets, so a method changes the fields first and
 * refreshes after. Adding, updating and removing a test each build a complete new list and hand it
 * to `_saveItems`, which writes it and takes it over only on success. Staff switches go through
 * `_setStaff` and turn when the staff session reports its rows. `_busy` lets one write run at a
 * time.
 */
#include "ui/diagnostics/diagnostic_settings_screen.h"

#include "models/billing/billing.h"
#include "models/diagnostics/diagnostic_catalog_entry.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "services/diagnostics/diagnostic_catalog_loader.h"
#include "services/diagnostics/diagnostic_catalog_service.h"
#include "services/diagnostics/diagnostic_referral_service.h"
#include "services/diagnostics/diagnostic_staff_session.h"
#include "ui/booking/test_name_suggestions.h"
#include "ui/diagnostics/diagnostic_catalog_rows.h"
#include "ui/theme/look.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/forms/captioned_field.h"
#include "ui/widgets/forms/character_limit_validator.h"
#include "ui/widgets/forms/switch_tile.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kSettingsTitle = u"टेस्ट और काउंटर सेटिंग"_s;
const QString kSettingsOwnerOnly = u"यह सेटिंग केवल डॉक्टर खाते से बदलें।"_s;
const QString kCatalogLoadFailed = u"टेस्ट की सेटिंग लोड नहीं हुई। डॉक्टर खाते और कनेक्शन की जाँच करें।"_s;
const QString kTestNameInvalid = u"टेस्ट का नाम लिखें (अधिकतम 150 अक्षर)।"_s;
const QString kTestPriceLabel = u"टेस्ट की कीमत"_s;
const QString kTestPriceTooHigh = u"टेस्ट की कीमत बहुत अधिक है।"_s;
const QString kTestAlreadySaved = u"यह टेस्ट पहले से सेव है। उसकी पंक्ति में बदलें दबाएँ।"_s;
const QString kCheckTestInput = u"नाम और कीमत जाँचें।"_s;
const QString kCatalogSaved = u"क्लिनिक की टेस्ट सूची सेव हो गई। पुराने पर्चों की कीमतें नहीं बदलेंगी।"_s;
const QString kCatalogSaveFailed = u"सेव नहीं हुआ। कनेक्शन जाँचकर फिर प्रयास करें।"_s;
const QString kCounterStaffOn = u"स्टाफ को टेस्ट पर्चे, बिल और कतार में वापसी की अनुमति मिल गई।"_s;
const QString kCounterStaffOff = u"स्टाफ की टेस्ट-काउंटर अनुमति हटा दी गई।"_s;
const QString kCounterStaffFailed = u"अनुमति सेव नहीं हुई। फिर प्रयास करें।"_s;

// Lengths are UTF-16 units, as the catalogue rule counts them; the field's own limit counts
// characters as the user sees them, so a Devanagari name can pass the field and stop here.
constexpr qsizetype kMaxTestNameLength = 150;
// Inclusive, since the check refuses only what is above it: 100,000,000 paise are 1,000,000
// rupees.
constexpr qint64 kMaxTestPricePaise = 100'000'000;

constexpr int kTestNameLimit = 150;
// At most this many suggested names show under the name field at a time.
constexpr qsizetype kTestSuggestionLimit = 12;

/// A page of `content` that scrolls down when it is taller than the tab.
QScrollArea *settingsScroll(QWidget *content, const QString &objectName)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the tab, so its texts wrap to it and only the height can
    // overflow.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // This has to come after `setWidget`, which switches the content's background filling on;
    // earlier, the call would be undone and the page's surface hidden.
    content->setAutoFillBackground(false);
    return scroll;
}

QString testNameCounterText(const QString &name)
{
    // The count is in characters as the user sees them, so a name of twelve shows "12/150".
    return u"%1/%2"_s.arg(CharacterLimitValidator::characterCount(name)).arg(kTestNameLimit);
}

// The name serves as the key of an entry: editing, removing and the check for duplicates all
// compare it. An entry without one counts as an empty name.
QString catalogItemName(const Value &item)
{
    return item[u"testName"].toText().value_or(QString());
}

/// The message of a refusal meant for the user, or `fallback` for anything else.
QString refusalText(const std::exception_ptr &error, const QString &fallback)
{
    return readFailure<StateError>(error,
                                   [](const StateError &refusal) { return refusal.message(); })
        .value_or(fallback);
}

// The service's tasks run on after the page that started them may have closed; each holds the
// service for as long as it runs.
QCoro::Task<ValueList> loadCatalogWith(std::shared_ptr<DiagnosticReferralService> service,
                                       Firestore *firestore, QString businessId)
{
    // The loader gets a bare pointer, which stays valid because `service` sits in this coroutine
    // until the wait ends. `firestore` is not held this way and has to outlive the task.
    auto loading = loadDoctorCatalog(service.get(), firestore, std::move(businessId));
    ValueList items = co_await loading;
    co_return items;
}

QCoro::Task<> saveCatalogWith(std::shared_ptr<DiagnosticCatalogService> service, QString businessId,
                              Value loaded, Value items)
{
    auto saving = service->saveCatalog(std::move(businessId), std::move(loaded), std::move(items));
    co_await saving;
}

QCoro::Task<> requireClinicOwnerWith(std::shared_ptr<DiagnosticReferralService> service,
                                     QString businessId)
{
    // A refused check leaves here as an exception, which the caller's `attempt` turns into a
    // failed outcome.
    auto checking = service->requireAccess(std::move(businessId), true);
    co_await checking;
}

} // namespace

// The services are built from `_session`, because `session` has already been moved from. That
// relies on `_session` being declared before them in the class.
DiagnosticSettingsScreen::DiagnosticSettingsScreen(SessionContext session, QString businessId,
                                                   QWidget *parent)
    : QWidget(parent)
    , _session(std::move(session))
    , _businessId(std::move(businessId))
    , _service(std::make_shared<DiagnosticReferralService>(_session.firestore, _session.auth,
                                                           _session.clock))
    , _catalog(std::make_shared<DiagnosticCatalogService>(_session.firestore, _session.auth))
{
    setObjectName(u"diagnosticSettingsScreen"_s);
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::Page);

    _states = new PageStates({.loadingPage = u"diagnosticSettingsLoading"_s,
                              .loadingIndicator = u"diagnosticSettingsSpinner"_s,
                              .messagePage = u"diagnosticSettingsMessagePage"_s,
                              .message = u"diagnosticSettingsMessage"_s});
    _tabs = new QTabWidget;
    _tabs->setObjectName(u"diagnosticSettingsTabs"_s);
    _tabs->setDocumentMode(true);
    // Both tabs are built before the first `_refresh` and before the focus proxy is set, as those
    // use the widgets created here, `_name` among them.
    _tabs->addTab(_buildCatalogTab(), u"उपलब्ध टेस्ट / कीमतें"_s);
    _tabs->addTab(_buildStaffTab(), u"स्टाफ की अनुमति"_s);
    _states->addPage(_tabs);
    layout::set(this,
                layout::column({pageBar(this, u"diagnosticSettings"_s, kSettingsTitle).bar,
                                layout::Item(_states).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));

    setFocusProxy(_name);
    _refresh();
    detach(_load());
}

DiagnosticSettingsScreen::~DiagnosticSettingsScreen() = default;

// The clinic's id is the uid of its owner. The current account is asked on each call, so a changed
// account shows at the next `_refresh`.
bool DiagnosticSettingsScreen::_owner() const
{
    return _session.auth.currentUid() == _businessId;
}

// Brings the widgets in line with the fields and may be called at any time after construction.
// Loading comes before the owner check, so another account sees the spinner first and the refusal
// once the load has ended. In both cases the tabs are left as they were, because they are out of
// sight.
void DiagnosticSettingsScreen::_refresh()
{
    if (_loading || !_owner()) {
        _tabsShown = false;
        if (_loading)
            _states->showLoading();
        else
            _states->showMessage(kSettingsOwnerOnly);
        return;
    }
    // The staff session starts only once an owner gets past the loading page. It is then kept for
    // the life of the page, also across reloads, so its signal is connected once. Until then
    // `_staff` is null, which `_showStaff` and `_setStaff` check.
    if (!_staff) {
        _staff = new DiagnosticStaffSession(_session.firestore, _session.auth, _session.timers,
                                            _businessId, this);
        connect(_staff, &DiagnosticStaffSession::changed, this, [this] { _showStaff(); });
    }

    // Disabling a control that has the focus makes Qt move the focus on, so the writes note it
    // before they refresh.
    _name->setEnabled(!_busy);
    _price->setEnabled(!_busy);
    _save->setText(_editedName ? u"कीमत / नाम अपडेट करें"_s : u"टेस्ट सेव करें"_s);
    _save->setEnabled(!_busy);
    _cancel->setVisible(_editedName.has_value());
    _cancel->setEnabled(!_busy);
    _catalogBusy->setVisible(_busy);
    _error->setVisible(_errorText.has_value());
    _error->setText(_errorText.value_or(QString()));
    _reload->setVisible(_errorText.has_value());
    _reload->setEnabled(!_busy);
    _staffBusy->setVisible(_busy);
    _catalogRows->setBusy(_busy);
    _showStaff();

    // Back from the loading page (the first load, or a reload), the name field is first.
    const bool arriving = !_tabsShown;
    // `arriving` was read above, before the flag is set here. A refresh while the tabs already
    // show therefore leaves the focus alone.
    _states->showPage(_tabs);
    _tabsShown = true;
    if (arriving)
        _focusFirstField();
}

void DiagnosticSettingsScreen::_focusFirstField()
{
    // Only a focus that is this page's to move: a person elsewhere in the window keeps theirs.
    QWidget *focus = window()->focusWidget();
    // No focus at all, the page itself or one of its children lets the name field take over.
    if (focus && focus != this && !isAncestorOf(focus))
        return;
    _name->setFocus(Qt::OtherFocusReason);
}

// Asks the window and not the application, so the answer also holds while another window is
// active. Null means the focus is outside this page, and `_takeBackFocus` then does nothing.
QWidget *DiagnosticSettingsScreen::_ownFocus() const
{
    QWidget *focus = window()->focusWidget();
    return focus && isAncestorOf(focus) ? focus : nullptr;
}

void DiagnosticSettingsScreen::_takeBackFocus(const QPointer<QWidget> &focused)
{
    // The control that had the focus was disabled while the write ran and the focus moved on
    // to whatever came next; it comes back, unless it went to another window meanwhile.
    QWidget *now = window()->focusWidget();
    // The pointer clears itself when the control is deleted, as a removed row's button may be. A
    // control that is still disabled or hidden, such as the cancel button after a save, is passed
    // over too. Call this after `_refresh`, which enables the controls again.
    if (!focused || !focused->isEnabled() || !focused->isVisibleTo(this)
        || (now && !isAncestorOf(now)))
        return;
    focused->setFocus(Qt::OtherFocusReason);
}

// Reads the catalogue again and replaces `_items`. When that fails, the previous list stays and
// the error line appears with its reload button.
QCoro::Task<> DiagnosticSettingsScreen::_load()
{
    _loads.advance();
    const ScreenGuard guard(this, _loads);
    // Noted before the wait, to be compared with the account signed in when the list arrives.
    const std::optional<QString> uid = _session.auth.currentUid();
    _loading = true;
    _errorText.reset();
    _refresh();

    auto loading = attempt(loadCatalogWith, _service, &_session.firestore, _businessId);
    // The page can close during this wait, so no member may be touched until the guard has been
    // asked.
    const Outcome<ValueList> loaded = co_await loading;
    if (!guard.alive())
        co_return;
    // A list read for an account that has since changed is not this account's to edit.
    if (loaded && _session.auth.currentUid() == uid) {
        _items = loaded.value();
        _showItems();
    } else {
        _errorText = kCatalogLoadFailed;
    }
    // Cleared on success and failure alike, and before `_refresh`, which would otherwise keep
    // showing the spinner.
    _loading = false;
    _refresh();
}

// Serves both a new test and an edited one; `_editedName` decides which. A refusal shows a snack
// bar and leaves the form as typed, with nothing sent.
void DiagnosticSettingsScreen::_add()
{
    if (_busy || _loading)
        return;
    ValueList items;
    // The checks throw, as the rules they borrow do; the first refusal is the one shown.
    try {
        const QString name = _name->text().trimmed();
        // Trimming comes first, so a name of spaces only counts as empty.
        if (name.isEmpty() || name.size() > kMaxTestNameLength)
            throw StateError(kTestNameInvalid);
        const qint64 paise
            = moneyToPaise(parseMoneyInput(_price->text(), kTestPriceLabel), kTestPriceLabel);
        if (paise > kMaxTestPricePaise)
            throw StateError(kTestPriceTooHigh);
        // The entry being edited is left out, so it is replaced and never collides with itself.
        // Editing "CBC" to "CBC Full" drops the old entry here and adds the new one below; a
        // change of price alone works the same way.
        for (const Value &item : _items) {
            if (!_editedName || catalogItemName(item) != *_editedName)
                items.push_back(item);
        }
        // Case does not make a new test: "cbc" is refused while "CBC" is in the list.
        const QString lowered = name.toLower();
        for (const Value &item : items) {
            if (catalogItemName(item).toLower() == lowered)
                throw StateError(kTestAlreadySaved);
        }
        items.push_back(ValueMap {{u"testName"_s, name}, {u"pricePaise"_s, paise}});
        // Ordering by the lower-case name puts "esr" before "Urea"; a plain comparison would put
        // capitals first.
        std::stable_sort(items.begin(), items.end(), [](const Value &left, const Value &right) {
            return catalogItemName(left).toLower() < catalogItemName(right).toLower();
        });
    } catch (const StateError &refusal) {
        showSnackBar(this, refusal.message(), SnackBarKind::Error);
        return;
    } catch (const std::exception &) {
        // Handlers are tried in order, so this one gets what is not a `StateError` and answers
        // with a general text.
        showSnackBar(this, kCheckTestInput, SnackBarKind::Error);
        return;
    }
    detach(_saveItems(std::move(items)));
}

// Fills the form from a row without changing the list. The old name is kept aside because the
// field may be retyped, and `_add` needs it to find the entry to replace.
void DiagnosticSettingsScreen::_edit(const Value &item)
{
    if (_busy)
        return;
    _editedName = catalogItemName(item);
    _name->setText(*_editedName);
    _price->setText(paymentMoney(item[u"pricePaise"].toInt().value_or(0)));
    _refresh();
    _name->setFocus(Qt::OtherFocusReason);
}

void DiagnosticSettingsScreen::_cancelEdit()
{
    // Reset before the refresh, which goes by it to hide the cancel button and give the save
    // button its usual label. The name field then takes the focus from the vanished button.
    _editedName.reset();
    _name->clear();
    _price->clear();
    _refresh();
    _name->setFocus(Qt::OtherFocusReason);
}

// Saves the list without the entries of exactly this name. `_saveItems` does the busy check, and
// its success also ends an edit in progress and empties the form.
void DiagnosticSettingsScreen::_remove(const QString &testName)
{
    ValueList items;
    for (const Value &item : _items) {
        if (catalogItemName(item) != testName)
            items.push_back(item);
    }
    detach(_saveItems(std::move(items)));
}

// Writes `items` as the whole new catalogue. `_items` changes only after the write has succeeded;
// after a refusal the list, the form and the edit stay, so the owner can correct and press again.
QCoro::Task<> DiagnosticSettingsScreen::_saveItems(ValueList items)
{
    if (_busy || _loading)
        co_return;
    const ScreenGuard guard(this);
    // Has to be read before `_refresh` disables the controls. It is a guarded pointer, since the
    // focused button can be deleted while the write runs.
    const QPointer<QWidget> focused = _ownFocus();
    _busy = true;
    _refresh();

    // The catalogue rule is asked here first so that its refusal of the new list, such as a
    // 501st test, reaches the owner in its own words; the service asks it again.
    std::optional<QString> refusal;
    try {
        // The result is dropped; the call is made for the exception it throws on a list that
        // breaks the rule. `refusal` stays empty when the list passes, and only then is anything
        // sent.
        DiagnosticCatalogEntry::listOf(Value(items));
    } catch (const UserFacingError &error) {
        refusal = error.message();
    } catch (const std::exception &) {
        refusal = kCatalogSaveFailed;
    }
    if (!refusal) {
        // The current list goes along with the new one. `items` is not moved, because it becomes
        // `_items` after the write.
        auto saving = attempt(saveCatalogWith, _catalog, _businessId, Value(_items), Value(items));
        const Outcome<> saved = co_await saving;
        if (!guard.alive())
            co_return;
        if (!saved)
            refusal = refusalText(saved.error(), kCatalogSaveFailed);
    }

    if (!refusal) {
        _items = std::move(items);
        _editedName.reset();
        _errorText.reset();
        _name->clear();
        _price->clear();
        _showItems();
        showSnackBar(this, kCatalogSaved, SnackBarKind::Success);
    } else {
        // Shown in the line under the form, where it stays until a later save or a reload clears
        // it.
        _errorText = refusal;
    }
    // Has to precede the refresh, and the refresh the return of the focus: a control that is still
    // disabled would be passed over.
    _busy = false;
    _refresh();
    // Saved, the form is ready for the next test; refused, the focus goes back where it was.
    if (focused)
        _takeBackFocus(refusal ? focused : QPointer<QWidget>(_name));
}

// Checks the owner's access, then writes the grant; a failed check skips the write and its error
// is the one reported. The switch itself is not touched here, as its new position comes through
// `_showStaff`. The phone number is taken by value, because it has to last across the first wait.
QCoro::Task<> DiagnosticSettingsScreen::_setStaff(QString phoneE164, bool enabled)
{
    if (_busy || !_staff)
        co_return;
    const ScreenGuard guard(this);
    const QPointer<QWidget> focused = _ownFocus();
    _busy = true;
    _refresh();

    auto checking = attempt(requireClinicOwnerWith, _service, _businessId);
    Outcome<> outcome = co_await checking;
    if (!guard.alive())
        co_return;
    if (outcome) {
        // `_staff` is a child of this page, so it may be used only after the guard has confirmed
        // that the page still exists.
        auto writing = attempt(_staff->setStaff(std::move(phoneE164), enabled));
        outcome = co_await writing;
        if (!guard.alive())
            co_return;
    }
    if (outcome)
        showSnackBar(this, enabled ? kCounterStaffOn : kCounterStaffOff, SnackBarKind::Success);
    else
        showSnackBar(this, refusalText(outcome.error(), kCounterStaffFailed), SnackBarKind::Error);
    _busy = false;
    _refresh();
    _takeBackFocus(focused);
}

// Creates the form and the list, connects them, then puts them into one scrolling column. The
// widgets start without a parent and get theirs from the layout.
QWidget *DiagnosticSettingsScreen::_buildCatalogTab()
{
    QLabel *note
        = wrappedLine(u"केवल क्लिनिक पर उपलब्ध टेस्ट यहाँ जोड़ें। बाकी टेस्ट डॉक्टर लिख सकते हैं, लेकिन उनके "
                      "बिल में यहाँ की फीस नहीं जुड़ेगी।"_s,
                      u"diagnosticCatalogNote"_s, ColourRole::MutedText);

    QVBoxLayout *nameColumn = layout::column({}, {.spacing = 4, .margins = QMargins()});
    _name = captionedField(u"diagnosticTestName"_s, u"उपलब्ध टेस्ट का नाम"_s, nameColumn);
    // The validator is a child of the field and goes with it.
    _name->setValidator(new CharacterLimitValidator(kTestNameLimit, _name));
    // The signal comes only with the first change of the text, so the label starts with the count
    // of an empty name.
    _nameCounter = new QLabel(testNameCounterText(QString()));
    _nameCounter->setTextFormat(Qt::PlainText);
    _nameCounter->setObjectName(u"diagnosticTestNameCounter"_s);
    setTone(_nameCounter, ColourRole::MutedText);
    nameColumn->addWidget(_nameCounter, 0, Qt::AlignRight);
    QCompleter *suggestions = addTestNameSuggestions(_name, kTestSuggestionLimit);
    suggestions->popup()->setObjectName(u"diagnosticTestSuggestions"_s);

    QVBoxLayout *priceColumn = layout::column({}, {.spacing = 4, .margins = QMargins()});
    _price = captionedField(u"diagnosticTestPrice"_s, u"एक टेस्ट की कीमत ₹ (मुफ्त के लिए 0)"_s,
                            priceColumn);
    _price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);

    _save = new QPushButton;
    _save->setObjectName(u"diagnosticTestSave"_s);
    setButtonLook(_save, ButtonLook::Primary);
    _save->setMinimumHeight(36);
    // In a dialog, Enter in a field would otherwise press an auto-default button, besides what the
    // field does on Enter itself.
    _save->setAutoDefault(false);
    _cancel = new QPushButton(u"बदलाव रद्द करें"_s);
    _cancel->setObjectName(u"diagnosticTestCancelEdit"_s);
    setButtonLook(_cancel, ButtonLook::Outlined);
    _cancel->setMinimumHeight(36);
    // The outlined look pads by one pixel only: room around the label, as the save button has.
    _cancel->setMinimumWidth(_cancel->sizeHint().width() + 24);
    _cancel->setAutoDefault(false);

    _catalogBusy = new BusyBar;
    _catalogBusy->setObjectName(u"diagnosticCatalogBusy"_s);
    _catalogBusy->setFixedHeight(4);
    _error = wrappedLine(QString(), u"diagnosticCatalogError"_s, ColourRole::Danger);
    _reload = new QPushButton(u"ताज़ा सूची लोड करें"_s);
    _reload->setObjectName(u"diagnosticCatalogReload"_s);
    setButtonLook(_reload, ButtonLook::Outlined);
    _reload->setAutoDefault(false);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(u"diagnosticCatalogDivider"_s);
    _heading = new QLabel;
    _heading->setObjectName(u"diagnosticCatalogHeading"_s);
    setTitleFont(*_heading, 1.1);
    _empty = wrappedLine(u"अभी कोई टेस्ट सेव नहीं है।"_s, u"diagnosticCatalogEmpty"_s,
                         ColourRole::MutedText);
    _catalogRows = new DiagnosticCatalogRows;

    connect(_name, &QLineEdit::textChanged, _nameCounter,
            [this](const QString &text) { _nameCounter->setText(testNameCounterText(text)); });
    // Enter moves on to the price; on a highlighted suggestion it also takes that name.
    connect(_name, &QLineEdit::returnPressed, this,
            [this] { _price->setFocus(Qt::TabFocusReason); });
    // `activated` is overloaded for a text and for a model index, so the text variant is picked by
    // name.
    connect(suggestions, qOverload<const QString &>(&QCompleter::activated), this,
            [this] { _price->setFocus(Qt::TabFocusReason); });
    connect(_price, &QLineEdit::returnPressed, this, [this] { _add(); });
    connect(_save, &QPushButton::clicked, this, [this] { _add(); });
    connect(_cancel, &QPushButton::clicked, this, [this] { _cancelEdit(); });
    connect(_reload, &QPushButton::clicked, this, [this] { detach(_load()); });
    // The rows only report what was pressed; changing the list and saving it stay with the page.
    connect(_catalogRows, &DiagnosticCatalogRows::editRequested, this,
            [this](const Value &item) { _edit(item); });
    connect(_catalogRows, &DiagnosticCatalogRows::removeRequested, this,
            [this](const QString &testName) { _remove(testName); });

    QWidget *content = layout::panel(
        u"diagnosticCatalogTab"_s,
        layout::column({note, nameColumn, priceColumn,
                        layout::row({layout::Item(_save).stretched(1), _cancel},
                                    {.spacing = 8, .margins = QMargins()}),
                        _catalogBusy, _error, layout::Item(_reload).aligned(Qt::AlignLeft), divider,
                        _heading, _empty, _catalogRows, layout::stretch()},
                       {.spacing = 8, .margins = QMargins(16, 12, 16, 12)}));
    // Gives the heading its first text and shows the empty note before a load has brought
    // anything. The heading, the note and the rows must exist by now.
    _showItems();
    return settingsScroll(content, u"diagnosticCatalogScroll"_s);
}

void DiagnosticSettingsScreen::_showItems()
{
    _heading->setText(u"क्लिनिक पर उपलब्ध: "_s + QString::number(_items.size()) + u" टेस्ट"_s);
    _empty->setVisible(_items.empty());

    _catalogRows->showItems(_items);
}

// The tab switches between a spinner, an error message and the list. `_staffRows` starts empty and
// is filled by `_showStaff`.
QWidget *DiagnosticSettingsScreen::_buildStaffTab()
{
    _staffStates = new PageStates({.loadingPage = u"diagnosticStaffLoading"_s,
                                   .loadingIndicator = u"diagnosticStaffSpinner"_s,
                                   .messagePage = u"diagnosticStaffMessagePage"_s,
                                   .message = u"diagnosticStaffMessage"_s,
                                   .messageColour = ColourRole::Danger});
    _staffStates->setObjectName(u"diagnosticStaffTab"_s);

    QLabel *note
        = wrappedLine(u"जिस स्टाफ को अनुमति देंगे, वह टेस्ट पर्चे देख और प्रिंट कर सकेगा, तय कीमत पर बिल निकाल "
                      "सकेगा और टेस्ट पूरे होने पर मरीज को उसी टोकन से वापस कतार में रख सकेगा।"_s,
                      u"diagnosticStaffNote"_s, ColourRole::MutedText);
    _noStaff = wrappedLine(u"पहले Staff & Medical → Staff में स्टाफ जोड़ें।"_s, u"diagnosticStaffNone"_s,
                           ColourRole::Text);
    _staffRows = layout::column({}, {.spacing = 6, .margins = QMargins()});
    _staffBusy = new BusyBar;
    _staffBusy->setObjectName(u"diagnosticStaffBusy"_s);
    _staffBusy->setFixedHeight(4);

    QWidget *content
        = layout::panel(u"diagnosticStaffList"_s,
                        layout::column({note, _noStaff, _staffRows, _staffBusy, layout::stretch()},
                                       {.spacing = 8, .margins = QMargins(16, 12, 16, 12)}));
    _staffList = settingsScroll(content, u"diagnosticStaffScroll"_s);
    _staffStates->addPage(_staffList);
    return _staffStates;
}

SwitchTile *DiagnosticSettingsScreen::_buildStaffRow(const DiagnosticStaffRow &row)
{
    auto *tile = new SwitchTile(row.name, row.phoneE164);
    tile->setObjectName(u"diagnosticStaffSwitch"_s);
    tile->setProperty("phoneE164", row.phoneE164);
    tile->setChecked(row.enabled);
    // The switch shows the stored grant: a press asks for the write and the switch turns
    // when the written grant arrives.
    connect(tile, &QAbstractButton::clicked, this,
            [this, tile, phone = row.phoneE164](bool checked) {
                // The button has already flipped when `clicked` arrives. With a stored grant of
                // off, a press brings `checked` as true: the switch is put back to off and the
                // write asks for on. The blocker keeps the turn back from being signalled.
                const QSignalBlocker still(tile);
                tile->setChecked(!checked);
                detach(_setStaff(phone, checked));
            });
    return tile;
}

// Runs on each change of the staff session and on each `_refresh`. Tiles are rebuilt only when the
// rows differ from those shown; the busy state is applied every time the list is ready.
void DiagnosticSettingsScreen::_showStaff()
{
    if (!_staff)
        return;
    switch (_staff->phase()) {
    case DiagnosticStaffSession::Phase::loading:
        _staffStates->showLoading();
        return;
    case DiagnosticStaffSession::Phase::failed:
        _staffStates->showMessage(u"स्टाफ की अनुमति लोड नहीं हुई। स्क्रीन दोबारा खोलें।"_s);
        return;
    case DiagnosticStaffSession::Phase::ready:
        break;
    }
    const std::vector<DiagnosticStaffRow> &rows = _staff->rows();
    if (rows != _shownStaff) {
        // A tile whose member and name stay keeps its place and its keyboard focus, and only
        // turns to the stored grant.
        std::map<QString, SwitchTile *> kept;
        // `_staffTiles` and `_shownStaff` run in parallel: the tile at an index belongs to the row
        // at the same index.
        for (std::size_t index = 0; index < _staffTiles.size(); ++index)
            kept.emplace(_shownStaff[index].phoneE164, _staffTiles[index]);
        // This deletes the layout's items only; the tiles live on and can be added again in the
        // new order.
        while (QLayoutItem *item = _staffRows->takeAt(0))
            delete item;
        std::vector<SwitchTile *> tiles;
        for (const DiagnosticStaffRow &row : rows) {
            SwitchTile *tile = nullptr;
            // With A and B shown and A and C arriving, A's tile is reused, C gets a new one and B
            // stays in `kept` to be removed. A renamed member counts as new, so the old tile goes
            // as well.
            if (const auto found = kept.find(row.phoneE164);
                found != kept.end() && found->second->title() == row.name) {
                tile = found->second;
                kept.erase(found);
                const QSignalBlocker still(tile);
                tile->setChecked(row.enabled);
            } else {
                tile = _buildStaffRow(row);
            }
            _staffRows->addWidget(tile);
            tiles.push_back(tile);
        }
        for (const auto &[phone, gone] : kept) {
            // Out of the layout but not yet deleted, the tile would still be seen at its old
            // place.
            gone->hide();
            // The click that led here may still be running inside it.
            gone->deleteLater();
        }
        // Both are replaced together, or the next comparison would pair tiles with the wrong rows.
        _staffTiles = std::move(tiles);
        _shownStaff = rows;
    }
    _noStaff->setVisible(rows.empty());
    _staffBusy->setVisible(_busy);
    // Done after the rebuild, so that tiles created during a write are disabled too.
    for (SwitchTile *tile : _staffTiles)
        tile->setEnabled(!_busy);
    _staffStates->showPage(_staffList);
}

} // namespace parvelo
