#include "ui/business/profile/timing_screen.h"

#include "models/business/business_timings.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "ui/business/access/business_access_scope.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/dialogs/time_picker_dialog.h"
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
const QTime kDefaultBreakStart(13, 0);
const QTime kDefaultBreakEnd(14, 0);

/// "HH:mm" of a time of day, as the stored map writes it.
QString timingText(QTime time)
{
    return formatBusinessTime(time.hour() * 60 + time.minute());
}

QTime timingTime(int minutes)
{
    return QTime(minutes / 60, minutes % 60);
}

/// The value as the rules read it, or the message of their refusal.
struct ParsedTimings
{
    std::optional<BusinessTimings> timings;
    std::optional<QString> refusal;
};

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
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

} // namespace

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
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_bar());

    _states = new PageStates(
        {.loadingPage = u"timingLoading"_s, .loadingIndicator = u"timingLoadingIndicator"_s});
    _errorPage = _errorView();
    _states->addPage(_errorPage);
    _editorPage = _editor();
    _states->addPage(_editorPage);
    layout->addWidget(_states, 1);

    setFocusProxy(_back);
    _refresh();
    detach(_fetchTimings());
}

QWidget *TimingScreen::_bar()
{
    const PageBar parts = pageBar(this, u"timing"_s, u"Business Timings"_s);
    _back = parts.back;
    return parts.bar;
}

