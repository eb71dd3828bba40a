/*
 * Shows a clinic's medicine suggestions, with a search and with adding, hiding and restoring of
 * names. _load and _change run the store's coroutines and put the result in _catalog; _resetSource
 * derives the chosen list and its search index from it, and _rebuild draws the state, calling
 * _rebuildList for the rows. Everything hangs on current(), which is asked before a store call and
 * again after the wait, as access can be lost in between. _generation marks loads that have been
 * overtaken, and _saving keeps loads and further changes out while a change runs.
 */
#include "ui/pharmacy/pharmacy_medicine_catalog_screen.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/auth/auth_client.h"
#include "platform/errors.h"
#include "services/pharmacy/pharmacy_reader_controller.h"
#include "services/shell/session_context.h"
#include "ui/pharmacy/add_catalog_medicine_dialog.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

const QString PharmacyMedicineCatalogScreen::accessText = u"क्लिनिक एक्सेस की पुष्टि नहीं है। वापस जाएँ।"_s;

namespace {

const QString kCatalogTitle = u"डॉक्टर की दवाई सूची"_s;
const QString kCatalogNote
    = u"डॉक्टर की अक्सर लिखी दवाइयाँ पहले जोड़ें। अगली बार पर्चा खोलने पर एक-दो अक्षर से सुझाव "
      u"मिलेंगे। नाम और strength सही भरें; खुराक डॉक्टर तय करेंगे।"_s;
const QString kCatalogFailed = u"दवाई सूची सेव या लोड नहीं हो सकी। इंटरनेट जाँचकर फिर प्रयास करें।"_s;
const QString kMedicineAdded = u"दवाई डॉक्टर के सुझावों में जोड़ दी गई।"_s;
const QString kMedicineRemoved = u"दवाई सुझावों से हटा दी गई। पुराने पर्चे सुरक्षित हैं।"_s;
const QString kMoreLine = u" दवाइयाँ • बाकी देखने के लिए नाम खोजें"_s;
const QString kNoMedicineListed = u"इस सूची में कोई दवाई नहीं मिली।"_s;

// Each call holds its store for as long as it runs; the store may outlive the screen.
QCoro::Task<ClinicMedicineCatalog>
loadMedicineCatalogWith(FirestoreClinicMedicineCatalogStore store, QString businessId)
{
    auto loading = store.load(std::move(businessId));
    ClinicMedicineCatalog catalog = co_await loading;
    co_return catalog;
}

QCoro::Task<ClinicMedicineCatalog> changeCatalogWith(FirestoreClinicMedicineCatalogStore store,
                                                     QString businessId, bool available,
                                                     std::function<bool()> canContinue,
                                                     QString name)
{
    auto changing = store.setAvailability(std::move(businessId), available, std::move(canContinue),
                                          std::move(name));
    ClinicMedicineCatalog catalog = co_await changing;
    co_return catalog;
}

QPushButton *rowButton(const QString &objectName, Sign sign, ColourRole ink, const QString &tip)
{
    auto *button = new QPushButton(signIcon(sign, paletteColour(ink)), QString());
    button->setObjectName(objectName);
    button->setToolTip(tip);
    // The button has an icon and no text, so the tip is also its name for screen readers.
    button->setAccessibleName(tip);
    setButtonLook(button, ButtonLook::Outlined);
    button->setFixedSize(40, 32);
    button->setAutoDefault(false);
    return button;
}

QPushButton *sourceChip(const QString &objectName, const QString &text)
{
    auto *chip = new QPushButton(text);
    chip->setObjectName(objectName);
    chip->setAutoDefault(false);
    chip->setCursor(Qt::PointingHandCursor);
    setButtonLook(chip, ButtonLook::Chip);
    // A pill needs at least twice its corner radius in height, or Qt draws it square.
    chip->setMinimumHeight(30);
    return chip;
}

} // namespace

