#pragma once

#include "platform/files/image_picker.h"

#include <functional>

class QWidget;

namespace parvelo {

/// ImagePicker over the desktop's file dialog, showing image files only. The dialog is opened
/// window-modal and awaited through its signals, never with a nested event loop.
class FileDialogImagePicker final : public ImagePicker
{
public:
    /// The dialog opens over `parent()` at the time of asking; over the active window when
    /// `parent` is empty or gives null.
    explicit FileDialogImagePicker(std::function<QWidget *()> parent = {});

    QCoro::Task<std::optional<QString>> pickImage() override;

    /// The dialog's name filters: image files first, every file second.
    static QStringList nameFilters();

private:
    std::function<QWidget *()> _parent;
};

} // namespace parvelo
