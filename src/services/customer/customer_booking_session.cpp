/*
 * Holds one customer's booking history in memory and merges three sources into it: the first page,
 * older pages and receipts handed over singly. load() rebuilds the list, loadMore() extends it and
 * remember() adds to it at once. Two counters settle the races: a load generation tells an older
 * page that a newer first page has overtaken it, and a remember count shows which receipts arrived
 * during a load. Both loading coroutines check a QPointer after their waits, since the session may
 * be destroyed meanwhile.
 */
#include "services/customer/customer_booking_session.h"

#include "platform/async/attempt.h"
#include "platform/errors.h"
#include "services/customer/customer_receipt_storage.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace parvelo {

namespace {

// Receipts by key in the order first seen; a later receipt with a key replaces the earlier one
// in its place.
class BookingReceiptsByKey
{
public:
    // The stored positions stay right because entries are only appended or overwritten: putting A,
    // B and a newer A leaves the newer A at 0 and B at 1.
    void put(const CustomerBookingReceipt &receipt)
    {
        const QString key = receipt.key();
        if (const auto found = _index.constFind(key); found != _index.cend()) {
            _receipts[*found] = receipt;
            return;
        }
        _index.insert(key, _receipts.size());
        _receipts.append(receipt);
    }
    QList<CustomerBookingReceipt> take() { return std::move(_receipts); }

private:
    QHash<QString, qsizetype> _index;
    QList<CustomerBookingReceipt> _receipts;
};

bool receiptsOwnedBy(const QList<CustomerBookingReceipt> &receipts, const QString &uid)
{
    // An empty page passes, as it holds nothing to refuse.
    return std::all_of(receipts.cbegin(), receipts.cend(),
                       [&uid](const CustomerBookingReceipt &receipt) {
                           return receipt.valid() && receipt.ownerUid() == uid;
                       });
}

} // namespace

CustomerBookingSession::CustomerBookingSession(QString uid, PageReader loadPage,
                                               std::shared_ptr<CustomerReceiptStorage> storage,
                                               QObject *parent)
    : QObject(parent)
    , _uid(std::move(uid))
    , _loadPage(std::move(loadPage))
    , _storage(std::move(storage))
{ }

CustomerBookingSession::~CustomerBookingSession() = default;

Completion<> CustomerBookingSession::load()
{
    if (_inFlight)
        return *_inFlight;
    const Completion<> running = share(_load());
    // A page reader that answers at once has ended the load inside share(): none runs now.
    if (!running.isDone())
        _inFlight = running;
    return running;
}

QCoro::Task<> CustomerBookingSession::retry()
{
    const Completion<> running = load();
    co_await running;
}

QCoro::Task<> CustomerBookingSession::_load()
{
    QPointer<CustomerBookingSession> guard(this);
    // Suppose this is 2: a receipt remembered during the wait is stamped 3 and survives the merge,
    // while one stamped 2 stays only if the page lists it.
    const quint64 startCount = _rememberCount;
    ++_loadGeneration;

    auto reading = attempt(_loadPage, std::optional<QString>());
    Outcome<CloudBookingPage> read = co_await reading;
    if (!guard)
        co_return;

    if (!_disposed) {
        std::exception_ptr failure = read.error();
        if (!failure && !receiptsOwnedBy(read.value().receipts, _uid))
            failure = std::make_exception_ptr(StateError(invalidIdentityMessage));
        // Receipts and cursor from an earlier load stay in place, so a failed reload keeps the
        // list it had.
        if (failure) {
            _error = failure;
            _loadMoreError = failure;
        } else {
            const CloudBookingPage &page = read.value();
            BookingReceiptsByKey merged;
            for (const CustomerBookingReceipt &receipt : page.receipts)
                merged.put(receipt);
            // Bookings handed over while this page was on its way are newer than the page; the
            // ones remembered before it started are the server's to keep or drop.
            for (const CustomerBookingReceipt &receipt : std::as_const(_receipts)) {
                if (_rememberedAt.value(receipt.key(), 0) > startCount)
                    merged.put(receipt);
            }
            // Receipts from older pages drop out here too; the cursor returns to the end of the
            // first page, so loadMore() can fetch them again.
            _receipts = merged.take();
            _cursor = page.nextCursor;
            _sort();
            _loaded = true;
            _error = nullptr;
            _loadMoreError = nullptr;

            // The file is only the device's copy: a save that fails leaves the screen as it is.
            const std::shared_ptr<CustomerReceiptStorage> storage = _storage;
            // The sort above has put the newest first, so of 230 receipts the newest 200 are
            // handed over.
            auto saving = attempt(storage->save(
                _uid,
                _receipts.first(std::min(_receipts.size(), kCustomerReceiptsFileMaxReceipts))));
            co_await saving;
            if (!guard)
                co_return;
        }
    }

    // A page of older bookings asked for before this load is overtaken: its end is not waited.
    _loadingMore = false;
    // Cleared before the signal, so a listener that calls load() starts a new one. No member is
    // touched after the signal, as a listener may destroy the session.
    _inFlight.reset();
    _notify();
}

