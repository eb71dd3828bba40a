#pragma once

#include "platform/value.h"

#include <QString>

namespace parvelo {

/// A value of the business profile as a field shows it: storedFieldText, so that a stored fee
/// saved untouched stays the same amount.
QString profileFieldText(const Value &value);

/// What the care provider's dashboard and profile page show of the business profile
/// `users/{uid}` of a "Medical", "Pathology" or "Sonography" business.
struct ProviderProfileSummary
{
    /// The normalised category.
    QString category;
    /// The bar's title: the business name, or the category followed by " business".
    QString barTitle;
    /// The bar's subtitle: the request to complete the profile, or the category.
    QString barSubtitle;
    /// The profile page's heading: the business name when the profile has one (even blank),
    /// else the category, else "Business".
    QString heading;
    QString ownerName;
    QString phone;
    QString address;
    /// `providerProfileComplete` is exactly false: the server still waits for the details.
    bool profileIncomplete = false;
    /// A medical store: a pharmacy rather than a laboratory.
    bool isMedical = false;

    static ProviderProfileSummary fromProfile(const Value &profile);

    /// Whether the business gets its own centre counter (a queue home of its own): every care
    /// provider but one whose stored category is exactly "Medical".
    static bool hasOwnCounter(const Value &storedCategory);
};

} // namespace parvelo
