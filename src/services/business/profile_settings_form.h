#pragma once

#include "platform/value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace parvelo {

/// What the owner's profile settings form decides from the business category alone: which
/// keys it keeps, the announcement section's texts, the preview of a template and the values
/// to save from what was typed. Holds no widget, so each rule reads apart from its screen.
class ProfileSettingsForm final
{
public:
    static inline const QString name = QStringLiteral("name");
    static inline const QString doctorDegree = QStringLiteral("doctorDegree");
    static inline const QString registrationNumber = QStringLiteral("doctorRegistrationNumber");
    static inline const QString designation = QStringLiteral("professionalDesignation");
    static inline const QString businessName = QStringLiteral("businessName");
    static inline const QString address = QStringLiteral("address");
    static inline const QString upiId = QStringLiteral("upiId");
    static inline const QString fee = QStringLiteral("consultationFee");
    static inline const QString followUpDays = QStringLiteral("followUpDays");
    static inline const QString announcementTemplate = QStringLiteral("voiceAnnouncementTemplate");

    /// The ten keys in the form's order (not the order on screen).
    static const QStringList &fieldKeys();

    /// A placeholder chip of the announcement: what it inserts and its label.
    struct Placeholder
    {
        QString text;
        QString label;
    };

    /// The preview line under the template: a refusal or the sentence the call would speak.
    struct Preview
    {
        QString text;
        bool refused = false;
    };

    /// The values to save, or the text that refuses them.
    struct Checked
    {
        ValueMap values;
        std::optional<QString> refusal;
        /// The key of the field the refusal is about; none when it is about no one field.
        std::optional<QString> field = std::nullopt;
    };

    /// `category` as the profile stores it.
    explicit ProfileSettingsForm(Value category);

    const Value &category() const { return _category; }
    bool clinical() const;
    bool visitorWorkflow() const;
    bool politician() const;

    QString announcementExample() const;
    QString announcementHeading() const;
    QString announcementHelp() const;
    QList<Placeholder> placeholders() const;
    QString resetLabel() const;

    /// Nothing for a blank template.
    std::optional<Preview> preview(const QString &templateText) const;

    /// The trimmed texts of `textOf` checked and normalised in the order the owner is told of
    /// them: names, degree, registration number, free days, fee, designation, template. Keys
    /// that the category does not keep are left out.
    Checked check(const std::function<QString(const QString &key)> &textOf) const;

private:
    Value _category;
};

} // namespace parvelo
