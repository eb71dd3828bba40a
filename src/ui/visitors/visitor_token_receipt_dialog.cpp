/*
 * Shows an issued visitor token as a page and prints it on an 80mm roll or on A4. A button starts
 * `_print`, which runs the matching print coroutine, turns its result or exception into a message
 * and brings the page up to date through `_refresh`. `_printing` is the shared state: while it is
 * set, no second print starts and the page refuses to close. A check of whether the page and its
 * caller are still there travels with each job and is asked again between steps.
 */
#include "ui/visitors/visitor_token_receipt_dialog.h"

#include "models/printing/slip_value_text.h"
#include "models/queue/token_schema.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/printing/print_service.h"
#include "services/visitors/visitor_token_print.h"
#include "ui/printing/thermal_printer_manager.h"
#include "ui/theme/look.h"
#include "ui/widgets/centred_page.h"
#include "ui/widgets/forms/enter_presses_focus.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/page_parts.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <any>
#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace visitor_token_receipt_dialog {
namespace {

constexpr int kColumnWidth = 420;

// A roll print's PDF is built when the print path asks for it, possibly after the page is gone.
const VisitorTokenPdfRenderer &slipRenderer()
{
    // Created on first use and kept until the program ends, so a builder that runs late still
    // finds it.
    static const VisitorTokenPdfRenderer renderer;
    return renderer;
}

QString jobName(const IssuedToken &token)
{
    // Token 12 gives the job name Visitor_Token_12.
    return u"Visitor_Token_"_s + QString::number(token.tokenNumber());
}

/// A token field as the page shows it: untrimmed, and empty when the token has none.
QString shownText(const IssuedToken &token, QStringView key)
{
    const Value &value = token.token()[key];
    return value.isNull() ? QString() : slipValueText(value);
}

QLabel *plainLine(const QString &text, const QString &objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    // The names come from the token as typed at the counter: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QPushButton *printButton(const QString &text, const QString &objectName)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    setButtonLook(button, ButtonLook::Outlined);
    button->setMinimumHeight(40);
    return button;
}

// A document exception brings its own result. Any other exception counts as failed while the
// request is still current, and as cancelled once the page or its caller has gone.
PrintJobResult failureResult(const std::exception_ptr &error, bool stillCurrent)
{
    if (auto slip
        = readFailure<PrintDocumentException>(error, PrintJobResult::fromDocumentException))
        return *slip;
    return stillCurrent ? PrintJobResult::failed() : PrintJobResult::cancelled();
}

QCoro::Task<PrintJobResult> printRoll(QWidget *context, IssuedToken token,
                                      PrintRequestCheck current,
                                      std::reference_wrapper<TimerFactory> timers)
{
    const QString name = jobName(token);
    // The roll goes through the common prepared print as a PDF alone: the desktop has no path
    // for the roll's text or its head's strips.
    PrintPdfBuilder build
        = [token] { return slipRenderer().render(token, VisitorTokenPaper::mm80); };
    // The builder holds its own copy of the token, so it doesn't depend on the page. The outcome
    // is returned to `_print`, which shows it in the page's message line.
    auto printing = ThermalPrinterManager::printPreparedDocument(
        context, name, VisitorTokenPaperSize::format(VisitorTokenPaper::mm80), current,
        std::move(build), timers, {.destination = std::nullopt, .showResult = false});
    co_return co_await printing;
}

QCoro::Task<PrintJobResult> printA4(IssuedToken token, PrintRequestCheck current)
{
    // Taken first, because the token is moved into the renderer further down.
    const QString name = jobName(token);
    auto asking = PrintService::shared().info();
    const PrintServiceInfo info = co_await asking;
    // Whoever asked has gone between two steps: nothing is sent, and the slip may be asked for
    // again.
    if (!current())
        co_return PrintJobResult::failed();
    // Asked before rendering, so no PDF is built where nothing can be printed.
    if (!info.canPrint)
        co_return PrintJobResult::cannotPrint();
    auto rendering = slipRenderer().render(std::move(token), VisitorTokenPaper::a4);
    QByteArray bytes = co_await rendering;
    // Rendering suspends as well, so the page may have gone since the first check; the finished
    // bytes are then dropped.
    if (!current())
        co_return PrintJobResult::failed();
    auto submitting = submitSystemPrint(std::move(bytes), current, name,
                                        VisitorTokenPaperSize::format(VisitorTokenPaper::a4));
    co_return co_await submitting;
}

} // namespace
} // namespace visitor_token_receipt_dialog

