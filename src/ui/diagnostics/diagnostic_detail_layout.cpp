// The widgets of a referral's page over the counter and how they show the page's state. What
// the buttons do lives with the page (diagnostic_detail.cpp).

#include "models/diagnostics/diagnostic_paths.h"
#include "platform/async/detach.h"
#include "ui/diagnostics/diagnostic_detail.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace diagnostic_detail_layout {

// Shown by _rebuild() in place of the whole body whenever _order() has no referral to give.
const QString kUnconfirmed = u"पर्चे और काउंटर पहुँच की पुष्टि नहीं हुई। सूची दोबारा खोलें।"_s;
const QString kSlipTitle = u"टेस्ट पर्चा"_s;
const QString kReturnedStatus = u"वापस कतार में"_s;
const QString kAwaitingStatus = u"टेस्ट के लिए भेजा गया"_s;
const QString kSubmittedLine = u"पर्चा प्रिंट सेवा को भेजा गया; कागज पर जाँचें।"_s;
// Stands for a recorded print status other than "submitted", where it is open whether paper came
// out.
const QString kAttemptLine = u"ऑटो प्रिंट का प्रयास दर्ज है। दोबारा प्रिंट से पहले कागज जाँचें।"_s;
const QString kAvailablePrefix = u"क्लिनिक पर उपलब्ध · ₹ "_s;
const QString kOutside = u"बाहर से जाँच कराएँ"_s;
const QString kInstructionsPrefix = u"डॉक्टर के निर्देश: "_s;
// Ends in a separator because _build() appends the label of _args.paper. The label is put together
// once, so it names the paper the page was built with.
const QString kSlipButtonPrefix = u"सभी टेस्ट का पर्चा प्रिंट · "_s;
const QString kBillRetry = u"बिल की स्थिति फिर जाँचें"_s;
const QString kTotalPrefix = u"क्लिनिक टेस्ट कुल: ₹ "_s;
const QString kPricesNote = u"डॉक्टर की सेव कीमतें लागू हैं। परामर्श शुल्क अलग है।"_s;
const QString kSaveBill = u"क्लिनिक टेस्ट बिल सेव करें"_s;
const QString kBillSaved = u"बिल सुरक्षित है। दोबारा प्रिंट से नया बिल नहीं बनेगा।"_s;
const QString kPayment = u"भुगतान / बकाया"_s;
const QString kBillPrint = u"क्लिनिक टेस्ट बिल प्रिंट / दोबारा प्रिंट"_s;
const QString kOutsideOnly = u"ये टेस्ट क्लिनिक में उपलब्ध नहीं हैं; यहाँ इनका बिल नहीं बनेगा।"_s;
const QString kReturn = u"टेस्ट पूरे—वापस कतार में"_s;

// Gives a wrapped label without a parent. The caller has to add it to a layout, which then hands
// it to the widget that owns that layout.
QLabel *line(const QString &objectName, ColourRole colour = ColourRole::Text)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Names, phones and instructions are shown as typed, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(textStyle(colour));
    return label;
}

// Like line(), leaves ownership to the layout the button is added to. A primary button is filled
// with the accent colour, the others are only outlined.
QPushButton *button(const QString &text, const QString &objectName, bool primary = false)
{
    auto *pushButton = new QPushButton(text);
    pushButton->setObjectName(objectName);
    pushButton->setMinimumHeight(36);
    pushButton->setStyleSheet(primary ? primaryButtonStyle(ColourRole::Accent)
                                      : outlinedButtonStyle());
    return pushButton;
}

// A key whose value cannot be read as text gives an empty string, so a label built from it shows a
// gap and the page still opens.
QString text(const Value &map, QStringView key)
{
    return map[key].toText().value_or(QString());
}

} // namespace diagnostic_detail_layout

