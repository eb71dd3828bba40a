#pragma once

class QObject;

namespace parvelo::detail {

/// An object living on the calling thread, for events posted to run there: the application on
/// the UI thread, else one object of that thread's own.
QObject *contextOfThisThread();

} // namespace parvelo::detail
