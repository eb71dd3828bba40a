#include "ui/theme/style_sheet.h"

#include <QColor>
#include <QWidget>

namespace parvelo {

namespace {

/// The accent as a disabled control shows it.
QString paler(ColourRole accent)
{
    return cssColour(paletteColour(accent).lighter(160));
}

/// `accent` washed out with the surface white, for the background of a chosen chip.
QString tint(ColourRole accent)
{
    const QColor colour = paletteColour(accent);
    const auto mix = [](int part) { return (part * 15 + 255 * 85) / 100; };
    return cssColour(QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue())));
}

/// The ring is drawn in the border's place; a border of the same width stays transparent when
/// the control has no focus, so gaining it does not shift the label.
QString focusRing()
{
    return QStringLiteral("QPushButton:focus { border-color: %1; }")
        .arg(cssColour(ColourRole::FocusRing));
}

} // namespace

void restyle(QWidget *widget, const QString &styleSheet)
{
    if (widget->styleSheet() != styleSheet)
        widget->setStyleSheet(styleSheet);
}

QString textStyle(ColourRole role)
{
    return QStringLiteral("color: %1;").arg(cssColour(role));
}

QString pageStyle(const QString &objectName)
{
    return QStringLiteral("#%1 { background: %2; }")
        .arg(objectName, cssColour(ColourRole::Surface));
}

QString segmentTrackStyle(const QString &objectName)
{
    return QStringLiteral("#%1 { background: %2; border-radius: 8px; }")
        .arg(objectName, cssColour(ColourRole::Track));
}

QString segmentStyle(bool chosen, ColourRole accent)
{
    if (chosen)
        return QStringLiteral("QPushButton { background: %1; color: %2; "
                              "border: 2px solid transparent; border-radius: 6px; padding: 6px; "
                              "font-weight: bold; }"
                              "QPushButton:disabled { background: %3; }")
                   .arg(cssColour(accent), cssColour(ColourRole::OnAccent), paler(accent))
            + focusRing();
    return QStringLiteral("QPushButton { background: transparent; color: %1; "
                          "border: 2px solid transparent; border-radius: 6px; padding: 6px; }"
                          "QPushButton:disabled { color: %2; }")
               .arg(cssColour(ColourRole::SecondaryText), cssColour(ColourRole::DisabledText))
        + focusRing();
}

QString chipStyle(bool chosen, ColourRole accent)
{
    // The thicker ring takes a pixel from the padding so the chip keeps its size.
    const QString focus = QStringLiteral("QPushButton:focus { border: 2px solid %1; "
                                         "padding: 3px 13px; }")
                              .arg(cssColour(ColourRole::FocusRing));
    if (chosen)
        return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2; "
                              "border-radius: 14px; padding: 4px 14px; }")
                   .arg(tint(accent), cssColour(accent))
            + focus;
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                          "border-radius: 14px; padding: 4px 14px; }"
                          "QPushButton:disabled { color: %4; }")
               .arg(cssColour(ColourRole::Surface), cssColour(ColourRole::SecondaryText),
                    cssColour(ColourRole::Outline), cssColour(ColourRole::DisabledText))
        + focus;
}

QString primaryButtonStyle(ColourRole accent)
{
    return QStringLiteral("QPushButton { background: %1; color: %2; "
                          "border: 2px solid transparent; border-radius: 6px; "
                          "font-weight: bold; }"
                          "QPushButton:disabled { background: %3; }")
               .arg(cssColour(accent), cssColour(ColourRole::OnAccent), paler(accent))
        + focusRing();
}

QString busyBarOnAccentStyle()
{
    return QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                          "QProgressBar::chunk { background: %2; }")
        .arg(cssColour(ColourRole::OnAccentTrack), cssColour(ColourRole::OnAccent));
}

QString outlinedButtonStyle()
{
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                          "border-radius: 6px; padding: 1px; } QPushButton:disabled { color: %4; }"
                          "QPushButton:focus { border: 2px solid %5; padding: 0px; }")
        .arg(cssColour(ColourRole::Surface), cssColour(ColourRole::Text),
             cssColour(ColourRole::Outline), cssColour(ColourRole::DisabledText),
             cssColour(ColourRole::FocusRing));
}

