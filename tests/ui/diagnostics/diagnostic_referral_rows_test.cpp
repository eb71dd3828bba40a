// The counter's rows follow a new list in place: rows that stay keep their identity (what the
// view's selection and scroll hang on), and only the rows whose tile changed are repainted.

#include "ui/diagnostics/diagnostic_referral_rows.h"

#include "support/diagnostic_documents.h"

#include <QPersistentModelIndex>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::diagnostic_referral_rows_test {
namespace {

/// One referral per token; `name` tells a changed tile from an unchanged one.
DiagnosticReferral tile(qint64 token, const QString &name = QString())
{
    // Without a name the tile gets one made from its token, such as "Patient 3" for token 3. Two
    // unnamed tiles of one token are therefore equal, and putting one in place of the other must
    // not repaint the row.
    return DiagnosticReferral::fromMap(test::counterReferralDocument(
        token, name.isEmpty() ? u"Patient "_s + QString::number(token) : name, std::nullopt));
}

// Reads the tokens through the model's own rows and role, so the order compared is the one a view
// would show.
std::vector<qint64> tokensOf(const DiagnosticReferralRows &rows)
{
    std::vector<qint64> tokens;
    for (int row = 0; row < rows.rowCount(); ++row)
        tokens.push_back(rows.index(row, 0).data(DiagnosticReferralRows::TokenRole).toLongLong());
    return tokens;
}

TEST(DiagnosticReferralRowsTest, ANewListMovesInsertsAndRemovesRowsByOrder)
{
    struct Case
    {
        const char *name;
        std::vector<qint64> before;
        std::vector<DiagnosticReferral> after;
        std::vector<qint64> repainted;
    };
    // In "moved and changed" the rows 1, 2, 3, 4 become 3, 1, 4, 2. Token 3 goes to row 0 and is
    // repainted for its new name; tokens 1, 4 and 2 end at rows 1, 2 and 3 without a repaint,
    // because a move alone is no change of data.
    const Case cases[] = {
        {"the same list", {1, 2, 3}, {tile(1), tile(2), tile(3)}, {}},
        {"one tile changed", {1, 2, 3}, {tile(1), tile(2, u"Ravi"_s), tile(3)}, {2}},
        {"gone at the ends and in the middle", {1, 2, 3, 4, 5}, {tile(2), tile(4)}, {}},
        {"new ones between", {2, 4}, {tile(1), tile(2), tile(3), tile(4), tile(5)}, {}},
        {"moved and changed", {1, 2, 3, 4}, {tile(3, u"Moved"_s), tile(1), tile(4), tile(2)}, {3}},
        {"new ones before and after",
         {3, 4},
         {tile(1), tile(2), tile(3), tile(4), tile(5), tile(6)},
         {}},
        {"new ones among moved ones", {1, 2, 3}, {tile(4), tile(3), tile(5), tile(1)}, {}},
        {"everything new", {1, 2}, {tile(7), tile(8)}, {}},
        {"emptied", {1, 2, 3}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticReferralRows rows;
        std::vector<DiagnosticReferral> before;
        for (const qint64 token : c.before)
            before.push_back(tile(token));
        // The first list is set before the signals are connected, so filling the empty model is
        // not counted.
        rows.setReferrals(before);
        // A persistent index is carried along by the model's inserts and moves and becomes invalid
        // when its row is removed, which makes it the test of a row's identity.
        std::map<qint64, QPersistentModelIndex> kept;
        for (int row = 0; row < rows.rowCount(); ++row)
            kept.emplace(c.before[std::size_t(row)], QPersistentModelIndex(rows.index(row, 0)));

        int resets = 0;
        std::vector<qint64> repainted;
        QObject::connect(&rows, &QAbstractItemModel::modelReset, &rows, [&] { ++resets; });
        // One signal may span several rows, so the range is taken apart. The token is read while
        // the signal is handled, as a later move could put another tile at that row number.
        QObject::connect(
            &rows, &QAbstractItemModel::dataChanged, &rows,
            [&](const QModelIndex &from, const QModelIndex &to) {
                for (int row = from.row(); row <= to.row(); ++row)
                    repainted.push_back(
                        rows.index(row, 0).data(DiagnosticReferralRows::TokenRole).toLongLong());
            });
        rows.setReferrals(c.after);

        std::vector<qint64> wanted;
        for (const DiagnosticReferral &referral : c.after)
            wanted.push_back(referral.tokenNumber());
        EXPECT_EQ(tokensOf(rows), wanted);
        // A reset could also end with the right list, but it would drop the persistent indexes.
        EXPECT_EQ(resets, 0);
        EXPECT_EQ(repainted, c.repainted);
        for (int row = 0; row < rows.rowCount(); ++row) {
            EXPECT_EQ(rows.index(row, 0).data(Qt::DisplayRole).toString(),
                      c.after[std::size_t(row)].patient()[u"name"].text());
        }
        // Every row that stayed is the same row, wherever it went.
        for (const auto &[token, index] : kept) {
            const auto stays = std::find(wanted.begin(), wanted.end(), token);
            // With 1 to 5 reduced to 2 and 4, the indexes of 1, 3 and 5 must be invalid, while
            // those of 2 and 4 now stand at rows 0 and 1.
            EXPECT_EQ(index.isValid(), stays != wanted.end()) << token;
            if (index.isValid()) {
                EXPECT_EQ(index.row(), int(stays - wanted.begin())) << token;
            }
        }
    }
}

} // namespace
} // namespace parvelo::diagnostic_referral_rows_test
