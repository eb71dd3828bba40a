/*
 * Builds a band with a round photo button, a name cut to one line, an optional subtitle and two
 * more buttons, and keeps the photo button in step with the photo's state. setPhoto drops the old
 * picture, starts a detached load and returns; _loadPhoto fills _photoImage when the reply comes.
 * Both of them and setUploadingPhoto end in _showPhoto, which picks the icon from _uploading and
 * _photoImage. Clicks leave as signals for the owner of the band to act on.
 */
#include "ui/business/home/business_home_header.h"

#include "platform/async/detach.h"
#include "platform/files/file_storage_address.h"
#include "platform/url/url_checks.h"
#include "ui/theme/look.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/widgets/images/network_image.h"
#include "ui/widgets/layouts/layout_tree.h"
#include "ui/widgets/page_parts.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

constexpr int kPhotoRadius = 40;
// The photo fills the circle inside the button's border.
constexpr int kPhotoInset = 2;

// `image` cut to a circle of `side` pixels, its middle filling the circle whatever its shape.
QPixmap roundPhoto(const QImage &image, int side, qreal pixelRatio)
{
    // Works in device pixels, so the circle stays sharp on a scaled screen: a side of 76 at a
    // ratio of 1.5 gives 114 pixels.
    const int pixels = qRound(side * pixelRatio);
    const QImage filled
        = image.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap round(pixels, pixels);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(0, 0, pixels, pixels);
    painter.setClipPath(circle);
    // The longer side overhangs equally at both ends. A 200 by 100 image cut to 76 pixels is
    // scaled to 152 by 76 and drawn from x = -38, so its middle fills the circle.
    painter.drawImage(QPoint((pixels - filled.width()) / 2, (pixels - filled.height()) / 2),
                      filled);
    painter.end();
    // Set only after painting: with the ratio already on the pixmap the painter would count in
    // logical units, and the circle and offsets above would come out too large.
    round.setDevicePixelRatio(pixelRatio);
    return round;
}

} // namespace

