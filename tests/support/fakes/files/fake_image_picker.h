#pragma once

#include "platform/async/completion.h"
#include "platform/files/image_picker.h"

#include <QString>

#include <optional>

namespace parvelo::test {

/// The user at the file dialog: picks `picked` (none cancels), at once or, while `hold` is set,
/// only when the test calls answer().
class FakeImagePicker final : public ImagePicker
{
public:
    std::optional<QString> picked;
    bool hold = false;
    int asked = 0;

    QCoro::Task<std::optional<QString>> pickImage() override
    {
        ++asked;
        if (hold) {
            const Completion<QString> answered = _answer;
            const std::optional<QString> answer = co_await answered;
            co_return answer;
        }
        // QCoro moves from what co_return names: a member would be emptied by the first pick.
        std::optional<QString> answer = picked;
        co_return answer;
    }

    /// Ends a held pick with `path`; none cancels it.
    void answer(std::optional<QString> path)
    {
        hold = false;
        _answer.complete(std::move(path));
        _answer = {};
    }

    bool waiting() const { return hold && asked > 0; }

private:
    Completion<QString> _answer;
};

} // namespace parvelo::test
