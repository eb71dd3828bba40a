#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <ostream>

// Readable gtest failure output for Qt text types (found by argument-dependent lookup).
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << '"';
}
