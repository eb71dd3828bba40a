#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <QCoroTask>

#include <gtest/gtest.h>

namespace parvelo::test {

/// The bytes of the file at `path`, or "<unreadable>" when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

/// Writes `bytes` to `path`, replacing what was there.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

/// A Documents folder lookup that answers `path` at once.
inline QCoro::Task<QString> answerFolder(QString path)
{
    co_return path;
}

} // namespace parvelo::test