// Creates every lasting widget once; the order in which they are added to the column is their
// order on screen. Nothing here sets the changing texts or decides what is visible: that is left
// to _rebuild(), which uses the members stored here without checking them, so this has to run
// first. A second run would fail to install its layout, as a widget holds only one.
void DiagnosticDetail::_build()
{
    setObjectName(u"diagnosticDetail"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The payment ledger opens on this navigator, over the page, and gives it back on return.
    auto *navigator = new Navigator;
    navigator->setObjectName(u"diagnosticDetailNavigator"_s);
    outer->addWidget(navigator);

    auto *page = new QWidget;
    page->setObjectName(u"diagnosticDetailPage"_s);
    page->setAttribute(Qt::WA_StyledBackground);
    // The style is made from the page's object name, so the name must be set before this line.
    page->setStyleSheet(pageStyle(page->objectName()));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const PageBar bar = pageBar(page, u"diagnosticDetail"_s, diagnostic_detail_layout::kSlipTitle);
    // The page is the first one on its own navigator: its arrow closes the page.
    connect(bar.back, &QPushButton::clicked, this, &QDialog::reject);
    // Esc closes the page too. Kept out of the tab chain, the arrow never takes the focus
    // from a button that goes away (the bill saved, the patient returned), where a hurried
    // Enter would close the page.
    bar.back->setFocusPolicy(Qt::ClickFocus);
    // The label is found by name: the prefix given to pageBar() followed by "Title". If either
    // side is renamed, the search gives null and _rebuild() would write through it.
    _title = bar.bar->findChild<QLabel *>(u"diagnosticDetailTitle"_s);
    layout->addWidget(bar.bar);

    // Holds the two faces of the page, the message and the scrolled body added further down.
    // _rebuild() picks one of them on each run.
    _states = new PageStates({.messagePage = u"diagnosticDetailUnconfirmedPage"_s,
                              .message = u"diagnosticDetailUnconfirmed"_s});
    layout->addWidget(_states, 1);

    _body = new QWidget;
    _body->setObjectName(u"diagnosticDetailBody"_s);
    auto *column = new QVBoxLayout(_body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);

    _name = diagnostic_detail_layout::line(u"diagnosticDetailName"_s);
    setTitleFont(*_name, 1.5);
    column->addWidget(_name);
    _phoneDate
        = diagnostic_detail_layout::line(u"diagnosticDetailPhoneDate"_s, ColourRole::SecondaryText);
    column->addWidget(_phoneDate);
    _clinic
        = diagnostic_detail_layout::line(u"diagnosticDetailClinic"_s, ColourRole::SecondaryText);
    column->addWidget(_clinic);
    _status = diagnostic_detail_layout::line(u"diagnosticDetailStatus"_s);
    column->addWidget(_status);
    _printLine
        = diagnostic_detail_layout::line(u"diagnosticDetailPrintStatus"_s, ColourRole::MutedText);
    column->addWidget(_printLine);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the widget's text colour, which is why a text style colours
    // the divider.
    divider->setStyleSheet(textStyle(ColourRole::Outline));
    column->addWidget(divider);

    auto *tests = new QWidget;
    tests->setObjectName(u"diagnosticDetailTests"_s);
    // Kept as a member so that _showTests() can empty and refill the rows without touching the
    // widgets around them.
    _testRows = new QVBoxLayout(tests);
    _testRows->setContentsMargins(0, 0, 0, 0);
    _testRows->setSpacing(6);
    column->addWidget(tests);

    _instructions = diagnostic_detail_layout::line(u"diagnosticDetailInstructions"_s);
    column->addWidget(_instructions);

    _slipButton = diagnostic_detail_layout::button(diagnostic_detail_layout::kSlipButtonPrefix
                                                       + DiagnosticPaperSize::label(_args.paper),
                                                   u"diagnosticDetailPrintSlip"_s, true);
    // The referral is asked for at the click, not captured when the button is made, so the slip
    // carries the data held at that moment. Without a referral the click does nothing.
    connect(_slipButton, &QPushButton::clicked, this, [this] {
        const std::optional<DiagnosticReferral> order = _order();
        if (order)
            detach(_print(DiagnosticPrintDocument(*order)));
    });
    column->addWidget(_slipButton);

    _loading = new BusyBar;
    _loading->setObjectName(u"diagnosticDetailLoading"_s);
    // A range from zero to zero makes a progress bar show activity without a known end.
    // _workingBar below uses the same setting for a running action, while this one stands for the
    // first load.
    _loading->setRange(0, 0);
    _loading->setMaximumHeight(4);
    _loading->setTextVisible(false);
    column->addWidget(_loading);

    _billErrorLine
        = diagnostic_detail_layout::line(u"diagnosticDetailBillError"_s, ColourRole::Danger);
    column->addWidget(_billErrorLine);
    _retry = diagnostic_detail_layout::button(diagnostic_detail_layout::kBillRetry,
                                              u"diagnosticDetailBillRetry"_s);
    connect(_retry, &QPushButton::clicked, this, [this] { detach(_load()); });
    column->addWidget(_retry);

    // Groups all that concerns the clinic bill, so _rebuild() hides it with one call when nothing
    // can be billed. Inside it, the save button and _savedBlock take turns, depending on whether a
    // bill exists.
    _billBlock = new QWidget;
    _billBlock->setObjectName(u"diagnosticDetailBillBlock"_s);
    auto *billColumn = new QVBoxLayout(_billBlock);
    billColumn->setContentsMargins(0, 8, 0, 0);
    billColumn->setSpacing(8);
    _total = diagnostic_detail_layout::line(u"diagnosticDetailBillTotal"_s);
    setTitleFont(*_total, 1.1);
    billColumn->addWidget(_total);
    QLabel *pricesNote
        = diagnostic_detail_layout::line(u"diagnosticDetailBillNote"_s, ColourRole::MutedText);
    pricesNote->setText(diagnostic_detail_layout::kPricesNote);
    billColumn->addWidget(pricesNote);
    _save = diagnostic_detail_layout::button(diagnostic_detail_layout::kSaveBill,
                                             u"diagnosticDetailSaveBill"_s, true);
    connect(_save, &QPushButton::clicked, this, [this] { detach(_issueBill()); });
    billColumn->addWidget(_save);
    _savedBlock = new QWidget;
    auto *savedColumn = new QVBoxLayout(_savedBlock);
    savedColumn->setContentsMargins(0, 0, 0, 0);
    savedColumn->setSpacing(8);
    QLabel *saved
        = diagnostic_detail_layout::line(u"diagnosticDetailBillSaved"_s, ColourRole::Success);
    saved->setText(diagnostic_detail_layout::kBillSaved);
    savedColumn->addWidget(saved);
    _payment = diagnostic_detail_layout::button(diagnostic_detail_layout::kPayment,
                                                u"diagnosticDetailPayment"_s);
    connect(_payment, &QPushButton::clicked, this, [this] { _openPayments(); });
    savedColumn->addWidget(_payment);
    _billPrint = diagnostic_detail_layout::button(diagnostic_detail_layout::kBillPrint,
                                                  u"diagnosticDetailPrintBill"_s);
    connect(_billPrint, &QPushButton::clicked, this, [this] { _printBill(); });
    savedColumn->addWidget(_billPrint);
    billColumn->addWidget(_savedBlock);
    column->addWidget(_billBlock);

    _outsideOnly
        = diagnostic_detail_layout::line(u"diagnosticDetailOutsideOnly"_s, ColourRole::MutedText);
    _outsideOnly->setText(diagnostic_detail_layout::kOutsideOnly);
    column->addWidget(_outsideOnly);

    _returnButton = diagnostic_detail_layout::button(diagnostic_detail_layout::kReturn,
                                                     u"diagnosticDetailReturn"_s);
    connect(_returnButton, &QPushButton::clicked, this, [this] { detach(_return()); });
    column->addWidget(_returnButton);

    _workingBar = new BusyBar;
    _workingBar->setObjectName(u"diagnosticDetailWorking"_s);
    _workingBar->setRange(0, 0);
    _workingBar->setMaximumHeight(4);
    _workingBar->setTextVisible(false);
    column->addWidget(_workingBar);
    _workingLine
        = diagnostic_detail_layout::line(u"diagnosticDetailWorkingText"_s, ColourRole::MutedText);
    column->addWidget(_workingLine);
    // The stretch takes up spare height, so a short referral stays at the top and its rows are not
    // pulled apart.
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"diagnosticDetailScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body follow the width of the view, so that long lines wrap instead of asking for
    // sideways scrolling.
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of the body here. The body's layout is already in place,
    // which Qt requires for the content to show.
    scroll->setWidget(_body);
    _states->addPage(scroll);
    _scroll = scroll;

    navigator->push(page);
}

// Builds one row without a parent; _showTests() adds it to _testRows, which takes it over. The
// position counts from one: position 2 with the name "CBC" reads "2. CBC".
QWidget *DiagnosticDetail::_testRow(int position, const Value &test)
{
    auto *row = new QWidget;
    row->setObjectName(u"diagnosticDetailTest"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(12);
    const bool available = test[u"clinicAvailable"].isTrue();
    auto *icon = new QLabel;
    // The name differs by kind, so a clinic test and an outside test can be told apart by their
    // icon's object name.
    icon->setObjectName(available ? u"diagnosticDetailTestLab"_s
                                  : u"diagnosticDetailTestOutside"_s);
    icon->setPixmap(
        signPixmap(available ? Sign::Microscope : Sign::ArrowForward,
                   paletteColour(available ? ColourRole::Accent : ColourRole::MutedText), 24));
    // Keeps the icon beside the first line when a long test name wraps.
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = diagnostic_detail_layout::line(u"diagnosticDetailTestTitle"_s);
    title->setText(QString::number(position) + u". "_s
                   + diagnostic_detail_layout::text(test, u"testName"));
    texts->addWidget(title);
    QLabel *subtitle = diagnostic_detail_layout::line(u"diagnosticDetailTestSubtitle"_s,
                                                      ColourRole::SecondaryText);
    // The price is held in paise and turned into text by diagnosticMoney(). A clinic test without
    // a readable price is shown with the amount for 0, while an outside test shows no price at
    // all.
    subtitle->setText(available ? diagnostic_detail_layout::kAvailablePrefix
                              + diagnosticMoney(test[u"pricePaise"].toInt().value_or(0))
                                : diagnostic_detail_layout::kOutside);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    return row;
}

// Refills the rows only when the list differs from the one last shown. _rebuild() can therefore
// run for a mere change of the busy state without making the same rows again.
void DiagnosticDetail::_showTests(const ValueList &tests)
{
    const Value listed(tests);
    if (listed == _shownTests)
        return;
    _shownTests = listed;
    // takeAt() hands over the layout item but does not delete its widget, so both are released
    // here. The row goes through deleteLater(), which waits for the event loop in case an event
    // for it is still being handled. The loop ends when the empty layout returns null.
    while (QLayoutItem *item = _testRows->takeAt(0)) {
        if (QWidget *row = item->widget())
            row->deleteLater();
        delete item;
    }
    int position = 0;
    for (const Value &test : tests)
        _testRows->addWidget(_testRow(++position, test));
}

// Brings the widgets in line with the page's state: the referral, the print status, the bill with
// its error, and the loading and working flags. Each value is set outright and not toggled, so
// repeated runs give the same picture. A new piece of state needs its line here for both of its
// cases, or a widget keeps what an earlier run left.
void DiagnosticDetail::_rebuild()
{
    const std::optional<DiagnosticReferral> order = _order();
    const QString title = order ? u"टोकन "_s + QString::number(order->tokenNumber())
                                : diagnostic_detail_layout::kSlipTitle;
    _title->setText(title);
    setWindowTitle(title);
    // Nothing below may run without a referral, since it is read directly. The body keeps its
    // earlier texts, hidden behind the message.
    if (!order) {
        _states->showMessage(diagnostic_detail_layout::kUnconfirmed);
        return;
    }

    const Value patient = order->patient();
    const Value clinic = order->clinic();
    _name->setText(diagnostic_detail_layout::text(patient, u"name"));
    _phoneDate->setText(diagnostic_detail_layout::text(patient, u"phone") + u" · "_s
                        + order->date());
    _clinic->setText(diagnostic_detail_layout::text(clinic, u"name") + u" · "_s
                     + diagnostic_detail_layout::text(clinic, u"doctorName"));
    const bool returned = order->status() == DiagnosticStatus::returned;
    _status->setText(returned ? diagnostic_detail_layout::kReturnedStatus
                              : diagnostic_detail_layout::kAwaitingStatus);
    // The weight is appended to the style text, so textStyle() has to end where another
    // declaration can follow.
    restyle(_status,
            textStyle(returned ? ColourRole::Success : ColourRole::QueueSkippedText)
                + u" font-weight: bold;"_s);
    _printLine->setVisible(_printStatus.has_value());
    // An absent status compares unequal to "submitted" and picks the attempt text, which does no
    // harm as the line was hidden just above.
    _printLine->setText(_printStatus == u"submitted"_s ? diagnostic_detail_layout::kSubmittedLine
                                                       : diagnostic_detail_layout::kAttemptLine);

    _showTests(order->tests());
    const QString instructions = order->instructions();
    _instructions->setVisible(!instructions.isEmpty());
    _instructions->setText(diagnostic_detail_layout::kInstructionsPrefix + instructions);

    // Depends on _working alone: the slip needs only the referral, so it can be printed while the
    // bill is still being loaded.
    _slipButton->setEnabled(!_working);
    _loading->setVisible(!_loaded);
    _billErrorLine->setVisible(_billError.has_value());
    _billErrorLine->setText(_billError.value_or(QString()));
    _retry->setVisible(_billError.has_value());
    _retry->setEnabled(!_working && _loaded);

    const Value clinicBill = order->clinicBill();
    // Billable means at least one item in the clinic bill. With three tests that all go outside,
    // the items are empty, the bill block disappears and the outside note takes its place; exactly
    // one of the two is shown.
    const bool billable = !clinicBill[u"items"].list().empty();
    _billBlock->setVisible(billable);
    _outsideOnly->setVisible(!billable);
    // The total is the one stored in the referral's clinic bill; it is not added up from the rows.
    _total->setText(diagnostic_detail_layout::kTotalPrefix
                    + diagnosticMoney(clinicBill[u"totalPaise"].toInt().value_or(0)));
    _save->setVisible(!_bill);
    // Saving waits for _loaded as well as for a free page, because until the load has ended the
    // page cannot tell whether a bill already exists.
    _save->setEnabled(!_working && _loaded);
    _savedBlock->setVisible(_bill.has_value());
    // These two need no check for a bill, as they sit in _savedBlock, which is hidden without one.
    _payment->setEnabled(!_working);
    _billPrint->setEnabled(!_working);

    _returnButton->setVisible(!returned);
    _returnButton->setEnabled(!_working);
    _workingBar->setVisible(_working);
    _workingLine->setVisible(_working && _workingText.has_value());
    _workingLine->setText(_workingText.value_or(QString()));

    _states->showPage(_scroll);
    // Has to come last: it judges the buttons by the visibility and enabled state set above.
    _keepActionFocus();
}

// Moves the keyboard focus on when the widget that had it was hidden or disabled. While _working
// is set, all six buttons are disabled, so none is chosen. Once it clears, the next _rebuild()
// gives the focus to the first usable button in the list, which is the slip button.
void DiagnosticDetail::_keepActionFocus()
{
    const QWidget *focused = focusWidget();
    if (focused && focused->isVisible() && focused->isEnabled())
        return;
    for (QPushButton *next : {_slipButton, _payment, _billPrint, _save, _returnButton, _retry}) {
        // isVisibleTo() also works before the dialog is on screen, when isVisible() would be false
        // for every button. It takes hidden parents into account, so a payment button inside a
        // hidden _savedBlock is passed over.
        if (next->isVisibleTo(this) && next->isEnabled()) {
            next->setFocus();
            return;
        }
    }
}

} // namespace parvelo
