// Compiled only by a test that expects the build to fail: the models layer has no Qt Widgets.
#include <QWidget>

int main()
{
    QWidget widget;
    return 0;
}
