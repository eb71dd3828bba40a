/*
 * Checks the list model behind the report's cards and the text its delegate puts on them. The
 * model takes a snapshot and a filter, in either order, and offers the first matching rows up to a
 * limit, while its matching count covers all matches. The delegate is checked through its static
 * functions, so nothing is painted.
 */
#include "ui/reports/report_rows_model.h"

#include "ui/reports/report_row_delegate.h"

#include <QFont>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::report_rows_model_test {
namespace {

const QDate kDay(2025, 3, 5);

// A row with just the given fields and a null fallback amount, so an amount on the card can come
// from the fields alone.
ReportRow tokenRow(const QString &id, std::initializer_list<ValueMap::Entry> fields)
{
    return ReportRow::fromToken(id, kDay, Value(ValueMap(fields)), Value());
}

// Wraps the rows in a one-day report; the timestamps are left at their defaults, as no check here
// reads them.
ReportSnapshot snapshotOf(std::vector<ReportRow> rows)
{
    return ReportSnapshot(u"owner-1"_s, ReportPeriod::day(kDay), std::move(rows), Timestamp(),
                          Timestamp(), {});
}

// The ids the model offers, in order, after both the filter and the limit.
QStringList shownIds(const ReportRowsModel &model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.rowAt(row).id();
    return ids;
}

// The names hold capitals with umlauts and brackets on purpose. "s.ta" and "[0-9]" would match as
// patterns but find nothing as plain text, and "(sita)" is found with its brackets. "912" finds
// 91234 but not "+91 98765".
TEST(ReportRowsModelTest, TheSearchIsPlainTextInUnicodeLowerCaseOverNameAndMobile)
{
    ReportRowsModel model;
    model.setReport(snapshotOf({
        tokenRow(u"1"_s,
                 {{u"tokenNumber"_s, 1},
                  {u"customerName"_s, u"ÄNNE Ünal"_s},
                  {u"customerPhone"_s, u"+91 98765"_s}}),
        tokenRow(u"2"_s,
                 {{u"tokenNumber"_s, 2},
                  {u"customerName"_s, u"सीता (Sita) देवी"_s},
                  {u"customerPhone"_s, u"91234"_s}}),
        tokenRow(u"3"_s, {{u"tokenNumber"_s, 3}}),
    }));
    const struct
    {
        QString query;
        QStringList ids;
    } cases[] = {
        {u""_s, {u"1"_s, u"2"_s, u"3"_s}},
        {u"änne"_s, {u"1"_s}},
        {u"ünal"_s, {u"1"_s}},
        {u"+91"_s, {u"1"_s}},
        {u"912"_s, {u"2"_s}},
        {u"(sita)"_s, {u"2"_s}},
        {u"सीता"_s, {u"2"_s}},
        // A missing name and phone read "Unknown", and the search finds what the card shows.
        {u"unknown"_s, {u"3"_s}},
        {u"s.ta"_s, {}},
        {u"[0-9]"_s, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        model.setFilter(c.query, 100);
        EXPECT_EQ(shownIds(model), c.ids);
        // Equal to the rows shown, because three rows stay far below the limit of 100.
        EXPECT_EQ(model.matchingCount(), c.ids.size());
    }
}

// Of 250 rows, 125 are named "Even". A limit of 100 shows 100 of them and still counts 125; a
// limit of 300 shows all 250 when nothing is searched.
TEST(ReportRowsModelTest, ShowsTheFirstVisibleRowsOfWhatMatchesAndFindsCardsByKey)
{
    std::vector<ReportRow> rows;
    for (int number = 1; number <= 250; ++number)
        rows.push_back(tokenRow(
            QString::number(number),
            {{u"tokenNumber"_s, number}, {u"customerName"_s, number % 2 ? u"Odd"_s : u"Even"_s}}));
    ReportRowsModel model;
    // Set before there is a report: the limit must hold for rows that arrive later.
    model.setFilter({}, 100);
    model.setReport(snapshotOf(std::move(rows)));
    EXPECT_EQ(model.rowCount(), 100);
    EXPECT_EQ(model.matchingCount(), 250);
    model.setFilter({}, 300);
    EXPECT_EQ(model.rowCount(), 250);
    model.setFilter(u"even"_s, 100);
    EXPECT_EQ(model.rowCount(), 100);
    EXPECT_EQ(model.matchingCount(), 125);
    EXPECT_EQ(model.rowAt(0).id(), u"2"_s);
    EXPECT_EQ(model.data(model.index(0), ReportRowsModel::KeyRole).toString(), u"row-2"_s);
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), u"Even"_s);
    // The position among the rows shown, not in the report: token 4 is the second even row, so it
    // is row 1.
    EXPECT_EQ(model.rowOfKey(u"row-4"_s), 1);
    EXPECT_EQ(model.rowOfKey(u"row-3"_s), -1) << "an odd row is not shown";

    // Taking the report away empties the list even though the search for "even" is still set.
    model.setReport(std::nullopt);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.matchingCount(), 0);
}

// A badge needs a whole token number, so 2.5 gives "?". A row pending approval is a request and
// gets no number, although it carries 4. Missing values read "Unknown" so that each card keeps its
// three lines.
TEST(ReportRowsModelTest, ACardReadsItsBadgeAndThreeLinesAndAllCardsShareOneHeight)
{
    const ReportRow issued = tokenRow(u"12"_s,
                                      {{u"tokenNumber"_s, 12},
                                       {u"customerName"_s, u"Gopal Das"_s},
                                       {u"customerPhone"_s, u"9876543219"_s},
                                       {u"status"_s, u"completed"_s},
                                       {u"paymentStatus"_s, u"paid"_s},
                                       {u"consultationFee"_s, 300}});
    const ReportRow numberless
        = tokenRow(u"x"_s, {{u"tokenNumber"_s, 2.5}, {u"status"_s, u"skipped"_s}});
    const ReportRow request
        = tokenRow(u"r"_s, {{u"tokenNumber"_s, 4}, {u"status"_s, u"pending_approval"_s}});
    EXPECT_EQ(ReportRowDelegate::badgeText(issued), u"12"_s);
    EXPECT_EQ(ReportRowDelegate::badgeText(numberless), u"?"_s);
    EXPECT_EQ(ReportRowDelegate::badgeText(request), QString()) << "a clipboard instead";
    EXPECT_EQ(ReportRowDelegate::subtitleLines(issued),
              (QStringList {u"9876543219 · 2025-03-05"_s, u"Completed · Marked paid"_s,
                            u"300 · Legacy saved amount"_s}));
    EXPECT_EQ(ReportRowDelegate::subtitleLines(request),
              (QStringList {u"Unknown · 2025-03-05"_s,
                            u"Awaiting clinic approval · Payment status unknown"_s,
                            u"Unknown · Booking quote (not billed)"_s}));
    QFont font;
    // The height is worked out from the font alone, with no row passed in, so it cannot differ
    // between cards. It must leave room for more than five lines of text.
    EXPECT_GT(ReportRowDelegate::cardHeight(font), 5 * QFontMetrics(font).lineSpacing());
}

} // namespace
} // namespace parvelo::report_rows_model_test
