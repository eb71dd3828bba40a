#pragma once

#include <QFrame>
#include <QImage>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;

namespace parvelo {

class HttpClient;

/// The band at the top of the business home: the business photo, name and subtitle, the
/// profile button and sign-out. What the buttons do is the home's business.
class BusinessHomeHeader final : public QFrame
{
    Q_OBJECT

public:
    /// `owner` adds the camera mark that invites the owner to change the photo.
    BusinessHomeHeader(const QString &businessName, const QString &subtitle, bool owner,
                       QWidget *parent = nullptr);

    /// While a photo upload runs the photo shows a progress indicator.
    void setUploadingPhoto(bool uploading);
    /// Shows the photo stored at `stored` (a profile's `profileImageUrl`) once it has arrived
    /// through `http`, loaded from `runningHost` when it is our own file storage's; the shop
    /// sign while it loads, when it does not arrive and for none. Each call wins over the loads
    /// of the calls before it. `http` must outlive the header.
    void setPhoto(const std::optional<QString> &stored, const QUrl &runningHost, HttpClient &http);

    /// The address the photo is loaded from; empty while none is.
    QUrl photoAddress() const { return _photoAddress; }
    /// A photo has arrived and is shown in place of the shop sign.
    bool showsPhoto() const { return !_photoImage.isNull(); }

    QString businessName() const { return _businessName; }

Q_SIGNALS:
    void photoPressed();
    void profilePressed();
    void logoutPressed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _elideName();
    void _showPhoto();
    QCoro::Task<> _loadPhoto(QUrl address, HttpClient *http);

    QString _businessName;
    QPushButton *_photo;
    QWidget *_photoProgress;
    QLabel *_name;
    bool _uploading = false;
    QUrl _photoAddress;
    QImage _photoImage;
    std::uint64_t _photoLoads = 0;
};

} // namespace parvelo
