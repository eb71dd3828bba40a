/*
 * Loads the tree of states, districts and tehsils from a bundled JSON resource and answers whether
 * a location is in it. fromJson() checks the tree while building it: names must be non-empty and
 * unique within their level, and each state and district needs at least one child. Any breach
 * throws a FormatError that names the place. locationDirectory() keeps one shared copy, which
 * isDirectoryLocation() queries.
 */
#include "models/business/location_directory.h"

#include "platform/errors.h"
#include "platform/json.h"
#include "platform/value.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace parvelo {

namespace {

const QString kResourcePath = u":/assets/location_directory.json"_s;

// `where` is put into the middle of a sentence, so callers pass a phrase without a closing full
// stop.
[[noreturn]] void throwMalformed(const QString &where)
{
    throw FormatError(u"The location directory is malformed: "_s + where + u"."_s);
}

QString entryName(const Value &entry, const QString &where)
{
    const Value &name = entry[u"name"];
    if (!name.isText() || name.text().isEmpty())
        throwMalformed(where + u" has no name"_s);
    // The name is not trimmed, and lookups compare it exactly, letter case included.
    return name.text();
}

// Returns a reference, so `entry` must stay alive while the list is being read.
const ValueList &entryList(const Value &entry, QStringView key, const QString &where)
{
    const Value &list = entry[key];
    if (!list.isList())
        throwMalformed(where + u" has no "_s + key.toString() + u" list"_s);
    return list.list();
}

template<typename Entry>
void requireNew(const std::vector<Entry> &entries, const QString &name, const QString &where)
{
    // Pickers and stored profiles address entries by their text, so a text may occur only
    // once within its level.
    if (std::any_of(entries.begin(), entries.end(),
                    [&name](const Entry &entry) { return entry.name == name; }))
        throwMalformed(where + u" is listed twice"_s);
}

// `stateName` serves only the error texts; uniqueness of the district within its state is checked
// by the caller.
LocationDistrict readDistrict(const Value &entry, const QString &stateName)
{
    const QString name = entryName(entry, u"a district of "_s + stateName);
    const QString where = stateName + u" / "_s + name;
    LocationDistrict district {name, {}};
    for (const Value &tehsil : entryList(entry, u"tehsils", where)) {
        if (!tehsil.isText() || tehsil.text().isEmpty())
            throwMalformed(where + u" has a tehsil that is not a text"_s);
        // Looks only at this district's list, so the same tehsil name may occur in another
        // district.
        if (district.tehsils.contains(tehsil.text()))
            throwMalformed(where + u" / "_s + tehsil.text() + u" is listed twice"_s);
        district.tehsils.append(tehsil.text());
    }
    if (district.tehsils.isEmpty())
        throwMalformed(where + u" has no tehsils"_s);
    return district;
}

} // namespace

// The pointer refers into `districts` and holds only while that vector is unchanged; nullptr means
// no such district.
const LocationDistrict *LocationState::district(QStringView districtName) const
{
    for (const LocationDistrict &entry : districts) {
        if (entry.name == districtName)
            return &entry;
    }
    return nullptr;
}

LocationDirectory LocationDirectory::fromJson(QByteArrayView json)
{
    const Value root = decodeJson(json);
    if (!root.isList())
        throwMalformed(u"the top level is not a list"_s);
    LocationDirectory directory;
    for (const Value &stateEntry : root.list()) {
        LocationState state {entryName(stateEntry, u"a state"_s), {}};
        // Checked before the state is added, as it would otherwise match itself.
        requireNew(directory._states, state.name, state.name);
        for (const Value &districtEntry : entryList(stateEntry, u"districts", state.name)) {
            LocationDistrict district = readDistrict(districtEntry, state.name);
            // The list starts empty for each state, so two states may have districts of the same
            // name. The check must precede the move below, which gives the name away.
            requireNew(state.districts, district.name, state.name + u" / "_s + district.name);
            state.districts.push_back(std::move(district));
        }
        if (state.districts.empty())
            throwMalformed(state.name + u" has no districts"_s);
        directory._states.push_back(std::move(state));
    }
    return directory;
}

const LocationState *LocationDirectory::state(QStringView stateName) const
{
    for (const LocationState &entry : _states) {
        if (entry.name == stateName)
            return &entry;
    }
    return nullptr;
}

bool LocationDirectory::contains(QStringView state, QStringView district, QStringView tehsil) const
{
    // `this->` is needed because the parameter `state` hides the method of that name.
    const LocationState *stateEntry = this->state(state);
    const LocationDistrict *districtEntry = stateEntry ? stateEntry->district(district) : nullptr;
    // The tehsil counts only under the given district of the given state; an unknown name at
    // either level gives false.
    return districtEntry && districtEntry->tehsils.contains(tehsil);
}

const LocationDirectory &locationDirectory()
{
    // The file is compiled into the program, so failing to read it is a broken build, not a
    // condition the caller can handle.
    static const LocationDirectory directory = [] {
        // Runs on the first call only, and other threads wait for it to finish. If it throws, the
        // directory stays unset and the next call tries again.
        QFile file(kResourcePath);
        if (!file.open(QIODevice::ReadOnly))
            throwMalformed(kResourcePath + u" cannot be read"_s);
        return LocationDirectory::fromJson(file.readAll());
    }();
    return directory;
}

bool isDirectoryLocation(QStringView state, QStringView district, QStringView tehsil)
{
    // The first use loads the directory, so this call can throw a FormatError instead of
    // answering.
    return locationDirectory().contains(state, district, tehsil);
}

} // namespace parvelo
