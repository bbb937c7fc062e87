/*
 * Reads typed command arguments from a JSON object and decodes byte arguments that come inline as
 * numbers, inline as base64, or staged ahead of the call in base64 parts. stagePart passes each
 * incoming part through appendBase64 into a Staged buffer and counts every part, even after the
 * buffer has stopped growing. bytes later accepts {"$staged": n} only when n equals that count and
 * no part failed. appendBase64 decodes the UTF-16 text through a lookup table and shrinks the
 * buffer back to its old size on any error.
 */
#include "command_args.h"

#include <QJsonArray>
#include <array>
#include <cmath>
#include <limits>

namespace quillora::args {

namespace {
std::string problem(const char* command, const char* name, const char* expected) {
  return std::string("invalid argument `") + name + "` for command `" + command + "`: expected " + expected;
}
std::string missing(const char* command, const char* name) {
  return std::string("command `") + command + "` is missing the argument `" + name + "`";
}
bool isWhole(double d, double lo, double hi) { return std::isfinite(d) && std::floor(d) == d && d >= lo && d <= hi; }

}  // namespace

// Strict base64 straight from the channel's UTF-16 text: a report of 20 MiB
// arrives as 28 million characters, and narrowing them first costs as much as
// decoding.
bool appendBase64(QByteArray& to, QStringView text) {
  // Built once: each ASCII code maps to its 6-bit value, and every other code, '=' included, maps
  // to -1.
  static const auto values = [] {
    std::array<signed char, 128> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return t;
  }();
  // Characters at or above 128 are never base64, and testing for them first keeps the table index
  // within its 128 entries.
  const auto value = [](char16_t c) -> int { return c < 128 ? values[c] : -1; };
  const qsizetype n = text.size();
  // Strict: whitespace or line breaks make the length wrong or hit -1. Empty text passes and
  // appends nothing.
  if (n % 4 != 0) return false;
  const char16_t* s = text.utf16();
  // Padding is read only at the end, so "QQ==" gives 2 and "QUI=" gives 1. When the last character
  // is '=', n is at least 4, so s[n - 2] exists. An '=' anywhere else maps to -1 and fails.
  const qsizetype pad = n == 0 || s[n - 1] != u'=' ? 0 : s[n - 2] == u'=' ? 2 : 1;
  const qsizetype start = to.size();
  // The size is known ahead: 8 characters without padding give 6 bytes, and "QUI=" gives 3 - 1 =
  // 2.
  to.resize(start + n / 4 * 3 - pad);
  char* o = to.data() + start;
  const qsizetype whole = pad ? n - 4 : n;
  for (qsizetype i = 0; i < whole; i += 4) {
    const int a = value(s[i]), b = value(s[i + 1]), c = value(s[i + 2]), d = value(s[i + 3]);
    // The OR is negative exactly when one value is -1; resizing to start keeps whatever `to` held
    // before this call.
    if ((a | b | c | d) < 0) return to.resize(start), false;
    const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
    *o++ = static_cast<char>(v >> 16);
    *o++ = static_cast<char>(v >> 8);
    *o++ = static_cast<char>(v);
  }
  if (pad) {
    // With two pads the third character is '=', so it counts as 0. Trace of "QQ==": a = 16 and b =
    // 16, so v = 0x410000, and v >> 16 yields the single byte 0x41.
    const int a = value(s[n - 4]), b = value(s[n - 3]), c = pad == 1 ? value(s[n - 2]) : 0;
    if ((a | b | c) < 0) return to.resize(start), false;
    const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6);
    *o++ = static_cast<char>(v >> 16);
    if (pad == 1) *o++ = static_cast<char>(v >> 8);
  }
  return true;
}

void stagePart(Staged& staged, QStringView part) {
  // Counted before any other check, so broken and over-cap parts still count and the total matches
  // what the page sent.
  ++staged.parts;
  if (staged.broken) return;
  // Past the cap the bytes are already more than any command takes: they are
  // not kept, and the command's own size check refuses the call.
  if (staged.data.size() + part.size() / 4 * 3 > kMaxStagedBytes) return;
  if (!appendBase64(staged.data, part)) {
    // Once broken, the buffer is freed and later parts are skipped, so a {"$staged": n} for this
    // upload is always refused.
    staged.broken = true;
    staged.data = QByteArray();
  }
}

Result<QString> text(const QJsonObject& args, const char* command, const char* name) {
  const QJsonValue v = args.value(QLatin1String(name));
  if (v.isUndefined() || v.isNull()) return Result<QString>::failure(missing(command, name));
  if (!v.isString()) return Result<QString>::failure(problem(command, name, "a string"));
  return Result<QString>::success(v.toString());
}

Result<int> int32(const QJsonObject& args, const char* command, const char* name) {
  const QJsonValue v = args.value(QLatin1String(name));
  if (v.isUndefined() || v.isNull()) return Result<int>::failure(missing(command, name));
  if (!v.isDouble() || !isWhole(v.toDouble(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
    return Result<int>::failure(problem(command, name, "a 32-bit integer"));
  return Result<int>::success(static_cast<int>(v.toDouble()));
}

Result<bool> boolean(const QJsonObject& args, const char* command, const char* name) {
  const QJsonValue v = args.value(QLatin1String(name));
  if (v.isUndefined() || v.isNull()) return Result<bool>::failure(missing(command, name));
  if (!v.isBool()) return Result<bool>::failure(problem(command, name, "true or false"));
  return Result<bool>::success(v.toBool());
}

Result<QByteArray> bytes(const QJsonObject& args, const char* command, const char* name, const Staged* staged) {
  using R = Result<QByteArray>;
  const QJsonValue v = args.value(QLatin1String(name));
  if (v.isUndefined() || v.isNull()) return R::failure(missing(command, name));
  if (v.isObject()) {
    const QJsonObject o = v.toObject();
    const QJsonValue packed = o.value(QLatin1String("$bytes")), parts = o.value(QLatin1String("$staged"));
    if (o.size() == 1 && packed.isString()) {
      QByteArray decoded;
      // A failed decode falls through; the $staged test below then fails too, because the only key
      // is "$bytes".
      if (appendBase64(decoded, packed.toString())) return R::success(std::move(decoded));
    }
    // Every part the page announced must have arrived, each one base64.
    if (o.size() == 1 && parts.isDouble() && staged && !staged->broken && parts.toDouble() == staged->parts)
      return R::success(staged->data);
    return R::failure(problem(command, name, "a list of byte values"));
  }
  if (!v.isArray()) return R::failure(problem(command, name, "a list of byte values"));
  const QJsonArray list = v.toArray();
  QByteArray out;
  out.reserve(list.size());
  for (const QJsonValue& item : list) {
    // The same strict per-entry rule as for inline lists: one bad entry refuses the whole
    // argument.
    if (!item.isDouble() || !isWhole(item.toDouble(), 0, 255))
      return R::failure(problem(command, name, "byte values from 0 to 255"));
    out.append(static_cast<char>(static_cast<int>(item.toDouble())));
  }
  return R::success(out);
}

}  // namespace quillora::args
