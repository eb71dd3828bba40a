/*
 * Shows and edits the opening hours, break and weekly day off of one business, loaded from and
 * saved to `_store`. The constructor builds an error page and an editor beside the loading page
 * and starts the first load. Handlers change members and then call `_refresh()`, which picks the
 * page and redraws the controls from them. A stored value that breaks the rules leads to the error
 * page, where `_repairSettings()` can put default values into the editor without writing anything.
 * `_saveTimings()` runs the edited values through the same parser as a load, then asks for
 * permission to write, then saves. The coroutines hold a `ScreenGuard` and stop after an await
 * when it is no longer alive.
 */
#include "ui/business/profile/timing_screen.h"

#include "models/business/business_timings.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/dialogs/time_picker_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kTimingsLoadFailed
    = u"Could not load saved timings. Check your connection and retry."_s;
// The parser's own message is appended directly, hence the space at the end.
const QString kNeedsCorrection = u"Saved timings need correction. "_s;
const QString kTimingsSaveFailed
    = u"Could not save timings. Your edits are kept here; please retry."_s;
const QString kTimingsSaved = u"समय की सेटिंग्स सेव हो गई हैं।"_s;
const QString kReplacingNote
    = u"Replacement settings: review all values and save to replace the damaged configuration."_s;
const QString kNoTimingsNote
    = u"No timings have been saved. Review these suggested hours before saving."_s;
const QString kTimingsSaveLabel = u"सेटिंग्स सेव करें"_s;

/// The replacement values of a stored value that failed the rules, and the start values.
const QTime kDefaultOpen(9, 0);
const QTime kDefaultClose(20, 0);
// The repair sets these break times although it leaves the break off, so switching the break on
// then shows 13:00 to 14:00.
const QTime kDefaultBreakStart(13, 0);
const QTime kDefaultBreakEnd(14, 0);

/// "HH:mm" of a time of day, as the stored map writes it.
QString timingText(QTime time)
{
    // The formatter takes minutes since midnight: 13:30 becomes 810. Seconds are dropped.
    return formatBusinessTime(time.hour() * 60 + time.minute());
}

// The reverse of `timingText()`: 810 becomes 13:30. The minutes must lie between 0 and 1439, since
// `QTime` is invalid outside one day.
QTime timingTime(int minutes)
{
    return QTime(minutes / 60, minutes % 60);
}

/// The value as the rules read it, or the message of their refusal.
struct ParsedTimings
{
    // Empty together with `refusal` when the value holds no timings at all, which is not an error.
    std::optional<BusinessTimings> timings;
    std::optional<QString> refusal;
};

// Turns the parser's refusal into a message. Only a `FormatError` is caught; any other exception
// passes on to the caller. Loading and saving both go through here.
ParsedTimings parseTimings(const Value &value)
{
    try {
        return {BusinessTimings::parse(value), std::nullopt};
    } catch (const FormatError &refused) {
        return {std::nullopt, refused.message()};
    }
}

