/*
 * Shows one referral in a dialog over the counter, with its slip, its clinic bill, the way to the
 * payments and the return to the queue. Most buttons start coroutines on the controller, whose
 * `changed` signal makes `_follow` repaint the page from what the controller reports. `_build`
 * creates the widgets once; after that `_rebuild` fills, shows, hides or disables them. Prints and
 * questions come back from the controller through callbacks that run on this dialog.
 * `openDiagnosticDetail` creates and places the dialog and waits until it closes.
 */
#include "ui/diagnostics/diagnostic_detail.h"

#include "models/diagnostics/diagnostic_paths.h"
#include "platform/async/detach.h"
#include "ui/diagnostics/diagnostic_test_list.h"
#include "ui/theme/look.h"
#include "ui/widgets/busy_bar.h"
#include "ui/widgets/dialogs/open_dialog.h"
#include "ui/widgets/dialogs/prompts.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_states.h"
#include "ui/widgets/snack_bar.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace diagnostic_detail_prompts {

namespace {

/// The page's share of the window it opens over.
constexpr double kHeightShare = 0.94;
/// A sheet no wider than this, centred, on a wide window.
constexpr int kMaxWidth = 640;

// The text names both reasons for asking, a running auto print and a recorded attempt, because the
// callback that shows it carries no argument to tell them apart.
Prompt reprintPrompt()
{
    return Prompt {
        .objectName = u"diagnosticReprintPrompt"_s,
        .title = u"पर्चा दोबारा प्रिंट करें?"_s,
        .text = u"काउंटर पर ऑटो प्रिंट चालू है या इस पर्चे का प्रयास दर्ज है। पर्चा छप रहा हो सकता "
                u"है। प्रिंटर जाँचकर ही दूसरी कॉपी निकालें।"_s,
        .accept = {u"दोबारा प्रिंट"_s, u"diagnosticReprintAccept"_s},
        .cancel = {u"रद्द करें"_s, u"diagnosticReprintCancel"_s},
        // A second copy may be a double print: Enter answers no.
        .enterCancels = true,
    };
}

// The question names the token the patient goes back with; for token 12 it reads "उसी टोकन 12".
Prompt returnPrompt(qint64 tokenNumber)
{
    return Prompt {
        .objectName = u"diagnosticReturnPrompt"_s,
        .title = u"टेस्ट पूरे हो गए?"_s,
        .text = u"मरीज को उसी टोकन "_s + QString::number(tokenNumber)
            + u" के साथ डॉक्टर की कतार में वापस जोड़ें। अभी चल रहा मरीज अपनी जगह रहेगा।"_s,
        .accept = {u"वापस कतार में"_s, u"diagnosticReturnAccept"_s},
        .cancel = {u"अभी नहीं"_s, u"diagnosticReturnCancel"_s},
    };
}

SnackBarKind snackBarKind(DiagnosticDetailController::Tone tone)
{
    // There is no default branch, so a compiler can warn when a new tone is not handled. A value
    // that matches no case ends as an error, the most noticeable kind.
    switch (tone) {
    case DiagnosticDetailController::Tone::success:
        return SnackBarKind::Success;
    case DiagnosticDetailController::Tone::info:
        return SnackBarKind::Info;
    case DiagnosticDetailController::Tone::error:
        break;
    }
    return SnackBarKind::Error;
}

} // namespace

} // namespace diagnostic_detail_prompts