BusinessHomeHeader::BusinessHomeHeader(const QString &businessName, const QString &subtitle,
                                       bool owner, QWidget *parent)
    : QFrame(parent)
    , _businessName(businessName)
{
    setObjectName(u"businessHomeHeader"_s);
    setSurface(this, SurfaceLook::HeaderBand);

    _photo = new QPushButton;
    _photo->setObjectName(u"businessHomePhoto"_s);
    _photo->setFixedSize(2 * kPhotoRadius, 2 * kPhotoRadius);
    setButtonLook(_photo, ButtonLook::Circle);
    // `owner` changes only this tooltip and the badge below; the button sends photoPressed for
    // everyone, so the receiver decides what a press means.
    _photo->setToolTip(owner ? u"Change photo"_s : QString());
    _photo->setCursor(Qt::PointingHandCursor);
    _photo->setAutoDefault(true);
    connect(_photo, &QPushButton::clicked, this, &BusinessHomeHeader::photoPressed);

    _photoProgress = new QWidget(_photo);
    _photoProgress->setObjectName(u"businessHomePhotoProgress"_s);
    QProgressBar *progress = busyIndicator();
    // 80 pixels less the 12 pixel margin on each side leaves 56 for the bar.
    progress->setMaximumWidth(2 * kPhotoRadius - 24);
    layout::set(_photoProgress,
                layout::column({layout::Item(progress).aligned(Qt::AlignCenter)},
                               {.spacing = {}, .margins = QMargins(12, 0, 12, 0)}));
    _photoProgress->setGeometry(0, 0, 2 * kPhotoRadius, 2 * kPhotoRadius);
    // The overlay covers the whole button, so without this it would swallow the clicks and the
    // hover meant for _photo.
    _photoProgress->setAttribute(Qt::WA_TransparentForMouseEvents);
    _photoProgress->hide();

    if (owner) {
        auto *badge = new QLabel(QString(), _photo);
        badge->setObjectName(u"businessHomePhotoBadge"_s);
        badge->setFixedSize(26, 26);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(signPixmap(Sign::Camera, paletteColour(ColourRole::Text), 16));
        setSurface(badge, SurfaceLook::RoundBadge);
        // Puts the badge in the bottom right corner of the button's square, at 54, 54, where its
        // far edges meet those of the 80 pixel button.
        badge->move(2 * kPhotoRadius - 26, 2 * kPhotoRadius - 26);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    _name = new QLabel;
    _name->setTextFormat(Qt::PlainText);
    _name->setObjectName(u"businessHomeName"_s);
    setTone(_name, ColourRole::OnAccent);
    _name->setMinimumWidth(40);
    // The label's own text must not set its width. Otherwise a long name would widen the band, and
    // a name once cut would ask for no more than its cut width.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTitleFont(*_name, 1.5);

    // Stays null for an empty subtitle, and the column below is handed that null in the label's
    // place.
    QLabel *subtitleLabel = nullptr;
    if (!subtitle.isEmpty()) {
        subtitleLabel = new QLabel(subtitle);
        subtitleLabel->setTextFormat(Qt::PlainText);
        subtitleLabel->setObjectName(u"businessHomeSubtitle"_s);
        subtitleLabel->setWordWrap(true);
        setTone(subtitleLabel, ColourRole::OnAccent);
        // Two lines at most, as a long designation would push the menu off the first screen.
        subtitleLabel->setMaximumHeight(subtitleLabel->fontMetrics().lineSpacing() * 2 + 2);
    }

    auto *profile = new QPushButton(u"View / Edit Profile"_s);
    profile->setObjectName(u"businessHomeProfileButton"_s);
    profile->setIcon(signIcon(Sign::Edit, paletteColour(ColourRole::OnAccent)));
    setButtonLook(profile, ButtonLook::OutlinedOnAccent);
    profile->setAutoDefault(true);
    connect(profile, &QPushButton::clicked, this, &BusinessHomeHeader::profilePressed);

    auto *logout = new QPushButton;
    logout->setObjectName(u"businessHomeLogout"_s);
    logout->setToolTip(u"Logout"_s);
    logout->setAccessibleName(u"Logout"_s);
    logout->setIcon(signIcon(Sign::Logout, paletteColour(ColourRole::OnAccent)));
    logout->setIconSize(QSize(24, 24));
    setButtonLook(logout, ButtonLook::IconOnAccent);
    logout->setCursor(Qt::PointingHandCursor);
    logout->setAutoDefault(true);
    connect(logout, &QPushButton::clicked, this, &BusinessHomeHeader::logoutPressed);

    layout::set(
        this,
        layout::row({layout::Item(_photo).aligned(Qt::AlignVCenter),
                     layout::Item(layout::column({_name, subtitleLabel,
                                                  layout::Item(profile).aligned(Qt::AlignLeft)},
                                                 {.spacing = 6, .margins = {}}))
                         .stretched(1),
                     layout::Item(logout).aligned(Qt::AlignTop)},
                    {.spacing = 16, .margins = QMargins(20, 24, 12, 28)}));

    // Both run last because they use the labels, the progress overlay and the photo button made
    // above. The name gets its first cut here and another at each resize.
    _elideName();
    _showPhoto();
}

void BusinessHomeHeader::setUploadingPhoto(bool uploading)
{
    _uploading = uploading;
    _showPhoto();
}

void BusinessHomeHeader::setPhoto(const std::optional<QString> &stored, const QUrl &runningHost,
                                  HttpClient &http)
{
    // Counted even when no load follows, so that clearing the photo also retires a load still
    // under way.
    ++_photoLoads;
    _photoImage = QImage();
    _photoAddress.clear();
    // The address comes from a document its owner writes: only a web address with a host is
    // fetched, never a file or another scheme.
    if (const std::optional<QUrl> checked = stored ? webAddress(*stored) : std::nullopt)
        _photoAddress = loadableFileAddress(*checked, runningHost);
    // Shows the shop sign at once, or the progress indicator during an upload, instead of leaving
    // the previous photo up while the new one loads.
    _showPhoto();
    if (!_photoAddress.isEmpty())
        detach(_loadPhoto(_photoAddress, &http));
}

QCoro::Task<> BusinessHomeHeader::_loadPhoto(QUrl address, HttpClient *http)
{
    // The header may be destroyed during the await, so nothing of `this` may be touched afterwards
    // until the guard has been tested.
    const QPointer<BusinessHomeHeader> guard(this);
    // Read before the first suspension, so it is the number setPhoto has just given this load. If
    // a second call raises the counter from 1 to 2, the first load comes back with 1 and is
    // dropped.
    const std::uint64_t load = _photoLoads;
    // Scaled on the worker to the pixels the circle shows: a stored photo keeps its camera's.
    const int pixels = qRound(2 * (kPhotoRadius - kPhotoInset) * devicePixelRatioF());
    auto loading = loadNetworkImage(*http, std::move(address), QSize(pixels, pixels));
    QImage image = co_await loading;
    // A load that a later address overtook must not put back the older photo.
    if (!guard || load != _photoLoads || image.isNull())
        co_return;
    // A failed load has returned above with the image still null, which leaves the shop sign in
    // place.
    _photoImage = std::move(image);
    _showPhoto();
}

void BusinessHomeHeader::_showPhoto()
{
    // An upload hides the photo without discarding it: _photoImage is kept, and the call that ends
    // the upload draws it again.
    _photoProgress->setVisible(_uploading);
    if (_uploading) {
        _photo->setIcon(QIcon());
    } else if (!_photoImage.isNull()) {
        // The circle inside the border, 2 * (40 - 2) = 76 logical pixels, the same side _loadPhoto
        // asks for.
        const int side = 2 * (kPhotoRadius - kPhotoInset);
        _photo->setIcon(QIcon(roundPhoto(_photoImage, side, devicePixelRatioF())));
        _photo->setIconSize(QSize(side, side));
    } else {
        // Without a photo of its own, or until it arrives, the business shows a shop sign.
        _photo->setIcon(signIcon(Sign::Shop, paletteColour(ColourRole::Accent)));
        _photo->setIconSize(QSize(40, 40));
    }
}

void BusinessHomeHeader::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    _elideName();
}

void BusinessHomeHeader::_elideName()
{
    // One line, cut with an ellipsis, at whatever width the band leaves it.
    const int width = std::max(_name->width(), 40);
    // Cut from the full _businessName and not from the label's text, so the name grows back when
    // the band widens.
    _name->setText(_name->fontMetrics().elidedText(_businessName, Qt::ElideRight, width));
    // Tooltips guess whether a text is rich; converting it first shows a name with angle brackets
    // as it is written.
    _name->setToolTip(Qt::convertFromPlainText(_businessName));
}

} // namespace parvelo
