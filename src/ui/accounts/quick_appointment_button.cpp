#include "ui/accounts/quick_appointment_button.h"

#include "models/shell/app_capabilities.h"
#include "platform/async/attempt.h"
#include "platform/async/detach.h"
#include "platform/url/url_checks.h"
#include "platform/url/url_opener.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/snack_bar.h"

#include <QPointer>
#include <QSizePolicy>

#include <chrono>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

/// Whether the browser took the page; a refusal or any failure of the opener is a no.
QCoro::Task<bool> openPage(UrlOpener *opener)
{
    // Only a checked web address reaches the system, whatever the web site setting holds.
    const std::optional<QUrl> page
        = webAddress(QuickAppointmentButton::directoryUri().toString(QUrl::FullyEncoded));
    if (!page)
        co_return false;
    auto opening = attempt(&UrlOpener::open, opener, *page);
    const Outcome<bool> opened = co_await opening;
    if (!opened)
        co_return false;
    co_return opened.value();
}

} // namespace

QuickAppointmentButton::QuickAppointmentButton(UrlOpener &opener, ButtonLook look,
                                               std::function<void()> onOpened, QWidget *parent)
    : QPushButton(parent)
    , _opener(opener)
    , _onOpened(std::move(onOpened))
{
    setObjectName(u"quickAppointmentButton"_s);
    setMinimumHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const bool filled = look == ButtonLook::Primary;
    setButtonLook(this, look);
    // The host's look gives the text its colour, and the sign takes the same.
    if (!filled)
        ensurePolished();
    setIcon(signIcon(Sign::CalendarCheck,
                     filled ? paletteColour(ColourRole::OnAccent)
                            : palette().color(QPalette::ButtonText)));
    // Enter presses it where it has the keyboard, as Space does.
    setAutoDefault(true);
    connect(this, &QPushButton::clicked, this, [this] { detach(_open()); });
    _refresh();
}

QUrl QuickAppointmentButton::directoryUri()
{
    static const QUrl uri = [] {
        QUrl url;
        url.setScheme(u"https"_s);
        url.setHost(AppCapabilities::webSite().host());
        url.setPath(u"/appointments.html"_s);
        return url;
    }();
    return uri;
}

QCoro::Task<> QuickAppointmentButton::_open()
{
    if (_opening)
        co_return;
    _opening = true;
    _refresh();

    const QPointer<QuickAppointmentButton> guard(this);
    auto opening = openPage(&_opener);
    const bool opened = co_await opening;
    // A host that left meanwhile hears nothing more of it.
    if (!guard)
        co_return;
    _opening = false;
    _refresh();
    if (!opened) {
        showSnackBar(this, u"Appointment page could not open. Check your browser and try again."_s,
                     SnackBarKind::Error, std::chrono::seconds(4));
        co_return;
    }
    // A copy: the host may take the button away from inside its callback.
    if (const std::function<void()> onOpened = _onOpened)
        onOpened();
}

void QuickAppointmentButton::_refresh()
{
    setText(_opening ? u"Opening browser…"_s : u"Quick appointment"_s);
    setEnabled(!_opening);
}

} // namespace parvelo
