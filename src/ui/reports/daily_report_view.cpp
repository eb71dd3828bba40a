// The page of DailyReportScreen: its parts and how they show the screen's
// state.

#include "ui/reports/daily_report_screen.h"

#include "models/business/business_clock.h"
#include "platform/async/detach.h"
#include "ui/reports/report_row_list.h"
#include "ui/reports/report_rows_model.h"
#include "ui/theme/signs.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/layouts/flow_layout.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

/// Large bold figures that shrink to fit their width instead of being cut.
class FittedFigure final : public QLabel
{
public:
    // The font is fixed once, at 1.9 times the label's own size but at least 12 points: 10 becomes
    // 19, while 5 gives 9.5 and is raised to 12. A font set in pixels reports a point size of -1
    // and also ends at 12.
    FittedFigure(const QString &text, const QColor &ink)
        : QLabel(text)
        , _ink(ink)
    {
        QFont big = font();
        big.setBold(true);
        big.setPointSizeF(std::max(12.0, font().pointSizeF() * 1.9));
        setFont(big);
        setMinimumWidth(40);
        // Ignored lets the layout give the figure any width from 40 pixels up, so a long amount
        // shrinks instead of widening its card. The height stays that of the hint.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    // Measured with the full-size font, not the shrunken one, so the height does not change when a
    // long text is drawn smaller.
    QSize sizeHint() const override
    {
        return {QFontMetrics(font()).horizontalAdvance(text()), QFontMetrics(font()).height()};
    }
    QSize minimumSizeHint() const override { return {40, QFontMetrics(font()).height()}; }

protected:
    // Replaces QLabel's painting entirely, so the label's own alignment and style sheet colour
    // play no part here. The fit is worked out anew on each paint, so a resize or a new text needs
    // no stored state.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QFont fitted = font();
        const int wide = QFontMetrics(fitted).horizontalAdvance(text());
        // Text width grows roughly in step with the point size, so the size is scaled by the same
        // ratio: 19 points measuring 200 pixels in a width of 100 becomes 9.5. Below 4 points it
        // shrinks no further. Empty text measures 0 and keeps the full font.
        if (wide > width() && wide > 0)
            fitted.setPointSizeF(std::max(4.0, fitted.pointSizeF() * width() / wide));
        painter.setFont(fitted);
        painter.setPen(_ink);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QColor _ink;
};

// Returns a label without a parent; the caller must put it in a layout, which gives it an owner.
// Plain text format makes report texts such as warnings appear literally, even if they contain
// something that looks like markup.
QLabel *reportLabel(const QString &name, const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel *mutedReportLabel(const QString &name, const QString &text, double scale = 1.0)
{
    QLabel *label = reportLabel(name, text);
    label->setStyleSheet(textStyle(ColourRole::MutedText));
    // The scale applies to the font the label has on creation, so 10 points at 0.9 becomes 9. At
    // 1.0 no font is set and the label goes on inheriting its parent's.
    if (scale != 1.0) {
        QFont smaller = label->font();
        smaller.setPointSizeF(smaller.pointSizeF() * scale);
        label->setFont(smaller);
    }
    return label;
}

QPushButton *reportDayButton(const QString &name, Sign sign, const QString &tip)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setIcon(signIcon(sign, paletteColour(ColourRole::Accent)));
    button->setToolTip(tip);
    // The button shows an icon and no text, so a screen reader needs the tip as its name.
    button->setAccessibleName(tip);
    button->setStyleSheet(outlinedButtonStyle());
    button->setMinimumSize(40, 36);
    // Outside a dialog, a focused QPushButton reacts to Enter only with this set; otherwise just
    // Space presses it.
    button->setAutoDefault(true);
    return button;
}

// The zone in the line is literal text, not read from the value, so it must agree with what
// businessLocalTime returns.
QString reportLoadedLine(Timestamp generatedAt)
{
    // English month names whatever the computer's language: the line reads as the
    // rest.
    const QDateTime local = businessLocalTime(generatedAt).toDateTime();
    return u"Loaded "_s + QLocale(QLocale::English).toString(local, u"dd MMM yyyy, HH:mm:ss"_s)
        + u" IST. Refresh for updates."_s;
}

} // namespace