namespace diagnostic_detail_parts {

namespace {

const QString kUnconfirmed = u"पर्चे और काउंटर पहुँच की पुष्टि नहीं हुई। सूची दोबारा खोलें।"_s;
const QString kSlipTitle = u"टेस्ट पर्चा"_s;
const QString kReturnedStatus = u"वापस कतार में"_s;
const QString kAwaitingStatus = u"टेस्ट के लिए भेजा गया"_s;
const QString kSubmittedLine = u"पर्चा प्रिंट सेवा को भेजा गया; कागज पर जाँचें।"_s;
const QString kAttemptLine = u"ऑटो प्रिंट का प्रयास दर्ज है। दोबारा प्रिंट से पहले कागज जाँचें।"_s;
const QString kInstructionsPrefix = u"डॉक्टर के निर्देश: "_s;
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

// The tone given here lasts as long as the label does, except for `_status`, which `_rebuild`
// recolours with the referral's state.
QLabel *line(const QString &objectName, ColourRole colour = ColourRole::Text,
             const QString &text = QString())
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Names, phones and instructions are shown as typed, never as markup.
    label->setTextFormat(Qt::PlainText);
    setTone(label, colour);
    return label;
}

// Inside a QDialog push buttons are auto-default, so Enter presses the one that has the focus.
// That is why `_keepActionFocus` and `_follow` take care where the focus goes.
QPushButton *button(const QString &text, const QString &objectName, bool primary = false)
{
    auto *pushButton = new QPushButton(text);
    pushButton->setObjectName(objectName);
    pushButton->setMinimumHeight(36);
    setButtonLook(pushButton, primary ? ButtonLook::Primary : ButtonLook::Outlined);
    return pushButton;
}

/// A thin bar that runs while the page waits.
BusyBar *busyLine(const QString &objectName)
{
    auto *bar = new BusyBar;
    bar->setObjectName(objectName);
    bar->setRange(0, 0);
    bar->setMaximumHeight(4);
    bar->setTextVisible(false);
    return bar;
}

// A value that is not text gives an empty string, so a line is still built from what is there:
// without a phone number, the phone and date line is just the separator and the date.
QString text(const Value &map, QStringView key)
{
    return map[key].toText().value_or(QString());
}

} // namespace

} // namespace diagnostic_detail_parts

// The controller is made first because `_build` reads its paper for the slip button. The signals
// are connected once the widgets exist, since `_follow` writes to them, and before load(), which
// runs at once up to its first wait and may signal on the way.
DiagnosticDetail::DiagnosticDetail(DiagnosticCounterDeps deps, DiagnosticDetailArgs args,
                                   QWidget *parent)
    : QDialog(parent)
    , _deps(std::move(deps))
{
    using namespace diagnostic_detail_prompts;
    // The controller lives no longer than the page, so its print and its questions always
    // have the page to run from.
    _controller = std::make_unique<DiagnosticDetailController>(
        std::move(args), _deps.session.firestore, _deps.session.clock,
        DiagnosticDetailController::Page {
            .print =
                [this](DiagnosticPrintDocument document, PrintRequestCheck isCurrent,
                       DiagnosticPaper paper) {
                    // Prints from this page name no destination. The printer chosen for auto print
                    // belongs to the counter and is not handed over here.
                    return _deps.print(this, std::move(document), std::move(isCurrent), paper,
                                       std::optional<PreparedPrintDestination>());
                },
            .confirmReprint = [this] { return confirm(this, reprintPrompt()); },
            .confirmReturn
            = [this](qint64 tokenNumber) { return confirm(this, returnPrompt(tokenNumber)); },
        });
    _build();
    connect(_controller.get(), &DiagnosticDetailController::changed, this, [this] { _follow(); });
    connect(_controller.get(), &DiagnosticDetailController::said, this,
            [this](const QString &text, DiagnosticDetailController::Tone tone) {
                showSnackBar(this, text, snackBarKind(tone));
            });
    // Paints what the controller knows before the load, so the dialog does not open with blank
    // fields.
    _rebuild();
    setFocusProxy(_slipButton);
    _slipButton->setFocus(Qt::OtherFocusReason);
    // The constructor does not wait for the load; its progress reaches the page through `changed`.
    detach(_controller->load());
}

DiagnosticDetail::~DiagnosticDetail() = default;

