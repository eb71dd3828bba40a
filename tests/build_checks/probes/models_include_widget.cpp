// Qt's include root reaches every module, so only the check keeps widgets out of models.
#include <QtWidgets/QWidget>