// Creates the widgets once; later changes of state go through _refresh, which only updates them.
// The object name, the business id and the dependencies must be set before this runs, because they
// are read while building.
void DailyReportScreen::_build()
{
    // A QWidget subclass paints the background from its style sheet only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(pageStyle(objectName()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildBar());
    layout->addWidget(_periodControls());

    _pages = new PageStates({.loadingPage = u"reportLoadingBusy"_s,
                             .messagePage = u"reportErrorPage"_s,
                             .message = u"reportError"_s,
                             .retryButton = u"retryReport"_s,
                             .retryText = u"Retry report"_s,
                             .messageColour = std::nullopt});
    connect(_pages, &PageStates::retryRequested, this, [this] { detach(_load()); });
    _loadingPage = _buildLoadingPage();
    _pages->addPage(_loadingPage);
    _pages->addPage(_loadedReport());
    // Stands in when there is no load, no error and no report, so that _refresh has a page to show
    // for that state too.
    _emptyPage = new QWidget;
    _emptyPage->setObjectName(u"reportNothing"_s);
    _pages->addPage(_emptyPage);
    // The stretch gives the pages all the height left over by the bar and the period controls.
    layout->addWidget(_pages, 1);
    // Focus given to the screen lands on the period list. The list is made in _periodControls, so
    // this has to come after that call.
    setFocusProxy(_presetList);
}

QWidget *DailyReportScreen::_buildBar()
{
    const PageBar parts = pageBar(this, u"dailyReport"_s, u"Clinic Reports"_s);
    parts.row->setContentsMargins(8, 6, 12, 6);
    QPushButton *wallet
        = barIconButton(u"dailyReportWallet"_s, Sign::Payments, u"वास्तविक भुगतान / कैश मिलान"_s);
    connect(wallet, &QPushButton::clicked, this, [this] { _openWallet(); });
    parts.row->addWidget(wallet);
    _refreshButton = barIconButton(u"refreshReport"_s, Sign::Refresh, u"Refresh report"_s);
    connect(_refreshButton, &QPushButton::clicked, this, [this] {
        // The state is tested at the click as well as through the button's enabled state, so that
        // this button starts no second load and none during an export.
        if (!_loading && !_exporting)
            detach(_load());
    });
    parts.row->addWidget(_refreshButton);
    return parts.bar;
}

QWidget *DailyReportScreen::_periodControls()
{
    auto *block = new QWidget;
    block->setObjectName(u"reportPeriodControls"_s);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    auto *label = new QLabel(u"Report period"_s);
    label->setObjectName(u"reportPeriodLabel"_s);
    column->addWidget(label);
    _presetList = new QComboBox;
    _presetList->setStyleSheet(comboBoxStyle(false));
    _presetList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _presetList->setAccessibleName(u"Report period"_s);
    // Items are added in the order of presets(), and _refresh selects by the index in that same
    // list. Sorting or inserting items here alone would make the list show the wrong period. The
    // item data carries the key that _selectPreset receives.
    for (const QString &preset : presets())
        _presetList->addItem(presetText(preset), preset);
    label->setBuddy(_presetList);
    // activated comes only from a choice by the user, so the setCurrentIndex in _refresh does not
    // start another selection. It also comes when the user picks the entry that is already
    // current.
    connect(_presetList, &QComboBox::activated, this,
            [this](int index) { detach(_selectPreset(_presetList->itemData(index).toString())); });
    column->addWidget(_presetList);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    _previousDay = reportDayButton(u"previousDay"_s, Sign::ChevronLeft, u"Previous day"_s);
    // Steps from the start of the period, which is the day itself because _refresh shows the two
    // arrows for a single day only. From 1 May this gives 30 April. The key passed is "day",
    // whichever preset the shown day came from.
    connect(_previousDay, &QPushButton::clicked, this, [this] {
        if (!_exporting)
            _choosePeriod(ReportPeriod::day(_period.start().addDays(-1)), u"day"_s);
    });
    row->addWidget(_previousDay);
    // A button rather than a label: it shows the period's text and opens the day picker. It stays
    // visible for longer periods, when the arrows are hidden.
    _periodLabel = new QPushButton;
    _periodLabel->setObjectName(u"reportPeriodDay"_s);
    _periodLabel->setStyleSheet(linkButtonStyle());
    _periodLabel->setAutoDefault(true);
    _periodLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(_periodLabel, &QPushButton::clicked, this, [this] {
        if (!_exporting)
            detach(_pickDay());
    });
    row->addWidget(_periodLabel, 1);
    _nextDay = reportDayButton(u"nextDay"_s, Sign::ChevronRight, u"Next day"_s);
    connect(_nextDay, &QPushButton::clicked, this, [this] {
        if (!_exporting)
            _choosePeriod(ReportPeriod::day(_period.start().addDays(1)), u"day"_s);
    });
    row->addWidget(_nextDay);
    column->addLayout(row);
    return block;
}

