/*
 * Decides, from the stored category alone, the texts, chips and preview of the announcement
 * section, and turns the typed texts into values to save. The three category tests steer every
 * other method. check() collects the texts under all keys, drops those the category does not keep,
 * then lets the shared rules replace the rest with normalised values. Those rules refuse by
 * throwing, and check() turns the first refusal into a message with the key of its field. The
 * object keeps no state besides the category, so the calls need no order.
 */
#include "services/business/profile_settings_form.h"

#include "models/billing/billing.h"
#include "models/business/business_category.h"
#include "models/consultation/doctor_profile_rules.h"
#include "models/queue/console/queue_announcement.h"
#include "platform/errors.h"

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

// The sample call of the preview: any common customer name and doctor surname serve.
const QString kSampleCustomer = u"Ramesh"_s;
const QString kSampleDoctor = u"Sharma"_s;

// Turns a rule's refusal into its text, or none when the rule passes. Only StateError and
// ArgumentError count as refusals; another exception goes on to the caller.
std::optional<QString> refusalOf(const std::function<void()> &rule)
{
    try {
        rule();
    } catch (const StateError &refusal) {
        return refusal.message();
    } catch (const ArgumentError &refusal) {
        return refusal.message();
    }
    return std::nullopt;
}

// The billing rules check the free days before the fee and name neither in their refusal.
// The fee that refuses by itself, beside no free days, with the same text is the one at
// fault; `checking` is set to the key of the field that is.
BillingSettings billingOf(const QString &feeText, const QString &daysText, QString &checking)
{
    // With a bad fee and good days, both tries refuse with the same text, so the fee is at fault.
    // With good fee and bad days, the second try passes, and `checking` stays on the days. With
    // both bad, the days refuse first and the fee alone refuses with another text, so the days are
    // named first and the fee only once they are corrected.
    const std::optional<QString> refusal
        = refusalOf([&] { static_cast<void>(BillingSettings::fromInputs(feeText, daysText)); });
    if (refusal
        && refusalOf([&] { static_cast<void>(BillingSettings::fromInputs(feeText, u"0"_s)); })
            == refusal)
        checking = ProfileSettingsForm::fee;
    // Run once more outside refusalOf(), so that a refusal is thrown on to check() after
    // `checking` has been set.
    return BillingSettings::fromInputs(feeText, daysText);
}

} // namespace

const QStringList &ProfileSettingsForm::fieldKeys()
{
    static const QStringList keys {
        name,  doctorDegree, registrationNumber, designation,         businessName, address,
        upiId, fee,          followUpDays,       announcementTemplate};
    return keys;
}

ProfileSettingsForm::ProfileSettingsForm(Value category)
    : _category(std::move(category))
{ }

bool ProfileSettingsForm::clinical() const
{
    return BusinessCategory::isClinical(_category);
}

bool ProfileSettingsForm::visitorWorkflow() const
{
    return BusinessCategory::usesVisitorWorkflow(_category);
}

bool ProfileSettingsForm::politician() const
{
    return BusinessCategory::isPolitician(_category);
}

QString ProfileSettingsForm::announcementExample() const
{
    // The politician's example has no {token}, in step with placeholders(), which offers no such
    // chip there. Change the two together.
    if (politician())
        return u"{patient} जी, आपको साहब ने अंदर बुलाया है।"_s;
    if (clinical())
        return u"{patient} जी, आपका टोकन नंबर {token} है। कृपया {doctor} से मिलने अंदर आएँ।"_s;
    return u"टोकन नंबर {token}, {patient}, कृपया {doctor} के कार्यालय में आएँ।"_s;
}

QString ProfileSettingsForm::announcementHeading() const
{
    // Politicians have no heading of their own: whatever is not clinical gets the visitor wording.
    return clinical() ? u"मरीज को बुलाने का संदेश (वैकल्पिक)"_s : u"विजिटर को बुलाने का संदेश (वैकल्पिक)"_s;
}

QString ProfileSettingsForm::announcementHelp() const
{
    if (politician())
        return u"खाली छोड़ने पर “नाम जी, आपको साहब ने अंदर बुलाया है” सुनाई देगा। {patient} की "
               u"जगह विजिटर का नाम और {doctor} की जगह जनप्रतिनिधि का नाम आएगा।"_s;
    if (clinical())
        return u"खाली छोड़ने पर मौजूदा घोषणा चलेगी। {patient} की जगह हर मरीज का नाम अपने-आप "
               u"आएगा। VIP और इमरजेंसी की पहचान बनी रहेगी।"_s;
    return u"खाली छोड़ने पर मौजूदा घोषणा चलेगी। {patient} की जगह विजिटर और {doctor} की "
           u"जगह अधिकारी या जनप्रतिनिधि का नाम अपने-आप आएगा।"_s;
}

