#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace parvelo {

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

    QString businessName() const { return _businessName; }

Q_SIGNALS:
    void photoPressed();
    void profilePressed();
    void logoutPressed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _elideName();

    QString _businessName;
    QPushButton *_photo;
    QWidget *_photoProgress;
    QLabel *_name;
};

} // namespace parvelo