QWidget *DailyReportScreen::_buildLoadingPage()
{
    auto *page = new QWidget;
    page->setObjectName(u"reportLoading"_s);
    auto *column = new QVBoxLayout(page);
    column->addStretch();
    QProgressBar *progress = busyIndicator();
    progress->setObjectName(u"reportLoadingIndicator"_s);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    auto *text = new QLabel(u"Loading the complete report..."_s);
    text->setObjectName(u"reportLoadingText"_s);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    _daysLine = mutedReportLabel(u"reportDaysChecked"_s, {});
    _daysLine->setAlignment(Qt::AlignCenter);
    column->addWidget(_daysLine);
    column->addStretch();
    return page;
}

// Builds the whole report page empty. _refresh fills it and decides which parts are visible, so
// the widgets and the search field survive from one report to the next.
QWidget *DailyReportScreen::_loadedReport()
{
    auto *content = new QWidget;
    content->setObjectName(u"reportColumn"_s);
    _reportColumn = new QVBoxLayout(content);
    _reportColumn->setContentsMargins(16, 0, 16, 16);
    _reportColumn->setSpacing(10);

    _reportColumn->addWidget(_buildSummary());

    auto *exports = new QHBoxLayout;
    _exportCsv = new QPushButton(u"Export CSV"_s);
    _exportCsv->setObjectName(u"export-csv"_s);
    _exportCsv->setStyleSheet(primaryButtonStyle(ColourRole::Accent));
    _exportCsv->setMinimumSize(160, 40);
    _exportCsv->setAutoDefault(true);
    connect(_exportCsv, &QPushButton::clicked, this,
            [this] { detach(_export(ReportExportFormat::csv)); });
    exports->addWidget(_exportCsv);
    _exportPdf = new QPushButton(u"Export PDF"_s);
    _exportPdf->setObjectName(u"export-pdf"_s);
    _exportPdf->setStyleSheet(primaryButtonStyle(ColourRole::Accent));
    _exportPdf->setMinimumSize(160, 40);
    _exportPdf->setAutoDefault(true);
    connect(_exportPdf, &QPushButton::clicked, this,
            [this] { detach(_export(ReportExportFormat::pdf)); });
    // Offered only where the program has a PDF renderer to hand the report to.
    _exportPdf->setVisible(bool(_deps.pdfRenderer));
    exports->addWidget(_exportPdf);
    exports->addStretch();
    _reportColumn->addLayout(exports);
    // Indeterminate until the PDF renderer counts rows: a CSV is written in well under a
    // second, and the saving of either has nothing to count.
    _exportProgress = new BusyBar;
    _exportProgress->setObjectName(u"exportProgress"_s);
    _exportProgress->setMaximumHeight(6);
    _reportColumn->addWidget(_exportProgress);
    _exportResult = reportLabel(u"export-result"_s);
    // Lets the user select and copy the export's message with the mouse or the keyboard.
    _exportResult->setTextInteractionFlags(Qt::TextSelectableByMouse
                                           | Qt::TextSelectableByKeyboard);
    _reportColumn->addWidget(_exportResult);

    auto *searchLabel = new QLabel(u"Search name or mobile"_s);
    searchLabel->setObjectName(u"reportSearchLabel"_s);
    _reportColumn->addWidget(searchLabel);
    _searchField = new QLineEdit;
    _searchField->setObjectName(u"report-search-"_s + _businessId);
    _searchField->setAccessibleName(u"Search name or mobile"_s);
    _searchField->setStyleSheet(inputFieldStyle(false));
    _searchField->setClearButtonEnabled(true);
    searchLabel->setBuddy(_searchField);
    // textChanged also fires when code sets the text, which is why _refresh blocks the field's
    // signals while it writes the query back.
    connect(_searchField, &QLineEdit::textChanged, this, &DailyReportScreen::_search);
    _reportColumn->addWidget(_searchField);
    _reportColumn->addWidget(mutedReportLabel(u"reportSearchNote"_s,
                                              u"Search filters the list only. Totals and exports "
                                              u"include the complete selected "
                                              "period."_s,
                                              0.9));

    _matchCount = reportLabel(u"reportMatchCount"_s);
    _reportColumn->addWidget(_matchCount);
    _rows = new ReportRowList;
    connect(_rows, &ReportRowList::rowActivated, this,
            [this](int row) { detach(_showDetails(row)); });
    _reportColumn->addWidget(_rows);
    _showNext = new QPushButton(u"Show next 100"_s);
    _showNext->setObjectName(u"showNext100"_s);
    _showNext->setStyleSheet(outlinedButtonStyle());
    _showNext->setMinimumHeight(36);
    _showNext->setAutoDefault(true);
    // Raises the row limit and updates only the list, leaving the summary and the export line
    // alone. The limit may pass the number of matches: with 250 matches and a limit of 100, two
    // clicks make it 300.
    connect(_showNext, &QPushButton::clicked, this, [this] {
        _visibleRows += 100;
        _refreshList();
    });
    _reportColumn->addWidget(_showNext, 0, Qt::AlignHCenter);
    _reportColumn->addStretch();

    _reportPage = new QScrollArea;
    _reportPage->setObjectName(u"reportPage"_s);
    _reportPage->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so long labels wrap and the horizontal scroll
    // bar can stay off.
    _reportPage->setWidgetResizable(true);
    _reportPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _reportPage->setWidget(content);
    // The page's own surface shows through, as it does under the period controls.
    _reportPage->setStyleSheet(u"QScrollArea#reportPage, QWidget#reportColumn { background: "
                               "transparent; }"_s);
    _reportPage->viewport()->setAutoFillBackground(false);
    return _reportPage;
}