QString linkButtonStyle()
{
    return QStringLiteral("QPushButton { background: transparent; color: %1; "
                          "border: 2px solid transparent; border-radius: 4px; padding: 2px 6px; }"
                          "QPushButton:disabled { color: %2; }")
               .arg(cssColour(ColourRole::Text), cssColour(ColourRole::DisabledText))
        + focusRing();
}

QString checkBoxStyle()
{
    return QStringLiteral("QCheckBox { border: 2px solid transparent; border-radius: 4px; "
                          "padding: 2px 4px; }"
                          "QCheckBox:focus { border-color: %1; }")
        .arg(cssColour(ColourRole::FocusRing));
}

QString tileButtonStyle()
{
    return QStringLiteral("QPushButton { background: transparent; color: %1; text-align: left; "
                          "border: 2px solid transparent; border-radius: 6px; padding: 8px; }"
                          "QPushButton:hover { background: %2; }"
                          "QPushButton:disabled { color: %3; }")
               .arg(cssColour(ColourRole::Text), cssColour(ColourRole::Track),
                    cssColour(ColourRole::DisabledText))
        + focusRing();
}

QString cardStyle(const QString &objectName)
{
    return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 15px; }")
        .arg(objectName, cssColour(ColourRole::Surface), cssColour(ColourRole::Outline));
}

QString containerBarStyle(const QString &objectName)
{
    return QStringLiteral("#%1 { background: %2; }").arg(objectName, tint(ColourRole::Accent));
}

QString inputFieldStyle(bool invalid)
{
    // The focus border is thicker and takes a pixel from the padding so the text stays put.
    return QStringLiteral("QLineEdit, QPlainTextEdit { background: %1; color: %2; "
                          "border: 1px solid %3; border-radius: 6px; padding: 5px 8px; }"
                          "QLineEdit:focus, QPlainTextEdit:focus { border: 2px solid %4; "
                          "padding: 4px 7px; }"
                          "QLineEdit:disabled, QPlainTextEdit:disabled { background: %5; "
                          "color: %6; }")
        .arg(cssColour(ColourRole::Surface), cssColour(ColourRole::Text),
             cssColour(invalid ? ColourRole::Danger : ColourRole::Outline),
             cssColour(invalid ? ColourRole::Danger : ColourRole::FocusRing),
             cssColour(ColourRole::Track), cssColour(ColourRole::DisabledText));
}

QString pickerFieldStyle(bool invalid)
{
    return QStringLiteral("QPushButton { background: %1; border: 1px solid %2; "
                          "border-radius: 6px; padding: 1px; }"
                          "QPushButton:disabled { background: %3; }"
                          "QPushButton:focus { border: 2px solid %4; padding: 0px; }")
        .arg(cssColour(ColourRole::Surface),
             cssColour(invalid ? ColourRole::Danger : ColourRole::Outline),
             cssColour(ColourRole::Track),
             cssColour(invalid ? ColourRole::Danger : ColourRole::FocusRing));
}

QString comboBoxStyle(bool invalid)
{
    return QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; "
                          "border-radius: 6px; padding: 5px 8px; }"
                          "QComboBox:focus { border: 2px solid %4; padding: 4px 7px; }"
                          "QComboBox:disabled { background: %5; color: %6; }"
                          // A styled box draws its button as a framed grey square; a plain
                          // chevron reads as the same drop-down on every desktop.
                          "QComboBox::drop-down { border: none; width: 28px; }"
                          "QComboBox::down-arrow { image: url(:/assets/chevron_down.png); }"
                          // Fusion lays its list over the box, sized without the padding above,
                          // and cut the last choice off; a plain list below the box shows all.
                          "QComboBox { combobox-popup: 0; }")
        .arg(cssColour(ColourRole::Surface), cssColour(ColourRole::Text),
             cssColour(invalid ? ColourRole::Danger : ColourRole::Outline),
             cssColour(invalid ? ColourRole::Danger : ColourRole::FocusRing),
             cssColour(ColourRole::Track), cssColour(ColourRole::DisabledText));
}

QString passwordFieldStyle()
{
    return QStringLiteral("lineedit-password-character: 8226;");
}

QString snackBarStyle(ColourRole fill)
{
    return QStringLiteral("parvelo--SnackBar { background: %1; border-radius: 4px; }")
        .arg(cssColour(fill));
}

QString snackBarActionStyle()
{
    return QStringLiteral("color: %1; font-weight: bold;")
        .arg(cssColour(ColourRole::InverseAction));
}

} // namespace parvelo
