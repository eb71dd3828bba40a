/*
 * Asks the user for one existing file through a QFileDialog and gives its path, or none. The
 * request finds a parent window, sets up the dialog and hands it to openDialog, which shows it and
 * disposes of it after it finishes; the coroutine then waits for that result.
 */
#include "ui/widgets/dialogs/file_dialog_image_picker.h"

#include "ui/widgets/dialogs/open_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace parvelo {

FileDialogImagePicker::FileDialogImagePicker(std::function<QWidget *()> parent)
    : _parent(std::move(parent))
{ }

QStringList FileDialogImagePicker::nameFilters()
{
    // The filter only helps the user find photos: the bytes decide what is taken.
    return {u"Images (*.jpg *.jpeg *.png *.bmp *.gif *.webp)"_s, u"All files (*)"_s};
}

QCoro::Task<std::optional<QString>> FileDialogImagePicker::pickImage()
{
    QWidget *parent = _parent ? _parent() : nullptr;
    if (!parent)
        parent = QApplication::activeWindow();
    auto *dialog = new QFileDialog(parent, u"Choose a photo"_s);
    dialog->setObjectName(u"imagePickerDialog"_s);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(nameFilters());
    const QStringList pictures
        = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty())
        dialog->setDirectory(pictures.first());
    // The selection is read inside the callback, because the dialog is still alive there; once the
    // await is over it may already be gone. An accepted dialog with an empty selection counts as
    // no choice.
    auto picking = openDialog<QString>(dialog, [dialog]() -> std::optional<QString> {
        const QStringList chosen = dialog->selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty())
            return std::nullopt;
        return chosen.first();
    });
    co_return co_await picking;
}

} // namespace parvelo