// Builds the summary without figures and registers its changing labels: the chips in _counts and,
// through _amountCard, the amounts in _amounts. _showSummary looks them up by the same keys, so a
// key added or renamed here must change there too.
QWidget *DailyReportScreen::_buildSummary()
{
    _summaryPart = new QWidget;
    _summaryPart->setObjectName(u"reportSummary"_s);
    auto *column = new QVBoxLayout(_summaryPart);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _loadedAt = mutedReportLabel(u"reportLoadedAt"_s, {}, 0.85);
    column->addWidget(_loadedAt);

    auto *chips = new QWidget;
    chips->setObjectName(u"reportCounts"_s);
    auto *flow = new FlowLayout(chips);
    flow->setContentsMargins(0, 0, 0, 0);
    const QString chipStyle = u"QLabel { background: %1; color: %2; border: 1px solid %3; "
                              "border-radius: 11px; padding: 3px 12px; }"_s.arg(
                                  cssColour(ColourRole::AccentContainer),
                                  cssColour(ColourRole::Text), cssColour(ColourRole::Outline));
    for (const QString &key :
         {u"issued"_s, u"completed"_s, u"waiting"_s, u"skipped"_s, u"cancelled"_s,
          u"pendingApproval"_s, u"rejectedRequests"_s, u"unknownStatus"_s}) {
        auto *text = new QLabel;
        text->setObjectName(u"reportCount-"_s + key);
        text->setStyleSheet(chipStyle);
        flow->addWidget(text);
        _counts[key] = text;
    }
    column->addWidget(chips);

    column->addWidget(
        mutedReportLabel(u"reportWaitingNote"_s,
                         u"Waiting includes the current patient; skipped and cancelled are "
                         "separate."_s,
                         0.9));
    _bookingNote = mutedReportLabel(u"reportBookingNote"_s,
                                    u"Booking requests awaiting approval or rejected are excluded "
                                    "from issued tokens and billed totals."_s,
                                    0.9);
    column->addWidget(_bookingNote);

    auto *cards = new QGridLayout;
    cards->setSpacing(8);
    const struct
    {
        QString label;
        QString key;
        ColourRole colour;
    } amounts[] = {
        {u"Completed bills (known)"_s, u"billed-total"_s, ColourRole::Success},
        {u"Legacy estimates (separate)"_s, u"estimated-total"_s, ColourRole::MenuPriority},
        {u"Marked paid · completed"_s, u"paid-total"_s, ColourRole::AccentBlue},
        {u"Unpaid · completed"_s, u"unpaid-total"_s, ColourRole::Danger},
        {u"Payment unknown · completed"_s, u"payment-unknown-total"_s, ColourRole::MutedText},
    };
    int at = 0;
    for (const auto &amount : amounts) {
        // Fills two columns row by row: index 3 goes to row 1, column 1, and the fifth card, index
        // 4, to row 2, column 0.
        cards->addWidget(_amountCard(amount.label, amount.key, amount.colour), at / 2, at % 2);
        ++at;
    }
    // Equal stretch keeps both columns the same width, whatever amounts the cards hold.
    cards->setColumnStretch(0, 1);
    cards->setColumnStretch(1, 1);
    column->addLayout(cards);

    column->addWidget(
        mutedReportLabel(u"reportPaidNote"_s,
                         u"Paid marks are saved status flags, not verified cash receipts. "
                         "Estimates are excluded from known bills and payment totals."_s,
                         0.9));
    _noticeColumn = new QVBoxLayout;
    _noticeColumn->setContentsMargins(0, 0, 0, 0);
    _noticeColumn->setSpacing(10);
    column->addLayout(_noticeColumn);
    return _summaryPart;
}

