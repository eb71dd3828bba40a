/*
 * Checks that a prescription draft written with toMap comes back the same through fromMap, and
 * that damage to one stored field costs that field alone. The damage cases go through one helper
 * that builds a sound map, applies a single change and reads the result.
 */
#include "models/consultation/prescription_draft.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace parvelo::prescription_draft_test {
namespace {

const QString kSyrup = u"Syrup / Liquid"_s;

TEST(PrescriptionDraftTest, WritesItsFieldsInReadingOrderAndReadsThemBack)
{
    const PrescriptionDraft draft {
        .patientId = u"p1"_s,
        .medicines = QStringList {u"Paracetamol 500"_s, u"Cough syrup"_s},
        .search = u"amox"_s,
        .category = kSyrup,
    };
    const ValueMap stored = draft.toMap();
    // The draft viewer lists the fields in this order.
    EXPECT_EQ(stored.keys(),
              (std::vector<QString> {u"medicines"_s, u"search"_s, u"category"_s, u"formChosen"_s,
                                     u"patientId"_s}));
    // The draft sets no such field itself: toMap writes true because a category is present, and
    // false for the draft without one below.
    EXPECT_TRUE(stored[u"formChosen"].isTrue());

    const PrescriptionDraft read = PrescriptionDraft::fromMap(stored);
    EXPECT_EQ(read.patientId, draft.patientId);
    EXPECT_EQ(read.medicines, draft.medicines);
    EXPECT_EQ(read.search, draft.search);
    EXPECT_EQ(read.category, draft.category);

    // A draft without a category or patient gives null for both.
    const ValueMap none = PrescriptionDraft {.medicines = QStringList()}.toMap();
    EXPECT_TRUE(none[u"category"].isNull());
    EXPECT_FALSE(none[u"formChosen"].isTrue());
    EXPECT_TRUE(none[u"patientId"].isNull());
}

TEST(PrescriptionDraftTest, ADamagedOrOlderDraftReadsAsNoneOrEmptyFieldByField)
{
    // Builds a new map on each call, so no change carries over to the next check.
    const auto stored = [](const std::function<void(ValueMap &)> &change) {
        ValueMap data {
            {u"medicines"_s, ValueList {u"Paracetamol 500"_s}},
            {u"search"_s, u"amox"_s},
            {u"category"_s, kSyrup},
            {u"formChosen"_s, true},
            {u"patientId"_s, u"p1"_s},
        };
        change(data);
        return PrescriptionDraft::fromMap(data);
    };
    EXPECT_EQ(stored([](ValueMap &d) { d.insert(u"patientId"_s, 7); }).patientId, std::nullopt);
    EXPECT_EQ(stored([](ValueMap &d) { d.insert(u"medicines"_s, u"Paracetamol"_s); }).medicines,
              std::nullopt);
    // Entries that are not text are dropped and the rest keep their order: "A", 5, null, "B" gives
    // "A", "B". A value that is no list at all gives nullopt instead.
    EXPECT_EQ(stored([](ValueMap &d) {
                  d.insert(u"medicines"_s, ValueList {u"A"_s, 5, Value(), u"B"_s});
              }).medicines,
              QStringList({u"A"_s, u"B"_s}));
    EXPECT_EQ(stored([](ValueMap &d) { d.insert(u"search"_s, 3); }).search, QString());
    // A form counts only when it was chosen and is one the dialog knows.
    EXPECT_EQ(stored([](ValueMap &d) { d.insert(u"formChosen"_s, false); }).category, std::nullopt);
    EXPECT_EQ(stored([](ValueMap &d) { d.insert(u"category"_s, u"Powder"_s); }).category,
              std::nullopt);
    // The unchanged map keeps its category, so the two nullopt results above come from the changes
    // alone.
    EXPECT_EQ(stored([](ValueMap &) {}).category, kSyrup);
}

} // namespace
} // namespace parvelo::prescription_draft_test
