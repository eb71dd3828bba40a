/*
 * Runs the life of one order's bill: look-up, checked issue, and print or PDF. load() and save()
 * fill _bill, after which save() does nothing more, and the tasks report progress through the
 * shared flags, the message and changed(). They wait on the service, the page's question or the
 * printer, so after a wait they first test that the controller still exists, then whether the page
 * or account is still current. A failed look-up or issue sets _checkFailed, which blocks save()
 * until load() has run again.
 */
#include "ui/diagnostics/pathology/pathology_billing_controller.h"

#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/errors.h"
#include "services/diagnostics/pathology/pathology_billing_service.h"
#include "services/diagnostics/pathology/pathology_reader_service.h"
#include "ui/widgets/screen_guard.h"

#include <QWidget>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace pathology_billing_steps {
namespace {

const QString kCheckFailed = u"Could not check the saved bill. Refresh before creating a bill."_s;
const QString kInvalidPrice = u"Enter a valid price (0 for a free test)."_s;
const QString kInvalidDiscount = u"Enter a valid discount amount."_s;
const QString kDiscountTooLarge = u"Discount cannot exceed the subtotal."_s;
const QString kSumTooLarge = u"The total test amount is too large. Review the test prices."_s;
const QString kIssueFailed = u"Could not confirm the bill: "_s;
const QString kOutputFailed = u"Could not prepare the bill: "_s;

/// The text our own failures carry for the user, else the failure as it describes itself.
QString failureMessage(const std::exception_ptr &error)
{
    // The user-facing type is tried first, so that its message() wins over a plain what().
    if (auto text = readFailure<UserFacingError>(
            error, [](const UserFacingError &failure) { return failure.message(); }))
        return *text;
    if (auto text = readFailure<std::exception>(
            error, [](const std::exception &failure) { return QString::fromUtf8(failure.what()); }))
        return *text;
    return u"Unknown error"_s;
}

std::optional<qint64> amountOf(const QString &text, qint64 maximum, bool optional)
{
    // Only an ArgumentError means bad input and becomes none; anything else thrown passes through
    // to the caller.
    try {
        return pathologyAmount(text, maximum, optional);
    } catch (const ArgumentError &) {
        return std::nullopt;
    }
}

std::optional<qint64> priceOf(const QString &text)
{
    // A price is not optional: a free test needs an explicit 0.
    return amountOf(text, PathologyBillSchema::maxPricePaise, false);
}

} // namespace
} // namespace pathology_billing_steps

// Named in full: the lab pages share unity batches, and their texts share names.
namespace bill_steps = pathology_billing_steps;

bool PathologyBillingController::FieldErrors::any() const
{
    return !discount.isEmpty()
        || std::any_of(prices.begin(), prices.end(), [](const QString &e) { return !e.isEmpty(); });
}

PathologyBillingController::PathologyBillingController(PathologyReaderController &reader,
                                                       const PathologyBillingService &billing,
                                                       PathologyBillingDeps deps,
                                                       DiagnosticReferral order,
                                                       std::optional<PathologyBill> bill, Page page,
                                                       QObject *parent)
    : QObject(parent)
    , _reader(&reader)
    , _billing(billing)
    , _deps(std::move(deps))
    , _page(std::move(page))
    , _order(std::move(order))
    , _bill(std::move(bill))
    // Taken once, as the page opens: later values, even equal ones, belong to another session.
    , _uid(reader.uid())
    , _accountGeneration(reader.accountGeneration())
    , _accessGeneration(reader.accessGeneration())
{
    // current() is worked out on demand, so a reader change is passed on to make the page ask
    // again.
    connect(_reader, &PathologyReaderController::changed, this, [this] {
        if (!_closed)
            Q_EMIT changed();
    });
}

PathologyBillingController::~PathologyBillingController()
{
    close();
}

bool PathologyBillingController::accountCurrent() const
{
    // A page opened with no user signed in holds no _uid and is therefore never current.
    return !_closed && _reader && _uid && _reader->sessionCurrent() && _reader->uid() == _uid
        && _reader->accountActive() && _reader->accountGeneration() == _accountGeneration;
}

