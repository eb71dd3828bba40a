#pragma once

#include <QString>
#include <QStringView>

namespace parvelo {

/// The public copy of a day queue, `public_queues/{queueId}`, that the back end keeps in step
/// for readers who may not read the queue itself.
namespace PublicQueueSchema {

inline constexpr QStringView collection = u"public_queues";

/// "public_queues/{queueId}".
QString path(const QString &queueId);

} // namespace PublicQueueSchema

} // namespace parvelo