using namespace visitor_token_receipt_dialog;

QCoro::Task<> showVisitorTokenReceipt(QWidget *context, std::reference_wrapper<TimerFactory> timers,
                                      IssuedToken token)
{
    // Without a navigator nothing is shown and the task completes at once.
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        co_return;
    // The caller may be destroyed while the slip is open. The pointer then turns null and the
    // check answers no instead of reaching a dead widget.
    const QPointer<QWidget> caller = context;
    auto *page = new VisitorTokenReceiptDialog(std::move(token), timers, [caller] {
        return caller && Navigator::isStillOnNavigators(caller);
    });
    // The result type must match the `std::any(true)` that `_close` pops with. The value itself
    // isn't used here; only the moment of closing matters.
    auto closing = navigator->pushForResult<bool>(page);
    page->setFocus(Qt::OtherFocusReason);
    co_await closing;
}

VisitorTokenReceiptDialog::VisitorTokenReceiptDialog(IssuedToken token, TimerFactory &timers,
                                                     std::function<bool()> isCurrent,
                                                     QWidget *parent)
    : QWidget(parent)
    , _token(std::move(token))
    , _timers(timers)
    , _isCurrent(std::move(isCurrent))
{
    setObjectName(u"visitorTokenReceipt"_s);
    const PageBar bar = pageBar(this, u"visitorTokenReceipt"_s, title);
    _back = bar.back;

    auto *number = plainLine(QString::number(_token.tokenNumber()), u"visitorTokenReceiptNumber"_s);
    setTitleFont(*number, 3.0);
    auto *name = plainLine(shownText(_token, TokenSchema::Field::customerName),
                           u"visitorTokenReceiptName"_s);
    setTitleFont(*name, 1.2);
    auto *business = plainLine(shownText(_token, TokenSchema::Field::businessName),
                               u"visitorTokenReceiptBusiness"_s);
    setTone(business, ColourRole::MutedText);

    _thermalButton = printButton(u"80mm Thermal Print"_s, u"visitorTokenReceiptThermal"_s);
    // A click handler can't await, so the coroutine runs detached and has to watch for the page's
    // end by itself.
    connect(_thermalButton, &QPushButton::clicked, this, [this] { detach(_print(true)); });
    _a4Button = printButton(u"A4 Print / Save PDF"_s, u"visitorTokenReceiptA4"_s);
    connect(_a4Button, &QPushButton::clicked, this, [this] { detach(_print(false)); });

    _progress = busyIndicator();
    _progress->setObjectName(u"visitorTokenReceiptProgress"_s);
    _messageLine = plainLine({}, u"visitorTokenReceiptMessage"_s);

    _closeButton = new QPushButton(u"Close"_s);
    _closeButton->setObjectName(u"visitorTokenReceiptClose"_s);
    setButtonLook(_closeButton, ButtonLook::Primary);
    _closeButton->setMinimumSize(110, 40);
    connect(_closeButton, &QPushButton::clicked, this, [this] { _close(); });

    QWidget *content = layout::panel(
        u"visitorTokenReceiptContent"_s,
        layout::column({number, name, business, layout::spacing(8), _thermalButton, _a4Button,
                        layout::Item(_progress).aligned(Qt::AlignHCenter), _messageLine,
                        layout::spacing(8), layout::Item(_closeButton).aligned(Qt::AlignRight)},
                       {.spacing = {}, .margins = QMargins(16, 24, 16, 24)}));
    QScrollArea *scroll = centredScrollPage(content, kColumnWidth);
    // The keyboard goes from button to button, never to the area that holds them.
    scroll->setFocusPolicy(Qt::NoFocus);
    layout::set(this,
                layout::column({bar.bar, layout::Item(scroll).stretched(1)},
                               {.spacing = 0, .margins = QMargins()}));
    // The counter's next step is a print: the page's focus goes to the first one.
    setFocusProxy(_thermalButton);
    // Needs all the widgets above to exist; it hides the progress and the still empty message
    // line.
    _refresh();
}