bool PathologyBillingController::current() const
{
    if (!accountCurrent())
        return false;
    // A saved bill no longer depends on the orders list, so changed access or a new list leaves it
    // usable while the account holds.
    if (_bill)
        return true;
    const QString orderId = _order.orderId();
    return _reader->allowed() && _reader->accessGeneration() == _accessGeneration
        && _reader->businessId() == _order.businessId()
        && std::any_of(_reader->orders().begin(), _reader->orders().end(),
                       [&orderId](const DiagnosticReferral &listed) {
                           return listed.orderId() == orderId;
                       });
}

std::optional<qint64> PathologyBillingController::subtotal(const QStringList &prices)
{
    // Each price is limited by maxPricePaise, but the sum has no limit here; save() compares it
    // with maxSubtotalPaise itself. An empty list gives 0.
    qint64 sum = 0;
    for (const QString &text : prices) {
        const std::optional<qint64> price = bill_steps::priceOf(text);
        if (!price)
            return std::nullopt;
        sum += *price;
    }
    return sum;
}

std::optional<qint64> PathologyBillingController::discountAmount(const QString &discount)
{
    return bill_steps::amountOf(discount, PathologyBillSchema::maxSubtotalPaise, true);
}

std::optional<qint64> PathologyBillingController::total(const QStringList &prices,
                                                        const QString &discount)
{
    const std::optional<qint64> sum = subtotal(prices);
    const std::optional<qint64> off = discountAmount(discount);
    // Example: prices of 10000 and 5000 paise with 2000 off leave 13000. A discount equal to the
    // sum is allowed and gives 0.
    if (!sum || !off || *off > *sum)
        return std::nullopt;
    return *sum - *off;
}

PathologyBillingController::FieldErrors
PathologyBillingController::checkFields(const QStringList &prices, const QString &discount)
{
    FieldErrors errors;
    // One entry per price, empty for a good one, so the indexes match the page's fields.
    for (const QString &text : prices)
        errors.prices.append(bill_steps::priceOf(text) ? QString() : bill_steps::kInvalidPrice);
    // While a price is invalid the subtotal counts as 0 here, so a discount above 0 is marked as
    // too large as well. One invalid price and a discount of 500 paise thus give two errors.
    const std::optional<qint64> off = discountAmount(discount);
    if (!off)
        errors.discount = bill_steps::kInvalidDiscount;
    else if (*off > subtotal(prices).value_or(0))
        errors.discount = bill_steps::kDiscountTooLarge;
    return errors;
}

void PathologyBillingController::open()
{
    // _loading starts as true, so it has to be cleared even when there is nothing to look up.
    if (_bill) {
        _setLoading(false);
        return;
    }
    auto looking = load();
    detach(std::move(looking));
}

void PathologyBillingController::setPaper(DiagnosticPaper paper)
{
    // The paper stays fixed while busy, since output() reads _paper only after its re-read of the
    // bill.
    if (_busy || paper == _paper)
        return;
    _paper = paper;
    Q_EMIT changed();
}

void PathologyBillingController::close()
{
    if (_closed)
        return;
    // Never cleared again, so tasks under way return at their next test.
    _closed = true;
    if (_reader)
        disconnect(_reader, nullptr, this, nullptr);
}

void PathologyBillingController::_setLoading(bool loading)
{
    _loading = loading;
    Q_EMIT changed();
}

QCoro::Task<> PathologyBillingController::load()
{
    if (!_uid || !current())
        co_return;
    // Watches for the controller's destruction during the wait; alive() must be tested before any
    // member is read.
    const ScreenGuard guard(this);
    _checkFailed = false;
    _message.clear();
    _setLoading(true);

    auto reading = attempt(_billing.load(*_uid, _order.orderId()));
    Outcome<std::optional<PathologyBill>> found = co_await reading;
    if (!guard.alive() || _closed)
        co_return;
    // Without an answer it is unknown whether a bill exists, so the form stays blocked instead of
    // risking a second one.
    if (!found) {
        _checkFailed = true;
        _message = bill_steps::kCheckFailed;
    } else if (current()) {
        std::optional<PathologyBill> bill = std::move(found).value();
        // An answer without a bill is a normal outcome and leaves the form open.
        if (bill)
            _bill = std::move(bill);
    }
    _setLoading(false);
}