// Writes a report into the labels made by _buildSummary, which must have run. Each figure is
// overwritten and each optional part shown or hidden again, so nothing of the previous report
// stays.
void DailyReportScreen::_showSummary(const ReportSnapshot &report)
{
    const ReportSummary &sum = report.summary();
    _loadedAt->setText(reportLoadedLine(report.generatedAt()));
    // The five main counts appear even at 0, while the last three appear only above 0. With 2
    // requests pending the chip reads "Awaiting approval: 2"; with none it is hidden.
    const auto count = [this](const QString &key, const QString &label, qint64 value, bool always) {
        QLabel *chip = _counts.at(key);
        chip->setText(label + QString::number(value));
        chip->setVisible(always || value > 0);
    };
    count(u"issued"_s, u"Issued: "_s, sum.issued, true);
    count(u"completed"_s, u"Completed: "_s, sum.completed, true);
    count(u"waiting"_s, u"Waiting: "_s, sum.waiting, true);
    count(u"skipped"_s, u"Skipped: "_s, sum.skipped, true);
    count(u"cancelled"_s, u"Cancelled: "_s, sum.cancelled, true);
    count(u"pendingApproval"_s, u"Awaiting approval: "_s, sum.pendingApproval, false);
    count(u"rejectedRequests"_s, u"Rejected requests: "_s, sum.rejectedRequests, false);
    count(u"unknownStatus"_s, u"Unknown status: "_s, sum.unknownStatus, false);
    _bookingNote->setVisible(sum.pendingApproval > 0 || sum.rejectedRequests > 0);

    const std::pair<QString, qint64> amounts[] = {
        {u"billed-total"_s, sum.knownBilledPaise},
        {u"estimated-total"_s, sum.estimatedPaise},
        {u"paid-total"_s, sum.paidPaise},
        {u"unpaid-total"_s, sum.unpaidPaise},
        {u"payment-unknown-total"_s, sum.paymentUnknownPaise},
    };
    for (const auto &[key, paise] : amounts)
        _amounts.at(key)->setText(u"₹"_s + formatReportMoney(paise));

    // The notices are gathered in display order first: amounts left out, cancelled but paid
    // tokens, then the report's own warnings. The first covers two counts, so one may read 0: 2
    // unknown and no invalid amounts give "2 completed bill(s) ... 0 have invalid amounts".
    QStringList notices;
    if (sum.unknownAmountCount > 0 || sum.invalidAmountCount > 0)
        notices << QString::number(sum.unknownAmountCount)
                + u" completed bill(s) have unknown amounts; "_s
                + QString::number(sum.invalidAmountCount)
                + u" have invalid amounts. These amounts are excluded, not treated as free."_s;
    if (sum.cancelledPaidCount > 0)
        notices << QString::number(sum.cancelledPaidCount)
                + u" cancelled token(s) are marked paid. Known bills: ₹"_s
                + formatReportMoney(sum.cancelledPaidKnownPaise) + u"; "_s
                + QString::number(sum.cancelledPaidUnverifiedCount)
                + u" have unverified amounts. Review payment/refund records separately."_s;
    notices << report.warnings();
    // Notices are few and rare: the ones no longer needed go, so that none lingers hidden.
    while (_notices.size() > std::size_t(notices.size())) {
        // Labels go from the end, so the remaining ones keep their place and number. The pointer
        // leaves _notices before deleteLater, since the label is deleted once control returns to
        // the event loop.
        QLabel *gone = _notices.back();
        _notices.pop_back();
        _noticeColumn->removeWidget(gone);
        gone->deleteLater();
    }
    for (qsizetype i = 0; i < notices.size(); ++i) {
        // Existing labels are reused and new ones made only past the end. With 1 label and 3
        // notices, the first is rewritten and the second and third are created as reportNotice2
        // and reportNotice3.
        if (std::size_t(i) == _notices.size()) {
            QLabel *notice = _notice();
            notice->setObjectName(u"reportNotice%1"_s.arg(i + 1));
            _noticeColumn->addWidget(notice);
            // Shown now, not on the next turn of the event loop, as the rest of the report is.
            notice->show();
            _notices.push_back(notice);
        }
        _notices[std::size_t(i)]->setText(notices[i]);
    }
}

