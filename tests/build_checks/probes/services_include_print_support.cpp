// PrintSupport links Qt Widgets, so printing below the UI layer is interfaces only.
#include <QPrinter>
