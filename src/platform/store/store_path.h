#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace parvelo::storepath {

/// Throws StoreException "invalid-argument" unless `id` can name a document or a collection:
/// not empty, no "/", neither "." nor "..".
void checkId(QStringView id);
/// Splits a slash-separated path and checks every segment; `document` asks for an even
/// number of segments, otherwise an odd one.
QStringList split(QStringView path, bool document);
/// "a/b/c/d" -> "a/b/c".
QString parentOf(QStringView documentPath);
/// "a/b/c/d" -> "d".
QString idOf(QStringView documentPath);
/// 20 characters of A-Z a-z 0-9 from the operating system's secure random source.
QString autoId();

} // namespace parvelo::storepath
