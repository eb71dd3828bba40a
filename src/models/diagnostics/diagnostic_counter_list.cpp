/*
 * Sorts, searches and labels the referrals shown at the test counter. Sorting changes the caller's
 * list in place, while filtering returns a new list in the order it was given, so a list sorted
 * once stays sorted through every search.
 */
#include "models/diagnostics/diagnostic_counter_list.h"

#include "models/diagnostics/diagnostic_paths.h"

#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace counter_list_detail {

Timestamp listedAt(const DiagnosticReferral &referral)
{
    // A creation time the store has not confirmed yet counts as the first moment of 1970 on
    // the counter's own clock, so such a referral is listed before every dated one.
    static const Timestamp unknown
        = Timestamp::fromDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
    return referral.createdAt().value_or(unknown);
}

// A missing name becomes empty text, which holds no search text, so such a referral can be found
// by its token alone.
QString patientName(const DiagnosticReferral &referral)
{
    return referral.patient()[u"name"].toText().value_or(QString());
}

} // namespace counter_list_detail

using namespace counter_list_detail;

void sortCounterReferrals(std::vector<DiagnosticReferral> &referrals)
{
    std::stable_sort(referrals.begin(), referrals.end(),
                     [](const DiagnosticReferral &a, const DiagnosticReferral &b) {
                         const Timestamp at = listedAt(a);
                         const Timestamp bt = listedAt(b);
                         if (at != bt)
                             return at < bt;
                         return a.orderId() < b.orderId();
                     });
}

std::vector<DiagnosticReferral>
filterCounterReferrals(const std::vector<DiagnosticReferral> &referrals, const QString &search)
{
    // The token is matched as text, so "12" finds tokens 12, 112 and 120.
    const QString needle = search.trimmed().toLower();
    if (needle.isEmpty())
        return referrals;
    std::vector<DiagnosticReferral> shown;
    for (const DiagnosticReferral &referral : referrals) {
        if (patientName(referral).toLower().contains(needle)
            || QString::number(referral.tokenNumber()).contains(needle))
            shown.push_back(referral);
    }
    return shown;
}

bool isReturnedToQueue(const DiagnosticReferral &referral)
{
    return referral.status() == DiagnosticStatus::returned;
}

QString counterStatusText(const DiagnosticReferral &referral)
{
    // Any status other than returned gets the second label.
    return isReturnedToQueue(referral) ? u"वापस कतार में"_s : u"टेस्ट के लिए भेजा गया"_s;
}

} // namespace parvelo
