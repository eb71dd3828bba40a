#pragma once

#include "models/business/business_profile.h"

#include <QString>

#include <functional>

class QWidget;

namespace parvelo {

class BusinessAccessController;
struct BusinessHomeDeps;

// The pieces of the business home that are built on their own: each is made in one place
// here and called from one place in the home.

/// The whole page while the owner's registration is open.
QWidget *registrationPage(const BusinessHomeDeps &deps, const BusinessProfileView &profile);

/// The whole page of a care provider's owner; `ownCounterBuilder` makes the provider's own
/// centre counter (none for a medical store).
QWidget *providerDashboard(const BusinessHomeDeps &deps, BusinessAccessController &controller,
                           std::function<QWidget *()> ownCounterBuilder);

/// The administrators' notice card; null while there is nothing to show, taking no space.
QWidget *noticeCard(const BusinessHomeDeps &deps);

/// The owner's banner of visitor reminders from the deps' builder; null without one.
QWidget *visitorReminderBanner(const BusinessHomeDeps &deps, const QString &businessId,
                               std::function<void()> open, std::function<void()> due);

/// The fixed support contacts, over `home`.
void showSupportDialog(QWidget *home, const BusinessHomeDeps &deps);

} // namespace parvelo
