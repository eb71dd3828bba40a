#pragma once

#include "services/business/profile_photo_upload.h"
#include "services/shell/session_context.h"
#include "ui/business/home/business_home.h"

#include <memory>

class QWidget;

namespace parvelo {

class BusinessDashboard;
class FirestoreBusinessAccessStore;
class ScreenOpener;

/// The business feature's pages: the home of owner and staff accounts.
class BusinessModule final
{
public:
    /// Everything here must outlive the module and every page it builds.
    struct Deps
    {
        SessionContext session;
        /// The pages that the home opens for the dashboard's screens.
        const ScreenOpener &screens;
        /// The owner's photo: the picker, the file storage and where it answers.
        ProfilePhotoDeps photos;
        /// The visitor office's reminder banner on the owner's home.
        VisitorReminderBannerBuilder reminderBanner = {};
    };

    explicit BusinessModule(Deps deps);
    ~BusinessModule();

    /// The business route: the business dashboard of the signed-in owner or staff member; the
    /// caller takes ownership.
    QWidget *home() const;

private:
    // One access store for every business route, as the routes come and go with sign-ins.
    std::shared_ptr<FirestoreBusinessAccessStore> _accessStore;
    std::unique_ptr<BusinessDashboard> _dashboard;
};

/// The business feature's own pages that the home opens: the timing and the owner's profile.
void registerBusinessPages(ScreenOpener &screens, const SessionContext &session);

} // namespace parvelo
