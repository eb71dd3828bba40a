#pragma once

#include <QString>

#include <exception>

namespace parvelo {

/// The text a screen shows for a failed step: a StateError's own message (a refusal worded
/// for the user), else `fallback`; every other failure, from the store, the network or a
/// check meant for developers, gets the screen's one general text.
QString stateErrorOr(const std::exception_ptr &error, const QString &fallback);

} // namespace parvelo
