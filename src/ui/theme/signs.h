#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace parvelo {

/// Small line pictures for menus, cards and buttons, painted in code like the rest of the
/// program's pictures, in the `ink` of the widget that shows them.
enum class Sign {
    PersonAdd,
    Star,
    MedicalServices,
    PriorityHigh,
    Clock,
    ManageAccounts,
    Inbox,
    Flask,
    Microscope,
    Clipboard,
    BarChart,
    Bell,
    QrCode,
    Shield,
    Shop,
    Camera,
    Edit,
    Logout,
    People,
    Payments,
    ArrowForward,
    ChevronRight,
    Book,
    Policy,
    Headset,
    Error,
    Close,
    Check,
    Phone,
    Email,
    Play,
    Pharmacy,
    PointOfSale,
    Pause,
    Campaign,
    Chat,
    Print,
    Login,
    CalendarCheck,
    Hourglass,
    PersonOff,
    ChevronLeft,
    Refresh,
    /// Dictation while it listens: the microphone filled.
    Microphone,
    /// Dictation ready to listen: the microphone outlined.
    MicrophoneOutline,
    /// A question mark in a ring: opens the help of a page.
    Help,
    /// One person drawn in outline: a visitor.
    PersonOutline,
};

/// `sign` in `ink`, `size` pixels square.
QPixmap signPixmap(Sign sign, const QColor &ink, int size);

/// `sign` in `ink` as an icon for buttons.
QIcon signIcon(Sign sign, const QColor &ink);

} // namespace parvelo
