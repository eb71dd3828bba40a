#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>

class QWidget;

namespace parvelo {

class UrlOpener;

/// Opens `url` in an external program (browser, dialler, mail program). When nothing opened
/// it and `context` is still shown: a snack bar "No app could open this link on this device.".
QCoro::Task<> openCustomerLink(QWidget *context, std::reference_wrapper<UrlOpener> opener,
                               QUrl url);

/// The web map search for `address`: AppCapabilities::mapSearchHost(), "/maps/search/",
/// "api" = "1" and "query" = the address, encoded.
QUrl clinicDirectionsUrl(const QString &address);

/// openCustomerLink() with clinicDirectionsUrl(address).
QCoro::Task<> openClinicDirections(QWidget *context, UrlOpener &opener, const QString &address);

} // namespace parvelo
