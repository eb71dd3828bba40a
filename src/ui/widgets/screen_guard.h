#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace parvelo {

/// Gives the uid of the signed-in user, or none when nobody is signed in.
using CurrentUid = std::function<std::optional<QString>()>;

/// Counts the runs of one action of a screen: advance() makes every guard taken before it
/// stale, so a newer run supersedes the older ones still waiting.
class Generation
{
public:
    void advance() { ++*_value; }

private:
    friend class ScreenGuard;
    // Shared, so that a guard can outlive the screen that holds the counter.
    std::shared_ptr<std::uint64_t> _value = std::make_shared<std::uint64_t>(0);
};

/// What a screen's coroutine re-checks after every co_await, because the wait may have
/// closed the screen, changed the signed-in user or started a newer run:
///
///     const ScreenGuard guard(this, _currentUid, _loads);
///     auto data = co_await load();
///     if (!guard.alive())
///         co_return;
///
/// Take the guard before the first co_await, copy no members before checking it.
class ScreenGuard final
{
public:
    explicit ScreenGuard(const QObject *screen);
    /// Also stale once `currentUid` gives another answer than now (sign-out included).
    ScreenGuard(const QObject *screen, CurrentUid currentUid);
    /// Also stale once `generation` advances.
    ScreenGuard(const QObject *screen, CurrentUid currentUid, const Generation &generation);
    ScreenGuard(const QObject *screen, const Generation &generation);

    bool alive() const;
    /// The uid that was signed in when the guard was taken.
    const std::optional<QString> &uid() const { return _uid; }

private:
    QPointer<const QObject> _screen;
    CurrentUid _currentUid;
    std::optional<QString> _uid;
    std::shared_ptr<const std::uint64_t> _generation;
    std::uint64_t _taken = 0;
};

} // namespace parvelo
