#pragma once

#include "ui/business/access/business_access_gate.h"

#include <memory>

namespace parvelo {

class AuthClient;
class FirestoreBusinessAccessStore;
class TimerFactory;

/// The home of owners and staff: the business access gate of the user signed in to `auth`,
/// with `home` as the business page once access is allowed. Everything passed must outlive
/// the page.
QWidget *makeBusinessRoute(AuthClient &auth, std::shared_ptr<FirestoreBusinessAccessStore> store,
                           TimerFactory &timers, BusinessAccessGate::PageBuilder home,
                           BusinessAccessActions actions);

} // namespace parvelo
