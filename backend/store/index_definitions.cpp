#include "backend/store/index_definitions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <stdexcept>

namespace parvelo {

namespace {

[[noreturn]] void invalid(const QString &what)
{
    throw std::invalid_argument(
        QStringLiteral("Index definitions: %1").arg(what).toUtf8().toStdString());
}

} // namespace

std::vector<CompositeIndex> parseIndexDefinitions(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        invalid(QStringLiteral("not a JSON object (%1)").arg(error.errorString()));
    std::vector<CompositeIndex> indexes;
    const QJsonArray entries = document.object().value(u"indexes").toArray();
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        CompositeIndex index;
        index.collectionGroup = object.value(u"collectionGroup").toString();
        if (index.collectionGroup.isEmpty() || index.collectionGroup.contains(u'/'))
            invalid(QStringLiteral("an index needs a collectionGroup"));
        const QString scope = object.value(u"queryScope").toString(QStringLiteral("COLLECTION"));
        if (scope != u"COLLECTION")
            invalid(QStringLiteral("only COLLECTION scope is served: %1").arg(scope));
        const QJsonArray fieldEntries = object.value(u"fields").toArray();
        for (const QJsonValue &fieldEntry : fieldEntries) {
            const QJsonObject field = fieldEntry.toObject();
            const QString path = field.value(u"fieldPath").toString();
            const QString order = field.value(u"order").toString();
            if (path.isEmpty() || path == u"__name__")
                invalid(
                    QStringLiteral("a field of %1 needs a fieldPath").arg(index.collectionGroup));
            if (order != u"ASCENDING" && order != u"DESCENDING")
                invalid(QStringLiteral("%1.%2 needs an order of ASCENDING or DESCENDING")
                            .arg(index.collectionGroup, path));
            for (const auto &seen : index.fields) {
                if (seen.fieldPath == path)
                    invalid(QStringLiteral("%1 names %2 twice").arg(index.collectionGroup, path));
            }
            index.fields.push_back({path, order == u"DESCENDING"});
        }
        // One field is what the single-field indexes already serve.
        if (index.fields.size() < 2)
            invalid(QStringLiteral("an index of %1 needs at least two fields")
                        .arg(index.collectionGroup));
        indexes.push_back(std::move(index));
    }
    return indexes;
}

const std::vector<CompositeIndex> &declaredIndexes()
{
    static const std::vector<CompositeIndex> indexes = [] {
        QFile file(QStringLiteral(":/backend/store/indexes.json"));
        if (!file.open(QIODevice::ReadOnly))
            invalid(QStringLiteral("the built-in file is missing"));
        return parseIndexDefinitions(file.readAll());
    }();
    return indexes;
}

} // namespace parvelo
