/*
 * Builds the widgets of a report's summary once, then changes only their texts and visibility. The
 * constructor files the labels in _counts and _amounts under text keys, and showReport() finds
 * them again by the same keys, so both places must spell a key alike. Only the notices vary in
 * number: _notices grows and shrinks to fit each report. Until the first showReport() the figures
 * are blank.
 */
#include "ui/reports/report_summary_panel.h"

#include "models/business/business_clock.h"
#include "models/reports/report_row.h"
#include "models/reports/report_snapshot.h"
#include "ui/reports/fitted_figure.h"
#include "ui/theme/look.h"
#include "ui/widgets/layouts/flow_layout.h"
#include "ui/widgets/layouts/layout_tree.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The label has no parent yet; the layout it is put into gives it one. Plain text keeps a report's
// warnings from being read as markup.
QLabel *summaryLine(const QString &name, const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

/// A muted line, `scale` times the size of the body text.
QLabel *summaryNote(const QString &name, const QString &text, double scale)
{
    QLabel *label = summaryLine(name, text);
    setTone(label, ColourRole::MutedText);
    QFont smaller = label->font();
    // The scale works on the label's own font: 10 pt at 0.85 gives 8.5 pt.
    smaller.setPointSizeF(smaller.pointSizeF() * scale);
    label->setFont(smaller);
    return label;
}

// "IST" is fixed text here, so the line relies on businessLocalTime() giving that zone's clock.
QString loadedLine(Timestamp generatedAt)
{
    // English month names whatever the computer's language: the line reads as the
    // rest.
    const QDateTime local = businessLocalTime(generatedAt).toDateTime();
    return u"Loaded "_s + QLocale(QLocale::English).toString(local, u"dd MMM yyyy, HH:mm:ss"_s)
        + u" IST. Refresh for updates."_s;
}

} // namespace

ReportSummaryPanel::ReportSummaryPanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"reportSummary"_s);
    _loadedAt = summaryNote(u"reportLoadedAt"_s, {}, 0.85);

    auto *flow = new FlowLayout;
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString &key :
         {u"issued"_s, u"completed"_s, u"waiting"_s, u"skipped"_s, u"cancelled"_s,
          u"pendingApproval"_s, u"rejectedRequests"_s, u"unknownStatus"_s}) {
        // The key serves twice, in the map for showReport() and in the object name. The order of
        // the list above is the order of the chips on screen.
        QLabel *chip = _counts[key] = new QLabel;
        chip->setObjectName(u"reportCount-"_s + key);
        setSurface(chip, SurfaceLook::Pill);
        flow->addWidget(chip);
    }

    _bookingNote = summaryNote(u"reportBookingNote"_s,
                               u"Booking requests awaiting approval or rejected are excluded "
                               "from issued tokens and billed totals."_s,
                               0.9);

    // The order of these entries decides which card lands in which cell of the grid below. Each
    // key must also appear among the amounts in showReport().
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
    std::vector<QWidget *> cards;
    for (const auto &amount : amounts)
        cards.push_back(_amountCard(amount.label, amount.key, paletteColour(amount.colour)));
    // Two cards to a row, the fifth alone on the left. The cells are written out by index, so
    // another amount needs a cell here as well.
    QGridLayout *cardGrid = layout::grid({{cards[0], cards[1]}, {cards[2], cards[3]}, {cards[4]}},
                                         {.spacing = 8, .margins = std::nullopt});
    // Equal stretch gives both columns the same share of spare width, whatever the length of their
    // figures.
    cardGrid->setColumnStretch(0, 1);
    cardGrid->setColumnStretch(1, 1);

    // Starts empty; showReport() adds the notice labels to it.
    _noticeColumn = layout::column({}, {.spacing = 10, .margins = QMargins()});

    layout::set(this,
                layout::column(
                    {_loadedAt, layout::panel(u"reportCounts"_s, flow),
                     summaryNote(u"reportWaitingNote"_s,
                                 u"Waiting includes the current patient; skipped and cancelled are "
                                 "separate."_s,
                                 0.9),
                     _bookingNote, cardGrid,
                     summaryNote(u"reportPaidNote"_s,
                                 u"Paid marks are saved status flags, not verified cash receipts. "
                                 "Estimates are excluded from known bills and payment totals."_s,
                                 0.9),
                     _noticeColumn},
                    {.spacing = 10, .margins = QMargins()}));
}

