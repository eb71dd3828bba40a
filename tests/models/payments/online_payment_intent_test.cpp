#include "models/payments/online_payment_intent.h"

#include "platform/errors.h"
#include "support/case_name.h"
#include "support/fixtures/document_builders.h"
#include "support/fixtures/payments/online_payment_seeds.h"
#include "support/thrown_message.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace parvelo::online_payment_intent_test {
namespace {

using test::fields;
using test::thrownMessage;
using test::with;
using test::without;

const QString kBusiness = u"Owner0000000000000000000001"_s;
const QString kDay = u"2026-05-29"_s;
const QString kIntent = u"intent0001"_s;
const QString kInvalid = u"इस तारीख का एक ऑनलाइन भुगतान रिकॉर्ड अमान्य है। सहायता से संपर्क करें।"_s;

Value stored()
{
    return Value(test::bookedOnlinePayment(kBusiness, kDay, kIntent, 7).toData());
}

OnlinePaymentIntent read(const Value &data)
{
    return OnlinePaymentIntent::fromData(kIntent, kBusiness, kDay, data);
}

TEST(OnlinePaymentIntentTest, AStoredRecordReadsBackFieldByField)
{
    const OnlinePaymentIntent record = read(stored());
    const OnlinePaymentIntent::Fields &f = record.fields();
    EXPECT_EQ(record.intentId(), kIntent);
    EXPECT_EQ(record.path(),
              u"online_payments/Owner0000000000000000000001/days/2026-05-29/intents/intent0001"_s);
    EXPECT_EQ(f.status, u"booked"_s);
    EXPECT_EQ(f.settlementStatus, u"scheduled"_s);
    EXPECT_EQ(f.totalPaise, 31500);
    EXPECT_EQ(f.consultationPaise, 30000);
    EXPECT_EQ(f.clinicDuePaise, 30000);
    EXPECT_EQ(f.serviceChargePaise, 1500);
    ASSERT_TRUE(f.booking);
    EXPECT_EQ(Value(*f.booking), fields({{u"tokenNumber"_s, 7}}));
    EXPECT_EQ(f.settlementEligibleAt, Timestamp::fromIso8601(u"2026-05-31T06:00:00Z"));
    EXPECT_EQ(f.paymentId, u"pay_intent0001"_s);
    EXPECT_EQ(f.createdAt, Timestamp::fromIso8601(u"2026-05-29T06:00:00Z"));
    // The writer and the reader agree to the key.
    EXPECT_EQ(Value(record.toData()), stored());
}

TEST(OnlinePaymentIntentTest, OptionalFieldsMayBeAbsentOrNullAndUnknownKeysAreIgnored)
{
    const Value bare
        = without(without(without(stored(), u"booking"), u"settlementEligibleAt"), u"paymentId");
    const Value nulls = with(stored(),
                             {{u"booking"_s, Value()},
                              {u"settlementEligibleAt"_s, Value()},
                              {u"paymentId"_s, Value()},
                              {u"gatewayOrder"_s, u"order_1"_s}});
    for (const Value &data : {bare, nulls}) {
        SCOPED_TRACE(data.map().size());
        const OnlinePaymentIntent record = read(data);
        EXPECT_FALSE(record.fields().booking);
        EXPECT_FALSE(record.fields().settlementEligibleAt);
        EXPECT_FALSE(record.fields().paymentId);
        EXPECT_EQ(Value(record.toData()), bare);
    }
}

TEST(OnlinePaymentIntentTest, AmountsReachTheirBoundsAndNoFurther)
{
    for (const qint64 paise : {qint64(0), qint64(999'999'999'999)}) {
        const OnlinePaymentIntent record = read(with(stored(),
                                                     {{u"totalPaise"_s, paise},
                                                      {u"consultationPaise"_s, paise},
                                                      {u"clinicDuePaise"_s, paise},
                                                      {u"serviceChargePaise"_s, paise}}));
        EXPECT_EQ(record.fields().clinicDuePaise, paise);
    }
}

struct BadRecord
{
    const char *name;
    Value data;
};

class OnlinePaymentIntentRefusal : public ::testing::TestWithParam<BadRecord>
{ };

TEST_P(OnlinePaymentIntentRefusal, FailsWithTheRecordText)
{
    EXPECT_EQ(thrownMessage<FormatError>([] { read(GetParam().data); }), kInvalid);
}

const BadRecord kBadRecords[] = {
    {"NotAMap", Value(u"booked"_s)},
    {"SchemaVersionMissing", without(stored(), u"schemaVersion")},
    {"SchemaVersionTwo", with(stored(), {{u"schemaVersion"_s, 2}})},
    {"SchemaVersionAsText", with(stored(), {{u"schemaVersion"_s, u"1"_s}})},
    {"AnotherBusiness", with(stored(), {{u"businessId"_s, u"Owner0000000000000000000002"_s}})},
    {"BusinessMissing", without(stored(), u"businessId")},
    {"AnotherDay", with(stored(), {{u"queueDate"_s, u"2026-05-30"_s}})},
    {"StatusNotText", with(stored(), {{u"status"_s, 1}})},
    {"StatusMissing", without(stored(), u"status")},
    {"SettlementMissing", without(stored(), u"settlementStatus")},
    {"FractionOfAPaisa", with(stored(), {{u"clinicDuePaise"_s, 12.5}})},
    {"WholeDouble", with(stored(), {{u"consultationPaise"_s, 150.0}})},
    {"Negative", with(stored(), {{u"serviceChargePaise"_s, -1}})},
    {"PastTheLargest", with(stored(), {{u"totalPaise"_s, qint64(1'000'000'000'000)}})},
    {"AmountAsText", with(stored(), {{u"totalPaise"_s, u"31500"_s}})},
    {"AmountMissing", without(stored(), u"clinicDuePaise")},
    {"BookingAList", with(stored(), {{u"booking"_s, ValueList {Value(7)}}})},
    {"BookingAText", with(stored(), {{u"booking"_s, u"7"_s}})},
    {"SettlementTimeAsText", with(stored(), {{u"settlementEligibleAt"_s, u"2026-05-31"_s}})},
    {"PaymentIdANumber", with(stored(), {{u"paymentId"_s, 42}})},
    {"CreatedAtMissing", without(stored(), u"createdAt")},
    {"CreatedAtAsText", with(stored(), {{u"createdAt"_s, u"2026-05-29T06:00:00Z"_s}})},
    {"RequestIdOneShort", with(stored(), {{u"requestId"_s, QString(31, u'r')}})},
    {"RequestIdOneLong", with(stored(), {{u"requestId"_s, QString(33, u'r')}})},
    {"RequestIdNotBase64Url", with(stored(), {{u"requestId"_s, QString(31, u'r').append(u'+')}})},
    {"RequestIdANumber", with(stored(), {{u"requestId"_s, 42}})},
    {"OrderIdWithASlash", with(stored(), {{u"orderId"_s, u"order/1"_s}})},
    {"OrderIdEmpty", with(stored(), {{u"orderId"_s, QString()}})},
    {"NameTooLong", with(stored(), {{u"customerName"_s, QString(101, u'n')}})},
    {"NameEmpty", with(stored(), {{u"customerName"_s, QString()}})},
    {"PhoneANumber", with(stored(), {{u"customerPhone"_s, qint64(9812345678)}})},
    {"GenderTooLong", with(stored(), {{u"gender"_s, QString(21, u'g')}})},
    {"AddressTooLong", with(stored(), {{u"address"_s, QString(301, u'a')}})},
    {"AgeAList", with(stored(), {{u"age"_s, ValueList {Value(34)}}})},
};

INSTANTIATE_TEST_SUITE_P(Stored, OnlinePaymentIntentRefusal, ::testing::ValuesIn(kBadRecords),
                         test::CaseName());

using PageMember = std::optional<QString> OnlinePaymentIntent::Fields::*;

struct PageKey
{
    QString key;
    PageMember member;
    QString value;
};

// The pay page's keys at their longest, so a bound set one short of the booking's own shows.
const PageKey kPageKeys[] = {
    {u"requestId"_s, &OnlinePaymentIntent::Fields::requestId,
     u"Ab-_0123456789abcdefghijklmnopqr"_s},
    {u"orderId"_s, &OnlinePaymentIntent::Fields::orderId, u"order_"_s + QString(122, u'x')},
    {u"customerName"_s, &OnlinePaymentIntent::Fields::customerName, QString(100, u'न')},
    {u"customerPhone"_s, &OnlinePaymentIntent::Fields::customerPhone, u"9812345678"_s},
    {u"gender"_s, &OnlinePaymentIntent::Fields::gender, u"Female"_s},
    {u"address"_s, &OnlinePaymentIntent::Fields::address, QString(300, u'a')},
    {u"age"_s, &OnlinePaymentIntent::Fields::age, u"34"_s},
};

TEST(OnlinePaymentIntentTest, ThePagesKeysAreWrittenAndReadBackWhenGiven)
{
    struct Case
    {
        const char *name;
        QStringList given;
    };
    QStringList every;
    for (const PageKey &page : kPageKeys)
        every.append(page.key);
    QStringList withoutAge = every;
    withoutAge.removeAll(u"age"_s);
    const Case cases[] = {{"Every", every}, {"WithoutAge", withoutAge}, {"None", {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OnlinePaymentIntent::Fields fields = read(stored()).fields();
        for (const PageKey &page : kPageKeys) {
            if (c.given.contains(page.key))
                fields.*page.member = page.value;
        }
        const Value data(OnlinePaymentIntent(kIntent, kBusiness, kDay, fields).toData());
        const OnlinePaymentIntent back = read(data);
        for (const PageKey &page : kPageKeys) {
            SCOPED_TRACE(page.key.toStdString());
            const bool given = c.given.contains(page.key);
            EXPECT_EQ(data.map().contains(page.key), given);
            EXPECT_EQ(back.fields().*page.member,
                      given ? std::optional<QString>(page.value) : std::nullopt);
        }
        EXPECT_EQ(Value(back.toData()), data);
    }
}

TEST(OnlinePaymentIntentTest, AWriterCannotMakeARecordWithABadPageKey)
{
    const PageKey bad[] = {
        {u"requestId"_s, &OnlinePaymentIntent::Fields::requestId, QString(31, u'r')},
        {u"requestId"_s, &OnlinePaymentIntent::Fields::requestId, QString(31, u'r') + u"="_s},
        {u"orderId"_s, &OnlinePaymentIntent::Fields::orderId, u"a b"_s},
        {u"customerName"_s, &OnlinePaymentIntent::Fields::customerName, QString(101, u'n')},
        {u"age"_s, &OnlinePaymentIntent::Fields::age, QString()},
    };
    for (const PageKey &page : bad) {
        SCOPED_TRACE(page.key.toStdString() + " " + page.value.toStdString());
        OnlinePaymentIntent::Fields fields = read(stored()).fields();
        fields.*page.member = page.value;
        EXPECT_EQ(thrownMessage<FormatError>(
                      [&] { OnlinePaymentIntent(kIntent, kBusiness, kDay, fields); }),
                  kInvalid);
    }
}

TEST(OnlinePaymentIntentTest, RequestIdsAreThirtyTwoBase64UrlCharacters)
{
    struct Case
    {
        QString id;
        bool valid;
    };
    const Case cases[] = {
        {u"Ab-_0123456789abcdefghijklmnopqr"_s, true},
        {QString(32, u'Z'), true},
        {QString(31, u'Z'), false},
        {QString(33, u'Z'), false},
        {QString(), false},
        {QString(31, u'Z') + u"/"_s, false},
        {QString(31, u'Z') + u"+"_s, false},
        {QString(31, u'Z') + u"="_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(OnlinePaymentIntentSchema::isValidRequestId(c.id), c.valid);
    }
}

TEST(OnlinePaymentIntentTest, APlaceThatIsNotOnePathSegmentIsRefused)
{
    struct Place
    {
        QString intentId;
        QString businessId;
        QString dateKey;
    };
    const Place places[] = {
        {u"a/b"_s, kBusiness, kDay},  {QString(129, u'a'), kBusiness, kDay},
        {QString(), kBusiness, kDay}, {kIntent, u"Owner/1"_s, kDay},
        {kIntent, QString(), kDay},   {kIntent, kBusiness, u"2024-02-30"_s},
    };
    for (const Place &p : places) {
        SCOPED_TRACE(p.intentId.toStdString() + " " + p.businessId.toStdString() + " "
                     + p.dateKey.toStdString());
        EXPECT_EQ(thrownMessage<FormatError>(
                      [&] { OnlinePaymentIntent(p.intentId, p.businessId, p.dateKey, {}); }),
                  kInvalid);
    }
}

TEST(OnlinePaymentIntentTest, IntentIdsAreOneCursorSafeSegment)
{
    struct Case
    {
        QString id;
        bool valid;
    };
    const Case cases[] = {
        {u"pi_Ab-09"_s, true}, {QString(128, u'z'), true}, {QString(129, u'z'), false},
        {QString(), false},    {u"a/b"_s, false},          {u"a b"_s, false},
        {u"a.b"_s, false},     {u"टोकन"_s, false},         {u"a%2F"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(OnlinePaymentIntentSchema::isValidIntentId(c.id), c.valid);
    }
}

} // namespace
} // namespace parvelo::online_payment_intent_test
