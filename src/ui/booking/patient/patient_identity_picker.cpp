/*
 * Shows the people saved under one phone number and ends with the one record to book, either
 * picked from the list or newly created. A search fills `_matches`, the rows are rebuilt from it,
 * a row pick copies its record into `_selected`, and `_choose` verifies or creates the record,
 * stores it in `_result` and accepts the dialog. What is visible and enabled is worked out in one
 * place, `_refresh`, so a change to the state fields has to be followed by a call to it. The
 * search and the choice run as detached coroutines that check the dialog still exists after
 * waiting.
 */
#include "ui/booking/patient/patient_identity_picker.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "ui/theme/look.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// Shared by the scroll area and the row size hint: rows ask for 20 pixels less than this and the
// dialog opens 40 wider.
constexpr int kContentWidth = 440;
constexpr int kDetailsRole = Qt::UserRole + 1;
// Rows carry the id under this role, but `_select` finds the record by row number, not by id.
constexpr int kPatientIdRole = Qt::UserRole;

// An age of only spaces counts as missing, so both "" and "  " give "Not recorded".
QString ageText(const QString &age)
{
    const QString trimmed = age.trimmed();
    return trimmed.isEmpty() ? u"Not recorded"_s : trimmed;
}

/// One saved person: a radio mark, the name in bold, and the age, gender and id below it.
class PatientMatchDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws in layers: the styled row without its text, then the radio mark, then the two text
    // blocks. The layout here and the height in `sizeHint` must change together, or the text is
    // cut off.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        // The background, selection highlight and focus frame, without the text.
        row.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, option.widget);

        const bool chosen = option.state & QStyle::State_Selected;
        QStyleOptionButton radio;
        radio.initFrom(option.widget);
        // Replaces the state that `initFrom` took from the whole list widget, so the mark follows
        // this row's own selection.
        radio.state = (chosen ? QStyle::State_On : QStyle::State_Off)
            | (option.state & QStyle::State_Enabled);
        const int mark = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth);
        radio.rect
            = QRect(option.rect.left() + kPadding, option.rect.center().y() - mark / 2, mark, mark);
        style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, option.widget);

        const QPalette::ColorRole textRole = chosen ? QPalette::HighlightedText : QPalette::Text;
        painter->save();
        painter->setPen(option.palette.color(
            option.state & QStyle::State_Enabled ? QPalette::Active : QPalette::Disabled,
            textRole));
        // Leaves padding on both sides of the mark: with a 16 pixel mark the text starts 8 * 2 +
        // 16 = 32 pixels from the row's left edge.
        QRect text = option.rect.adjusted(kPadding * 2 + mark, kPadding, -kPadding, -kPadding);
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        const int titleHeight = QFontMetrics(bold).height();
        // Pulls the bottom edge up until only the title's height is left: in a 60 pixel area with
        // an 18 pixel title it moves up 42.
        painter->drawText(text.adjusted(0, 0, 0, -(text.height() - titleHeight)),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        painter->setFont(option.font);
        painter->drawText(text.adjusted(0, titleHeight + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                          index.data(kDetailsRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        QFont bold = option.font;
        bold.setBold(true);
        // One bold line, a 2 pixel gap, two normal lines (the details hold one line break) and
        // padding above and below. With a bold height of 16 and a line spacing of 15 that is 16 +
        // 2 + 30 + 16 = 64.
        const int height = QFontMetrics(bold).height() + 2
            + QFontMetrics(option.font).lineSpacing() * 2 + kPadding * 2;
        return {kContentWidth - 20, height};
    }

private:
    static constexpr int kPadding = 8;
};

} // namespace

PatientIdentityPicker::PatientIdentityPicker(PatientIdentityService service, TimerFactory &timers,
                                             QString businessId, TypedPatientDetails typed,
                                             bool requireBookingDetails,
                                             std::optional<PatientSelection> previewPatient,
                                             std::optional<QList<PatientSelection>> initialMatches,
                                             QWidget *parent)
    : QDialog(parent)
    , _service(service)
    , _timers(timers)
    , _businessId(std::move(businessId))
    , _typed(std::move(typed))
    , _requireBookingDetails(requireBookingDetails)
    , _previewPatient(std::move(previewPatient))
    , _loadingBar(busyIndicator())
    , _empty(wrappedLine(u"No saved patient with this number at this clinic."_s,
                         u"patientPickerEmpty"_s))
    , _list(new QListWidget)
    , _separate(new QWidget)
    , _createButton(new QPushButton(u"Create separate patient"_s))
    , _errorLabel(wrappedLine(QString(), u"patientPickerError"_s))
    , _refreshButton(new QPushButton(u"Refresh patient search"_s))
    , _busyBar(busyIndicator())
    , _cancelButton(new QPushButton(u"Cancel"_s))
    , _useButton(new QPushButton(u"Use selected patient"_s))
{
    setObjectName(u"patientIdentityPicker"_s);
    setWindowTitle(u"Choose the person"_s);
    auto *title = new QLabel(u"Choose the person"_s);
    title->setObjectName(u"patientPickerTitle"_s);
    setTitleFont(*title);

    _loadingBar->setObjectName(u"patientPickerLoading"_s);
    _list->setObjectName(u"patientMatches"_s);
    _list->setItemDelegate(new PatientMatchDelegate(_list));
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list never scrolls itself: `_showMatches` makes it as tall as its rows and the
    // surrounding scroll area does the scrolling.
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->installEventFilter(this);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto *heading
        = wrappedLine(u"Details for a separate new patient:"_s, u"patientPickerNewHeading"_s);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    // A gender that is absent and one that is present but empty both read as "Not selected".
    const QString typedGender
        = _typed.gender && !_typed.gender->isEmpty() ? *_typed.gender : u"Not selected"_s;
    _createButton->setObjectName(u"createSeparatePatient"_s);
    setButtonLook(_createButton, ButtonLook::Outlined);

    setTone(_errorLabel, ColourRole::Danger);
    _refreshButton->setObjectName(u"refreshPatientSearch"_s);
    setButtonLook(_refreshButton, ButtonLook::Outlined);
    _busyBar->setObjectName(u"patientPickerBusy"_s);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"patientPickerScroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(kContentWidth);

    _cancelButton->setObjectName(u"patientPickerCancel"_s);
    setButtonLook(_cancelButton, ButtonLook::Outlined);
    _useButton->setObjectName(u"useSelectedPatient"_s);
    setButtonLook(_useButton, ButtonLook::Primary, ColourRole::Accent);

    layout::set(_separate,
                layout::column({divider, heading,
                                wrappedLine(_typed.name.trimmed() + u"\nAge: "_s
                                                + ageText(_typed.age) + u" | "_s + typedGender,
                                            u"patientPickerNewDetails"_s),
                                layout::Item(_createButton).aligned(Qt::AlignLeft)},
                               {.spacing = {}, .margins = QMargins(0, 4, 0, 0)}));
    scroll->setWidget(layout::panel(
        u"patientPickerContent"_s,
        layout::column(
            {wrappedLine(u"Mobile: "_s + _typed.phone.trimmed(), u"patientPickerMobile"_s),
             wrappedLine(u"A family can share one number. Select the correct person at this "
                         u"clinic, or create a separate patient."_s,
                         u"patientPickerIntro"_s),
             _loadingBar, _empty, _list, _separate, _errorLabel,
             layout::Item(_refreshButton).aligned(Qt::AlignLeft), _busyBar, layout::stretch()},
            {.spacing = {}, .margins = QMargins(0, 0, 0, 0)})));
    layout::set(this,
                layout::column({title, layout::Item(scroll).stretched(1),
                                layout::row({layout::stretch(), _cancelButton, _useButton})}));
    // A label 50 pixels wide would need 74, so the button gets the minimum of 96; one 120 pixels
    // wide gets 144.
    for (QPushButton *button : {_createButton, _refreshButton, _cancelButton, _useButton}) {
        button->setMinimumHeight(34);
        // Measured in the look's own font: the primary look is bold.
        button->ensurePolished();
        // The outlined style leaves no padding of its own around the label.
        button->setMinimumWidth(
            std::max(96, button->fontMetrics().horizontalAdvance(button->text()) + 24));
    }
    resize(kContentWidth + 40, 520);

    connect(_cancelButton, &QPushButton::clicked, this, &PatientIdentityPicker::reject);
    connect(_useButton, &QPushButton::clicked, this, [this] { detach(_choose(false)); });
    connect(_createButton, &QPushButton::clicked, this, [this] { detach(_choose(true)); });
    connect(_refreshButton, &QPushButton::clicked, this, [this] { detach(_load()); });
    // A click on the row that is already selected changes no selection, so this signal is needed
    // as well; it lets such a click clear an old error.
    connect(_list, &QListWidget::itemClicked, this, &PatientIdentityPicker::_select);
    // Covers selection by keyboard and from `eventFilter`. An empty selection is ignored and
    // leaves `_selected` as it was; `_load` resets that field itself.
    connect(_list, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> chosen = _list->selectedItems();
        if (!chosen.isEmpty())
            _select(chosen.front());
    });
    // Enter (or a double click) on a row takes that person.
    connect(_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        // Must come first, because `_choose(false)` returns at once while `_selected` is empty.
        _select(item);
        detach(_choose(false));
    });

    // A list passed in replaces the first search, even when it is empty: the dialog then shows the
    // "no saved patient" line. `_loading` starts as true, so it has to be cleared before
    // `_showMatches` or the list would stay hidden.
    if (initialMatches) {
        _matches = *initialMatches;
        _loading = false;
        _showMatches();
    } else {
        detach(_load());
    }
}

