#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace parvelo {

/// Lets the user choose one image from the device's files.
class ImagePicker
{
public:
    virtual ~ImagePicker() = default;

    /// The chosen file's path; none when the user cancelled. Never waits with a nested event
    /// loop.
    virtual QCoro::Task<std::optional<QString>> pickImage() = 0;
};

} // namespace parvelo
