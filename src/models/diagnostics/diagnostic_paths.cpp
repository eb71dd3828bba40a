/*
 * Builds the store paths of a clinic's diagnostic documents by joining text. Each path grows from
 * clinic(), so a change to the root moves them all together, and ids go in exactly as given, with
 * no check or escaping.
 */
#include "models/diagnostics/diagnostic_paths.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace DiagnosticPaths {

QString clinic(const QString &businessId)
{
    return clinicsCollection.toString() + u'/' + businessId;
}

QString orders(const QString &businessId)
{
    return clinic(businessId) + u"/orders"_s;
}

QString order(const QString &businessId, const QString &orderId)
{
    return orders(businessId) + u'/' + orderId;
}

QString bills(const QString &businessId)
{
    return clinic(businessId) + u"/bills"_s;
}

QString bill(const QString &businessId, const QString &orderId)
{
    // Ending in the order id leaves room for one bill per referral.
    return bills(businessId) + u'/' + orderId;
}

QString catalog(const QString &businessId)
{
    return clinic(businessId) + u"/settings/catalog"_s;
}

QString staffCollection(const QString &businessId)
{
    return clinic(businessId) + u"/staff"_s;
}

QString staff(const QString &businessId, const QString &phoneE164)
{
    return staffCollection(businessId) + u'/' + phoneE164;
}

QString counterRuntime(const QString &businessId)
{
    return clinic(businessId) + u"/runtime/counter"_s;
}

QString printJob(const QString &businessId, const QString &orderId)
{
    return clinic(businessId) + u"/print_jobs/"_s + orderId;
}

} // namespace DiagnosticPaths

QString diagnosticOrderId(const QString &queueId, qint64 tokenNumber, qint64 revision)
{
    // Queue "q1", token 7 and revision 2 give "q1_7_2". A further referral of the same token needs
    // a higher revision, or it would name the earlier document.
    return queueId + u'_' + QString::number(tokenNumber) + u'_' + QString::number(revision);
}

} // namespace parvelo
