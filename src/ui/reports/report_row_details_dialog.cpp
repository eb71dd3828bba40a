/*
 * Shows one report row as a dialog of text lines. lines() turns the row into strings, with a lone
 * dash for a divider, and the constructor turns each string into a selectable label or a
 * horizontal rule inside a scroll area. showReportRowDetails() opens the dialog and waits until it
 * has closed; no result comes back from it.
 */
#include "ui/reports/report_row_details_dialog.h"

#include "models/reports/report_csv.h"
#include "models/reports/report_row.h"
#include "ui/theme/look.h"
#include "ui/widgets/dialogs/dialog_form_parts.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The constructor recognises a divider by comparing the whole line with this text. The other lines
// all begin with a label, so none can equal it, and a missing value uses the shorter "-".
const QString kDetailsDivider = u"—"_s;

/// A text as stored, a number as the CSV writes it, "-" for anything else or nothing.
QString detailsClinicalText(const ReportRow &row, const QString &key)
{
    const Value value = row.data()[key];
    if (value.isText())
        return value.text();
    const QString cell = reportClinicalValue(row, key);
    return cell.isEmpty() ? u"-"_s : cell;
}

} // namespace

// Static and free of widgets, so the wording can be had without opening a dialog. The order here
// is the order on screen.
QStringList ReportRowDetailsDialog::lines(const ReportRow &row)
{
    QStringList lines;
    lines << u"Token: "_s + row.numberLabel();
    if (!row.isIssued())
        lines << u"Booking request: "_s + row.id();
    lines << u"Date: "_s + row.day().toString(u"yyyy-MM-dd"_s);
    lines << u"Time (IST): "_s + row.timeLabel();
    lines << u"Mobile: "_s + row.phone();
    lines << u"Status: "_s + row.statusLabel();
    lines << kDetailsDivider;
    lines << (row.isIssued() ? u"Bill"_s : u"Quoted amount"_s) + u": "_s
            + row.amount().displayText();
    lines << u"Amount source: "_s + row.amountSourceLabel();
    lines << u"Payment: "_s + row.paymentLabel();
    lines << u"The main billed total includes completed consultations only."_s;
    lines << kDetailsDivider;
    lines << u"Age: "_s + detailsClinicalText(row, u"age"_s) + u" | Gender: "_s
            + detailsClinicalText(row, u"gender"_s);
    lines << u"Weight: "_s + detailsClinicalText(row, u"weight"_s) + u" | B.P.: "_s
            + detailsClinicalText(row, u"bp"_s);
    // The reason is left out altogether when it is empty or not a text, unlike the values above,
    // which keep their place.
    const Value symptoms = row.data()[u"symptoms"_s];
    if (symptoms.isText() && !symptoms.text().isEmpty())
        lines << u"Reason: "_s + symptoms.text();
    return lines;
}

ReportRowDetailsDialog::ReportRowDetailsDialog(const ReportRow &row, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"reportRowDetails"_s);
    setWindowTitle(row.name());
    setMinimumWidth(380);

    auto *title = new QLabel(row.name());
    title->setObjectName(u"reportRowDetailsTitle"_s);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    setTitleFont(*title, 1.2);

    // As many lines as the row has: the list is filled, not declared.
    QVBoxLayout *column = layout::column({}, {.spacing = 6, .margins = QMargins()});
    int line = 0;
    for (const QString &text : lines(row)) {
        if (text == kDetailsDivider) {
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            setTone(divider, ColourRole::Outline);
            column->addWidget(divider);
            continue;
        }
        auto *label = new QLabel(text);
        label->setObjectName(u"reportRowDetailsLine%1"_s.arg(++line));
        // Names and reasons are shown as typed, never as markup, and can be copied.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(label);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    column->addStretch();
    auto *content = new QWidget;
    content->setLayout(column);

    auto *buttons = new QDialogButtonBox;
    // The reject role makes a click emit rejected(), so the button ends the dialog the same way as
    // Esc does.
    QPushButton *close = buttons->addButton(u"Close"_s, QDialogButtonBox::RejectRole);
    close->setObjectName(u"reportRowDetailsClose"_s);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layout::set(
        this,
        layout::column(
            {title, layout::Item(formScrollArea(u"reportRowDetailsScroll"_s, content)).stretched(1),
             buttons},
            {.spacing = 12, .margins = std::nullopt}));
    // Comes after the layout is set, when the button belongs to the dialog; the keyboard then
    // starts on "Close" and not in the scroll area.
    close->setFocus();
}

// The row is taken by value, so the coroutine holds its own copy however long the caller's lasts.
QCoro::Task<> showReportRowDetails(QWidget *parent, ReportRow row)
{
    auto *dialog = new ReportRowDetailsDialog(row, parent);
    // The dialog offers no choice, so the value is always true and only the completion is awaited.
    auto closed = openDialog<bool>(dialog, [] { return std::optional<bool>(true); });
    co_await closed;
}

} // namespace parvelo
