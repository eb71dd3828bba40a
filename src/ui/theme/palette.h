#pragma once

#include <QColor>
#include <QString>

namespace parvelo {

/// What a colour is for. Screens name a role; only the palette knows the colour behind it.
enum class ColourRole {
    /// Pages and plain buttons.
    Surface,
    /// Text on a surface.
    Text,
    /// Options on a surface that are not chosen.
    SecondaryText,
    /// Notes and hints.
    MutedText,
    DisabledText,
    /// Borders of outlined buttons and chips.
    Outline,
    /// The ring around the control that has the keyboard focus, on a surface or on a fill.
    FocusRing,
    /// The trough behind a segmented switch.
    Track,
    /// The program's own colour: the business side and the app badge.
    Accent,
    /// The customer side's colour.
    CustomerAccent,
    /// Text and marks on a filled accent.
    OnAccent,
    /// A translucent trough on a filled accent.
    OnAccentTrack,
    /// Error text on a surface.
    Danger,
    /// Message bars.
    InverseSurface,
    OnInverse,
    /// An action on a message bar.
    InverseAction,
    /// Signs that ask for attention, such as the bell of an administrator's notice.
    Attention,
    /// A message bar that reports a success.
    SuccessFill,
    /// Marks that approve something on a surface, such as an accept button's check.
    Success,
    /// A message bar that reports a failure.
    DangerFill,
    /// The pale page behind the business home's cards.
    PageTint,
    /// The far end of the accent's gradient on the card of a queue not started yet.
    AccentBlue,
    /// A pale wash of the accent behind secondary cards.
    AccentContainer,
    /// A small badge on a filled accent (the photo's camera mark).
    Badge,
    /// The business home's menu tiles, by what a tile is about.
    MenuBooking,
    MenuPriority,
    MenuUrgent,
    MenuSettings,
    MenuPeople,
    MenuCare,
    MenuReports,
    MenuAccount,
    /// The live queue's marks, by what a token is: an emergency, a VIP, a token set aside.
    QueueEmergency,
    QueueVip,
    QueueSkipped,
    /// Text of a token set aside, on its pale row.
    QueueSkippedText,
    /// The pale rows of tokens set aside and of emergency or VIP tokens.
    QueueSkippedTint,
    QueuePriorityTint,
    /// A queue that runs, and good news such as a free follow-up.
    QueueActive,
};

/// The colour that `role` stands for.
QColor paletteColour(ColourRole role);

/// `colour` written as a style sheet value: rgba() when it is translucent.
QString cssColour(const QColor &colour);
QString cssColour(ColourRole role);

} // namespace parvelo
