/*
 * Reads one day's saved bills page by page and filters them in memory by patient name. `_load`
 * fills `_bills` and `_cursor`, and `_refresh` copies the page's state into the widgets, so a
 * change of state is followed by a call to it. `_current` decides whether the account still
 * matches; `_guard` asks it on each change of the reader and empties the page when it does not.
 * `_loading` keeps a second read from starting, while advancing `_loads` makes a running read drop
 * its answer.
 */
#include "ui/diagnostics/pathology/pathology_bill_history_screen.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "services/diagnostics/pathology/pathology_bill_history.h"
#include "services/diagnostics/pathology/pathology_reader_service.h"
#include "ui/diagnostics/pathology/pathology_bill_row_summary.h"
#include "ui/diagnostics/pathology/pathology_bill_rows.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/date_picker_dialog.h"
#include "ui/widgets/forms/search_field.h"
#include "ui/widgets/full_height_list.h"
#include "ui/widgets/layouts/guarded_page_body.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace pathology_bill_history_screen {
namespace {

const QString kTitle = u"Saved pathology bills"_s;
const QString kDenied = u"Account permission changed. Return to the dashboard."_s;
const QString kSearch = u"Patient name"_s;
const QString kRefresh = u"Refresh bills"_s;
const QString kNote = u"Search applies to the loaded bills for the selected bill date."_s;
const QString kLoadFailed = u"Could not load saved bills. Check your connection and retry."_s;
const QString kNoMatch = u"No matching saved bills."_s;
const QString kLoadMore = u"Load more bills"_s;
const QDate kFirstDay {2020, 1, 1};

// Plain text format keeps markup characters in a text from being interpreted.
QLabel *plainLine(const QString &objectName, const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

/// The search's match: the patient's name, lower-cased as the query was, contains it.
bool matches(const PathologyBill &bill, const QString &query)
{
    return query.isEmpty() || PathologyBillRows::patientName(bill).toLower().contains(query);
}

} // namespace
} // namespace pathology_bill_history_screen

namespace history_screen = pathology_bill_history_screen;

