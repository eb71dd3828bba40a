namespace parvelo {

SpreadScreen::SpreadScreen() { }

} // namespace parvelo
