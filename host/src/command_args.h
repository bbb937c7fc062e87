#pragma once
// The bridge's checks of command arguments: absent or wrongly typed arguments
// are refused before a command runs.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "result.h"

namespace quillora::args {

Result<QString> text(const QJsonObject& args, const char* command, const char* name);
Result<int> int32(const QJsonObject& args, const char* command, const char* name);
Result<bool> boolean(const QJsonObject& args, const char* command, const char* name);
// A list of byte values 0..255, or {"$bytes": base64} as the page bridge packs it.
Result<QByteArray> bytes(const QJsonObject& args, const char* command, const char* name);

}  // namespace quillora::args
