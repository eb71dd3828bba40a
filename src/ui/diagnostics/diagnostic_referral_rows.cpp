/*
 * Holds the referrals as rows of a flat list model and turns each new list into the smallest steps
 * a view needs: removals, moves, insertions and repaints. showFiltered() narrows a day's referrals
 * by the search text and hands the result to setReferrals(), which matches rows by order id.
 * Because surviving rows are kept and not reset, a view can hold on to its selection and scroll
 * position. data() then serves the texts and values of a row from the stored referral.
 */
#include "ui/diagnostics/diagnostic_referral_rows.h"

#include "models/diagnostics/diagnostic_counter_list.h"
#include "ui/diagnostics/diagnostic_referral_summary.h"

#include <QSet>

#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace diagnostic_referral_rows {

namespace {

/// Everything a tile paints of its referral comes from these fields. Compared as stored
/// values, an unchanged referral costs no text building: most often the very same document.
bool showsTheSame(const DiagnosticReferral &a, const DiagnosticReferral &b)
{
    // When data() starts to show another field, it has to be added here, or a change in it would
    // not repaint the row.
    for (const QStringView field : {u"tokenNumber", u"patient", u"tests", u"status"}) {
        if (!(a.field(field) == b.field(field)))
            return false;
    }
    return true;
}

} // namespace

} // namespace diagnostic_referral_rows

// Works in passes that leave the rows equal to the new list. With A B C D held and C A E wanted, D
// and B are removed, C moves above A, and E is inserted at the end. Each change is enclosed in its
// begin and end call, as views rely on the row numbers in between.
void DiagnosticReferralRows::setReferrals(std::vector<DiagnosticReferral> referrals)
{
    QSet<QString> wanted;
    for (const DiagnosticReferral &referral : referrals)
        wanted.insert(referral.orderId());

    // Gone orders first, each run of them at once, from the bottom so the rows above stay put.
    for (int row = rowCount() - 1; row >= 0; --row) {
        if (wanted.contains(_referrals[std::size_t(row)].orderId()))
            continue;
        int first = row;
        while (first > 0 && !wanted.contains(_referrals[std::size_t(first - 1)].orderId()))
            --first;
        beginRemoveRows({}, first, row);
        _referrals.erase(_referrals.begin() + first, _referrals.begin() + row + 1);
        endRemoveRows();
        row = first;
    }

    // Taken after the removals, so it names just the rows that survived; orders inserted later are
    // not added.
    QSet<QString> listed;
    for (const DiagnosticReferral &referral : _referrals)
        listed.insert(referral.orderId());

    // Then every place top down: the order already there stays, one further down moves up,
    // and a run of new ones is inserted at once.
    std::size_t place = 0;
    // Rows above `place` already match the new list, so each step only looks at this row and those
    // below.
    while (place < referrals.size()) {
        const int row = int(place);
        const QString orderId = referrals[place].orderId();
        if (place < _referrals.size() && _referrals[place].orderId() == orderId) {
            _replace(row, std::move(referrals[place]));
            ++place;
            continue;
        }
        if (listed.contains(orderId)) {
            // The search can come up empty when the new list names an order twice and the first
            // mention has used its row. The second is then inserted like a new one.
            std::size_t found = place + 1;
            while (found < _referrals.size() && _referrals[found].orderId() != orderId)
                ++found;
            if (found < _referrals.size()) {
                beginMoveRows({}, int(found), int(found), {}, row);
                DiagnosticReferral moved = std::move(_referrals[found]);
                _referrals.erase(_referrals.begin() + std::ptrdiff_t(found));
                _referrals.insert(_referrals.begin() + row, std::move(moved));
                endMoveRows();
                _replace(row, std::move(referrals[place]));
                ++place;
                continue;
            }
        }
        std::size_t end = place + 1;
        while (end < referrals.size() && !listed.contains(referrals[end].orderId()))
            ++end;
        // `end` is one past the run, while Qt expects the last row itself, hence the minus one.
        beginInsertRows({}, row, int(end) - 1);
        _referrals.insert(_referrals.begin() + row,
                          std::make_move_iterator(referrals.begin() + std::ptrdiff_t(place)),
                          std::make_move_iterator(referrals.begin() + std::ptrdiff_t(end)));
        endInsertRows();
        place = end;
    }

    // Left over only when an earlier list named an order twice.
    if (_referrals.size() > referrals.size()) {
        beginRemoveRows({}, int(referrals.size()), rowCount() - 1);
        _referrals.erase(_referrals.begin() + std::ptrdiff_t(referrals.size()), _referrals.end());
        endRemoveRows();
    }
}

// The new document is stored even when nothing visible changed, so later reads get the current
// one. The comparison must come before the move.
void DiagnosticReferralRows::_replace(int row, DiagnosticReferral referral)
{
    DiagnosticReferral &held = _referrals[std::size_t(row)];
    const bool repaint = !diagnostic_referral_rows::showsTheSame(held, referral);
    held = std::move(referral);
    if (repaint)
        Q_EMIT dataChanged(index(row), index(row));
}

void DiagnosticReferralRows::showFiltered(const std::vector<DiagnosticReferral> &day,
                                          const QString &search)
{
    setReferrals(filterCounterReferrals(day, search));
}

int DiagnosticReferralRows::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent gives zero rows.
    return parent.isValid() ? 0 : static_cast<int>(_referrals.size());
}

QVariant DiagnosticReferralRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0
        || static_cast<std::size_t>(index.row()) >= _referrals.size())
        return {};
    const DiagnosticReferral &referral = _referrals[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return DiagnosticReferralSummary::patientName(referral);
    case Qt::AccessibleTextRole:
        // All three parts are filled in by one call, so a name that contains "%3" stays as typed.
        return u"%1 · %2 · %3"_s.arg(QString::number(referral.tokenNumber()),
                                     DiagnosticReferralSummary::patientName(referral),
                                     DiagnosticReferralSummary::subtitle(referral));
    case OrderIdRole:
        return referral.orderId();
    case TokenRole:
        return referral.tokenNumber();
    case SubtitleRole:
        return DiagnosticReferralSummary::subtitle(referral);
    case ReturnedRole:
        return isReturnedToQueue(referral);
    default:
        return {};
    }
}

} // namespace parvelo
