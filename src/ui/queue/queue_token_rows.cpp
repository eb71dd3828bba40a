/*
 * Applies a fresh list of tokens to the rows one step at a time, telling the views about every
 * step. The list is first cut down to distinct valid numbers; rows missing from it are removed,
 * and the others are then put in order from the top. The token number identifies a row throughout,
 * so it has to stay unique within the rows.
 */
#include "ui/queue/queue_token_rows.h"

#include <QHash>

namespace parvelo {

// Example: rows 1, 2, 3 and wanted 3, 1, 4. Row 2 is removed, 3 moves from index 1 to 0, 1 is then
// in place, and 4 is inserted at index 2.
void QueueTokenRows::setTokens(const std::vector<TokenDocument> &tokens)
{
    std::vector<Row> next;
    next.reserve(tokens.size());
    QHash<qint64, qsizetype> wanted;
    for (const TokenDocument &token : tokens) {
        const std::optional<qint64> number = token.tokenNumber();
        if (!number || wanted.contains(*number))
            continue;
        wanted.insert(*number, qsizetype(next.size()));
        next.push_back({*number, token});
    }

    // Rows that left go first, from the bottom up, so the indexes above stay valid.
    for (int row = int(_rows.size()) - 1; row >= 0; --row) {
        if (wanted.contains(_rows[std::size_t(row)].number))
            continue;
        beginRemoveRows({}, row, row);
        _rows.erase(_rows.begin() + row);
        endRemoveRows();
    }

    // Then walk the wanted order: a row in place is refreshed, one further down moves up, a
    // new one is inserted.
    for (std::size_t target = 0; target < next.size(); ++target) {
        const Row &want = next[target];
        if (target < _rows.size() && _rows[target].number == want.number) {
            if (!(_rows[target].token == want.token)) {
                _rows[target].token = want.token;
                const QModelIndex changed = index(int(target));
                Q_EMIT dataChanged(changed, changed);
            }
            continue;
        }
        // Rows above `target` already match the wanted order, so the search starts below it.
        std::size_t found = target + 1;
        while (found < _rows.size() && _rows[found].number != want.number)
            ++found;
        if (found < _rows.size()) {
            // Qt reads the destination as the row to insert before. As `found` lies below
            // `target`, the index needs no correction for the row taken out.
            beginMoveRows({}, int(found), int(found), {}, int(target));
            Row moved = std::move(_rows[found]);
            _rows.erase(_rows.begin() + std::ptrdiff_t(found));
            moved.token = want.token;
            _rows.insert(_rows.begin() + std::ptrdiff_t(target), std::move(moved));
            endMoveRows();
            // A move alone does not tell the views that the token's contents may have changed.
            const QModelIndex changed = index(int(target));
            Q_EMIT dataChanged(changed, changed);
            continue;
        }
        beginInsertRows({}, int(target), int(target));
        _rows.insert(_rows.begin() + std::ptrdiff_t(target), want);
        endInsertRows();
    }
}

int QueueTokenRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant QueueTokenRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(_rows.size()))
        return {};
    const TokenDocument &token = _rows[std::size_t(index.row())].token;
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        const Value &name = token.customerName();
        return name.isText() ? name.text() : QStringLiteral("Unknown");
    }
    return {};
}

int QueueTokenRows::rowOf(qint64 number) const
{
    for (std::size_t row = 0; row < _rows.size(); ++row) {
        if (_rows[row].number == number)
            return int(row);
    }
    return -1;
}

} // namespace parvelo