QWidget *TimingScreen::_errorView()
{
    auto *page = new QWidget;
    page->setObjectName(u"timingErrorView"_s);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch();
    _loadErrorLabel = timingLabel({}, u"timingLoadError"_s);
    _loadErrorLabel->setAlignment(Qt::AlignCenter);
    // The validation message quotes what is stored; it is never read as markup.
    _loadErrorLabel->setTextFormat(Qt::PlainText);
    column->addWidget(_loadErrorLabel);
    _retryButton = new QPushButton(u"Retry"_s);
    _retryButton->setObjectName(u"timingRetry"_s);
    _retryButton->setStyleSheet(outlinedButtonStyle());
    _retryButton->setAutoDefault(true);
    connect(_retryButton, &QPushButton::clicked, this, [this] { detach(_fetchTimings()); });
    column->addWidget(_retryButton, 0, Qt::AlignHCenter);
    _repairButton = new QPushButton(u"Set replacement timings"_s);
    _repairButton->setObjectName(u"timingRepair"_s);
    _repairButton->setStyleSheet(linkButtonStyle());
    _repairButton->setAutoDefault(true);
    connect(_repairButton, &QPushButton::clicked, this, [this] { _repairSettings(); });
    column->addWidget(_repairButton, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

QPushButton *TimingScreen::_timeCard(TimeCard &card)
{
    auto *button = new QPushButton;
    button->setObjectName(card.key);
    button->setAccessibleName(card.label);
    button->setStyleSheet(outlinedButtonStyle());
    button->setMinimumHeight(72);
    button->setAutoDefault(true);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    auto *icon = new QLabel;
    icon->setPixmap(signPixmap(Sign::Clock, paletteColour(ColourRole::Accent), 24));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *label = timingLabel(card.label, card.key + u"-label"_s);
    label->setStyleSheet(textStyle(ColourRole::MutedText));
    texts->addWidget(label);
    card.value = new QLabel;
    card.value->setObjectName(card.key + u"-value"_s);
    setTitleFont(*card.value, 1.2);
    texts->addWidget(card.value);
    row->addLayout(texts, 1);
    // The whole card is the button: its parts must not take the clicks.
    for (QLabel *part : {icon, label, card.value})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    card.button = button;
    const int index = int(&card - _cards.data());
    connect(button, &QPushButton::clicked, this, [this, index] { detach(_selectTime(index)); });
    return button;
}

QWidget *TimingScreen::_editor()
{
    auto *content = new QWidget;
    content->setObjectName(u"timingEditor"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 20, 16, 20);
    column->setSpacing(14);

    auto *heading = timingLabel(u"दुकान / क्लीनिक का समय सेट करें"_s, u"timingHeading"_s);
    setTitleFont(*heading, 1.25);
    column->addWidget(heading);
    auto *zoneNote = timingLabel(
        u"सभी समय भारत के समय (IST) में हैं। बंद होने का समय पहले है तो काम अगले दिन तक चलता है। "
        "आधी रात के बाद बुकिंग और साप्ताहिक छुट्टी उस नए दिन के अनुसार लागू होती है।"_s,
        u"timingZoneNote"_s);
    zoneNote->setStyleSheet(textStyle(ColourRole::MutedText));
    column->addWidget(zoneNote);
    _stateNote = timingLabel({}, u"timingStateNote"_s);
    _stateNote->setStyleSheet(textStyle(ColourRole::Attention));
    column->addWidget(_stateNote);

    auto *hours = new QHBoxLayout;
    hours->setSpacing(12);
    hours->addWidget(_timeCard(_cards[0]), 1);
    hours->addWidget(_timeCard(_cards[1]), 1);
    column->addLayout(hours);

    _breakSwitch = new QCheckBox(u"ब्रेक / लंच का समय रखें"_s);
    _breakSwitch->setObjectName(u"timingBreakSwitch"_s);
    _breakSwitch->setStyleSheet(checkBoxStyle());
    connect(_breakSwitch, &QCheckBox::toggled, this, [this](bool on) {
        _breakEnabled = on;
        _saveError.reset();
        _refresh();
    });
    column->addWidget(_breakSwitch);
    _breakCards = new QWidget;
    _breakCards->setObjectName(u"timingBreakCards"_s);
    auto *breaks = new QHBoxLayout(_breakCards);
    breaks->setContentsMargins(0, 0, 0, 0);
    breaks->setSpacing(12);
    breaks->addWidget(_timeCard(_cards[2]), 1);
    breaks->addWidget(_timeCard(_cards[3]), 1);
    column->addWidget(_breakCards);

    auto *offDayHeading = timingLabel(u"साप्ताहिक अवकाश (Weekly off)"_s, u"timingOffDayHeading"_s);
    setTitleFont(*offDayHeading, 1.1);
    column->addWidget(offDayHeading);
    _offDayBox = new QComboBox;
    _offDayBox->setObjectName(u"off-day"_s);
    _offDayBox->setAccessibleName(u"साप्ताहिक अवकाश (Weekly off)"_s);
    _offDayBox->setStyleSheet(comboBoxStyle(false));
    for (std::size_t day = 0; day < businessOffDayLabels.size(); ++day)
        _offDayBox->addItem(businessOffDayLabels[day].toString(), int(day));
    connect(_offDayBox, &QComboBox::activated, this, [this](int index) {
        _offDay = _offDayBox->itemData(index).toInt();
        _saveError.reset();
        _refresh();
    });
    column->addWidget(_offDayBox);

    _saveErrorLabel = errorLineLabel(u"timingSaveError"_s);
    column->addWidget(_saveErrorLabel);

    _saveButton = new QPushButton(kTimingsSaveLabel);
    _saveButton->setObjectName(u"save-timings"_s);
    _saveButton->setStyleSheet(primaryButtonStyle(ColourRole::Accent));
    _saveButton->setFixedHeight(52);
    _saveButton->setAutoDefault(true);
    _saveButton->setIcon(signIcon(Sign::Check, paletteColour(ColourRole::OnAccent)));
    _saveProgress = new QProgressBar(_saveButton);
    _saveProgress->setObjectName(u"save-timingsProgress"_s);
    _saveProgress->setRange(0, 0);
    _saveProgress->setTextVisible(false);
    _saveProgress->setFixedSize(40, 6);
    _saveProgress->setStyleSheet(busyBarOnAccentStyle());
    _saveProgress->hide();
    auto *inside = new QHBoxLayout(_saveButton);
    inside->setContentsMargins(18, 0, 18, 0);
    inside->addWidget(_saveProgress, 0, Qt::AlignLeft | Qt::AlignVCenter);
    inside->addStretch();
    connect(_saveButton, &QPushButton::clicked, this, [this] { detach(_saveTimings()); });
    column->addWidget(_saveButton);
    column->addStretch();

    // A form that starts at the top, not a page centred in the window.
    auto *page = new QScrollArea;
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    auto *viewport = new QWidget;
    auto *rows = new QVBoxLayout(viewport);
    rows->addWidget(centredColumn(content, 640), 0, Qt::AlignHCenter);
    rows->addStretch();
    page->setWidget(viewport);
    // The control that Tab or the program focuses comes into view.
    connect(qApp, &QApplication::focusChanged, page, [page](QWidget *, QWidget *now) {
        if (now && page->widget() && page->widget()->isAncestorOf(now))
            page->ensureWidgetVisible(now);
    });
    return page;
}

bool TimingScreen::_shown() const
{
    return BusinessAccessScope::isScreenOpen(this);
}

void TimingScreen::_refresh()
{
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

    const QString note = _replacing ? kReplacingNote : _noSavedTimings ? kNoTimingsNote : QString();
    _stateNote->setText(note);
    _stateNote->setVisible(!note.isEmpty());
    const QLocale locale = QLocale::system();
    for (TimeCard &card : _cards) {
        card.value->setText(locale.toString(this->*card.field, QLocale::ShortFormat));
        card.button->setEnabled(!_saving);
    }
    {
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
    setFocusProxy(first);
    if (focus)
        first->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> TimingScreen::_fetchTimings()
{
    _loads.advance();
    const ScreenGuard guard(this, _loads);
    _loading = true;
    _loadError.reset();
    _needsCorrection = false;
    _saveError.reset();
    _refresh();

    auto loading = attempt(_store.load(_businessId));
    const Outcome<std::optional<Value>> loaded = co_await loading;
    if (!guard.alive())
        co_return;

    if (!loaded) {
        _loadError = kTimingsLoadFailed;
    } else {
        const std::optional<Value> &stored = loaded.value();
        const ParsedTimings parsed = parseTimings(stored.value_or(Value()));
        if (parsed.refusal) {
            _needsCorrection = true;
            _loadError = kNeedsCorrection + *parsed.refusal;
        } else {
            _noSavedTimings = !parsed.timings;
            _replacing = false;
            if (const std::optional<BusinessTimings> &timings = parsed.timings) {
                _openTime = timingTime(timings->openTime);
                _closeTime = timingTime(timings->closeTime);
                _breakEnabled = timings->lunchStart.has_value();
                _breakStart = timingTime(timings->lunchStart.value_or(timings->openTime));
                _breakEnd = timingTime(timings->lunchEnd.value_or(timings->openTime));
                _offDay = timings->offDay.value_or(0);
            }
        }
    }
    _loading = false;
    _refresh();
}

void TimingScreen::_repairSettings()
{
    _openTime = kDefaultOpen;
    _closeTime = kDefaultClose;
    _breakStart = kDefaultBreakStart;
    _breakEnd = kDefaultBreakEnd;
    _breakEnabled = false;
    _offDay = 0;
    _loadError.reset();
    _replacing = true;
    _noSavedTimings = false;
    _refresh();
}

QCoro::Task<> TimingScreen::_selectTime(int card)
{
    if (_saving)
        co_return;
    const ScreenGuard guard(this);
    QTime TimingScreen::*field = _cards.at(std::size_t(card)).field;
    auto picking = showTimePickerDialog(this, _cards.at(std::size_t(card)).label, this->*field);
    const std::optional<QTime> chosen = co_await picking;
    if (!guard.alive() || !chosen || !_shown())
        co_return;
    this->*field = *chosen;
    _saveError.reset();
    _refresh();
}

QCoro::Task<> TimingScreen::_saveTimings()
{
    if (_saving || _loading || _loadError)
        co_return;

    ValueMap candidate;
    candidate.insert(u"openTime"_s, timingText(_openTime));
    candidate.insert(u"closeTime"_s, timingText(_closeTime));
    candidate.insert(u"breakEnabled"_s, _breakEnabled);
    candidate.insert(u"lunchStart"_s, timingText(_breakStart));
    candidate.insert(u"lunchEnd"_s, timingText(_breakEnd));
    candidate.insert(u"offDay"_s, businessOffDayLabels.at(std::size_t(_offDay)).toString());
    const ParsedTimings parsed = parseTimings(Value(std::move(candidate)));
    if (parsed.refusal) {
        _saveError = parsed.refusal;
        _refresh();
        co_return;
    }
    // Without a break the stored map carries "00:00" break times, whatever the cards show.
    Value timings = parsed.timings->toMap();

    const ScreenGuard guard(this);
    const bool saveHadFocus = _saveButton->hasFocus();
    _saving = true;
    _saveError.reset();
    _refresh();

    auto checking = attempt(BusinessAccessScope::requireMutation(this, _businessId, true));
    const Outcome<> checked = co_await checking;
    if (!guard.alive())
        co_return;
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
        _replacing = false;
        _noSavedTimings = false;
        showSnackBar(this, kTimingsSaved, SnackBarKind::Success, std::chrono::seconds(4));
    } else {
        const std::optional<StateError> refusal = failureAs<StateError>(failure);
        _saveError = refusal ? refusal->message() : kTimingsSaveFailed;
    }
    _saving = false;
    _refresh();
    if (saveHadFocus)
        _saveButton->setFocus(Qt::OtherFocusReason);
}

} // namespace parvelo
