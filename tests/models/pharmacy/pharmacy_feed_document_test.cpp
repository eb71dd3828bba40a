/*
 * Tests the checks applied to values on their way into a pharmacy feed: identifiers, free text
 * with a length limit, and the path of a feed document. Both checks throw StateError, each with
 * one fixed text whatever the fault, so the table rows name the cause.
 */
#include "models/pharmacy/pharmacy_feed_document.h"

#include "platform/errors.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

#include <limits>

namespace parvelo::pharmacy_feed_document_test {
namespace {

using namespace Qt::StringLiterals;

const char *const kReview = "Review patient and clinic details before sharing the prescription.";

TEST(PharmacyFeedIdentifier, TakesOnlyAnIdThatCanNameOneDocument)
{
    struct Case
    {
        const char *name;
        Value id;
        bool valid;
    };
    // An identifier is refused, not trimmed, when blanks surround it. A slash would split it into
    // two path segments. 256 characters is the inclusive limit.
    const std::vector<Case> cases = {
        {"plain", Value(u"owner-1_2026-03-12_7"_s), true},
        {"256 characters", Value(QString(256, u'a')), true},
        {"257 characters", Value(QString(257, u'a')), false},
        {"empty", Value(u""_s), false},
        {"blank around", Value(u" P-1"_s), false},
        {"slash", Value(u"P/1"_s), false},
        {"number", Value(7), false},
        {"absent", Value(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const test::ThrownMessage refusal
            = test::thrownMessage<StateError>([&] { pharmacyFeedIdentifier(c.id); });
        EXPECT_EQ(refusal,
                  c.valid ? test::kNothingThrown : u"The prescription identifier is invalid."_s);
    }
}

TEST(PharmacyFeedText, TrimsAndHoldsItsLimits)
{
    struct Case
    {
        const char *name;
        Value value;
        int max;
        bool required;
        std::optional<QString> text; // none: refused
    };
    // Trimming comes before both other checks: 34 characters with a blank at each end fit a limit
    // of 32, and blanks alone count as empty, which is refused just when the text is required.
    // Numbers are limited by their decimal text, so 1234567 is too long for 6.
    const std::vector<Case> cases = {
        {"trimmed", Value(u"  Ravi  "_s), 160, true, u"Ravi"_s},
        {"absent, optional", Value(), 32, false, u""_s},
        {"absent, required", Value(), 160, true, std::nullopt},
        {"blank, optional", Value(u"   "_s), 32, false, u""_s},
        {"blank, required", Value(u"   "_s), 160, true, std::nullopt},
        {"at the limit after trimming", Value(u" "_s + QString(32, u'9') + u" "_s), 32, false,
         QString(32, u'9')},
        {"over the limit", Value(QString(33, u'9')), 32, false, std::nullopt},
        {"a whole number as its decimal text", Value(34), 32, false, u"34"_s},
        {"a fraction as its decimal text", Value(62.5), 32, false, u"62.5"_s},
        {"a number past the limit", Value(qint64(1234567)), 6, false, std::nullopt},
        {"not a finite number", Value(std::numeric_limits<double>::infinity()), 32, false,
         std::nullopt},
        {"a boolean", Value(true), 32, false, std::nullopt},
        {"a list", Value(ValueList {u"a"_s}), 32, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text) {
            EXPECT_EQ(pharmacyFeedText(c.value, c.max, c.required), *c.text);
        } else {
            EXPECT_EQ(test::thrownMessage<StateError>(
                          [&] { pharmacyFeedText(c.value, c.max, c.required); }),
                      kReview);
        }
    }
}

TEST(PharmacyFeedDocument, LivesUnderTheClinicsFeed)
{
    // The clinic id appears as its own segment and again inside the document id.
    EXPECT_EQ(PharmacyFeedSchema::path(u"owner-1"_s, u"owner-1_2026-03-12_7"_s),
              u"pharmacy_feeds/owner-1/prescriptions/owner-1_2026-03-12_7"_s);
}

} // namespace
} // namespace parvelo::pharmacy_feed_document_test
