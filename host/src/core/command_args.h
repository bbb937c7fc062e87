#pragma once
// The bridge's checks of command arguments: absent or wrongly typed arguments
// are refused before a command runs.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringView>

#include "core/result.h"

namespace quillora::args {

Result<QString> text(const QJsonObject& args, const char* command, const char* name);
Result<int> int32(const QJsonObject& args, const char* command, const char* name);
Result<bool> boolean(const QJsonObject& args, const char* command, const char* name);
// Bytes a page sent ahead of a call, in parts, for an argument too large to
// cross in one message.
struct Staged {
  QByteArray data;
  int parts = 0;
  bool broken = false;  // a part was not base64
};
// Far more than any command takes; what lies beyond is not kept.
inline constexpr qsizetype kMaxStagedBytes = 64 * 1024 * 1024;
void stagePart(Staged& staged, QStringView part);
// Appends the bytes of strict base64 text; false (and nothing appended) when it is not.
bool appendBase64(QByteArray& to, QStringView text);

// A list of byte values 0..255, or as the page bridge packs it: {"$bytes": base64},
// or {"$staged": n} for the n parts in `staged`.
Result<QByteArray> bytes(const QJsonObject& args, const char* command, const char* name,
                         const Staged* staged = nullptr);

}  // namespace quillora::args