QLabel *timingLabel(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The card table ties each key and label to the member it edits, so one piece of code serves all
// four times. `_editor()` relies on the order: opening and closing first, then the start and end
// of the break. `_timeCard()` fills in the widgets of each entry.
TimingScreen::TimingScreen(Firestore &firestore, QString businessId, QWidget *parent)
    : QWidget(parent)
    , _store(firestore)
    , _businessId(std::move(businessId))
    , _cards {{
          {u"open-time"_s, u"खुलने का समय"_s, &TimingScreen::_openTime},
          {u"close-time"_s, u"बंद होने का समय"_s, &TimingScreen::_closeTime},
          {u"break-start"_s, u"ब्रेक शुरू"_s, &TimingScreen::_breakStart},
          {u"break-end"_s, u"ब्रेक समाप्त"_s, &TimingScreen::_breakEnd},
      }}
{
    setObjectName(u"timingScreen"_s);
    QWidget *bar = _bar();

    _states = new PageStates(
        {.loadingPage = u"timingLoading"_s, .loadingIndicator = u"timingLoadingIndicator"_s});
    _errorPage = _errorView();
    _states->addPage(_errorPage);
    _editorPage = _editor();
    _states->addPage(_editorPage);

    layout::set(this,
                layout::column({bar, layout::Item(_states).stretched(1)},
                               {.spacing = 0, .margins = QMargins(0, 0, 0, 0)}));

    // Until a page with controls of its own is shown, focus given to the screen goes to the back
    // button.
    setFocusProxy(_back);
    _refresh();
    // Started last, because the load refreshes the widgets before it first waits, so they must all
    // exist by now.
    detach(_fetchTimings());
}

QWidget *TimingScreen::_bar()
{
    const PageBar parts = pageBar(this, u"timing"_s, u"Business Timings"_s);
    _back = parts.back;
    return parts.bar;
}

// One page for two situations: a load that failed, which offers "Retry" alone, and a stored value
// that breaks the rules, which also offers replacement timings. `_refresh()` shows or hides the
// second button accordingly.
QWidget *TimingScreen::_errorView()
{
    auto *page = new QWidget;
    page->setObjectName(u"timingErrorView"_s);
    _loadErrorLabel = timingLabel({}, u"timingLoadError"_s);
    _loadErrorLabel->setAlignment(Qt::AlignCenter);
    // The validation message quotes what is stored; it is never read as markup.
    _loadErrorLabel->setTextFormat(Qt::PlainText);
    _retryButton = new QPushButton(u"Retry"_s);
    _retryButton->setObjectName(u"timingRetry"_s);
    setButtonLook(_retryButton, ButtonLook::Outlined);
    // Outside a dialog a push button answers to Space but not to Enter unless it is auto-default.
    _retryButton->setAutoDefault(true);
    connect(_retryButton, &QPushButton::clicked, this, [this] { detach(_fetchTimings()); });
    _repairButton = new QPushButton(u"Set replacement timings"_s);
    _repairButton->setObjectName(u"timingRepair"_s);
    setButtonLook(_repairButton, ButtonLook::Link);
    _repairButton->setAutoDefault(true);
    connect(_repairButton, &QPushButton::clicked, this, [this] { _repairSettings(); });
    layout::set(
        page,
        layout::column({layout::stretch(0), _loadErrorLabel,
                        layout::Item(_retryButton).aligned(Qt::AlignHCenter),
                        layout::Item(_repairButton).aligned(Qt::AlignHCenter), layout::stretch(0)},
                       {.spacing = 12, .margins = QMargins(24, 24, 24, 24)}));
    return page;
}

// Builds the button for one entry of `_cards` and stores its widgets in that entry. The argument
// must be an element of the array itself, not a copy, because the index is worked out from its
// address.
QPushButton *TimingScreen::_timeCard(TimeCard &card)
{
    auto *button = new QPushButton;
    button->setObjectName(card.key);
    // The button has no text of its own, just labels laid over it, so a screen reader needs the
    // name set here.
    button->setAccessibleName(card.label);
    setButtonLook(button, ButtonLook::Outlined);
    button->setMinimumHeight(72);
    button->setAutoDefault(true);
    auto *icon = new QLabel;
    icon->setPixmap(signPixmap(Sign::Clock, paletteColour(ColourRole::Accent), 24));
    auto *label = timingLabel(card.label, card.key + u"-label"_s);
    setTone(label, ColourRole::MutedText);
    card.value = new QLabel;
    card.value->setObjectName(card.key + u"-value"_s);
    setTitleFont(*card.value, 1.2);
    layout::set(button,
                layout::row({icon,
                             layout::Item(
                                 layout::column({label, card.value}, {.spacing = 2, .margins = {}}))
                                 .stretched(1)},
                            {.spacing = 10, .margins = QMargins(14, 8, 14, 8)}));
    // The whole card is the button: its parts must not take the clicks.
    for (QLabel *part : {icon, label, card.value})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    card.button = button;
    // The distance from the start of the array is the index: the entry for the start of the break
    // gives 2. The click handler keeps this number and finds the member to edit through it.
    const int index = int(&card - _cards.data());
    connect(button, &QPushButton::clicked, this, [this, index] { detach(_selectTime(index)); });
    return button;
}

QWidget *TimingScreen::_editor()
{
    auto *content = new QWidget;
    content->setObjectName(u"timingEditor"_s);

    auto *heading = timingLabel(u"दुकान / क्लीनिक का समय सेट करें"_s, u"timingHeading"_s);
    setTitleFont(*heading, 1.25);
    auto *zoneNote = timingLabel(
        u"सभी समय भारत के समय (IST) में हैं। बंद होने का समय पहले है तो काम अगले दिन तक चलता है। "
        "आधी रात के बाद बुकिंग और साप्ताहिक छुट्टी उस नए दिन के अनुसार लागू होती है।"_s,
        u"timingZoneNote"_s);
    setTone(zoneNote, ColourRole::MutedText);
    _stateNote = timingLabel({}, u"timingStateNote"_s);
    setTone(_stateNote, ColourRole::Attention);

    QPushButton *openCard = _timeCard(_cards[0]);
    QPushButton *closeCard = _timeCard(_cards[1]);

    _breakSwitch = new QCheckBox(u"ब्रेक / लंच का समय रखें"_s);
    _breakSwitch->setObjectName(u"timingBreakSwitch"_s);
    setCheckBoxLook(_breakSwitch);
    // Reacts to the user alone, since `_refresh()` blocks the signal while it sets the box. An
    // earlier save error is dropped because it spoke of the values before this change.
    connect(_breakSwitch, &QCheckBox::toggled, this, [this](bool on) {
        _breakEnabled = on;
        _saveError.reset();
        _refresh();
    });
    // The two cards share a parent so that the switch can hide them together; their times are kept
    // while they are hidden.
    _breakCards = new QWidget;
    _breakCards->setObjectName(u"timingBreakCards"_s);
    layout::set(_breakCards,
                layout::row({layout::Item(_timeCard(_cards[2])).stretched(1),
                             layout::Item(_timeCard(_cards[3])).stretched(1)},
                            {.spacing = 12, .margins = QMargins(0, 0, 0, 0)}));

    auto *offDayHeading = timingLabel(u"साप्ताहिक अवकाश (Weekly off)"_s, u"timingOffDayHeading"_s);
    setTitleFont(*offDayHeading, 1.1);
    _offDayBox = new QComboBox;
    _offDayBox->setObjectName(u"off-day"_s);
    _offDayBox->setAccessibleName(u"साप्ताहिक अवकाश (Weekly off)"_s);
    setFieldLook(_offDayBox);
    // The item data is the position in `businessOffDayLabels`, and `_offDay` holds that same
    // position; saving turns it back into the label.
    for (std::size_t day = 0; day < businessOffDayLabels.size(); ++day)
        _offDayBox->addItem(businessOffDayLabels[day].toString(), int(day));
    // `activated` is emitted for a choice by the user, not for `setCurrentIndex()`, so
    // `_refresh()` can set the box without coming back here.
    connect(_offDayBox, &QComboBox::activated, this, [this](int index) {
        _offDay = _offDayBox->itemData(index).toInt();
        _saveError.reset();
        _refresh();
    });

    _saveErrorLabel = errorLineLabel(u"timingSaveError"_s);

    _saveButton = new QPushButton(kTimingsSaveLabel);
    _saveButton->setObjectName(u"save-timings"_s);
    setButtonLook(_saveButton, ButtonLook::Primary);
    _saveButton->setFixedHeight(52);
    _saveButton->setAutoDefault(true);
    _saveButton->setIcon(signIcon(Sign::Check, paletteColour(ColourRole::OnAccent)));
    _saveProgress = new QProgressBar(_saveButton);
    _saveProgress->setObjectName(u"save-timingsProgress"_s);
    // A range from 0 to 0 makes the bar a running indicator without a percentage.
    _saveProgress->setRange(0, 0);
    _saveProgress->setTextVisible(false);
    _saveProgress->setFixedSize(40, 6);
    setBusyOnAccentLook(_saveProgress);
    _saveProgress->hide();
    layout::set(_saveButton,
                layout::row({layout::Item(_saveProgress).aligned(Qt::AlignLeft | Qt::AlignVCenter),
                             layout::stretch(0)},
                            {.spacing = {}, .margins = QMargins(18, 0, 18, 0)}));
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_saveTimings()); });

    layout::set(content,
                layout::column({heading, zoneNote, _stateNote,
                                layout::row({layout::Item(openCard).stretched(1),
                                             layout::Item(closeCard).stretched(1)},
                                            {.spacing = 12, .margins = {}}),
                                _breakSwitch, _breakCards, offDayHeading, _offDayBox,
                                _saveErrorLabel, _saveButton, layout::stretch(0)},
                               {.spacing = 14, .margins = QMargins(16, 20, 16, 20)}));

    // A form that starts at the top, not a page centred in the window.
    auto *page = new QScrollArea;
    // Lets the form follow the width of the window; otherwise it would keep its own size inside
    // the scroll area.
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    auto *viewport = new QWidget;
    layout::set(viewport,
                layout::column({layout::Item(centredColumn(content, 640)).aligned(Qt::AlignHCenter),
                                layout::stretch(0)}));
    page->setWidget(viewport);
    // The control that Tab or the program focuses comes into view.
    connect(qApp, &QApplication::focusChanged, page, [page](QWidget *, QWidget *now) {
        // The signal covers the whole application, so focus in other windows is ignored, and `now`
        // is null when the focus leaves the application.
        if (now && page->widget() && page->widget()->isAncestorOf(now))
            page->ensureWidgetVisible(now);
    });
    return page;
}