QList<ProfileSettingsForm::Placeholder> ProfileSettingsForm::placeholders() const
{
    const bool clinic = clinical();
    QList<Placeholder> chips {{u"{patient}"_s, clinic ? u"मरीज का नाम"_s : u"विजिटर का नाम"_s}};
    // The token chip goes in the middle, so the order is patient, token, doctor, or patient,
    // doctor for a politician.
    if (!politician())
        chips.append({u"{token}"_s, u"टोकन नंबर"_s});
    chips.append({u"{doctor}"_s, clinic ? u"डॉक्टर का नाम"_s : u"अधिकारी / जनप्रतिनिधि"_s});
    return chips;
}

QString ProfileSettingsForm::resetLabel() const
{
    return politician() ? u"सामान्य घोषणा रखें"_s : u"पुरानी घोषणा रखें"_s;
}

std::optional<ProfileSettingsForm::Preview>
ProfileSettingsForm::preview(const QString &templateText) const
{
    if (templateText.trimmed().isEmpty())
        return std::nullopt;
    // A refused template ends here with its error text, so the sample sentence is built only from
    // a template that the rules accept.
    if (const std::optional<QString> error
        = voiceAnnouncementTemplateError(templateText, _category))
        return Preview {*error, true};
    // An ordinary call with number 12: both flags are false, so the sample is neither a VIP nor an
    // emergency call.
    const Value token(ValueMap {{u"customerName"_s, kSampleCustomer},
                                {u"tokenNumber"_s, 12},
                                {u"isVip"_s, false},
                                {u"isEmergency"_s, false}});
    // The call speaks a clinic's "Dr." as "डॉक्टर"; an office holder is addressed with "जी".
    const QString doctor = clinical() ? u"Dr. "_s + kSampleDoctor : kSampleDoctor + u" जी"_s;
    return Preview {u"उदाहरण: "_s + queueAnnouncementText(token, doctor, _category, templateText),
                    false};
}

ProfileSettingsForm::Checked
ProfileSettingsForm::check(const std::function<QString(const QString &key)> &textOf) const
{
    const bool clinic = clinical();
    const bool visitors = visitorWorkflow();

    // Starts from the raw texts of all ten keys and removes what the category does not keep. A
    // category that is neither clinical nor a visitor office loses the three clinic keys and the
    // designation, which leaves six; a visitor office that is not clinical keeps five. Name,
    // business name, address and UPI id have no rule below and are returned just as `textOf` gave
    // them.
    ValueMap values;
    for (const QString &key : fieldKeys())
        values.insert(key, textOf(key));
    if (!clinic) {
        values.remove(doctorDegree);
        values.remove(registrationNumber);
        values.remove(followUpDays);
    }
    if (visitors) {
        values.remove(fee);
        values.remove(upiId);
    } else {
        values.remove(designation);
    }

    // Both names are required in every category, and this comes before the other rules. When both
    // are empty the refusal points at the name. isEmpty() does not trim, so `textOf` must already
    // give trimmed texts.
    if (textOf(name).isEmpty() || textOf(businessName).isEmpty())
        return {{},
                u"Enter the "_s + BusinessCategory::ownerLabel(_category).toLower()
                    + u" and business names."_s,
                textOf(name).isEmpty() ? name : businessName};
    // The shared rules refuse by throwing their own texts; `checking` names the field whose
    // rule runs.
    QString checking;
    // Set `checking` before each rule: the handlers below report whatever it holds when the rule
    // throws. The first refusal ends the check, so the order of these blocks is the order in which
    // the owner hears of mistakes, and values normalised so far are dropped.
    try {
        if (clinic) {
            checking = doctorDegree;
            values.insert(doctorDegree, normalizeDoctorDegree(textOf(doctorDegree)));
            checking = registrationNumber;
            values.insert(registrationNumber,
                          normalizeDoctorRegistrationNumber(textOf(registrationNumber)));
            checking = followUpDays;
            // The days are the default suspect; billingOf() takes `checking` by reference and
            // switches it to the fee when the fee is at fault. The map of the accepted settings is
            // then laid over the typed texts.
            const BillingSettings billing = billingOf(textOf(fee), textOf(followUpDays), checking);
            for (const auto &[key, value] : billing.toMap())
                values.insert(key, value);
        } else if (!visitors) {
            checking = fee;
            values.insert(fee, parseMoneyInput(textOf(fee), u"Service fee"_s));
        }
        if (visitors) {
            checking = designation;
            values.insert(designation,
                          normalizeProfessionalDesignation(Value(textOf(designation))));
        }
        // The template comes last and is checked for every category, against that category's own
        // rules.
        checking = announcementTemplate;
        values.insert(announcementTemplate,
                      normalizeVoiceAnnouncementTemplate(textOf(announcementTemplate), _category));
    } catch (const StateError &refusal) {
        return {{}, refusal.message(), checking};
    } catch (const ArgumentError &refusal) {
        return {{}, refusal.message(), checking};
    }
    return {std::move(values), std::nullopt};
}

} // namespace parvelo
