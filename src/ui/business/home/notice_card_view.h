#pragma once

#include "models/business/settings_schema.h"
#include "platform/subscription.h"
#include "services/business/admin_notice_service.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <cstdint>
#include <optional>

class QFrame;
class QVBoxLayout;

namespace parvelo {

class HttpClient;
class UrlOpener;

/// The administrators' notice card on the business home (`settings/main_ad`), followed live.
/// It takes no room while nothing is published.
class NoticeCardView final : public QWidget
{
    Q_OBJECT

public:
    /// `urls` and `http` must outlive the view.
    NoticeCardView(AdminNoticeService notices, UrlOpener &urls, HttpClient &http,
                   QWidget *parent = nullptr);
    ~NoticeCardView() override;

    /// The card shown now; none while hidden.
    const std::optional<NoticeCard> &card() const { return _card; }
    /// The card's picture once it has arrived.
    const QImage &image() const { return _image; }

private:
    void _show(const std::optional<NoticeCard> &card);
    void _open(const QString &link);
    QCoro::Task<> _loadImage(QString address);

    UrlOpener &_urls;
    HttpClient &_http;
    std::optional<NoticeCard> _card;
    QVBoxLayout *_layout = nullptr;
    QFrame *_frame = nullptr;
    QString _imageAddress;
    QImage _image;
    std::uint64_t _imageLoads = 0;
    Subscription _subscription;
};

} // namespace parvelo