// Asked before a picked time or the result of a save is applied, in addition to the guard.
bool TimingScreen::_shown() const
{
    return BusinessAccessScope::isScreenOpen(this);
}

// Loading takes precedence over an error, and an error over the editor. The controls are updated
// whichever page shows, so the editor is already right when it appears.
void TimingScreen::_refresh()
{
    // Remembered so that the focus moves when the page changes, and not on each edit within the
    // editor.
    QWidget *before = _states->currentPage();
    if (_loading) {
        _states->showLoading();
    } else if (_loadError) {
        _loadErrorLabel->setText(*_loadError);
        _repairButton->setVisible(_needsCorrection);
        _states->showPage(_errorPage);
    } else {
        _states->showPage(_editorPage);
    }

    // The note about replacement values wins over the one about missing timings; with neither flag
    // set the label disappears.
    const QString note = _replacing ? kReplacingNote : _noSavedTimings ? kNoTimingsNote : QString();
    _stateNote->setText(note);
    _stateNote->setVisible(!note.isEmpty());
    const QLocale locale = QLocale::system();
    for (TimeCard &card : _cards) {
        // Shown in the short format of the system's locale, so 20:00 may read "8:00 PM"; the
        // stored form comes from `timingText()` and does not depend on it.
        card.value->setText(locale.toString(this->*card.field, QLocale::ShortFormat));
        // Locked during a save, so the values on screen stay those that are being written.
        card.button->setEnabled(!_saving);
    }
    {
        // Without the blocker, setting the box would emit `toggled`, whose handler clears the save
        // error and calls this method again.
        const QSignalBlocker quiet(_breakSwitch);
        _breakSwitch->setChecked(_breakEnabled);
    }
    _breakSwitch->setEnabled(!_saving);
    _breakCards->setVisible(_breakEnabled);
    _offDayBox->setCurrentIndex(_offDay);
    _offDayBox->setEnabled(!_saving);
    _saveErrorLabel->setText(_saveError.value_or(QString()));
    _saveErrorLabel->setVisible(_saveError.has_value());
    _saveButton->setEnabled(!_saving);
    _saveButton->setText(_saving ? u"Saving…"_s : kTimingsSaveLabel);
    _saveButton->setIcon(_saving ? QIcon()
                                 : signIcon(Sign::Check, paletteColour(ColourRole::OnAccent)));
    _saveProgress->setVisible(_saving);

    if (_states->currentPage() != before)
        _focusFirstControl();
}