QCoro::Task<> CustomerBookingSession::loadMore()
{
    if (!_cursor || _loadingMore || _disposed || _inFlight)
        co_return;
    QPointer<CustomerBookingSession> guard(this);
    const quint64 generation = _loadGeneration;
    const QString sentCursor = *_cursor;
    _loadingMore = true;
    _loadMoreError = nullptr;
    _notify();
    if (!guard)
        co_return;

    auto reading = attempt(_loadPage, std::optional<QString>(sentCursor));
    Outcome<CloudBookingPage> read = co_await reading;
    if (!guard)
        co_return;

    const bool overtaken = _disposed || _loadGeneration != generation;
    std::exception_ptr failure = read.error();
    if (!failure && !overtaken && _cursor == sentCursor) {
        const CloudBookingPage &page = read.value();
        // A next cursor equal to the one sent would ask for the same page again and again, so it
        // counts as a failure and the list stays as it was.
        if (!receiptsOwnedBy(page.receipts, _uid) || page.nextCursor == sentCursor) {
            failure = std::make_exception_ptr(StateError(invalidPageMessage));
        } else {
            BookingReceiptsByKey merged;
            for (const CustomerBookingReceipt &receipt : std::as_const(_receipts))
                merged.put(receipt);
            for (const CustomerBookingReceipt &receipt : page.receipts)
                merged.put(receipt);
            _receipts = merged.take();
            _cursor = page.nextCursor;
            _sort();
        }
    }
    if (failure && !overtaken)
        _loadMoreError = failure;
    // After a newer first page has started, the flag is not this call's to clear: _load() resets
    // it, and another loadMore() may have set it since.
    if (_loadGeneration == generation)
        _loadingMore = false;
    _notify();
}

void CustomerBookingSession::remember(const CustomerBookingReceipt &receipt)
{
    if (!receipt.valid() || receipt.ownerUid() != _uid)
        throw StateError(foreignReceiptMessage);
    const QString key = receipt.key();
    _receipts.removeIf(
        [&key](const CustomerBookingReceipt &listed) { return listed.key() == key; });
    _receipts.prepend(receipt);
    ++_rememberCount;
    _rememberedAt.insert(key, _rememberCount);
    _sort();
    _notify();
}

void CustomerBookingSession::dispose()
{
    // Running loads are not cancelled; a page that arrives after this is discarded.
    _disposed = true;
}

void CustomerBookingSession::_sort()
{
    // On one date token 9 comes before token 4. Equal pairs keep their order, so a receipt just
    // prepended stays ahead of them.
    std::stable_sort(_receipts.begin(), _receipts.end(),
                     [](const CustomerBookingReceipt &a, const CustomerBookingReceipt &b) {
                         if (a.date() != b.date())
                             return a.date() > b.date();
                         return a.tokenNumber() > b.tokenNumber();
                     });
}

void CustomerBookingSession::_notify()
{
    if (!_disposed)
        Q_EMIT changed();
}

} // namespace parvelo
