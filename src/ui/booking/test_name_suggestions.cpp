#include "ui/booking/test_name_suggestions.h"

#include "models/booking/suggested_tests.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStringList>
#include <QStringListModel>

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

QCompleter *addTestNameSuggestions(QLineEdit *input, qsizetype limit)
{
    // The field is not given the completer: QLineEdit's own completion would match the
    // untrimmed text against all names and keep Enter from the field while the panel is open.
    // The panel shows exactly the names worked out here instead.
    auto *names = new QStringListModel(input);
    auto *completer = new QCompleter(names, input);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setMaxVisibleItems(int(limit));
    completer->setWidget(input);
    QObject::connect(input, &QLineEdit::textEdited, completer,
                     [input, names, completer, limit](const QString &text) {
                         names->setStringList(suggestTestNames(text.trimmed(), limit));
                         if (names->rowCount() == 0 || !input->hasFocus()) {
                             completer->popup()->hide();
                             return;
                         }
                         completer->complete();
                         completer->popup()->setCurrentIndex(QModelIndex());
                     });
    // Connected before any caller's handler, so the name is in the field when theirs runs.
    QObject::connect(completer, qOverload<const QString &>(&QCompleter::activated), input,
                     [input](const QString &name) { input->setText(name); });
    return completer;
}

} // namespace parvelo
