/*
 * Turns a JSON description of indexes into composite indexes and field exemptions, checking each
 * entry and throwing at the first one that does not fit. parseIndexDefinitions handles the
 * composites itself and hands the overrides to parseFieldOverrides; both report through invalid,
 * so a caller gets either complete definitions or an exception. declaredDefinitions runs the same
 * parser once over the built-in resource and shares the result for the life of the program.
 */
#include "backend/store/index_definitions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <stdexcept>

namespace parvelo {

namespace {

[[noreturn]] void invalid(const QString &what)
{
    throw std::invalid_argument(
        QStringLiteral("Index definitions: %1").arg(what).toUtf8().toStdString());
}

// A missing queryScope counts as COLLECTION, so only an entry that names another scope is refused.
void requireScope(const QJsonObject &object, const QString &owner)
{
    const QString scope = object.value(u"queryScope").toString(QStringLiteral("COLLECTION"));
    if (scope != u"COLLECTION")
        invalid(QStringLiteral("only COLLECTION scope is served: %1 of %2").arg(scope, owner));
}

std::vector<FieldExemption> parseFieldOverrides(const QJsonArray &overrides)
{
    std::vector<FieldExemption> exemptions;
    // Holds every override, not just the exemptions, so that a field cannot be listed with indexes
    // in one entry and exempted in another.
    std::vector<FieldExemption> seen;
    for (const QJsonValue &entry : overrides) {
        const QJsonObject object = entry.toObject();
        // A missing or mistyped value reads as an empty string, which the checks below refuse.
        const FieldExemption field {object.value(u"collectionGroup").toString(),
                                    object.value(u"fieldPath").toString()};
        if (field.collectionGroup.isEmpty() || field.collectionGroup.contains(u'/'))
            invalid(QStringLiteral("a field override needs a collectionGroup"));
        // Only top-level fields have single-field index rows here.
        if (field.fieldPath.isEmpty() || field.fieldPath == u"__name__"
            || field.fieldPath.contains(u'.'))
            invalid(QStringLiteral("a field override of %1 needs a top-level fieldPath")
                        .arg(field.collectionGroup));
        const QString owner = field.collectionGroup + u'.' + field.fieldPath;
        if (std::find(seen.begin(), seen.end(), field) != seen.end())
            invalid(QStringLiteral("%1 is overridden twice").arg(owner));
        seen.push_back(field);
        // Has to be tested before toArray, which turns a missing list into an empty one: leaving
        // out "indexes" would then silently exempt the field.
        if (!object.value(u"indexes").isArray())
            invalid(QStringLiteral("the override of %1 needs an indexes list").arg(owner));
        const QJsonArray indexes = object.value(u"indexes").toArray();
        for (const QJsonValue &indexEntry : indexes) {
            const QJsonObject index = indexEntry.toObject();
            requireScope(index, owner);
            const QString order = index.value(u"order").toString();
            const QString arrayConfig = index.value(u"arrayConfig").toString();
            // Either key is enough: an entry with only arrayConfig CONTAINS passes, and so does
            // one with only an order.
            if (order != u"ASCENDING" && order != u"DESCENDING" && arrayConfig != u"CONTAINS")
                invalid(QStringLiteral("an index of %1 needs an order or arrayConfig").arg(owner));
        }
        // A listed index is one the field's rows serve already; none listed is an exemption.
        if (indexes.isEmpty())
            exemptions.push_back(field);
    }
    return exemptions;
}

} // namespace

// Both names must match exactly. A dotted path such as a.b matches no parsed exemption, since the
// parser refuses dots there.
bool IndexDefinitions::exempts(const QString &collectionGroup, const QString &fieldPath) const
{
    return std::find(exemptions.begin(), exemptions.end(),
                     FieldExemption {collectionGroup, fieldPath})
        != exemptions.end();
}

IndexDefinitions parseIndexDefinitions(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        invalid(QStringLiteral("not a JSON object (%1)").arg(error.errorString()));
    std::vector<CompositeIndex> indexes;
    // A missing "indexes" reads as an empty list, so {} is valid and yields no composites and no
    // exemptions.
    const QJsonArray entries = document.object().value(u"indexes").toArray();
    for (const QJsonValue &entry : entries) {
        const QJsonObject object = entry.toObject();
        CompositeIndex index;
        index.collectionGroup = object.value(u"collectionGroup").toString();
        if (index.collectionGroup.isEmpty() || index.collectionGroup.contains(u'/'))
            invalid(QStringLiteral("an index needs a collectionGroup"));
        requireScope(object, index.collectionGroup);
        const QJsonArray fieldEntries = object.value(u"fields").toArray();
        for (const QJsonValue &fieldEntry : fieldEntries) {
            const QJsonObject field = fieldEntry.toObject();
            const QString path = field.value(u"fieldPath").toString();
            const QString order = field.value(u"order").toString();
            // __name__ is refused because the document id already follows the last field
            // implicitly. Dotted paths are accepted here, unlike in field overrides.
            if (path.isEmpty() || path == u"__name__")
                invalid(
                    QStringLiteral("a field of %1 needs a fieldPath").arg(index.collectionGroup));
            if (order != u"ASCENDING" && order != u"DESCENDING")
                invalid(QStringLiteral("%1.%2 needs an order of ASCENDING or DESCENDING")
                            .arg(index.collectionGroup, path));
            // Only the paths are compared, so a field listed once ascending and once descending is
            // refused too.
            for (const auto &seen : index.fields) {
                if (seen.fieldPath == path)
                    invalid(QStringLiteral("%1 names %2 twice").arg(index.collectionGroup, path));
            }
            // The order was checked above, so whatever is not DESCENDING is ASCENDING.
            index.fields.push_back({path, order == u"DESCENDING"});
        }
        // One field is what the single-field indexes already serve.
        if (index.fields.size() < 2)
            invalid(QStringLiteral("an index of %1 needs at least two fields")
                        .arg(index.collectionGroup));
        indexes.push_back(std::move(index));
    }
    return IndexDefinitions {
        std::move(indexes),
        parseFieldOverrides(document.object().value(u"fieldOverrides").toArray())};
}

const IndexDefinitions &declaredDefinitions()
{
    // Initialised by the first call, and by one thread only even if several arrive together. If
    // parsing throws, the static stays uninitialised and the next call tries again.
    static const IndexDefinitions definitions = [] {
        QFile file(QStringLiteral(":/backend/store/indexes.json"));
        if (!file.open(QIODevice::ReadOnly))
            invalid(QStringLiteral("the built-in file is missing"));
        return parseIndexDefinitions(file.readAll());
    }();
    return definitions;
}

const std::vector<CompositeIndex> &declaredIndexes()
{
    // Refers into the static object above, so the reference stays valid after the call.
    return declaredDefinitions().composites;
}

} // namespace parvelo
