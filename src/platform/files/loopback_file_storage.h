#pragma once

#include "platform/files/file_storage.h"
#include "platform/http/http_client.h"

#include <QUrl>

#include <chrono>
#include <optional>

namespace parvelo {

class IdTokenSource;

/// FileStorage over the back end's file storage on its host, with the signed-in user's ID
/// token as the bearer of every request. Checks that the same user is signed in before the
/// request and after each wait.
class LoopbackFileStorage final : public FileStorage
{
public:
    struct Settings
    {
        /// The back end's host, e.g. "http://127.0.0.1:8123".
        QUrl host;
        IdTokenSource *auth = nullptr;
        /// HttpClient::shared() when null.
        HttpClient *http = nullptr;
    };

    explicit LoopbackFileStorage(Settings settings);

    QCoro::Task<> upload(QString objectName, QByteArray bytes) override;
    QCoro::Task<QUrl> downloadAddress(QString objectName) override;

    static constexpr std::chrono::seconds timeLimit {40};

private:
    enum class Method { Get, Put };

    QUrl address(QByteArrayView prefix, const QString &objectName) const;
    /// The reply of one authenticated exchange, 200 only; every other outcome is thrown.
    QCoro::Task<QByteArray> exchange(Method method, QUrl url, QByteArray body);

    Settings _settings;
};

} // namespace parvelo
