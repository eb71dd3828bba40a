#pragma once

#include "platform/value.h"

#include <QString>

#include <optional>

namespace parvelo {

/// A customer's contact details from their account document `users/{uid}`: the name they
/// chose, and copies of the login email and phone.
struct CustomerContactProfile
{
    /// The longest name, after trimming, in UTF-16 code units.
    static constexpr qsizetype nameLimit = 100;
    static inline const QString nameMessage
        = QStringLiteral("Enter a name of up to 100 characters.");
    /// The refusal of an account document that is not a usable customer profile; the back end
    /// refuses a customer's requests with the same text.
    static inline const QString unavailableMessage
        = QStringLiteral("This customer profile is unavailable. Please sign in again.");

    QString name;
    QString email;
    QString phone;

    /// "name", "email" and "phone" when each is a text, else "", untrimmed.
    static CustomerContactProfile fromData(const Value &data);
    /// Throws ArgumentError nameMessage unless the trimmed name has 1 to nameLimit characters.
    void validateName() const;
    /// Throws StateError unavailableMessage unless the document (none: missing) is a customer's
    /// whose "uid", when present and not null, is `uid`, and which the administrators have
    /// neither deactivated nor blocked.
    static void requireUsable(const std::optional<Value> &document, const QString &uid);

    friend bool operator==(const CustomerContactProfile &, const CustomerContactProfile &)
        = default;
};

} // namespace parvelo
