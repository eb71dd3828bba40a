#pragma once

#include <QUrl>

namespace parvelo {

/// The target the program was built for. The desktop build behaves as the Windows target
/// on every desktop system it runs on.
enum class TargetPlatform { windows };

/// What the running platform offers: decides the sign-in methods and the web pages shown.
class AppCapabilities final
{
public:
    explicit AppCapabilities(TargetPlatform platform = TargetPlatform::windows, bool isWeb = false)
        : _platform(platform)
        , _isWeb(isWeb)
    { }

    TargetPlatform platform() const { return _platform; }
    bool isWeb() const { return _isWeb; }

    /// The product web site's privacy policy page.
    QUrl privacyPolicyUri() const;
    /// The product web site's guide for businesses.
    QUrl businessGuideUri() const;
    /// The product web site's page where patients book a token of the clinic `businessId`
    /// themselves (the address behind the clinic's QR code).
    QUrl clinicBookingUri(const QString &businessId) const;

    /// The product web site, without a trailing slash.
    static QUrl webSite();

private:
    TargetPlatform _platform;
    bool _isWeb;
};

} // namespace parvelo
