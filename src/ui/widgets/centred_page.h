#pragma once

class QScrollArea;
class QWidget;

namespace parvelo {

/// The widest column of the start-up and sign-in pages.
inline constexpr int kCentredColumnWidth = 440;

/// `content` inside a column that takes `maxWidth`, or less where the page is narrower, for
/// a layout that centres it.
QWidget *centredColumn(QWidget *content, int maxWidth = kCentredColumnWidth);

/// A scrollable, frameless page that shows `content` centred and at most `maxWidth` wide.
QScrollArea *centredScrollPage(QWidget *content, int maxWidth = kCentredColumnWidth);

} // namespace parvelo
