#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Parvelo"));
    QApplication::setOrganizationName(QStringLiteral("Parvelo"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Parvelo"));
    window.resize(1024, 720);
    window.show();
    return app.exec();
}
