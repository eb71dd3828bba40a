#include "ui/booking/test_name_suggestions.h"

#include "models/booking/suggested_tests.h"

#include <QCompleter>
#include <QLineEdit>
#include <QStringList>

namespace parvelo {

QCompleter *addTestNameSuggestions(QLineEdit *input)
{
    QStringList names;
    for (QStringView test : kSuggestedTests)
        names.append(test.toString());
    auto *completer = new QCompleter(names, input);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setModelSorting(QCompleter::UnsortedModel);
    input->setCompleter(completer);
    return completer;
}

} // namespace parvelo