// Moves the focus to the main control of the page just shown: the back button while loading,
// "Retry" on the error page, the opening time in the editor.
void TimingScreen::_focusFirstControl()
{
    // Only a focus that is this page's to move: a person elsewhere in the window keeps theirs.
    QWidget *focus = window()->focusWidget();
    if (focus && focus != this && !isAncestorOf(focus))
        return;
    QWidget *first = _back;
    if (_states->currentPage() == _errorPage)
        first = _retryButton;
    else if (_states->currentPage() == _editorPage)
        first = _cards[0].button;
    // Set even when nothing in the window has the focus, so that focus given to the screen later
    // lands on this control; the focus itself is then not taken.
    setFocusProxy(first);
    if (focus)
        first->setFocus(Qt::OtherFocusReason);
}

// Loads the stored timings and ends in one of three states: an error page, the editor with the
// stored values, or the editor with a note that nothing is saved yet. It serves the first load and
// "Retry".
QCoro::Task<> TimingScreen::_fetchTimings()
{
    // The counter moves on before the guard is made from it, so this load can be told apart from
    // an earlier one that is still waiting.
    _loads.advance();
    const ScreenGuard guard(this, _loads);
    // The results of the previous attempt are cleared along with this, so an old message or repair
    // button cannot come back with the new result.
    _loading = true;
    _loadError.reset();
    _needsCorrection = false;
    _saveError.reset();
    _refresh();

    auto loading = attempt(_store.load(_businessId));
    const Outcome<std::optional<Value>> loaded = co_await loading;
    if (!guard.alive())
        co_return;

    // `_needsCorrection` stays false here, so a failed connection does not offer to replace
    // timings that could not be read.
    if (!loaded) {
        _loadError = kTimingsLoadFailed;
    } else {
        const std::optional<Value> &stored = loaded.value();
        // A missing value goes through the parser as an empty `Value`, so absence and damage are
        // told apart in one place.
        const ParsedTimings parsed = parseTimings(stored.value_or(Value()));
        if (parsed.refusal) {
            _needsCorrection = true;
            _loadError = kNeedsCorrection + *parsed.refusal;
        } else {
            _noSavedTimings = !parsed.timings;
            _replacing = false;
            // Without saved timings the members keep what they hold, and the editor offers that
            // for review.
            if (const std::optional<BusinessTimings> &timings = parsed.timings) {
                _openTime = timingTime(timings->openTime);
                _closeTime = timingTime(timings->closeTime);
                _breakEnabled = timings->lunchStart.has_value();
                // Without a stored break both break cards start at the opening time: a business
                // that opens at 10:00 shows 10:00 in each once the break is switched on.
                _breakStart = timingTime(timings->lunchStart.value_or(timings->openTime));
                _breakEnd = timingTime(timings->lunchEnd.value_or(timings->openTime));
                // A business without a day off selects the first entry of the list.
                _offDay = timings->offDay.value_or(0);
            }
        }
    }
    _loading = false;
    _refresh();
}

