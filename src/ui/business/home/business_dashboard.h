#pragma once

#include "ui/business/access/business_unavailable_page.h"
#include "ui/business/home/business_home.h"

#include <memory>

class QWidget;

namespace parvelo {

class FirestoreBusinessAccessStore;

/// The business dashboard: the business access gate of the signed-in owner or staff member,
/// with the business home as its first page.
class BusinessDashboard final
{
public:
    BusinessDashboard(BusinessHomeDeps deps,
                      std::shared_ptr<FirestoreBusinessAccessStore> accessStore);

    /// A new dashboard page for the user signed in now; the caller takes ownership.
    QWidget *build() const;

private:
    /// What the access page offers around a refusal.
    BusinessAccessActions _accessActions() const;

    BusinessHomeDeps _deps;
    std::shared_ptr<FirestoreBusinessAccessStore> _accessStore;
};

} // namespace parvelo