PathologyBillHistoryScreen::PathologyBillHistoryScreen(
    PathologyReaderController &reader, const PathologyBillingService &billing,
    std::function<QWidget *(const PathologyBill &)> openBill, QWidget *parent)
    : QWidget(parent)
    , _reader(&reader)
    , _billing(billing)
    , _openBill(std::move(openBill))
    , _billDate(reader.today())
{
    setObjectName(u"pathologyBillHistoryScreen"_s);
    const PageBar bar = pageBar(this, u"pathologyBillHistory"_s, history_screen::kTitle);

    _search = searchField(u"pathologyBillSearch"_s, history_screen::kSearch);
    // Typing filters the bills already loaded; it starts no read.
    connect(_search, &QLineEdit::textChanged, this, &PathologyBillHistoryScreen::_refresh);

    _date = new QPushButton(signIcon(Sign::CalendarCheck, paletteColour(ColourRole::Accent)), {});
    _date->setObjectName(u"pathologyBillDate"_s);
    setButtonLook(_date, ButtonLook::Outlined);
    _date->setMinimumHeight(36);
    connect(_date, &QPushButton::clicked, this, [this] { detach(_pickDate()); });
    _reload = new QPushButton(signIcon(Sign::Refresh, paletteColour(ColourRole::Accent)), {});
    _reload->setObjectName(u"pathologyBillRefresh"_s);
    _reload->setToolTip(history_screen::kRefresh);
    _reload->setAccessibleName(history_screen::kRefresh);
    setButtonLook(_reload, ButtonLook::Round);
    connect(_reload, &QPushButton::clicked, this, [this] { detach(_load()); });

    auto *note = history_screen::plainLine(u"pathologyBillNote"_s, history_screen::kNote);
    setTone(note, ColourRole::MutedText);
    _messageLine = history_screen::plainLine(u"pathologyBillMessage"_s);
    setTone(_messageLine, ColourRole::Danger);
    _progress = busyIndicator();
    _progress->setObjectName(u"pathologyBillProgress"_s);

    // Qt's item views do not take ownership of a model or delegate, so each is given a parent that
    // deletes it.
    _rows = new PathologyBillRows(this);
    _billList = new FullHeightList;
    _billList->setObjectName(u"pathologyBillRows"_s);
    _billList->setModel(_rows);
    _billList->setItemDelegate(new PathologyBillRowSummary(_billList));
    connect(_billList, &FullHeightList::opened, this, &PathologyBillHistoryScreen::_open);
    _empty = history_screen::plainLine(u"pathologyBillEmpty"_s, history_screen::kNoMatch);
    _empty->setAlignment(Qt::AlignCenter);
    setTone(_empty, ColourRole::MutedText);
    _loadMore = new QPushButton(history_screen::kLoadMore);
    _loadMore->setObjectName(u"pathologyBillLoadMore"_s);
    setButtonLook(_loadMore, ButtonLook::Outlined);
    _loadMore->setMinimumHeight(36);
    connect(_loadMore, &QPushButton::clicked, this, [this] { detach(_load(true)); });

    auto *content = new QWidget;
    layout::set(content,
                layout::column({_search, layout::row({_date, _reload, layout::stretch(1)}), note,
                                _messageLine, _progress, _billList,
                                layout::Item(_empty).stretched(1), _loadMore, layout::stretch(0)},
                               {.spacing = 12, .margins = QMargins(16, 12, 16, 16)}));
    _body = new GuardedPageBody(content, u"pathology-bill-history-list"_s, history_screen::kDenied,
                                u"pathologyBillDenied"_s);

    layout::set(this,
                layout::column({bar.bar, layout::Item(_body).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    setFocusProxy(_search);

    // Connected before the first read starts, so a change of account during that read already
    // reaches `_guard`.
    connect(_reader, &PathologyReaderController::changed, this,
            &PathologyBillHistoryScreen::_guard);
    // `_load` returns without drawing when the reader is not current, so this call is what puts up
    // the denied text in that case. It needs all the widgets above to exist.
    _refresh();
    detach(_load());
}

PathologyBillHistoryScreen::~PathologyBillHistoryScreen()
{
    // The child widgets are destroyed after this body, in the base class, when the members here
    // are already gone. The flag and the two disconnects keep a late signal from reaching them.
    _disposed = true;
    if (_reader)
        disconnect(_reader, nullptr, this, nullptr);
    disconnect(_search, nullptr, this, nullptr);
}

bool PathologyBillHistoryScreen::_current()
{
    if (_disposed || !_reader)
        return false;
    // The first uid seen is kept for the life of the page. If the page opened for "a" and the
    // reader moves to "b", the check fails; "b" is never taken over.
    if (!_uid)
        _uid = _reader->uid();
    return _reader->accountActive() && _reader->sessionCurrent() && _uid && _uid == _reader->uid();
}

void PathologyBillHistoryScreen::_guard()
{
    if (!_current()) {
        // A read under way is dropped; nothing is read again until the operator refreshes.
        _loads.advance();
        _bills.clear();
        _cursor.reset();
        // The dropped read returns at its own guard check without clearing this flag. Left set, it
        // would block every later `_load`.
        _loading = false;
        _hasMore = false;
    }
    _refresh();
}

void PathologyBillHistoryScreen::_refresh()
{
    if (_disposed)
        return;
    if (!_current()) {
        // Emptying the model as well leaves no bill rows behind the denied text.
        _rows->setBills({});
        _body->setDenied(true);
        return;
    }
    _body->setDenied(false);
    _date->setText(_billDate.toString(u"d/M/yyyy"_s));
    _date->setEnabled(!_loading);
    _reload->setEnabled(!_loading);
    _messageLine->setText(_message);
    _messageLine->setVisible(!_message.isEmpty());
    _progress->setVisible(_loading);

    // Lower-cased here because `matches` lowers only the patient's name.
    const QString query = _search->text().trimmed().toLower();
    std::vector<PathologyBill> shown;
    for (const PathologyBill &bill : _bills) {
        if (history_screen::matches(bill, query))
            shown.push_back(bill);
    }
    const bool none = shown.empty();
    _rows->setBills(std::move(shown));
    _billList->setVisible(!none);
    // While a read runs the list may be empty simply because no answer has come, so the text waits
    // for the end.
    _empty->setVisible(none && !_loading);
    // Independent of the search: with no match so far, the next page may still hold one.
    _loadMore->setVisible(_hasMore);
    _loadMore->setEnabled(!_loading);
}

QCoro::Task<> PathologyBillHistoryScreen::_load(bool more)
{
    if (_loading || !_current())
        co_return;
    // Must come before the guard is made, so that the guard belongs to this read and not to the
    // one before.
    _loads.advance();
    const ScreenGuard guard(this, _loads);
    _loading = true;
    _message.clear();
    // A fresh load starts at the top of the day; `more` keeps the bills and goes on from the
    // cursor.
    if (!more) {
        _bills.clear();
        _cursor.reset();
        _hasMore = false;
    }
    _refresh();

    // `_uid` holds a value here, because `_current()` has just returned true.
    auto reading = attempt(
        PathologyBillHistory::page(_billing, *_uid, _billDate, more ? _cursor : std::nullopt));
    Outcome<PathologyBillPage> outcome = co_await reading;
    // A newer load, a reader that stopped being current or a closed page: nothing changes.
    if (!guard.alive())
        co_return;
    // Asked again because the account may have changed during the wait; the answer is then left
    // out, but the loading flag is still cleared.
    if (_current()) {
        if (outcome) {
            PathologyBillPage page = std::move(outcome).value();
            // A full page is taken to mean that more may follow. With 50 a page, 49 bills end the
            // list; exactly 50 still offer the button, and the next read brings none and hides it.
            _hasMore = page.bills.size() == std::size_t(PathologyBillHistory::pageSize);
            // A page without a cursor leaves the previous one in place.
            if (page.cursor)
                _cursor = std::move(page.cursor);
            for (PathologyBill &bill : page.bills)
                _bills.push_back(std::move(bill));
        } else {
            // Bills and cursor stay as they were, so after a failed "load more" the button asks
            // for the same page again.
            _message = history_screen::kLoadFailed;
        }
    }
    _loading = false;
    _refresh();
}

QCoro::Task<> PathologyBillHistoryScreen::_pickDate()
{
    if (!_reader)
        co_return;
    // The page can be closed while the picker is open. The pointer turns null then, and it is
    // tested before any member is touched.
    QPointer<PathologyBillHistoryScreen> guard(this);
    auto picking = showDatePicker(this, _billDate, history_screen::kFirstDay, _reader->today());
    const std::optional<QDate> picked = co_await picking;
    if (!guard || !picked || !_current())
        co_return;
    // Reached only with a chosen day; a cancelled picker leaves date and list alone. Choosing the
    // same day reads it afresh.
    _billDate = *picked;
    auto loading = _load();
    co_await loading;
}

void PathologyBillHistoryScreen::_open(const QModelIndex &index)
{
    if (!index.isValid() || !_openBill)
        return;
    // The row counts within the filtered list, not `_bills`. If the search leaves only the third
    // loaded bill, row 0 must open that one.
    const std::vector<PathologyBill> &shown = _rows->bills();
    if (std::size_t(index.row()) >= shown.size())
        return;
    // Looked up before the page is made, so no page is created without a navigator to show it.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    QWidget *page = _openBill(shown[std::size_t(index.row())]);
    if (!page)
        return;
    navigator->push(page);
    page->setFocus(Qt::OtherFocusReason);
}

} // namespace parvelo