void DiagnosticDetail::_build()
{
    using namespace diagnostic_detail_parts;
    setObjectName(u"diagnosticDetail"_s);
    // The payment ledger opens on this navigator, over the page, and gives it back on return.
    auto *navigator = new Navigator;
    navigator->setObjectName(u"diagnosticDetailNavigator"_s);
    layout::set(this,
                layout::column({navigator}, {.spacing = std::nullopt, .margins = QMargins()}));

    auto *page = new QWidget;
    page->setObjectName(u"diagnosticDetailPage"_s);
    page->setAttribute(Qt::WA_StyledBackground);
    setSurface(page, SurfaceLook::Page);
    const PageBar bar = pageBar(page, u"diagnosticDetail"_s, kSlipTitle);
    // The page is the first one on its own navigator: its arrow closes the page.
    connect(bar.back, &QPushButton::clicked, this, &QDialog::reject);
    // Esc closes the page too. Kept out of the tab chain, the arrow never takes the focus
    // from a button that goes away (the bill saved, the patient returned), where a hurried
    // Enter would close the page.
    bar.back->setFocusPolicy(Qt::ClickFocus);
    // The label is looked up by name inside the bar, and `_rebuild` writes to it without a null
    // check. The name has to keep matching the one `pageBar` gives the title for the prefix passed
    // above.
    _title = bar.bar->findChild<QLabel *>(u"diagnosticDetailTitle"_s);
    _states = new PageStates({.messagePage = u"diagnosticDetailUnconfirmedPage"_s,
                              .message = u"diagnosticDetailUnconfirmed"_s});

    _name = line(u"diagnosticDetailName"_s);
    setTitleFont(*_name, 1.5);
    _phoneDate = line(u"diagnosticDetailPhoneDate"_s, ColourRole::SecondaryText);
    _clinic = line(u"diagnosticDetailClinic"_s, ColourRole::SecondaryText);
    _status = line(u"diagnosticDetailStatus"_s);
    QFont bold = _status->font();
    bold.setBold(true);
    _status->setFont(bold);
    _printLine = line(u"diagnosticDetailPrintStatus"_s, ColourRole::MutedText);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    setTone(divider, ColourRole::Outline);
    _tests = new DiagnosticTestList;
    _instructions = line(u"diagnosticDetailInstructions"_s);

    // The paper is the one the counter passed on opening. `_rebuild` does not touch this label, so
    // it is set once here.
    _slipButton = button(kSlipButtonPrefix + DiagnosticPaperSize::label(_controller->args().paper),
                         u"diagnosticDetailPrintSlip"_s, true);
    connect(_slipButton, &QPushButton::clicked, this, [this] { detach(_controller->printSlip()); });
    _loading = busyLine(u"diagnosticDetailLoading"_s);
    _billErrorLine = line(u"diagnosticDetailBillError"_s, ColourRole::Danger);
    _retry = button(kBillRetry, u"diagnosticDetailBillRetry"_s);
    // Trying again runs the same load() as opening the page, so the loading and error lines follow
    // the same path both times.
    connect(_retry, &QPushButton::clicked, this, [this] { detach(_controller->load()); });

    _total = line(u"diagnosticDetailBillTotal"_s);
    setTitleFont(*_total, 1.1);
    QLabel *pricesNote = line(u"diagnosticDetailBillNote"_s, ColourRole::MutedText, kPricesNote);
    _save = button(kSaveBill, u"diagnosticDetailSaveBill"_s, true);
    connect(_save, &QPushButton::clicked, this, [this] { detach(_controller->issueBill()); });
    QLabel *saved = line(u"diagnosticDetailBillSaved"_s, ColourRole::Success, kBillSaved);
    _payment = button(kPayment, u"diagnosticDetailPayment"_s);
    connect(_payment, &QPushButton::clicked, this, [this] { _openPayments(); });
    _billPrint = button(kBillPrint, u"diagnosticDetailPrintBill"_s);
    connect(_billPrint, &QPushButton::clicked, this, [this] { detach(_controller->printBill()); });
    // Takes turns with `_save`: `_rebuild` shows the save button while there is no bill, and this
    // block once there is one.
    _savedBlock = layout::panel(
        QString(),
        layout::column({saved, _payment, _billPrint}, {.spacing = 8, .margins = QMargins()}));
    // Gathers all that concerns the bill, so one call in `_rebuild` hides it when the referral has
    // no clinic items. `_outsideOnly` then stands in its place.
    _billBlock = layout::panel(u"diagnosticDetailBillBlock"_s,
                               layout::column({_total, pricesNote, _save, _savedBlock},
                                              {.spacing = 8, .margins = QMargins(0, 8, 0, 0)}));

    _outsideOnly = line(u"diagnosticDetailOutsideOnly"_s, ColourRole::MutedText, kOutsideOnly);
    _returnButton = button(kReturn, u"diagnosticDetailReturn"_s);
    connect(_returnButton, &QPushButton::clicked, this,
            [this] { detach(_controller->returnToQueue()); });
    _workingBar = busyLine(u"diagnosticDetailWorking"_s);
    _workingLine = line(u"diagnosticDetailWorkingText"_s, ColourRole::MutedText);

    _body = layout::panel(
        u"diagnosticDetailBody"_s,
        layout::column({_name, _phoneDate, _clinic, _status, _printLine, divider, _tests,
                        _instructions, _slipButton, _loading, _billErrorLine, _retry, _billBlock,
                        _outsideOnly, _returnButton, _workingBar, _workingLine, layout::stretch()},
                       {.spacing = 8, .margins = QMargins(20, 16, 20, 16)}));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"diagnosticDetailScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, which makes the word-wrapped lines break instead of
    // running off to the side.
    scroll->setWidgetResizable(true);
    scroll->setWidget(_body);
    _states->addPage(scroll);
    _scroll = scroll;

    layout::set(page,
                layout::column({bar.bar, layout::Item(_states).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    navigator->push(page);
}

// Repaints the whole page from the controller's state, whatever caused the change. It starts no
// action itself, so it can run as often as the controller signals.
void DiagnosticDetail::_rebuild()
{
    using namespace diagnostic_detail_parts;
    const DiagnosticDetailController &page = *_controller;
    const std::optional<DiagnosticReferral> order = page.order();
    const QString title = order ? u"टोकन "_s + QString::number(order->tokenNumber()) : kSlipTitle;
    _title->setText(title);
    setWindowTitle(title);
    // Without an order, the fields below keep their earlier content behind the message page, and
    // the focus is left alone.
    if (!order) {
        _states->showMessage(kUnconfirmed);
        return;
    }

    const Value patient = order->patient();
    const Value clinic = order->clinic();
    _name->setText(text(patient, u"name"));
    _phoneDate->setText(text(patient, u"phone") + u" · "_s + order->date());
    _clinic->setText(text(clinic, u"name") + u" · "_s + text(clinic, u"doctorName"));
    const bool returned = order->status() == DiagnosticStatus::returned;
    _status->setText(returned ? kReturnedStatus : kAwaitingStatus);
    setTone(_status, returned ? ColourRole::Success : ColourRole::QueueSkippedText);
    _printLine->setVisible(page.printStatus().has_value());
    // "submitted" gets its own line, and any other recorded status counts as an attempt. With no
    // status the attempt text is set as well, but the line above has already hidden the label.
    _printLine->setText(page.printStatus() == u"submitted"_s ? kSubmittedLine : kAttemptLine);

    _tests->showTests(order->tests());
    const QString instructions = order->instructions();
    _instructions->setVisible(!instructions.isEmpty());
    _instructions->setText(kInstructionsPrefix + instructions);

    const bool working = page.working();
    // The slip needs only the order, so it can be printed while the bill is still loading. Saving
    // a bill and trying again also wait for `loaded()`.
    _slipButton->setEnabled(!working);
    _loading->setVisible(!page.loaded());
    _billErrorLine->setVisible(page.billError().has_value());
    _billErrorLine->setText(page.billError().value_or(QString()));
    _retry->setVisible(page.billError().has_value());
    _retry->setEnabled(!working && page.loaded());

    const Value clinicBill = order->clinicBill();
    // Only tests done in the clinic can be billed here. An empty item list hides the whole bill
    // block, including the save button and the saved block, whatever is set on them below.
    const bool billable = !clinicBill[u"items"].list().empty();
    _billBlock->setVisible(billable);
    _outsideOnly->setVisible(!billable);
    // The total is held in paise as a whole number; a missing one counts as 0.
    _total->setText(kTotalPrefix + diagnosticMoney(clinicBill[u"totalPaise"].toInt().value_or(0)));
    _save->setVisible(!page.bill());
    // Until the load has ended, the page cannot tell whether a bill already exists, so saving
    // stays locked.
    _save->setEnabled(!working && page.loaded());
    _savedBlock->setVisible(page.bill().has_value());
    _payment->setEnabled(!working);
    _billPrint->setEnabled(!working);

    // A returned referral can still be printed and its bill paid, but it is not offered for return
    // a second time.
    _returnButton->setVisible(!returned);
    _returnButton->setEnabled(!working);
    _workingBar->setVisible(working);
    _workingLine->setVisible(working && page.workingText().has_value());
    _workingLine->setText(page.workingText().value_or(QString()));

    _states->showPage(_scroll);
    // Comes last, when each button has its final visibility and state, because the choice of the
    // next button depends on both.
    _keepActionFocus();
}

// Finds a new place for the focus when its widget was hidden or disabled. The first usable button
// in the list wins; while an action runs all six are disabled, so nothing is chosen.
void DiagnosticDetail::_keepActionFocus()
{
    const QWidget *focused = focusWidget();
    if (focused && focused->isVisible() && focused->isEnabled())
        return;
    for (QPushButton *next : {_slipButton, _payment, _billPrint, _save, _returnButton, _retry}) {
        // `isVisibleTo` also accepts a button whose dialog is not on screen yet, as in the
        // constructor, where plain `isVisible` would refuse them all.
        if (next->isVisibleTo(this) && next->isEnabled()) {
            next->setFocus();
            return;
        }
    }
}

// In QDialog, accept, reject, Esc and closing the window all end here, so the controller is closed
// whichever way the user leaves.
void DiagnosticDetail::done(int result)
{
    // Closing ends the page at once: what is still under way finds it closed when it resumes.
    _controller->close();
    // This ends the wait in `openDiagnosticDetail`, so the controller has to be closed before it.
    QDialog::done(result);
}

// Acts on the two changes of the working state, found by comparing with `_wasWorking`. When work
// starts, the focus is noted before `_rebuild` disables the buttons; when it ends, the focus is
// given back after `_rebuild` has enabled them. A signal in the middle of the work only repaints.
void DiagnosticDetail::_follow()
{
    const bool working = _controller->working();
    if (working && !_wasWorking) {
        QWidget *focus = focusWidget();
        _focusBeforeWork = focus && isAncestorOf(focus) ? focus : nullptr;
    }
    _rebuild();
    if (!working && _wasWorking) {
        // The button that started the action was disabled meanwhile and the focus moved on;
        // it comes back when the button is still there to take it.
        QWidget *focused = _focusBeforeWork;
        _focusBeforeWork = nullptr;
        // A button that is now hidden, such as Save once the bill exists, does not get the focus
        // back. Nor is it moved while another window is active.
        if (focused && focused->isEnabled() && focused->isVisibleTo(this) && isActiveWindow())
            focused->setFocus(Qt::OtherFocusReason);
    }
    _wasWorking = working;
}

void DiagnosticDetail::_openPayments()
{
    // Asked at the moment of the press, because what the controller allows may have changed since
    // the button was last painted.
    if (!_controller->mayOpenPayments())
        return;
    // `_body` lies on the dialog's own navigator, so the ledger opens over this page and not over
    // the counter. The order id asks for the account of this one bill, where the counter's wallet
    // passes none. Without a ledger function the press does nothing.
    if (_deps.openLedger)
        detach(
            _deps.openLedger(_body, _controller->args().businessId, _controller->args().orderId));
}

// The dependencies and arguments are taken by value, so they do not depend on the caller's
// variables. Making the counter the parent is required: its destructor and its page fitting both
// look for the dialog among the counter's direct children.
QCoro::Task<> openDiagnosticDetail(QWidget *counter, DiagnosticCounterDeps deps,
                                   DiagnosticDetailArgs args)
{
    if (!counter)
        co_return;
    auto *page = new DiagnosticDetail(std::move(deps), std::move(args), counter);
    const QWidget *window = counter->window();
    // Over a window 1000 wide and 800 high, the page becomes 640 by 752 and its corner lies 180
    // from the left and 48 from the top. A window 480 wide gets a page of the same width.
    const int height = int(window->height() * diagnostic_detail_prompts::kHeightShare);
    const int width = std::min(window->width(), diagnostic_detail_prompts::kMaxWidth);
    page->resize(width, height);
    // Like a sheet drawn up from the bottom of the counter's window.
    const QPoint bottom = window->mapToGlobal(QPoint(window->width() / 2, window->height()));
    page->move(bottom.x() - width / 2, bottom.y() - height);
    // The value is of no interest; the dialog is awaited only to learn when it closes. The page is
    // created, sized and placed before this first wait, and the counter relies on that when it
    // fits the page right after the call.
    auto closing = openDialog<bool>(page, [] { return std::optional<bool>(true); });
    co_await closing;
}

} // namespace parvelo
