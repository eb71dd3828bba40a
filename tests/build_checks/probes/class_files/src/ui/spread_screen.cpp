// A screen whose construction went to a second file: the check names both.
namespace parvelo {

void SpreadScreen::refresh() { }

} // namespace parvelo
