/*
 * Checks how a stored staff assignment is read and which business id may be taken from it. Reading
 * through fromMap replaces fields of the wrong type with defaults, belongsTo compares the
 * business, and usableBusinessId hands out the id only if it can name a single document.
 */
#include "models/staff/staff_assignment_document.h"

#include "support/fixtures/document_builders.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::staff_assignment_document_test {
namespace {

using test::fields;

TEST(StaffAssignmentDocumentTest, ReadsTheStoredFields)
{
    const Value document = fields({{u"businessId"_s, u"b1"_s},
                                   {u"name"_s, u"Asha"_s},
                                   {u"phone"_s, u"9812345678"_s},
                                   {u"role"_s, u"Nurse"_s},
                                   {u"canControlQueue"_s, true}});
    const StaffAssignmentDocument assignment = StaffAssignmentDocument::fromMap(document);
    EXPECT_EQ(assignment.businessId, u"b1"_s);
    EXPECT_EQ(assignment.name, u"Asha"_s);
    EXPECT_EQ(assignment.phone, u"9812345678"_s);
    EXPECT_EQ(assignment.role, u"Nurse"_s);
    EXPECT_TRUE(assignment.canControlQueue);
    EXPECT_TRUE(assignment.belongsTo(u"b1"_s));
    EXPECT_FALSE(assignment.belongsTo(u"b2"_s));
    EXPECT_EQ(StaffAssignmentDocument::read(std::nullopt), std::nullopt);
    EXPECT_EQ(StaffAssignmentDocument::read(document), assignment);

    // The number 7 and the text "true" are dropped, not converted, so the result equals a default
    // document.
    const StaffAssignmentDocument damaged = StaffAssignmentDocument::fromMap(
        fields({{u"businessId"_s, 7}, {u"canControlQueue"_s, u"true"_s}}));
    EXPECT_EQ(damaged, StaffAssignmentDocument {});
    // An assignment without a business id must not match an empty id, or two missing values would
    // count as the same business.
    EXPECT_FALSE(damaged.belongsTo(QString()));
}

// The business id of an assignment names the grant document to read next: only an id that
// names one document by itself may be used.
TEST(StaffAssignmentDocumentTest, OnlyADocumentIdIsUsable)
{
    // A padded id is refused, not trimmed: " b1" gives nullopt instead of b1. The slash in
    // b1/staff would turn one id into a longer path.
    const struct
    {
        const char *name;
        Value businessId;
        std::optional<QString> usable;
    } cases[] = {
        {"plain", Value(u"b1"_s), u"b1"_s},
        {"missing", Value(), std::nullopt},
        {"number", Value(7), std::nullopt},
        {"empty", Value(u""_s), std::nullopt},
        {"padded", Value(u" b1"_s), std::nullopt},
        {"trailing blank", Value(u"b1 "_s), std::nullopt},
        {"path", Value(u"b1/staff"_s), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const StaffAssignmentDocument assignment
            = StaffAssignmentDocument::fromMap(fields({{u"businessId"_s, c.businessId}}));
        EXPECT_EQ(assignment.usableBusinessId(), c.usable);
    }
}

} // namespace
} // namespace parvelo::staff_assignment_document_test
