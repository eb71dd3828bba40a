#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QtGlobal>

namespace parvelo::test {

/// Points the platform's Documents folder into a folder of the test while it lives: the
/// program saves receipt files and reports where the desktop says documents go.
class DocumentsFolderInside final
{
public:
    explicit DocumentsFolderInside(const QString &home)
        : _home(qgetenv("HOME"))
        , _config(qgetenv("XDG_CONFIG_HOME"))
    {
        QDir().mkpath(home + QStringLiteral("/config"));
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    }
    ~DocumentsFolderInside()
    {
        qputenv("HOME", _home);
        if (_config.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", _config);
    }
    DocumentsFolderInside(const DocumentsFolderInside &) = delete;
    DocumentsFolderInside &operator=(const DocumentsFolderInside &) = delete;

private:
    QByteArray _home;
    QByteArray _config;
};

} // namespace parvelo::test
