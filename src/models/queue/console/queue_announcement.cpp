/*
 * Turns a token into the sentence spoken to call it. queueAnnouncementText() cleans the stored
 * name and the doctor's title, then fills the business's own template if it is non-blank and
 * passes voiceAnnouncementTemplateError(), or else builds a fixed Hindi sentence.
 * normalizeVoiceAnnouncementTemplate() relies on the same check, so both agree on what a template
 * may hold as long as they are given the same category. The category also sets the wording: a
 * politician's visitors are called by name, without number or priority.
 */
#include "models/queue/console/queue_announcement.h"

#include "models/business/business_category.h"
#include "models/queue/queue_logic.h"
#include "models/queue/token_schema.h"
#include "platform/errors.h"

#include <QRegularExpression>

#include <array>

namespace parvelo {

namespace {

const QString kPatient = QStringLiteral("{patient}");
const QString kToken = QStringLiteral("{token}");
const QString kDoctor = QStringLiteral("{doctor}");

// Counted in QString's UTF-16 units after trimming. The refusal text spells out 300 by itself, so
// the two must change together.
constexpr qsizetype kMaxTemplateLength = 300;

/// Names arrive from outside (customer bookings), so any stored type is spoken as text.
QString spokenText(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Text:
        return value.text();
    case Value::Type::Int:
        return QString::number(*value.toInt());
    case Value::Type::Double:
        return QString::number(*value.toDouble());
    case Value::Type::Bool:
        return value.isTrue() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

QString callName(const Value &token, bool politician)
{
    // The default stands in only for a null name. A stored text that is blank or holds just a mark
    // still comes back empty.
    const Value &raw = token[u"customerName"];
    QString name = raw.isNull()
        ? (politician ? QStringLiteral("विजिटर") : QStringLiteral("Patient"))
        : spokenText(raw);
    // The marks are removed wherever they stand and in any letter case: "Ravi (vip)" leaves "Ravi
    // ", and the trim then gives "Ravi".
    static const QRegularExpression marks(QStringLiteral("\\(VIP\\)|\\(EMERGENCY\\)"),
                                          QRegularExpression::CaseInsensitiveOption);
    name.remove(marks);
    return name.trimmed();
}

QString spokenDoctor(QString doctor)
{
    // The dotted forms leave the blank after them in place: "Dr. Rao" becomes "डॉक्टर Rao". The
    // forms matched with a blank must put it back, or title and name would run together.
    doctor.replace(QStringLiteral("Dr."), QStringLiteral("डॉक्टर"));
    doctor.replace(QStringLiteral("Dr "), QStringLiteral("डॉक्टर "));
    doctor.replace(QStringLiteral("डाॅ "), QStringLiteral("डॉक्टर "));
    doctor.replace(QStringLiteral("डॉ."), QStringLiteral("डॉक्टर"));
    doctor.replace(QStringLiteral("डा."), QStringLiteral("डॉक्टर"));
    return doctor;
}

/// One pass, so that a name containing "{token}" is spoken as written, not substituted again.
QString fillTemplate(const QString &templateText, const QString &patient, const QString &token,
                     const QString &doctor)
{
    const std::array<std::pair<const QString *, const QString *>, 3> fills {
        {{&kPatient, &patient}, {&kToken, &token}, {&kDoctor, &doctor}}};
    QString out;
    out.reserve(templateText.size() + 64);
    // The index walks the template alone, so inserted values are not scanned: "{patient}, {token}"
    // with the patient "{token}" and the number "7" gives "{token}, 7".
    qsizetype i = 0;
    while (i < templateText.size()) {
        bool filled = false;
        for (const auto &[placeholder, value] : fills) {
            if (QStringView(templateText).mid(i).startsWith(*placeholder)) {
                out += *value;
                i += placeholder->size();
                filled = true;
                break;
            }
        }
        if (!filled)
            out += templateText[i++];
    }
    return out;
}

} // namespace

QueueAnnouncementProfile QueueAnnouncementProfile::fromMap(const Value &data)
{
    QueueAnnouncementProfile profile;
    if (!data.isMap())
        return profile;
    profile.name = data[u"name"].toText();
    profile.voiceAnnouncementTemplate = data[u"voiceAnnouncementTemplate"].toText();
    profile.category = data[u"category"].toText();
    return profile;
}

std::optional<QString> voiceAnnouncementTemplateError(const QString &templateText,
                                                      const Value &category)
{
    const bool politician = BusinessCategory::isPolitician(category);
    const QString t = templateText.trimmed();
    // Blank is no error: it means the business has no template of its own, and the call uses the
    // built-in sentence.
    if (t.isEmpty())
        return std::nullopt;
    if (t.size() > kMaxTemplateLength)
        return QStringLiteral("Announcement must be 300 characters or fewer.");
    // The brace check below strips {token} for either category, so this test alone refuses it to a
    // politician.
    if (politician && t.contains(kToken))
        return QStringLiteral("विजिटर को नाम से बुलाएँ। यहाँ {token} का उपयोग नहीं होता है।");
    // With the known placeholders taken out of a copy, a brace that remains marks an unknown or
    // broken one: "{patient} {name}" leaves " {name}" and is refused.
    QString rest = t;
    rest.remove(kPatient).remove(kToken).remove(kDoctor);
    if (rest.contains(u'{') || rest.contains(u'}')) {
        return politician
            ? QStringLiteral("Use only {patient} and {doctor} placeholders.")
            : QStringLiteral("Use only {patient}, {token} and {doctor} placeholders.");
    }
    if (!t.contains(kPatient)) {
        return politician ? QStringLiteral("Add {patient} so each visitor is called by name.")
                          : QStringLiteral("Add {patient} so each patient is called by name.");
    }
    return std::nullopt;
}

QString normalizeVoiceAnnouncementTemplate(const QString &templateText, const Value &category)
{
    // Blank text passes the check, so the result can be an empty string.
    if (const auto error = voiceAnnouncementTemplateError(templateText, category))
        throw ArgumentError(*error);
    return templateText.trimmed();
}

QString queueAnnouncementText(const Value &token, const QString &doctorName, const Value &category,
                              const std::optional<QString> &templateText)
{
    const bool politician = BusinessCategory::isPolitician(category);
    const QString name = callName(token, politician);
    const QString doctor = spokenDoctor(doctorName);
    // Without a number the text is empty, and {token} then disappears from the spoken sentence.
    const auto number = tokenNumberOf(token);
    const QString numberText = number ? QString::number(*number) : QString();

    const QString own = templateText.value_or(QString()).trimmed();
    // A template that fails the check is passed over rather than reported, so the token is still
    // called, with the built-in sentence.
    if (!own.isEmpty() && !voiceAnnouncementTemplateError(own, category)) {
        const QString text = fillTemplate(own, name.isEmpty() ? QStringLiteral("Patient") : name,
                                          numberText, doctor);
        if (politician)
            return text;
        // Emergency is tested before VIP, here and in the built-in sentences, so a token with both
        // flags is called as an emergency.
        if (tokenIsEmergency(token))
            return QStringLiteral("इमरजेंसी केस, ") + text;
        if (tokenIsVip(token))
            return QStringLiteral("वीआईपी प्रवेश, ") + text;
        return text;
    }

    // callName() has already replaced a null name; this catches one left empty by trimming, such
    // as a stored "(VIP)".
    if (politician)
        return (name.isEmpty() ? QStringLiteral("विजिटर") : name)
            + QStringLiteral(" जी, आपको साहब ने अंदर बुलाया है।");
    if (tokenIsEmergency(token))
        return QStringLiteral("इमरजेंसी केस, ") + name + QStringLiteral(" जी को, ") + doctor
            + QStringLiteral(" जी तक पहुंचने के लिये तत्काल प्रवेश दिया जाये।");
    if (tokenIsVip(token))
        return QStringLiteral("वीआईपी प्रवेश, ") + name + QStringLiteral(" जी, कृपया ") + doctor
            + QStringLiteral(" जी से मिलने के लिए अंदर प्रवेश करें।");
    return QStringLiteral("सुनिए ") + name + QStringLiteral(" जी, आपका नंबर ") + numberText
        + QStringLiteral(" आ गया है। ") + doctor + QStringLiteral(" जी, से मिलने के लिए अंदर प्रवेश करें।");
}

} // namespace parvelo
