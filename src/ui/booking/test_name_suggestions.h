#pragma once

#include <QtGlobal>

class QCompleter;
class QLineEdit;

namespace parvelo {

/// Gives `input` the built-in test names as suggestions, matched anywhere in a name and shown
/// in the list's own order. The completer belongs to `input`.
QCompleter *addTestNameSuggestions(QLineEdit *input);

/// Gives `input` at most `limit` suggestions in a panel under it: the first built-in names
/// that contain the field's trimmed text (suggestTestNames), none while it is blank. No row
/// is highlighted until the user moves to one, so Enter keeps a typed name; Enter on a
/// highlighted row or a click puts that name into the field and then emits the completer's
/// activated(). The field's returnPressed() fires for every Enter, also while the panel is
/// open. The completer belongs to `input`.
QCompleter *addTestNameSuggestions(QLineEdit *input, qsizetype limit);

} // namespace parvelo
