// Stored document bytes, as a damaged or foreign database file might hold them, read back by
// the store's decoder: refused with a FormatError or read into a value that encodes and reads
// back the same. The values read, a list's items pairwise, then get index keys that compare as
// bytes exactly as the query engine orders the values.
#include "backend/store/index_key.h"
#include "backend/store/value_codec.h"
#include "platform/errors.h"
#include "platform/store/query_spec.h"

#include "fuzz_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace parvelo::index_key_fuzz {
namespace {

// SQLite's order of blobs: bytes as unsigned, then the shorter first.
int compareKeys(const QByteArray &a, const QByteArray &b)
{
    const auto less = [](char x, char y) { return quint8(x) < quint8(y); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less))
        return -1;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), less))
        return 1;
    return 0;
}

int signOf(int c)
{
    return (c > 0) - (c < 0);
}

void checkPair(const Value &a, const Value &b)
{
    const QByteArray ka = indexKey(a);
    const QByteArray kb = indexKey(b);
    const int order = signOf(queryengine::compareValues(a, b));
    fuzzCheck(signOf(queryengine::compareValues(b, a)) == -order,
              "the value order is antisymmetric");
    fuzzCheck(compareKeys(ka, kb) == order, "keys sort as their values do");
    fuzzCheck(compareKeys(invertedKey(ka), invertedKey(kb)) == -order,
              "inverted keys sort the other way");
    const std::array<Value, 2> ab {a, b};
    const std::array<Value, 2> ba {b, a};
    fuzzCheck(compareKeys(compositeIndexKey(ab), compositeIndexKey(ba)) == order,
              "a tuple's key sorts by its first value first");
}

void checkKey(const Value &value)
{
    const QByteArray key = indexKey(value);
    fuzzCheck(!key.isEmpty() && key.front() == typeKeyStart(value), "a key starts with its type");
    fuzzCheck(compareKeys(key, keyPrefixEnd(QByteArray(1, typeKeyStart(value)))) < 0,
              "a key lies within its type's range");
    const std::optional<QByteArray> indexed = indexedKey(value);
    fuzzCheck(indexed.has_value() == isSingleFieldIndexable(value), "one rule for what is indexed");
    fuzzCheck(!indexed || *indexed == key, "an indexed key is the value's key");
}

int run(const std::uint8_t *data, std::size_t size)
{
    const auto *bytes = reinterpret_cast<const char *>(data);
    Value value;
    try {
        value = valuecodec::decode(bytes, qsizetype(size));
    } catch (const FormatError &) {
        return 0;
    }
    const QByteArray encoded = valuecodec::encode(value);
    fuzzCheck(valuecodec::decode(encoded) == value, "a value read encodes back to itself");
    fuzzCheck(valuecodec::encode(valuecodec::decode(encoded)) == encoded, "encoding is stable");

    if (value.isMap()) {
        // A query reads only the fields it filters and orders on, from the same bytes.
        std::vector<QByteArray> names {QByteArrayLiteral("absent")};
        for (const auto &[key, item] : value.map()) {
            if (names.size() < 3)
                names.push_back(key.toUtf8());
        }
        const Value fields = valuecodec::decodeFields(encoded.constData(), encoded.size(), names);
        fuzzCheck(fields.isMap(), "the fields read are a map");
        for (const auto &[key, item] : fields.map())
            fuzzCheck(value.map().value(key) == item, "a field read alone is the field");
    }

    checkKey(value);
    if (!value.isList()) {
        checkPair(value, value);
        return 0;
    }
    // Pairs of a list's items; a few dozen items are enough to try every kind against another.
    const ValueList &items = value.list();
    const std::size_t count = std::min<std::size_t>(items.size(), 48);
    for (std::size_t i = 0; i < count; ++i) {
        checkKey(items[i]);
        for (std::size_t j = 0; j < count; ++j)
            checkPair(items[i], items[j]);
    }
    return 0;
}

} // namespace
} // namespace parvelo::index_key_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return parvelo::index_key_fuzz::run(data, size);
}
