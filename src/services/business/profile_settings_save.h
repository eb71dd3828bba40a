#pragma once

#include "platform/value.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace parvelo {

class Firestore;

/// The owner's own profile settings as the profile dialog hands them over, written into the
/// business profile `users/{uid}`.
namespace ProfileSettingsSave {

/// Gives the uid of the signed-in user, or none when nobody is signed in.
using CurrentUid = std::function<std::optional<QString>()>;

inline const QString accountChangedText
    = QStringLiteral("The account changed. Reopen the profile.");
inline const QString unavailableText = QStringLiteral("The profile is unavailable. Please retry.");

/// Updates exactly the keys of `fields` and the two directory search keys, computed from the
/// stored profile with `fields` laid over it, in one transaction that reads the profile
/// first. Fails with the StateError accountChangedText when `currentUid` stops giving `uid`
/// (checked before and inside the transaction), and unavailableText when the profile does not
/// exist; nothing is written or created then. `firestore` must outlive the task.
QCoro::Task<> save(Firestore *firestore, CurrentUid currentUid, QString uid, ValueMap fields);

} // namespace ProfileSettingsSave

} // namespace parvelo
