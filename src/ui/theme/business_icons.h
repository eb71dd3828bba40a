#pragma once

#include <QColor>
#include <QIcon>

namespace parvelo {

// The signs of the business home's notices, support and provider pages, painted like the
// program's other pictures (ui/theme/icons.h) and drawn in the `ink` they are given.

/// A bell: an administrator's notice.
QIcon noticeBellIcon(const QColor &ink);
/// A headset: support and help.
QIcon headsetIcon(const QColor &ink);
/// A telephone handset.
QIcon phoneIcon(const QColor &ink);
/// An envelope: e-mail.
QIcon emailIcon(const QColor &ink);
/// A play triangle: a video.
QIcon playIcon(const QColor &ink);
/// A cross on a rounded square: a medical store.
QIcon pharmacyIcon(const QColor &ink);
/// A flask: a laboratory or diagnostic centre.
QIcon laboratoryIcon(const QColor &ink);
/// A shop front with an awning: the business profile.
QIcon storefrontIcon(const QColor &ink);
/// A pencil: editing.
QIcon editIcon(const QColor &ink);
/// A cash register: the centre's own counter.
QIcon pointOfSaleIcon(const QColor &ink);

} // namespace parvelo