PharmacyMedicineCatalogScreen::PharmacyMedicineCatalogScreen(PharmacyReaderController &controller,
                                                             QString businessId,
                                                             const SessionContext &session,
                                                             QWidget *parent)
    : QWidget(parent)
    , _controller(&controller)
    , _firestore(session.firestore)
    , _auth(session.auth)
    , _timers(session.timers)
    , _businessId(std::move(businessId))
    , _session(controller.session())
{
    setObjectName(u"pharmacyMedicineCatalogScreen"_s);
    setAttribute(Qt::WA_StyledBackground);
    setSurface(this, SurfaceLook::Page);

    const PageBar bar = pageBar(this, u"catalog"_s, kCatalogTitle);
    _refresh = barIconButton(u"catalogRefresh"_s, Sign::Refresh, u"सूची रीफ्रेश करें"_s);
    bar.row->addWidget(_refresh);
    connect(_refresh, &QPushButton::clicked, this, [this] { detach(_load()); });

    _states = new PageStates({.loadingPage = u"catalogLoading"_s,
                              .loadingIndicator = u"catalogSpinner"_s,
                              .messagePage = u"catalogMessagePage"_s,
                              .message = u"catalogMessage"_s,
                              .retryButton = u"catalogRetry"_s});
    _content = _buildContent();
    _states->addPage(_content);
    layout::set(this,
                layout::column({bar.bar, layout::Item(_states).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    // Focus given to the page lands in the search field, which exists only after _buildContent has
    // run.
    setFocusProxy(_search);

    connect(&controller, &PharmacyReaderController::changed, this, [this] { _readerChanged(); });
    // _load returns at once on a page that is not current and so would not clear the flag.
    if (!current())
        _loading = false;
    _rebuild();
    detach(_load());
}

PharmacyMedicineCatalogScreen::~PharmacyMedicineCatalogScreen() = default;

QWidget *PharmacyMedicineCatalogScreen::_buildContent()
{
    _clinicName = new QLabel;
    _clinicName->setObjectName(u"catalogClinicName"_s);
    // A clinic name that happens to contain markup is shown as it was written.
    _clinicName->setTextFormat(Qt::PlainText);
    _clinicName->setWordWrap(true);
    setTitleFont(*_clinicName, 1.15);
    QLabel *note = wrappedLine(kCatalogNote, u"catalogNote"_s, ColourRole::MutedText);

    _addButton = new QPushButton(signIcon(Sign::Pharmacy, paletteColour(ColourRole::OnAccent)),
                                 u"दवाई पहले से जोड़ें"_s);
    _addButton->setObjectName(u"catalog-add"_s);
    setButtonLook(_addButton, ButtonLook::Primary);
    _addButton->setMinimumHeight(40);
    _addButton->setAutoDefault(true);
    connect(_addButton, &QPushButton::clicked, this, [this] { detach(_add()); });

    _search = new QLineEdit;
    _search->setObjectName(u"catalog-search"_s);
    _search->setPlaceholderText(u"दवाई खोजें"_s);
    _search->setAccessibleName(u"दवाई खोजें"_s);
    _search->setClearButtonEnabled(true);
    setFieldLook(_search);
    // Typing filters the names already in memory; it does not read from the store.
    connect(_search, &QLineEdit::textChanged, this, [this] { _rebuildList(); });

    _shownChip = sourceChip(u"catalogShownChip"_s, u"उपलब्ध सुझाव"_s);
    _hiddenChip = sourceChip(u"catalogHiddenChip"_s, u"हटाई गई दवाइयाँ"_s);
    // Both chips go through _showSource: false picks the suggestions, true the names taken out of
    // them.
    connect(_shownChip, &QPushButton::clicked, this, [this] { _showSource(false); });
    connect(_hiddenChip, &QPushButton::clicked, this, [this] { _showSource(true); });

    _errorLabel = errorLineLabel(u"catalogError"_s);
    _errorLabel->setTextFormat(Qt::PlainText);
    _savingBar = busyIndicator();
    _savingBar->setObjectName(u"catalogSaving"_s);
    _countLine = wrappedLine(QString(), u"catalogCountLine"_s, ColourRole::MutedText);
    _empty = wrappedLine(kNoMedicineListed, u"catalogEmpty"_s, ColourRole::MutedText);
    _empty->setAlignment(Qt::AlignCenter);

    _rows = layout::column({}, {.spacing = 4, .margins = QMargins()});
    QWidget *rows = layout::panel(u"catalogRows"_s, _rows);

    QWidget *page = layout::panel(
        u"catalogPage"_s,
        layout::column({_clinicName, note,
                        layout::row({_addButton, layout::stretch(1)}, {.margins = QMargins()}),
                        _search,
                        layout::row({_shownChip, _hiddenChip, layout::stretch(1)},
                                    {.spacing = 8, .margins = QMargins()}),
                        _errorLabel, _savingBar, _countLine, _empty, rows, layout::stretch(1)},
                       {.spacing = 10, .margins = QMargins(16, 12, 16, 16)}));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"catalogScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width, so long lines wrap and no sideways scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // setWidget turns the page's autoFillBackground on, so switching it off has to come
    // afterwards.
    scroll->setWidget(page);
    // The page's own background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    return scroll;
}

// True while the controller still exists, holds the same session as at opening, has confirmed
// access and an active account, and has this page's clinic selected. If the reader switches from
// clinic A to clinic B, the session can stay equal, but the selected id no longer matches and A's
// page stops being current.
bool PharmacyMedicineCatalogScreen::current() const
{
    if (!_controller || !_businessId || !_session)
        return false;
    const std::optional<PharmacyReaderSession> now = _controller->session();
    return now && *now == *_session && _controller->hasClinicAccess()
        && _controller->accountConfirmedActive()
        && _controller->selectedBusinessId() == _businessId;
}

FirestoreClinicMedicineCatalogStore PharmacyMedicineCatalogScreen::_store() const
{
    // The callback captures the auth client and not the screen, because a running store may
    // outlive the screen. The uid is looked up when the store asks, not when the store is made.
    AuthClient *auth = &_auth;
    return FirestoreClinicMedicineCatalogStore(
        _firestore, [auth] { return auth->currentUid(); }, _timers, _session);
}

QCoro::Task<> PharmacyMedicineCatalogScreen::_load()
{
    // A load during a change could replace the catalogue that the change is about to update, so it
    // is refused.
    if (!current() || _saving)
        co_return;
    const QPointer<PharmacyMedicineCatalogScreen> guard(this);
    // Marks this load as the latest. If it gets 5 and access is then lost, _readerChanged raises
    // the counter to 6; the late result finds 5 against 6 and is dropped, without touching
    // _loading or the list.
    const std::uint64_t generation = ++_generation;
    _loading = true;
    _error.reset();
    _rebuild();
    auto loading = attempt(loadMedicineCatalogWith, _store(), *_businessId);
    Outcome<ClinicMedicineCatalog> outcome = co_await loading;
    // The guard comes first: once the screen is gone, reading _generation would touch freed
    // memory.
    if (!guard || generation != _generation)
        co_return;
    if (current()) {
        if (outcome) {
            _catalog = std::move(outcome).value();
            _resetSource();
        } else {
            // _catalog is left as it was, so after a failed refresh the earlier list stays visible
            // beneath the error.
            _error = _message(outcome.error());
        }
    }
    _loading = false;
    _rebuild();
}

QCoro::Task<> PharmacyMedicineCatalogScreen::_change(QString name, bool available)
{
    // Needs a loaded catalogue, and lets one change run at a time.
    if (!current() || _saving || !_catalog)
        co_return;
    const QPointer<PharmacyMedicineCatalogScreen> guard(this);
    // Set before the first wait, so a second click or a refresh meanwhile finds it and returns.
    _saving = true;
    _error.reset();
    _rebuild();
    // Asked by the store before and inside its transaction: a screen gone or no longer granted
    // its clinic writes nothing.
    std::function<bool()> canContinue = [guard] { return guard && guard->current(); };
    auto changing = attempt(changeCatalogWith, _store(), *_businessId, available,
                            std::move(canContinue), name);
    Outcome<ClinicMedicineCatalog> outcome = co_await changing;
    if (!guard)
        co_return;
    if (current()) {
        if (outcome) {
            // The result of the change replaces the loaded catalogue but takes over its legacy
            // names, which must be read before the assignment overwrites them. _readerChanged may
            // have cleared the catalogue during the wait; the legacy list is then empty.
            const QStringList legacy = _catalog ? _catalog->legacy() : QStringList();
            _catalog = std::move(outcome).value().withLegacy(legacy);
            _resetSource();
            if (isVisible())
                showSnackBar(this, available ? kMedicineAdded : kMedicineRemoved);
        } else {
            _error = _message(outcome.error());
        }
    }
    // Reached after success, failure and lost access alike. Left set, it would keep the buttons
    // disabled and make _load refuse.
    _saving = false;
    _rebuild();
}

// Asks first, then hands over to _change with false. The name is not erased: it can be brought
// back from the list of hidden medicines.
QCoro::Task<> PharmacyMedicineCatalogScreen::_remove(QString name)
{
    const QPointer<PharmacyMedicineCatalogScreen> guard(this);
    Prompt prompt;
    prompt.objectName = u"catalogRemoveDialog"_s;
    prompt.title = u"सुझाव सूची से हटाएँ?"_s;
    prompt.text = name + u"\n\nयह इस क्लिनिक में डॉक्टर के नए सुझावों से हटेगी। पुराने पर्चे और बिल नहीं बदलेंगे।"_s;
    prompt.textName = u"catalogRemoveText"_s;
    prompt.accept = {u"हटाएँ"_s, u"catalogRemoveConfirm"_s};
    prompt.cancel = {u"वापस"_s, u"catalogRemoveCancel"_s};
    prompt.enterCancels = true;
    auto asking = confirm(this, std::move(prompt));
    const bool confirmed = co_await asking;
    // The question can stay open for a long time, so both the screen and its access are checked
    // again before anything is written.
    if (!guard || !confirmed || !current())
        co_return;
    auto changing = _change(std::move(name), false);
    co_await changing;
}

// The dialog supplies a name or, when it is left without one, nothing. The write is the same
// _change with true that restores a hidden medicine.
QCoro::Task<> PharmacyMedicineCatalogScreen::_add()
{
    const QPointer<PharmacyMedicineCatalogScreen> guard(this);
    auto asking = showAddCatalogMedicineDialog(this);
    const std::optional<QString> name = co_await asking;
    if (!guard || !name || !current())
        co_return;
    auto changing = _change(*name, true);
    co_await changing;
}

// Format and state errors carry their own text, which is shown as it stands; any other failure
// gets the general line about saving or loading.
QString PharmacyMedicineCatalogScreen::_message(const std::exception_ptr &error)
{
    if (auto text = readFailure<FormatError>(
            error, [](const FormatError &failure) { return failure.message(); }))
        return *text;
    if (auto text = readFailure<StateError>(
            error, [](const StateError &failure) { return failure.message(); }))
        return *text;
    return kCatalogFailed;
}

void PharmacyMedicineCatalogScreen::_readerChanged()
{
    if (!current()) {
        // Makes a load still running drop its result. _saving is not reset here, because the
        // running _change clears it when it returns.
        ++_generation;
        _catalog.reset();
        _resetSource();
        _loading = false;
        // Clearing the field would otherwise emit textChanged and build the rows once more; the
        // _rebuild below settles what is shown.
        const QSignalBlocker quiet(_search);
        _search->clear();
    }
    _rebuild();
}

// Switches between two views of the catalogue in memory, without a store read. The search text
// stays and is applied to the other list.
void PharmacyMedicineCatalogScreen::_showSource(bool hidden)
{
    _showHidden = hidden;
    _resetSource();
    _rebuild();
}

// _source and _sourceIndex are derived from _catalog and _showHidden, so this has to run after
// either changes. Otherwise the search would find names from the list shown before.
void PharmacyMedicineCatalogScreen::_resetSource()
{
    if (!_catalog)
        _source.clear();
    else if (_showHidden)
        _source = _catalog->hiddenMedicines();
    else
        _source = _catalog->suggestions();
    _sourceIndex = MedicineSuggestionIndex(_source);
}

// Chooses one of three states in a fixed order: lost access, loading, content. A page that loses
// access during a load therefore shows the access text and not the spinner. The early returns
// leave the content widgets as they were, since that page is not the one on show.
void PharmacyMedicineCatalogScreen::_rebuild()
{
    const bool isCurrent = current();
    _refresh->setEnabled(isCurrent && !_loading && !_saving);
    if (!isCurrent) {
        _states->showMessage(accessText);
        return;
    }
    if (_loading) {
        _states->showLoading();
        return;
    }
    const std::optional<PharmacyAccount> owner = _controller->selectedOwner();
    _clinicName->setText(owner && !owner->businessName().isEmpty() ? owner->businessName()
                                                                   : u"क्लिनिक"_s);
    // _change does nothing without a catalogue, so adding stays disabled after a first load that
    // failed.
    _addButton->setEnabled(_catalog.has_value() && !_saving);
    setChosen(_shownChip, !_showHidden);
    setChosen(_hiddenChip, _showHidden);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _savingBar->setVisible(_saving);
    _rebuildList();
    _states->showPage(_content);
}

// Without a query the list is the start of _source in its own order; with one it is the index's
// matches. Both are capped at listLimit.
void PharmacyMedicineCatalogScreen::_rebuildList()
{
    const QString query = _search->text().trimmed();
    _listed = query.isEmpty()
        ? _source.mid(0, listLimit)
        : searchMedicineSuggestions(_sourceIndex, query, std::nullopt, listLimit);
    // The line tells that names were cut off, and appears only while the search field is empty.
    // With a limit of 50 and 120 names, 50 rows are shown and the line begins with 120.
    const bool more = _listed.size() < _source.size() && _search->text().isEmpty();
    _countLine->setText(more ? QString::number(_source.size()) + kMoreLine : QString());
    _countLine->setVisible(more);
    _empty->setVisible(_listed.isEmpty());

    // The name must match exactly, so this finds the row frames but not their "catalogRowName"
    // labels or the "catalogRows" panel around them.
    for (QWidget *old : findChildren<QWidget *>(u"catalogRow"_s)) {
        _rows->removeWidget(old);
        old->hide();
        // A click on the row may still be running inside it.
        old->deleteLater();
    }
    for (const QString &name : _listed) {
        auto *label = new QLabel(name);
        label->setObjectName(u"catalogRowName"_s);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        QPushButton *button = _showHidden
            ? rowButton(u"catalogRowRestore"_s, Sign::Refresh, ColourRole::Accent, u"वापस जोड़ें"_s)
            : rowButton(u"catalogRowRemove"_s, Sign::Close, ColourRole::Danger, u"सुझाव से हटाएँ"_s);
        // Rows are built anew on each _rebuild, which is how their buttons follow _saving.
        button->setEnabled(!_saving);
        // Restoring runs at once, while removing goes through the question in _remove. The name is
        // captured by value, because _listed is replaced by the next rebuild while a coroutine may
        // still need it.
        if (_showHidden)
            connect(button, &QPushButton::clicked, this,
                    [this, name] { detach(_change(name, true)); });
        else
            connect(button, &QPushButton::clicked, this, [this, name] { detach(_remove(name)); });
        auto *row = new QFrame;
        row->setObjectName(u"catalogRow"_s);
        row->setProperty("medicine", name);
        setSurface(row, SurfaceLook::Card);
        layout::set(row,
                    layout::row({layout::Item(label).stretched(1), button},
                                {.spacing = 8, .margins = QMargins(12, 6, 8, 6)}));
        _rows->addWidget(row);
    }
}

} // namespace parvelo
