#include "ui/business/home/business_home_header.h"

#include "platform/async/detach.h"
#include "platform/files/file_storage_address.h"
#include "platform/url/url_checks.h"
#include "ui/theme/palette.h"
#include "ui/theme/signs.h"
#include "ui/theme/style_sheet.h"
#include "ui/widgets/images/network_image.h"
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
    painter.drawImage(QPoint((pixels - filled.width()) / 2, (pixels - filled.height()) / 2),
                      filled);
    painter.end();
    round.setDevicePixelRatio(pixelRatio);
    return round;
}

QString photoStyle()
{
    return u"QPushButton { background: %1; border: 2px solid transparent; border-radius: %2px; }"
           "QPushButton:focus { border: 3px solid %3; }"_s.arg(cssColour(ColourRole::Surface))
               .arg(kPhotoRadius)
               .arg(cssColour(ColourRole::Badge));
}

QString onAccentOutlinedStyle()
{
    return u"QPushButton { background: transparent; color: %1; border: 1px solid %1; "
           "border-radius: 6px; padding: 5px 12px; }"
           "QPushButton:focus { border: 2px solid %2; padding: 4px 11px; }"_s.arg(
               cssColour(ColourRole::OnAccent), cssColour(ColourRole::Badge));
}

QString onAccentIconStyle()
{
    return u"QPushButton { background: transparent; border: 2px solid transparent; "
           "border-radius: 6px; padding: 4px; }"
           "QPushButton:focus { border-color: %1; }"_s.arg(cssColour(ColourRole::Badge));
}

} // namespace

BusinessHomeHeader::BusinessHomeHeader(const QString &businessName, const QString &subtitle,
                                       bool owner, QWidget *parent)
    : QFrame(parent)
    , _businessName(businessName)
{
    setObjectName(u"businessHomeHeader"_s);
    setStyleSheet(u"#businessHomeHeader { background: %1; border-bottom-left-radius: 28px; "
                  "border-bottom-right-radius: 28px; }"_s.arg(cssColour(ColourRole::Accent)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 24, 12, 28);
    row->setSpacing(16);

    _photo = new QPushButton;
    _photo->setObjectName(u"businessHomePhoto"_s);
    _photo->setFixedSize(2 * kPhotoRadius, 2 * kPhotoRadius);
    _photo->setStyleSheet(photoStyle());
    _photo->setToolTip(owner ? u"Change photo"_s : QString());
    _photo->setCursor(Qt::PointingHandCursor);
    _photo->setAutoDefault(true);
    connect(_photo, &QPushButton::clicked, this, &BusinessHomeHeader::photoPressed);

    _photoProgress = new QWidget(_photo);
    _photoProgress->setObjectName(u"businessHomePhotoProgress"_s);
    auto *progressLayout = new QVBoxLayout(_photoProgress);
    progressLayout->setContentsMargins(12, 0, 12, 0);
    QProgressBar *progress = busyIndicator();
    progress->setMaximumWidth(2 * kPhotoRadius - 24);
    progressLayout->addWidget(progress, 0, Qt::AlignCenter);
    _photoProgress->setGeometry(0, 0, 2 * kPhotoRadius, 2 * kPhotoRadius);
    _photoProgress->setAttribute(Qt::WA_TransparentForMouseEvents);
    _photoProgress->hide();

    if (owner) {
        auto *badge = new QLabel(_photo);
        badge->setObjectName(u"businessHomePhotoBadge"_s);
        badge->setFixedSize(26, 26);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(signPixmap(Sign::Camera, paletteColour(ColourRole::Text), 16));
        badge->setStyleSheet(
            u"background: %1; border-radius: 13px;"_s.arg(cssColour(ColourRole::Badge)));
        badge->move(2 * kPhotoRadius - 26, 2 * kPhotoRadius - 26);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    row->addWidget(_photo, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    _name = new QLabel;
    _name->setObjectName(u"businessHomeName"_s);
    _name->setStyleSheet(textStyle(ColourRole::OnAccent));
    _name->setMinimumWidth(40);
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTitleFont(*_name, 1.5);
    texts->addWidget(_name);

    if (!subtitle.isEmpty()) {
        auto *subtitleLabel = new QLabel(subtitle);
        subtitleLabel->setObjectName(u"businessHomeSubtitle"_s);
        subtitleLabel->setWordWrap(true);
        subtitleLabel->setStyleSheet(textStyle(ColourRole::OnAccent));
        // Two lines at most, as a long designation would push the menu off the first screen.
        subtitleLabel->setMaximumHeight(subtitleLabel->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(subtitleLabel);
    }

    auto *profile = new QPushButton(u"View / Edit Profile"_s);
    profile->setObjectName(u"businessHomeProfileButton"_s);
    profile->setIcon(signIcon(Sign::Edit, paletteColour(ColourRole::OnAccent)));
    profile->setStyleSheet(onAccentOutlinedStyle());
    profile->setAutoDefault(true);
    connect(profile, &QPushButton::clicked, this, &BusinessHomeHeader::profilePressed);
    texts->addWidget(profile, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);

    auto *logout = new QPushButton;
    logout->setObjectName(u"businessHomeLogout"_s);
    logout->setToolTip(u"Logout"_s);
    logout->setAccessibleName(u"Logout"_s);
    logout->setIcon(signIcon(Sign::Logout, paletteColour(ColourRole::OnAccent)));
    logout->setIconSize(QSize(24, 24));
    logout->setStyleSheet(onAccentIconStyle());
    logout->setCursor(Qt::PointingHandCursor);
    logout->setAutoDefault(true);
    connect(logout, &QPushButton::clicked, this, &BusinessHomeHeader::logoutPressed);
    row->addWidget(logout, 0, Qt::AlignTop);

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
    ++_photoLoads;
    _photoImage = QImage();
    _photoAddress.clear();
    // The address comes from a document its owner writes: only a web address with a host is
    // fetched, never a file or another scheme.
    if (const std::optional<QUrl> checked = stored ? webAddress(*stored) : std::nullopt)
        _photoAddress = loadableFileAddress(*checked, runningHost);
    _showPhoto();
    if (!_photoAddress.isEmpty())
        detach(_loadPhoto(_photoAddress, &http));
}

QCoro::Task<> BusinessHomeHeader::_loadPhoto(QUrl address, HttpClient *http)
{
    const QPointer<BusinessHomeHeader> guard(this);
    const std::uint64_t load = _photoLoads;
    auto loading = loadNetworkImage(*http, std::move(address));
    QImage image = co_await loading;
    // A load that a later address overtook must not put back the older photo.
    if (!guard || load != _photoLoads || image.isNull())
        co_return;
    _photoImage = std::move(image);
    _showPhoto();
}

void BusinessHomeHeader::_showPhoto()
{
    _photoProgress->setVisible(_uploading);
    if (_uploading) {
        _photo->setIcon(QIcon());
    } else if (!_photoImage.isNull()) {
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
    _name->setText(_name->fontMetrics().elidedText(_businessName, Qt::ElideRight, width));
    _name->setToolTip(_businessName);
}

} // namespace parvelo
