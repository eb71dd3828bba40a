// A whole document path of a known collection, spelt again outside its schema.
#include <QString>

namespace parvelo {

const QString kNoticeProbePath = QStringLiteral("settings/main_ad");

} // namespace parvelo