VisitorTokenReceiptDialog::~VisitorTokenReceiptDialog() = default;

// Both the page and whoever opened it must still be there. A missing `_isCurrent` counts as yes.
bool VisitorTokenReceiptDialog::_current() const
{
    const Navigator *navigator = Navigator::of(this);
    return navigator && navigator->contains(this) && (!_isCurrent || _isCurrent());
}

QCoro::Task<> VisitorTokenReceiptDialog::_print(bool thermal)
{
    // A press during a running print is dropped, as is one on a page that has left its navigator.
    if (_printing || !_current())
        co_return;
    const QPointer<VisitorTokenReceiptDialog> guard(this);
    QWidget *pressed = thermal ? _thermalButton : _a4Button;
    // Set before the first suspension, so no other press can slip in between.
    _printing = true;
    _message.reset();
    _refresh();

    // Captures the guarded pointer rather than `this`: print code may still ask after the page is
    // destroyed, and then gets no.
    const PrintRequestCheck current = [guard] { return guard && guard->_current(); };
    std::optional<QCoro::Task<PrintJobResult>> started;
    if (thermal)
        started.emplace(printRoll(this, _token, current, _timers));
    else
        started.emplace(printA4(_token, current));
    // An exception arrives as an outcome instead of leaving the coroutine, so the lines that clear
    // `_printing` run after a failure too.
    auto printing = attempt(std::move(*started));
    const Outcome<PrintJobResult> outcome = co_await printing;
    // After the wait the page may be gone, and no member may be touched before this check.
    if (!guard)
        co_return;
    const PrintJobResult result
        = outcome ? outcome.value() : failureResult(outcome.error(), current());
    _printing = false;
    _message = result.message;
    _messageStatus = result.status;
    // Enables the buttons again, which must come before the focus is given back, as a disabled
    // button can't take it.
    _refresh();
    // The pressed button gave its focus away while it was disabled: a second copy is one
    // Enter away again.
    const QWidget *focused = window()->focusWidget();
    // Focus returns to the pressed button if nothing holds it or something inside this page does.
    // If the user has moved on to another part of the window, it stays there.
    if (!focused || focused == this || isAncestorOf(focused))
        pressed->setFocus(Qt::OtherFocusReason);
}

void VisitorTokenReceiptDialog::_close()
{
    if (_printing)
        return;
    Navigator *navigator = Navigator::of(this);
    // Pops only while this page is on top; otherwise the page above it would be closed instead.
    if (navigator && navigator->currentPage() == this)
        navigator->pop(std::any(true));
}

// Carries `_printing`, `_message` and `_messageStatus` over to the widgets, so it must be called
// after any of them changes.
void VisitorTokenReceiptDialog::_refresh()
{
    _thermalButton->setEnabled(!_printing);
    _a4Button->setEnabled(!_printing);
    _closeButton->setEnabled(!_printing);
    if (_back)
        _back->setEnabled(!_printing);
    _progress->setVisible(_printing);
    _messageLine->setText(_message.value_or(QString()));
    _messageLine->setVisible(_message.has_value());
    // A cancelled print keeps the normal tone. The status of the last print remains during the
    // next one, which doesn't show because the message is reset and its line hidden.
    const bool trouble
        = _messageStatus == PrintJobStatus::failed || _messageStatus == PrintJobStatus::unavailable;
    if (trouble)
        setTone(_messageLine, ColourRole::Danger);
    else
        clearTone(_messageLine);
}

void VisitorTokenReceiptDialog::closeEvent(QCloseEvent *event)
{
    // The outcome of a print must reach the counter before the page goes.
    if (_printing) {
        event->ignore();
        return;
    }
    event->accept();
}

void VisitorTokenReceiptDialog::keyPressEvent(QKeyEvent *event)
{
    // Only a bare Escape closes, and it goes through `_close`, so it too has no effect during a
    // print.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        _close();
        return;
    }
    if (enterPressesFocusedButton(this, event))
        return;
    QWidget::keyPressEvent(event);
}

} // namespace parvelo
