#pragma once

#include <QCoroTask>

#include <functional>

class QWidget;

namespace parvelo {

/// The customer feature's pages: the home of customer accounts.
class CustomerModule final
{
public:
    struct Deps
    {
        /// The application's one sign-out.
        std::function<QCoro::Task<>()> signOut;
    };

    explicit CustomerModule(Deps deps);

    /// The customer home; the caller takes ownership.
    QWidget *home() const;

private:
    Deps _deps;
};

} // namespace parvelo
