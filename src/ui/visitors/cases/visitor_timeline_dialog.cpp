/*
 * Shows the saved updates of one case in a scrolling column, fetched from the service page by
 * page. The constructor builds the widgets and starts the first load; the button below the list
 * runs the same load again, for older events or after a failure. Loading changes the busy flag,
 * the error text, the "more" flag and the list of events, and _refresh turns the first three into
 * what is visible, so it has to follow their changes.
 */
#include "ui/visitors/cases/visitor_timeline_dialog.h"

#include "models/visitors/visitor_case.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "services/visitors/visitor_case_service.h"
#include "ui/theme/signs.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace visitor_timeline_dialog {
namespace {

const QString kTitle = u"कार्रवाई का इतिहास"_s;

/// The status's label; a text the register does not know is shown as it is stored.
QString statusTitle(const Value &status)
{
    // Parsing throws FormatError for a status outside the known set; the fallback then yields the
    // stored text, or an empty title when the value is not text.
    try {
        return visitorCaseStatusLabel(parseVisitorCaseStatus(status));
    } catch (const FormatError &) {
        return status.toText().value_or(QString());
    }
}

} // namespace
} // namespace visitor_timeline_dialog

using namespace visitor_timeline_dialog;

VisitorTimelineDialog::VisitorTimelineDialog(const VisitorCaseService &service, QString businessId,
                                             QString caseId, QWidget *parent)
    : QDialog(parent)
    , _service(service)
    , _businessId(std::move(businessId))
    , _caseId(std::move(caseId))
{
    setObjectName(u"visitorTimeline"_s);
    setWindowTitle(kTitle);
    resize(600, 420);

    auto *title = new QLabel(kTitle);
    title->setObjectName(u"visitorTimelineTitle"_s);
    setTitleFont(*title);

    auto *content = new QWidget;
    content->setObjectName(u"visitorTimelineEvents"_s);
    // New lines are appended to this inner layout, so they stay above the progress bar, the error
    // and the button.
    _list = new QVBoxLayout;
    _list->setContentsMargins(0, 0, 0, 0);
    _progress = busyIndicator();
    _progress->setObjectName(u"visitorTimelineProgress"_s);
    _errorLine = wrappedLine({}, u"visitorTimelineError"_s, ColourRole::Danger);
    _next = new QPushButton;
    _next->setObjectName(u"visitorTimelineMore"_s);
    connect(_next, &QPushButton::clicked, this, [this] { detach(_loadMore()); });
    layout::set(content,
                layout::column({_list, _progress, _errorLine,
                                layout::Item(_next).aligned(Qt::AlignLeft), layout::stretch(1)},
                               {.margins = QMargins(0, 0, 8, 0)}));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"visitorTimelineScroll"_s);
    // The content follows the viewport's width, which lets long notes wrap, and grows as lines are
    // added.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    auto *close = new QPushButton(u"बंद करें"_s);
    close->setObjectName(u"visitorTimelineClose"_s);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout::set(this,
                layout::column({title, layout::Item(scroll).stretched(1),
                                layout::row({layout::stretch(1), close})}));
    _refresh();
    // The task runs at once up to its first wait, so the widgets it touches must already exist
    // here.
    detach(_loadMore());
}

QCoro::Task<> VisitorTimelineDialog::_loadMore()
{
    // A second load during the first would start from the same cursor and list the same page
    // twice.
    if (_loading)
        co_return;
    // The dialog can be destroyed while the page is awaited; this pointer lives in the coroutine's
    // frame and then reads null.
    const QPointer<VisitorTimelineDialog> guard(this);
    _loading = true;
    _error.reset();
    _refresh();
    std::optional<DocumentSnapshot> after;
    // The last event held is the cursor, and none means the first page. A failed load adds no
    // events, so a retry asks for the same page.
    if (!_events.empty())
        after = _events.back();
    // Every failure of a page is shown with the button that asks for it again.
    auto reading = attempt(
        [this](std::optional<DocumentSnapshot> cursor) {
            return _service.events(_businessId, _caseId, std::move(cursor));
        },
        std::move(after));
    const Outcome<std::vector<DocumentSnapshot>> page = co_await reading;
    // Must come before any use of a member after the wait.
    if (!guard)
        co_return;
    if (!page) {
        _error = visitorCaseError(page.error());
    } else {
        for (const DocumentSnapshot &event : page.value()) {
            _list->addWidget(_eventLine(event));
            _events.push_back(event);
        }
        // A full page suggests there are more. If the total is exactly two pages, the second still
        // offers the button, and the third load comes back empty and hides it.
        _more = page.value().size() == std::size_t(VisitorCaseService::kEventPageSize);
    }
    _loading = false;
    _refresh();
}

QWidget *VisitorTimelineDialog::_eventLine(const DocumentSnapshot &event) const
{
    auto *icon = new QLabel;
    icon->setPixmap(signPixmap(Sign::Clock, paletteColour(ColourRole::Accent), 20));
    auto *title = new QLabel(statusTitle(event[VisitorCaseSchema::Field::status]));
    title->setObjectName(u"visitorTimelineEventTitle"_s);
    // A stored status or its label is shown literally, never interpreted as rich text.
    title->setTextFormat(Qt::PlainText);
    setTitleFont(*title, 1.0);
    QStringList lines;
    // A missing part adds no line: an event with only a note gets one line of details.
    if (const std::optional<QDateTime> at
        = visitorCaseDate(event[VisitorCaseSchema::Field::createdAt]))
        lines.append(visitorCaseTime(*at));
    const QString note = event[VisitorCaseSchema::EventField::note].toText().value_or(QString());
    if (!note.isEmpty())
        lines.append(note);
    if (const std::optional<QDateTime> due
        = visitorCaseDate(event[VisitorCaseSchema::Field::dueAt]))
        lines.append(u"अगला फॉलो-अप: "_s + visitorCaseTime(*due));
    QLabel *details
        = wrappedLine(lines.join(u'\n'), u"visitorTimelineEventText"_s, ColourRole::MutedText);
    QWidget *line = layout::panel(
        u"visitorTimelineEvent"_s,
        layout::row({layout::Item(icon).aligned(Qt::AlignTop),
                     layout::Item(layout::column({title, details}, {.spacing = 2})).stretched(1)},
                    {.margins = QMargins(0, 4, 0, 4)}));
    return line;
}

void VisitorTimelineDialog::_refresh()
{
    _progress->setVisible(_loading);
    _errorLine->setVisible(_error.has_value());
    _errorLine->setText(_error.value_or(QString()));
    // The error counts on its own because a failed first page leaves _more false, and the button
    // is then the way to retry.
    _next->setVisible(!_loading && (_more || _error));
    _next->setText(_error ? u"फिर कोशिश करें"_s : u"पुराने अपडेट"_s);
}

QCoro::Task<> showVisitorTimeline(QWidget *parent, const VisitorCaseService *service,
                                  QString businessId, QString caseId)
{
    // The service is dereferenced here, so it must not be null.
    auto *dialog
        = new VisitorTimelineDialog(*service, std::move(businessId), std::move(caseId), parent);
    auto closing = openDialog<bool>(dialog, {});
    co_await closing;
}

} // namespace parvelo