// The box has no name, text or parent yet; _showSummary supplies all three.
QLabel *DailyReportScreen::_notice()
{
    QLabel *box = reportLabel({});
    box->setStyleSheet(u"QLabel { background: %1; border: 1px solid %2; border-radius: 8px; "
                       "padding: 10px; color: %3; }"_s.arg(cssColour(ColourRole::QueueSkippedTint),
                                                           cssColour(ColourRole::Attention),
                                                           cssColour(ColourRole::Text)));
    return box;
}

// The bare key names the figure, and suffixes name the card and its label. The figure is stored in
// _amounts and paints nothing until _showSummary sets its text. Each key must be used for one card
// only, or the later figure replaces the earlier in _amounts.
QWidget *DailyReportScreen::_amountCard(const QString &label, const QString &key, ColourRole colour)
{
    auto *card = new QWidget;
    card->setObjectName(key + u"-card"_s);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(cardStyle(card->objectName()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    QLabel *name = mutedReportLabel(key + u"-label"_s, label, 0.9);
    column->addWidget(name);
    auto *figure = new FittedFigure({}, paletteColour(colour));
    figure->setObjectName(key);
    column->addWidget(figure);
    _amounts[key] = figure;
    return card;
}

// Brings the widgets in line with the current state and may be called repeatedly. It must run
// after a change of state for the page to show it.
void DailyReportScreen::_refresh()
{
    _refreshButton->setEnabled(!_loading && !_exporting);

    const qsizetype at = presets().indexOf(_preset);
    {
        const QSignalBlocker quiet(_presetList);
        // indexOf gives -1 for a key that is not in the list, and the first entry is then
        // selected. The object name set below still carries the actual key.
        _presetList->setCurrentIndex(int(std::max<qsizetype>(0, at)));
    }
    _presetList->setObjectName(u"period-"_s + _preset);
    const bool single = _period.isSingleDay();
    _previousDay->setVisible(single);
    _nextDay->setVisible(single);
    _periodLabel->setText(_period.label());
    // These are locked during an export but not during a load, so the user can change the period
    // while a report is still loading.
    for (QWidget *control :
         std::initializer_list<QWidget *> {_presetList, _previousDay, _nextDay, _periodLabel})
        control->setEnabled(!_exporting);

    // The order decides: a running load hides an earlier error or report, and an error hides a
    // report.
    if (_loading) {
        _refreshDays();
        _pages->showPage(_loadingPage);
    } else if (_error) {
        _pages->showRetry(*_error);
    } else if (_report) {
        _pages->showPage(_reportPage);
    } else {
        _pages->showPage(_emptyPage);
    }

    // The summary and the rows are filled once per report, not on each refresh, so whatever
    // replaces or drops the report must set this flag. With no report the old figures stay in the
    // labels, but the report page is not the one shown.
    if (_summaryStale) {
        _summaryStale = false;
        if (_report)
            _showSummary(*_report);
        // Passed on even when there is no report, so the list does not keep the rows of the
        // previous one.
        _rows->rows()->setReport(_report);
        // Without the blocker, setText would call _search in the middle of this refresh.
        const QSignalBlocker quiet(_searchField);
        // The field shows what the list applies: a new load starts with every row.
        _searchField->setText(_query);
    }
    _exportCsv->setEnabled(!_exporting);
    _exportPdf->setEnabled(!_exporting);
    _exportProgress->setVisible(_exporting);
    _exportResult->setVisible(_exportMessage.has_value());
    _exportResult->setText(_exportMessage.value_or(QString()));
    // Comes last because it counts rows in the model, which must already hold the new report.
    _refreshList();
}

// Gives, for example, "3 / 31 days checked" for a period of 31 days.
void DailyReportScreen::_refreshDays()
{
    _daysLine->setText(QString::number(_daysChecked) + u" / "_s
                       + QString::number(_period.dayCount()) + u" days checked"_s);
}

void DailyReportScreen::_showExportProgress(int done, int total)
{
    // The range is set before the value because QProgressBar ignores a value outside its current
    // range. A total of 0 or less gives the range 0 to 0, which Qt shows as a moving bar.
    _exportProgress->setRange(0, std::max(0, total));
    // With a total of 120, 30 stays 30 and 130 becomes 120. The total is tested first because
    // std::clamp needs a lower bound no greater than the upper one.
    _exportProgress->setValue(total > 0 ? std::clamp(done, 0, total) : 0);
}

void DailyReportScreen::_refreshList()
{
    ReportRowsModel *model = _rows->rows();
    // The filter goes in first; the counts read below depend on it.
    model->setFilter(_query, _visibleRows);
    // Looks at the whole report, not at the matches. A search that finds nothing reads "0 matching
    // token(s)" with the list hidden, while a period without rows gets its own sentence.
    const bool hasRows = _report && !_report->rows().empty();
    if (hasRows) {
        const ReportSummary &sum = _report->summary();
        // Booking requests are not issued tokens, so the line speaks of records as soon as the
        // report counts any.
        const bool requests = sum.pendingApproval > 0 || sum.rejectedRequests > 0;
        _matchCount->setText(QString::number(model->matchingCount())
                             + (requests ? u" matching record(s)"_s : u" matching token(s)"_s));
    } else {
        _matchCount->setText(u"No tokens recorded for this period."_s);
    }
    _rows->setVisible(hasRows && model->rowCount() > 0);
    // rowCount is what the list shows and matchingCount what the search finds: with 100 of 250
    // shown the button is offered, and once the two are equal it goes.
    _showNext->setVisible(model->rowCount() < model->matchingCount());
}

} // namespace parvelo
