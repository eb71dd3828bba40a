#pragma once

class QCompleter;
class QLineEdit;

namespace parvelo {

/// Gives `input` the built-in test names as suggestions, matched anywhere in a name and shown
/// in the list's own order. The completer belongs to `input`.
QCompleter *addTestNameSuggestions(QLineEdit *input);

} // namespace parvelo