QCoro::Task<> PathologyBillingController::save(QStringList prices, QString discount)
{
    if (!current() || _busy || _checkFailed || _bill)
        co_return;
    const ScreenGuard guard(this);
    // Runs before the first wait, so the page can read fieldErrors() as soon as save() returns its
    // task.
    _fieldErrors = checkFields(prices, discount);
    Q_EMIT changed();
    if (_fieldErrors.any())
        co_return;

    // Each text passed checkFields() just above, so the optionals below hold a value.
    std::vector<qint64> pricesPaise;
    qint64 sum = 0;
    for (const QString &text : prices) {
        pricesPaise.push_back(*bill_steps::priceOf(text));
        sum += pricesPaise.back();
    }
    const qint64 discountPaise = *discountAmount(discount);
    if (sum > PathologyBillSchema::maxSubtotalPaise) {
        _message = bill_steps::kSumTooLarge;
        Q_EMIT changed();
        co_return;
    }

    auto asking = _page.confirmSave();
    const bool confirmed = co_await asking;
    // The account, the orders list or another task may have moved on while the question was open,
    // so these conditions are tested again.
    if (!guard.alive() || !confirmed || !current() || _busy || _checkFailed)
        co_return;

    // Raised only after the question, so a declined one leaves nothing to undo.
    _busy = true;
    _message.clear();
    // Drawn once: every later attempt of this page names the same bill, whatever it sends.
    if (!_requestId)
        _requestId = _deps.newRequestId();
    Q_EMIT changed();

    auto issuing
        = attempt(_billing.issue(_order, std::move(pricesPaise), discountPaise, *_requestId));
    Outcome<PathologyBill> issued = co_await issuing;
    if (!guard.alive() || _closed)
        co_return;
    if (!issued) {
        _message = bill_steps::kIssueFailed + bill_steps::failureMessage(issued.error());
        // The back end may have issued it all the same: only a fresh read leads on.
        _checkFailed = true;
    } else if (accountCurrent()) {
        // accountCurrent() is enough here: the bill is issued, so a changed orders list must not
        // hide it.
        _bill = std::move(issued).value();
    }
    _busy = false;
    Q_EMIT changed();
}

QCoro::Task<> PathologyBillingController::output(PathologyBillingController::Output kind)
{
    if (_busy || !current() || !_bill)
        co_return;
    const ScreenGuard guard(this);
    _busy = true;
    _message.clear();
    Q_EMIT changed();

    std::optional<QString> failure;
    // The bill is read again so that the output comes from the server's copy; the shown _bill is
    // not replaced.
    auto reading = attempt(_billing.load(*_uid, _bill->billId()));
    Outcome<std::optional<PathologyBill>> read = co_await reading;
    if (!guard.alive() || _closed)
        co_return;
    if (!read) {
        failure = bill_steps::failureMessage(read.error());
    } else if (current() && read.value()) {
        const PathologyBill fresh = *read.value();
        const QPointer<PathologyBillingController> self(this);
        // The exporter or printer may call this check after the controller is gone, so it holds a
        // QPointer instead of a plain this.
        const PrintRequestCheck isCurrent = [self] { return self && self->current(); };
        if (kind == Output::pdf) {
            auto exporting = attempt(_deps.exportPdf, fresh, isCurrent);
            Outcome<QString> saved = co_await exporting;
            if (!guard.alive() || _closed)
                co_return;
            if (!saved)
                failure = bill_steps::failureMessage(saved.error());
            else if (current())
                Q_EMIT said(saved.value());
        } else {
            auto printing = attempt(_deps.print, fresh, _page.context.data(), isCurrent, _paper);
            // The printer tells its own outcome; only a failure to prepare is the page's.
            Outcome<PrintJobResult> printed = co_await printing;
            if (!guard.alive() || _closed)
                co_return;
            if (!printed)
                failure = bill_steps::failureMessage(printed.error());
        }
    }
    if (failure)
        _message = bill_steps::kOutputFailed + *failure;
    _busy = false;
    Q_EMIT changed();
}

} // namespace parvelo