// Fills the editor with default values after a stored value was refused. The damaged value stays
// in the store until the user saves.
void TimingScreen::_repairSettings()
{
    _openTime = kDefaultOpen;
    _closeTime = kDefaultClose;
    _breakStart = kDefaultBreakStart;
    _breakEnd = kDefaultBreakEnd;
    _breakEnabled = false;
    _offDay = 0;
    // This is what brings `_refresh()` to the editor, and what lets `_saveTimings()` run again.
    _loadError.reset();
    _replacing = true;
    _noSavedTimings = false;
    _refresh();
}

// Lets the user pick a time for one card and writes it to the member that the card's table entry
// names.
QCoro::Task<> TimingScreen::_selectTime(int card)
{
    if (_saving)
        co_return;
    const ScreenGuard guard(this);
    QTime TimingScreen::*field = _cards.at(std::size_t(card)).field;
    auto picking = showTimePickerDialog(this, _cards.at(std::size_t(card)).label, this->*field);
    const std::optional<QTime> chosen = co_await picking;
    // A cancelled picker gives no time and leaves the member and any save error as they were.
    if (!guard.alive() || !chosen || !_shown())
        co_return;
    this->*field = *chosen;
    _saveError.reset();
    _refresh();
}

QCoro::Task<> TimingScreen::_saveTimings()
{
    // Nothing can be saved while another save or a load runs, or while a load error stands, since
    // the members then do not hold reviewed values.
    if (_saving || _loading || _loadError)
        co_return;

    // The break times are put in even when the break is off; `breakEnabled` tells the parser
    // whether they count.
    ValueMap candidate;
    candidate.insert(u"openTime"_s, timingText(_openTime));
    candidate.insert(u"closeTime"_s, timingText(_closeTime));
    candidate.insert(u"breakEnabled"_s, _breakEnabled);
    candidate.insert(u"lunchStart"_s, timingText(_breakStart));
    candidate.insert(u"lunchEnd"_s, timingText(_breakEnd));
    // The day goes in as its label, not as its position in the list.
    candidate.insert(u"offDay"_s, businessOffDayLabels.at(std::size_t(_offDay)).toString());
    const ParsedTimings parsed = parseTimings(Value(std::move(candidate)));
    if (parsed.refusal) {
        // The parser's message is shown as it is, and the permission check and the store are not
        // reached.
        _saveError = parsed.refusal;
        _refresh();
        co_return;
    }
    // Without a break the stored map carries "00:00" break times, whatever the cards show.
    Value timings = parsed.timings->toMap();

    const ScreenGuard guard(this);
    // Read before the refresh below disables the button, because a disabled widget loses the
    // focus.
    const bool saveHadFocus = _saveButton->hasFocus();
    _saving = true;
    _saveError.reset();
    _refresh();

    // The permission is asked for before the store is touched; if it is refused, the write is
    // skipped and the refusal becomes the failure handled below.
    auto checking = attempt(BusinessAccessScope::requireMutation(this, _businessId, true));
    const Outcome<> checked = co_await checking;
    if (!guard.alive())
        co_return;
    // Null means success. The same variable takes the failure of either step, so both are reported
    // in one place.
    std::exception_ptr failure = checked.error();
    if (!failure) {
        auto saving = attempt(_store.save(_businessId, std::move(timings)));
        const Outcome<> saved = co_await saving;
        if (!guard.alive())
            co_return;
        failure = saved.error();
    }
    if (!_shown())
        co_return;

    if (!failure) {
        // The values on screen are now the stored ones, so neither note above the cards applies
        // any more.
        _replacing = false;
        _noSavedTimings = false;
        showSnackBar(this, kTimingsSaved, SnackBarKind::Success, std::chrono::seconds(4));
    } else {
        const std::optional<StateError> refusal = failureAs<StateError>(failure);
        // A `StateError` brings a text meant for the user; any other failure gets the general one,
        // which says that the edits are kept.
        _saveError = refusal ? refusal->message() : kTimingsSaveFailed;
    }
    _saving = false;
    _refresh();
    // Comes after the refresh has enabled the button again, so a keyboard user can retry without
    // finding the way back to it.
    if (saveHadFocus)
        _saveButton->setFocus(Qt::OtherFocusReason);
}

} // namespace parvelo
