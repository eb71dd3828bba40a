#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace parvelo {

struct LocationDistrict
{
    QString name;
    /// In the order the tehsil picker shows them.
    QStringList tehsils;
};

struct LocationState
{
    QString name;
    /// In the order the district picker shows them.
    std::vector<LocationDistrict> districts;

    /// Exact match of the text; null when the state has no such district.
    const LocationDistrict *district(QStringView districtName) const;
};

/// The built-in states, districts and tehsils that a business registers under. Every entry is
/// the Hindi name, a blank and the English name in parentheses; customers find a business by
/// exact equality of the three texts, so the texts are identifiers and lookups never loosen
/// the match.
class LocationDirectory final
{
public:
    /// Reads the directory's JSON form: an array of {"name", "districts"} states, each
    /// district {"name", "tehsils"}. Any other shape is a FormatError.
    static LocationDirectory fromJson(QByteArrayView json);

    /// In the order the state picker shows them.
    const std::vector<LocationState> &states() const { return _states; }

    /// Exact match of the text; null when there is no such state.
    const LocationState *state(QStringView stateName) const;

    /// The tehsil belongs to that district of that state, each text matching exactly.
    bool contains(QStringView state, QStringView district, QStringView tehsil) const;

private:
    std::vector<LocationState> _states;
};

/// The directory shipped with the program (":/assets/location_directory.json"), read on first
/// use. The back end checks registrations against the same one.
const LocationDirectory &locationDirectory();

/// locationDirectory().contains(): the registration accepts only exact directory entries.
bool isDirectoryLocation(QStringView state, QStringView district, QStringView tehsil);

} // namespace parvelo
