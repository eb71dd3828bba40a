#pragma once

#include <QString>
#include <QUrl>

namespace parvelo {

/// The target the program was built for. The desktop build behaves as the Windows target
/// on every desktop system it runs on.
enum class TargetPlatform { windows };

/// How businesses reach the program's support team.
struct SupportContacts
{
    /// Ten digits, dialled as they stand.
    QString phoneDigits;
    QString email;

    /// "+91-" followed by the ten digits.
    QString phoneDisplay() const;
};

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

    /// The support phone and e-mail of this installation.
    SupportContacts supportContacts() const;

    /// The product web site, without a trailing slash.
    static QUrl webSite();
    /// The click-to-chat service that the console's WhatsApp links open.
    static QUrl whatsAppChatHost();
    /// The web map service whose "/maps/search/" page finds a business by its address.
    static QUrl mapSearchHost();

private:
    TargetPlatform _platform;
    bool _isWeb;
};

} // namespace parvelo
