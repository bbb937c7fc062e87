/*
 * Reads one named argument from a command's JSON object and returns it typed, or a failure whose
 * text names both the command and the argument. Each reader first separates an absent or null
 * value, which gets the "missing" message, from a value of the wrong type, which gets the
 * "problem" message. Integers and byte values arrive as JSON doubles and are accepted only when
 * they are finite, whole and in range. Bytes come either as an array of numbers or as an object
 * whose only key, "$bytes", holds base64 text that Qt decodes and aborts on any error.
 */
#include "command_args.h"

#include <QJsonArray>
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
// Bounds are inclusive, so for 0..255 the values 0.0 and 255.0 pass while 3.5, -1 and 256 fail;
// NaN and infinity fail at isfinite before any comparison.
bool isWhole(double d, double lo, double hi) { return std::isfinite(d) && std::floor(d) == d && d >= lo && d <= hi; }
}  // namespace

Result<QString> text(const QJsonObject& args, const char* command, const char* name) {
  const QJsonValue v = args.value(QLatin1String(name));
  if (v.isUndefined() || v.isNull()) return Result<QString>::failure(missing(command, name));
  if (!v.isString()) return Result<QString>::failure(problem(command, name, "a string"));
  return Result<QString>::success(v.toString());
}

Result<int> int32(const QJsonObject& args, const char* command, const char* name) {
  const QJsonValue v = args.value(QLatin1String(name));
  if (v.isUndefined() || v.isNull()) return Result<int>::failure(missing(command, name));
  // Both int limits convert to double exactly, so 2147483647 is accepted and 2147483648 is
  // refused, and the cast below cannot overflow.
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

Result<QByteArray> bytes(const QJsonObject& args, const char* command, const char* name) {
  using R = Result<QByteArray>;
  const QJsonValue v = args.value(QLatin1String(name));
  if (v.isUndefined() || v.isNull()) return R::failure(missing(command, name));
  if (v.isObject()) {
    const QJsonValue packed = v.toObject().value(QLatin1String("$bytes"));
    // An extra key beside "$bytes", a non-string value or a base64 error all fall through to the
    // refusal below.
    if (v.toObject().size() == 1 && packed.isString()) {
      auto decoded = QByteArray::fromBase64Encoding(packed.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
      if (decoded) return R::success(*decoded);
    }
    return R::failure(problem(command, name, "a list of byte values"));
  }
  if (!v.isArray()) return R::failure(problem(command, name, "a list of byte values"));
  const QJsonArray list = v.toArray();
  QByteArray out;
  out.reserve(list.size());
  for (const QJsonValue& item : list) {
    // For example [72, 105] gives the two bytes "Hi", while a single entry such as 256, 1.5 or "7"
    // refuses the whole argument and returns no partial bytes.
    if (!item.isDouble() || !isWhole(item.toDouble(), 0, 255))
      return R::failure(problem(command, name, "byte values from 0 to 255"));
    out.append(static_cast<char>(static_cast<int>(item.toDouble())));
  }
  return R::success(out);
}

}  // namespace quillora::args