QWidget *ReportSummaryPanel::_amountCard(const QString &label, const QString &key,
                                         const QColor &ink)
{
    // The figure starts empty and is filed under its key at once, so showReport() can fill it
    // without knowing about the card around it.
    auto *figure = new FittedFigure({}, ink);
    figure->setObjectName(key);
    _amounts[key] = figure;
    QWidget *card
        = layout::panel(key + u"-card"_s,
                        layout::column({summaryNote(key + u"-label"_s, label, 0.9), figure},
                                       {.spacing = 4, .margins = QMargins(12, 10, 12, 10)}));
    // A plain QWidget paints a style sheet's background only with this attribute.
    card->setAttribute(Qt::WA_StyledBackground);
    setSurface(card, SurfaceLook::Card);
    return card;
}

void ReportSummaryPanel::showReport(const ReportSnapshot &report)
{
    const ReportSummary &sum = report.summary();
    _loadedAt->setText(loadedLine(report.generatedAt()));
    // The last argument keeps a chip in view at zero: no skipped tokens still reads "Skipped: 0",
    // while the awaiting, rejected and unknown chips vanish at zero.
    const auto count = [this](const QString &key, const QString &label, qint64 value, bool always) {
        // at() throws for a key the constructor did not file, where [] would add a null label and
        // crash on the next line.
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
    // Appears exactly when at least one of the two booking chips does, since it explains what
    // those counts leave out.
    _bookingNote->setVisible(sum.pendingApproval > 0 || sum.rejectedRequests > 0);

    // Amounts stay whole paise until formatReportMoney() turns them into text; the rupee sign is
    // added in the loop below.
    const std::pair<QString, qint64> amounts[] = {
        {u"billed-total"_s, sum.knownBilledPaise},
        {u"estimated-total"_s, sum.estimatedPaise},
        {u"paid-total"_s, sum.paidPaise},
        {u"unpaid-total"_s, sum.unpaidPaise},
        {u"payment-unknown-total"_s, sum.paymentUnknownPaise},
    };
    for (const auto &[key, paise] : amounts)
        _amounts.at(key)->setText(u"₹"_s + formatReportMoney(paise));

    QStringList notices;
    // One notice covers both counts, so either may read 0: two unknown and no invalid amounts give
    // "2 completed bill(s) have unknown amounts; 0 have invalid amounts."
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
    // The report's own warnings follow the notices made here. Labels are reused by position, so
    // the same label may hold a different kind of notice in the next report.
    notices << report.warnings();
    // Notices are few and rare: the ones no longer needed go, so that none lingers hidden.
    while (_notices.size() > std::size_t(notices.size())) {
        // Going from three notices to one takes off the last two. Each leaves the vector and the
        // layout first, as deleteLater() frees it only once control is back in the event loop.
        QLabel *gone = _notices.back();
        _notices.pop_back();
        _noticeColumn->removeWidget(gone);
        gone->deleteLater();
    }
    // The loop above has left no more labels than notices, so the labels still lacking are added
    // one at a time at the end. Object names count from 1, so the first is reportNotice1.
    for (qsizetype i = 0; i < notices.size(); ++i) {
        if (std::size_t(i) == _notices.size()) {
            QLabel *notice = summaryLine(u"reportNotice%1"_s.arg(i + 1));
            setSurface(notice, SurfaceLook::AttentionBox);
            _noticeColumn->addWidget(notice);
            // Shown now, not on the next turn of the event loop, as the rest of the report is.
            notice->show();
            _notices.push_back(notice);
        }
        // Runs for kept and new labels alike; a new one is created without text and gets it here.
        _notices[std::size_t(i)]->setText(notices[i]);
    }
}

} // namespace parvelo
