#pragma once

class QScrollArea;
class QWidget;

namespace parvelo {

/// The widest column of the start-up and sign-in pages.
inline constexpr int kCentredColumnWidth = 440;

/// A scrollable, frameless page that shows `content` centred and at most `maxWidth` wide.
QScrollArea *centredScrollPage(QWidget *content, int maxWidth = kCentredColumnWidth);

} // namespace parvelo
