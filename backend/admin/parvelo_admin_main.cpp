/*
 * Starts the program and picks one of two ways to run. With "serve" as its first argument it
 * starts the local cloud and stays in Qt's event loop; any other command line goes to
 * runAdminCommand, which returns its exit code without that loop. Both ways share the same streams
 * on the standard handles.
 */
#include "backend/actions/back_end_actions.h"
#include "backend/admin/admin_tool.h"
#include "backend/host/local_cloud.h"
#include "backend/triggers/back_end_triggers.h"
#include "platform/errors.h"
#include "platform/files/app_data.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// Runs the local back end alone, for a second program instance and for tests from outside.
int serve(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("The data folder."),
                                  QStringLiteral("folder"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("The loopback port."),
                                  QStringLiteral("port"));
    parser.addOptions({data, port});
    parser.addPositionalArgument(QStringLiteral("serve"), QStringLiteral("Run the back end."));
    if (!parser.parse(arguments)) {
        err << parser.errorText() << Qt::endl;
        return 2;
    }
    bool portOk = false;
    // A missing --port gives an empty text, which does not convert, so the option is required. 0
    // passes. The value stays a uint until the range check, because 65536 cast to quint16 would
    // become 0.
    const uint portNumber = parser.value(port).toUInt(&portOk);
    const QString folder = parser.isSet(data) ? parser.value(data) : parvelo::appDataFolder();
    if (folder.isEmpty() || !portOk || portNumber > 65535) {
        err << "serve needs --port <0-65535>, and --data <folder> when given." << Qt::endl;
        return 2;
    }
    parvelo::LocalCloud::Settings settings;
    settings.dataFolder = folder;
    settings.port = static_cast<quint16>(portNumber);
    // The cloud lives on this stack frame, so it exists until exec() returns. Exit code 2 means a
    // bad command line, 1 a failed start.
    parvelo::LocalCloud cloud(settings, parvelo::backEndActions(), parvelo::backEndTriggers());
    try {
        cloud.start();
    } catch (const parvelo::UserFacingError &error) {
        err << error.message() << Qt::endl;
        return 1;
    }
    out << "Serving on " << cloud.hostUrl().toString() << Qt::endl;
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    parvelo::nameApplication();
    QTextStream out(stdout);
    QTextStream err(stderr);
    QTextStream in(stdin);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && arguments.at(1) == QStringLiteral("serve"))
        return serve(arguments, out, err);
    return parvelo::runAdminCommand(arguments, in, out, err);
}
