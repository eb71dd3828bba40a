/*
 * Builds the printed slip for a token from its stored fields and a payment summary. Checks that
 * refuse printing come first: an unconfirmed fee, a visitor's token, then a bill that cannot be
 * read or does not agree with the summary. What remains is one of three cases, and the follow-up
 * mark and the tests depend on which: a readable bill, an unreadable bill without verified totals,
 * or no bill field at all.
 */
#include "models/payments/combined_token_receipt.h"

#include "models/billing/billing.h"
#include "models/business/business_category.h"
#include "models/printing/print_result.h"
#include "models/printing/slip_value_text.h"
#include "models/queue/follow_up_service.h"
#include "models/queue/queue_logic.h"
#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// A stored text or number, trimmed; blanks and other types count as absent.
std::optional<QString> _text(const Value &value)
{
    if (!value.isText() && !value.isNumber())
        return std::nullopt;
    const QString text = slipValueText(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Going through whole paise gives one format for the accepted inputs; a value that moneyToPaise()
// refuses becomes none, and the caller picks the replacement.
std::optional<QString> _money(const Value &value)
{
    try {
        return formatMoney(paiseToRupees(moneyToPaise(value)));
    } catch (const StateError &) {
        return std::nullopt;
    }
}

// Tokens issued before bills were frozen kept their tests as a loose list; only named entries
// are printed, and a price that is not money prints as "-".
ValueList _legacyTests(const Value &value)
{
    ValueList tests;
    for (const Value &test : value.list()) {
        if (!test.isMap())
            continue;
        const std::optional<QString> name = _text(test[u"testName"]);
        if (!name)
            continue;
        tests.push_back(ValueMap {
            {u"testName"_s, *name},
            {u"price"_s, _money(test[u"price"]).value_or(u"-"_s)},
        });
    }
    return tests;
}

// The first match wins, so an emergency token that was also booked online prints as an emergency.
QString entryLabel(const Value &token)
{
    if (tokenIsEmergency(token))
        return u"EMERGENCY ENTRY"_s;
    if (tokenIsVip(token))
        return u"VIP ENTRY"_s;
    if (token[u"bookedByCustomer"].isTrue())
        return u"ONLINE BOOKING"_s;
    return u"WALK-IN ENTRY"_s;
}

} // namespace

TokenPrintDocument buildCombinedTokenReceipt(const QString &queueDate,
                                             const TokenPaymentSummary &summary,
                                             const ValueMap &tokenFields, qint64 tokenNumber,
                                             const std::optional<QString> &category)
{
    const Value token(tokenFields);
    if (requiresConsultationFeeFinalization(token))
        throw PrintDocumentException(u"पहले मरीज चुनकर फॉलो-अप शुल्क की पुष्टि करें।"_s);

    const Value &billing = token[u"billing"];
    // Any one of the three marks is enough, so a token whose category does not show it is still
    // caught by its workflow or its bill's kind.
    if (BusinessCategory::usesVisitorWorkflow(token[u"category"])
        || token[u"workflow"] == Value(u"visitor"_s)
        || (billing.isMap() && billing[u"kind"] == Value(u"visitor"_s)))
        throw PrintDocumentException(u"विजिटर की पर्ची उसके विजिटर विकल्प से प्रिंट करें।"_s);

    // Presence of the field counts, not its content: a token with an unreadable bill must not be
    // taken for one issued before bills were frozen.
    const bool hasBilling = token.contains(u"billing");
    std::optional<BillingSnapshot> snapshot;
    if (hasBilling) {
        try {
            snapshot = BillingSnapshot::fromMap(billing);
        } catch (const StateError &) {
            // Without verified totals the slip already says the payment must be checked, so
            // it may print without the bill; next to verified totals it would mislead.
            if (summary.totals())
                throw PrintDocumentException(
                    u"सहेजे गए बिल की पुष्टि नहीं हुई। भुगतान विवरण दोबारा खोलें।"_s);
        }
    }
    // Compared only when both sides have a bill total. A consultation of 30000 paise and tests of
    // 20000 need a summary of exactly 50000; otherwise the slip would show two different bills.
    if (snapshot && summary.hasBillTotal()
        && snapshot->consultationPaise() + snapshot->diagnosticPaise() != summary.amountPaise())
        throw PrintDocumentException(u"टोकन और भुगतान का बिल मेल नहीं खाता। विवरण दोबारा खोलें।"_s);

    // The token's own flag is used only when it has no bill field. With an unreadable bill this is
    // false, so the slip does not claim a free follow-up.
    const bool followUp
        = snapshot ? snapshot->isFollowUp() : !hasBilling && token[u"isFollowUp"].isTrue();
    const QString label = entryLabel(token);
    const bool consultation = snapshot && snapshot->kind() == BillingKind::consultation;
    const auto text = [&token](QStringView key) { return _text(token[key]); };

    // A given category replaces the whole label. Without one, a walk-in follow-up prints "FREE
    // FOLLOW-UP (WALK-IN ENTRY)". The validity days come only from a consultation bill, and an
    // unreadable bill prints no tests instead of falling back to the token's loose list.
    return TokenPrintDocument({
        .businessName = text(u"businessName").value_or(u"Clinic"_s),
        .ownerName = text(u"ownerName").value_or(u"Doctor"_s),
        .customerName = text(u"customerName").value_or(u"-"_s),
        .phone = text(u"customerPhone").value_or(u"-"_s),
        .category = category ? *category
            : followUp       ? u"FREE FOLLOW-UP ("_s + label + u")"_s
                             : label,
        .date = queueDate,
        .tokenNumber = tokenNumber,
        .isConsultationReceipt = consultation,
        .paymentSummary = summary,
        .prescriptionValidityDays = consultation ? Value(snapshot->followUpDays()) : Value(),
        .doctorDegree = text(u"doctorDegree"),
        .doctorRegistrationNumber = text(u"doctorRegistrationNumber"),
        .age = text(u"age"),
        .gender = text(u"gender"),
        .weight = text(u"weight"),
        .bp = text(u"bp"),
        .address = text(u"address"),
        .pulse = text(u"pulse"),
        .spo2 = text(u"spo2"),
        .bloodSugar = text(u"bloodSugar"),
        .rbs = text(u"rbs"),
        .symptoms = text(u"symptoms"),
        .tests = snapshot ? snapshot->tests()
            : hasBilling  ? ValueList {}
                          : _legacyTests(token[u"tests"]),
    });
}

} // namespace parvelo
