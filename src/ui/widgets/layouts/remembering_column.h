#pragma once

#include <QVBoxLayout>

#include <array>
#include <cstddef>

namespace parvelo {

/// A column that remembers its height for the last few widths it was asked about.
///
/// A scroll area that fits its content to its width asks a long list for its height at more than
/// one width on every change (with and without its scroll bar), and a plain box remembers only
/// the last width: each card of the list then laid its wrapped text out anew, twice, whenever
/// one card was added. What is remembered is forgotten whenever the box itself would forget its
/// own answer: on `invalidate()`, which a child's change of size reaches.
class RememberingColumn final : public QVBoxLayout
{
public:
    using QVBoxLayout::QVBoxLayout;

    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override;
    void invalidate() override;

private:
    struct Heights
    {
        int width = -1;
        int height = -1;
        int minimum = -1;
    };

    const Heights &_heightsFor(int width) const;

    mutable std::array<Heights, 4> _remembered;
    mutable std::size_t _next = 0;
    /// Set while the box answers for a width: its minimum asks this layout's height again.
    mutable bool _measuring = false;
};

} // namespace parvelo
