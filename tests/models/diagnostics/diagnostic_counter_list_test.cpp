/*
 * Checks how the counter's list of referrals is searched, sorted and labelled. Referrals are built
 * from a token, a name, a creation time and a status, and results are compared as lists of token
 * numbers, so a wrong order fails as surely as a wrong selection.
 */
#include "models/diagnostics/diagnostic_counter_list.h"

#include "support/diagnostic_documents.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace parvelo::diagnostic_counter_list_test {
namespace {

using test::counterReferralDocument;

// The default time is 18:45 UTC on 4 March 2025. Passing std::nullopt gives a creation time not
// yet confirmed, or a document without a status.
DiagnosticReferral referral(qint64 token, const QString &name,
                            std::optional<Timestamp> createdAt
                            = Timestamp::fromMSecs(1741113900000),
                            std::optional<QString> status = u"awaiting_tests"_s)
{
    return DiagnosticReferral::fromMap(counterReferralDocument(token, name, createdAt, status));
}

// Keeps the order of its input, which lets one comparison cover both content and order.
QStringList tokensOf(const std::vector<DiagnosticReferral> &referrals)
{
    QStringList tokens;
    for (const DiagnosticReferral &r : referrals)
        tokens.append(QString::number(r.tokenNumber()));
    return tokens;
}

struct SearchCase
{
    const char *name;
    QString search;
    QStringList expected;
};

class CounterSearch : public ::testing::TestWithParam<SearchCase>
{ };

// Tokens 3, 7, 17, 70 and 12; patient names chosen so that a digit, a letter case and a
// Devanagari name each decide a row.
std::vector<DiagnosticReferral> day()
{
    return {referral(3, u"Room 7 Ravi"_s), referral(7, u"Asha Devi"_s),
            referral(17, u"Mohan Lal"_s), referral(70, u"सीता देवी"_s), referral(12, u"ASHOK"_s)};
}

TEST_P(CounterSearch, ListsNamesAndTokenNumbersHoldingTheText)
{
    EXPECT_EQ(tokensOf(filterCounterReferrals(day(), GetParam().search)), GetParam().expected);
}

// Searching "17" must not bring up tokens 7 or 70, and "aSh" finds both "Asha Devi" and "ASHOK".
// The Devanagari search finds token 70 but not "Asha Devi", so names are not matched across
// scripts.
INSTANTIATE_TEST_SUITE_P(
    Cases, CounterSearch,
    ::testing::Values(
        SearchCase {"Empty", u""_s, {u"3"_s, u"7"_s, u"17"_s, u"70"_s, u"12"_s}},
        SearchCase {"Blanks", u"   "_s, {u"3"_s, u"7"_s, u"17"_s, u"70"_s, u"12"_s}},
        // The digit finds tokens 7, 17 and 70 and the name that holds a 7, in list order.
        SearchCase {"Digit", u"7"_s, {u"3"_s, u"7"_s, u"17"_s, u"70"_s}},
        SearchCase {"TrimmedDigit", u" 7 "_s, {u"3"_s, u"7"_s, u"17"_s, u"70"_s}},
        SearchCase {"WholeNumber", u"17"_s, {u"17"_s}},
        SearchCase {"AnyLetterCase", u"aSh"_s, {u"7"_s, u"12"_s}},
        SearchCase {"Devanagari", u"देवी"_s, {u"70"_s}}, SearchCase {"Nothing", u"zz"_s, {}}),
    [](const auto &param) { return std::string(param.param.name); });

TEST(CounterOrder, OldestFirstUnconfirmedTimesFirstEqualTimesByOrderId)
{
    const Timestamp t = Timestamp::fromMSecs(1741113900000);
    // Token 9 is entered before token 4 at the same time, so a sort that merely kept the input
    // order of equal times would fail.
    std::vector<DiagnosticReferral> referrals {
        referral(5, u"E"_s, t + 2min),  referral(9, u"B"_s, t),
        referral(4, u"A"_s, t),         referral(8, u"Unconfirmed"_s, std::nullopt),
        referral(6, u"Old"_s, t - 24h),
    };
    sortCounterReferrals(referrals);
    // Equal creation times list by order id: "b1_2025-03-04_4_1" before "b1_2025-03-04_9_1".
    EXPECT_EQ(tokensOf(referrals), (QStringList {u"8"_s, u"6"_s, u"4"_s, u"9"_s, u"5"_s}));
}

TEST(CounterOrder, UnconfirmedTimeCountsAsTheStartOf1970OnTheLocalClock)
{
    // East of Greenwich this lies before the UTC epoch. At +05:30 it is -19,800,000 ms, so a
    // missing time counted as UTC zero would sort after the other referral, which is just 1 ms
    // past local midnight.
    const Timestamp localEpoch
        = Timestamp::fromDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
    std::vector<DiagnosticReferral> referrals {
        referral(2, u"After"_s, localEpoch + 1ms),
        referral(1, u"Unconfirmed"_s, std::nullopt),
    };
    sortCounterReferrals(referrals);
    EXPECT_EQ(tokensOf(referrals), (QStringList {u"1"_s, u"2"_s}));
}

// An absent status must read the same as "awaiting_tests", while "returned" has its own text and
// is what isReturnedToQueue() recognises.
TEST(CounterStatus, AbsentStatusIsSentForTests)
{
    EXPECT_EQ(counterStatusText(referral(1, u"A"_s)), u"टेस्ट के लिए भेजा गया"_s);
    EXPECT_EQ(counterStatusText(referral(1, u"A"_s, Timestamp::fromMSecs(0), std::nullopt)),
              u"टेस्ट के लिए भेजा गया"_s);
    EXPECT_EQ(counterStatusText(referral(1, u"A"_s, Timestamp::fromMSecs(0), u"returned"_s)),
              u"वापस कतार में"_s);
    EXPECT_TRUE(isReturnedToQueue(referral(1, u"A"_s, Timestamp::fromMSecs(0), u"returned"_s)));
}

} // namespace
} // namespace parvelo::diagnostic_counter_list_test
