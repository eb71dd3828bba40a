#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>

class QWidget;

namespace parvelo {

class AuthClient;
class Firestore;
class FirestoreBusinessAccessStore;
class TimerFactory;

/// The business feature's pages: the home of owner and staff accounts.
class BusinessModule final
{
public:
    /// Everything here must outlive the module and every page it builds.
    struct Deps
    {
        AuthClient &auth;
        Firestore &firestore;
        TimerFactory &timers;
        /// The application's one sign-out.
        std::function<QCoro::Task<>()> signOut;
    };

    explicit BusinessModule(Deps deps);
    ~BusinessModule();

    /// The business route: the business page once the account's business access is allowed;
    /// the caller takes ownership.
    QWidget *home() const;

private:
    Deps _deps;
    // One access store for every business route, as the routes come and go with sign-ins.
    std::shared_ptr<FirestoreBusinessAccessStore> _accessStore;
};

} // namespace parvelo
