#pragma once

#include <functional>
#include <utility>

namespace parvelo {

/// Owns a registration (a listener, a stream callback). Destroying or resetting it stops
/// delivery at once: no callback runs after cancel() has returned.
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : _cancel(std::move(cancel))
    { }
    Subscription(Subscription &&other) noexcept
        : _cancel(std::exchange(other._cancel, {}))
    { }
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            _cancel = std::exchange(other._cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { cancel(); }

    bool isActive() const { return bool(_cancel); }

    void cancel()
    {
        if (auto cancel = std::exchange(_cancel, {}))
            cancel();
    }

private:
    std::function<void()> _cancel;
};

} // namespace parvelo
