#include "services/diagnostics/diagnostic_counter_orders.h"

#include "models/diagnostics/diagnostic_counter_list.h"
#include "models/diagnostics/diagnostic_paths.h"
#include "platform/store/firestore.h"

#include <QPointer>

#include <exception>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace counter_orders_detail {

const QString kUnconfirmed = u"सर्वर से पुष्टि नहीं हुई। ऑटो प्रिंट बंद है; कनेक्शन जाँचें।"_s;
const QString kUnreadable = u"सेव टेस्ट पर्चा पढ़ा नहीं जा सका। डॉक्टर से पर्चा जाँचें।"_s;
const QString kQueryFailed = u"टेस्ट सूची उपलब्ध नहीं है। अनुमति और कनेक्शन जाँचें।"_s;
const QString kEnded = u"कनेक्शन बंद हुआ। सूची दोबारा खोलें।"_s;

} // namespace counter_orders_detail

using namespace counter_orders_detail;

DiagnosticCounterOrders::DiagnosticCounterOrders(Firestore &firestore, const QString &businessId,
                                                 MayShow mayShow, QObject *parent)
    : DiagnosticCounterOrders(
        [referrals = firestore.collection(DiagnosticPaths::orders(businessId))](
            const QString &dateKey, SnapshotCallbacks<QuerySnapshot> callbacks) {
            // No order and no limit: the whole day is listed and sorted here.
            return referrals.where(u"date"_s, WhereOp::isEqualTo, Value(dateKey))
                .addSnapshotListener(MetadataChanges::Include, std::move(callbacks));
        },
        std::move(mayShow), parent)
{ }

DiagnosticCounterOrders::DiagnosticCounterOrders(Listen listen, MayShow mayShow, QObject *parent)
    : QObject(parent)
    , _listen(std::move(listen))
    , _mayShow(std::move(mayShow))
{ }

DiagnosticCounterOrders::~DiagnosticCounterOrders()
{
    ++_generation;
    _subscription.cancel();
}

std::optional<DiagnosticReferral> DiagnosticCounterOrders::find(const QString &orderId) const
{
    if (!_orders)
        return std::nullopt;
    for (const DiagnosticReferral &referral : *_orders) {
        if (referral.orderId() == orderId)
            return referral;
    }
    return std::nullopt;
}

void DiagnosticCounterOrders::clear()
{
    ++_generation;
    _subscription.cancel();
    _watching = false;
    const bool hadList = _orders.has_value();
    _orders.reset();
    if (hadList)
        Q_EMIT changed();
}

void DiagnosticCounterOrders::watch(const QString &dateKey)
{
    const std::uint64_t generation = ++_generation;
    _subscription.cancel();
    _dateKey = dateKey;
    _watching = true;
    _orders.reset();
    _listError.reset();
    Q_EMIT changed();

    const QPointer<DiagnosticCounterOrders> self(this);
    const auto live = [self, generation] { return self && self->_generation == generation; };
    // Taking the list away and saying why are one step, so that neither the list nor auto
    // print is left believing in a list the server no longer vouches for.
    const auto fail = [self, live](const std::optional<QString> &error, const QString &text) {
        if (!live())
            return;
        self->_orders.reset();
        self->_listError = error;
        Q_EMIT self->changed();
        if (self)
            Q_EMIT self->interrupted(text);
    };

    SnapshotCallbacks<QuerySnapshot> callbacks;
    callbacks.onNext = [self, live, fail](const QuerySnapshot &snapshot) {
        if (!live() || (self->_mayShow && !self->_mayShow()))
            return;
        if (snapshot.metadata().isFromCache || snapshot.metadata().hasPendingWrites) {
            fail(std::nullopt, kUnconfirmed);
            return;
        }
        std::vector<DiagnosticReferral> referrals;
        referrals.reserve(snapshot.docs().size());
        try {
            for (const DocumentSnapshot &document : snapshot.docs())
                referrals.push_back(DiagnosticReferral::fromMap(document.data()));
        } catch (const std::exception &) {
            fail(kUnreadable, kUnreadable);
            return;
        }
        sortCounterReferrals(referrals);
        self->_orders = std::move(referrals);
        self->_listError.reset();
        Q_EMIT self->changed();
        if (live())
            Q_EMIT self->confirmed();
    };
    callbacks.onError = [fail](const StoreException &) { fail(kQueryFailed, kQueryFailed); };
    callbacks.onDone = [fail] { fail(kEnded, kEnded); };

    try {
        _subscription = _listen(dateKey, std::move(callbacks));
    } catch (const std::exception &) {
        // A listener that cannot even start is the query failing, told the same way.
        _orders.reset();
        _listError = kQueryFailed;
        Q_EMIT changed();
        Q_EMIT interrupted(kQueryFailed);
    }
}

} // namespace parvelo
