#pragma once

namespace parvelo::test {

/// When PARVELO_LOOK_DIR is set, leaves there the last painted look of every window each test
/// shows, as <suite>.<case>.<window>.png: two builds' folders compared picture by picture show
/// whether a change moved a pixel anywhere the tests reach. Does nothing otherwise.
void captureLooksWhenAsked();

} // namespace parvelo::test