QString PatientIdentityPicker::errorText() const
{
    return _error.value_or(QString());
}

// Escape and the window's close button end up here as well as Cancel, so disabling the Cancel
// button alone would not hold the dialog open. A running search does not block closing.
void PatientIdentityPicker::reject()
{
    // A creation or re-read under way cannot be called back; its outcome is shown here.
    if (_busy)
        return;
    QDialog::reject();
}

bool PatientIdentityPicker::eventFilter(QObject *watched, QEvent *event)
{
    // The list keeps a current row from the moment it takes the focus; the first Up or Down
    // must choose that row rather than skip past it.
    if (watched == _list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Up || key == Qt::Key_Down) && _list->selectedItems().isEmpty()) {
            QListWidgetItem *current = _list->currentItem();
            // With no current row, Up starts from the bottom and Down from the top: among three
            // rows, Up takes row 2 and Down row 0.
            if (!current && _list->count() > 0)
                current = _list->item(key == Qt::Key_Up ? _list->count() - 1 : 0);
            if (current)
                current->setSelected(true);
            // Swallows the key so the list does not also move on from the row just selected. Once
            // a row is selected, the arrow keys pass through to the list.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The one place that fills `_selected`, reached by click, keyboard and activation. Does nothing
// while a choice is running, so the record being checked cannot change midway.
void PatientIdentityPicker::_select(QListWidgetItem *item)
{
    if (!item || _busy || !_matches)
        return;
    // Relies on rows and `_matches` having the same order and length, as `_showMatches` builds
    // them.
    const int row = _list->row(item);
    if (row < 0 || row >= _matches->size())
        return;
    _selected = _matches->at(row);
    _error.reset();
    // Selecting the item fires the selection signal, which calls this method again; the check
    // stops that second call from going any further.
    if (!item->isSelected())
        item->setSelected(true);
    _refresh();
}

// Rebuilds the rows from `_matches`, then sizes the list and refreshes the rest. Also called at
// the start of a search, when `_matches` is empty, to remove the old rows.
void PatientIdentityPicker::_showMatches()
{
    _list->clear();
    if (_matches) {
        for (const PatientSelection &match : *_matches) {
            auto *item = new QListWidgetItem(match.name());
            item->setData(kPatientIdRole, match.patientId());
            item->setData(kDetailsRole,
                          QString(u"Age: "_s + ageText(match.age()) + u" | "_s + match.gender()
                                  + u"\nPatient ID: "_s + match.patientId()));
            item->setData(Qt::AccessibleTextRole, QString(u"patient-"_s + match.patientId()));
            _list->addItem(item);
        }
    }
    // The sum of the row heights plus 4 spare pixels: three rows of 64 give 196. With scroll bars
    // off, a smaller height would cut off the last rows.
    int height = 4;
    for (int row = 0; row < _list->count(); ++row)
        height += _list->sizeHintForRow(row);
    _list->setFixedHeight(height);
    _refresh();
    // The focus moves only once a search has ended: to the list if it has rows, otherwise to the
    // create button. `_refresh` has run by then, so visibility is already up to date.
    if (_loading)
        return;
    if (_list->count() > 0)
        _list->setFocus(Qt::OtherFocusReason);
    else
        _createButton->setFocus(Qt::OtherFocusReason);
}

// Derives the widgets' visibility, enabled state and error text from the fields and changes none
// of those fields, so it can be called after any change.
void PatientIdentityPicker::_refresh()
{
    // False during a search and also after a failed one, since `_matches` is then empty. A failed
    // search therefore shows only the error and the refresh button, with no offer to create a
    // patient. It also guards the `_matches->` calls below.
    const bool loaded = !_loading && _matches.has_value();
    _loadingBar->setVisible(_loading);
    _empty->setVisible(loaded && _matches->isEmpty());
    _list->setVisible(loaded && !_matches->isEmpty());
    _list->setEnabled(!_busy);
    _separate->setVisible(loaded);
    _createButton->setEnabled(!_busy);
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _refreshButton->setVisible(_error.has_value());
    _refreshButton->setEnabled(!_busy);
    _busyBar->setVisible(_busy);
    _cancelButton->setEnabled(!_busy);
    _useButton->setEnabled(!_busy && _selected.has_value());
}

// Searches by the typed phone number and shows the outcome. Old matches, selection and error are
// dropped before the search starts, so nobody can pick from an outdated list.
QCoro::Task<> PatientIdentityPicker::_load()
{
    const QPointer<PatientIdentityPicker> guard(this);
    // Numbers each search: if a second one starts while the first is waiting, the counter is 2 and
    // the first, holding 1, drops its answer.
    const std::uint64_t generation = ++_loadGeneration;
    _loading = true;
    _matches.reset();
    _selected.reset();
    _error.reset();
    _showMatches();

    auto searching
        = attempt(withinPatientTimeLimit(_service.findByPhone(_businessId, _typed.phone), _timers));
    Outcome<QList<PatientSelection>> found = co_await searching;
    // A newer search or a closed dialog makes this answer stale.
    if (!guard || generation != _loadGeneration)
        co_return;
    _loading = false;
    if (found)
        _matches = std::move(found).value();
    else
        _error = patientIdentityErrorMessage(found.error());
    _showMatches();
}

namespace {

// Takes its arguments by value so that they live in the coroutine itself and do not depend on the
// dialog's fields while it waits. Only the timer factory is held by reference.
QCoro::Task<PatientSelection> createSeparatePatient(PatientIdentityService service,
                                                    std::reference_wrapper<TimerFactory> timers,
                                                    PatientSelection record,
                                                    bool requireBookingDetails,
                                                    TypedPatientDetails typed)
{
    // Both checks come before `create`, so if either throws, no request to create the record is
    // made.
    if (requireBookingDetails)
        validateNewPatientBookingDetails(typed.address, typed.gender, typed.name);
    record.validate();
    auto creating = withinPatientTimeLimit(service.create(record), timers);
    co_return co_await creating;
}

} // namespace

// Not a coroutine itself: it prepares and returns a task, so an exception during preparation
// reaches the caller before any task exists. The caller must make sure `_selected` is set when
// `separate` is false.
QCoro::Task<PatientSelection> PatientIdentityPicker::_identityStep(bool separate)
{
    if (!separate)
        return withinPatientTimeLimit(_service.verify(*_selected), _timers);
    // Kept for the dialog's lifetime: a retry after a lost answer reaches the same record.
    if (!_newPatientId)
        _newPatientId = _service.newPatientId(_businessId);
    return createSeparatePatient(_service, _timers,
                                 newPatientBookingRecord(_businessId, *_newPatientId, _typed),
                                 _requireBookingDetails, _typed);
}

// Runs the verification or creation and closes the dialog on success. On failure the dialog stays
// open with the error shown and the selection kept, so the user can try again.
QCoro::Task<> PatientIdentityPicker::_choose(bool separate)
{
    // A failed search leaves `_matches` empty, which blocks creating as well as choosing. A
    // missing selection blocks only the use of a saved person.
    if (_loading || _busy || !_matches || (!separate && !_selected))
        co_return;
    const QPointer<PatientIdentityPicker> guard(this);
    // Set before the first wait, so a second click or Enter returns at the check above instead of
    // starting another creation. It also blocks `_select` and `reject`.
    _busy = true;
    _error.reset();
    _refresh();

    // Passes the method instead of calling it here, so that an exception thrown while the task is
    // being prepared can also be turned into an outcome.
    auto running = attempt(&PatientIdentityPicker::_identityStep, this, separate);
    const Outcome<PatientSelection> outcome = co_await running;
    // `reject` is blocked while busy, but the dialog can still be destroyed along with its parent.
    if (!guard)
        co_return;
    std::exception_ptr failure = outcome.error();
    std::optional<PatientSelection> chosen;
    if (outcome) {
        try {
            // A record that was verified or created can still fail at this step. A
            // `UserFacingError` then takes the same path as a service failure and appears in the
            // error line.
            chosen = resolvePatientBookingAddress(outcome.value(), _typed.address, _previewPatient);
        } catch (const UserFacingError &) {
            failure = std::current_exception();
        }
    }
    _busy = false;
    if (chosen) {
        // Stored before `accept`, so that whoever reacts to the closing dialog finds the record in
        // place.
        _result = chosen;
        _refresh();
        accept();
        co_return;
    }
    _error = patientIdentityErrorMessage(failure);
    _refresh();
    // The list was disabled during the choice and so lost any focus it had. `_refresh` has to
    // enable it again first, because a disabled widget cannot take the focus.
    if (_list->isVisible())
        _list->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<std::optional<PatientSelection>>
showPatientIdentityPicker(QWidget *parent, PatientIdentityService service, TimerFactory &timers,
                          QString businessId, TypedPatientDetails typed, bool requireBookingDetails,
                          std::optional<PatientSelection> previewPatient,
                          std::optional<QList<PatientSelection>> initialMatches)
{
    auto *dialog = new PatientIdentityPicker(
        service, timers, std::move(businessId), std::move(typed), requireBookingDetails,
        std::move(previewPatient), std::move(initialMatches), parent);
    // `dialog->result()` is the picker's own method, which hides the integer `QDialog::result()`;
    // it is empty unless a choice succeeded.
    return openDialog<PatientSelection>(dialog, [dialog] { return dialog->result(); });
}

} // namespace parvelo
