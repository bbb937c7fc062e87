// The bridge's argument checks, on whatever JSON a page sends. An argument is
// taken only with the type the command asks for and with the value the page
// sent; base64 is read as strictly as Qt's own decoder reads it, and bytes
// sent as base64 come back unchanged.
#include "check.hpp"
#include "core/command_args.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace quillora;

namespace {

std::optional<QByteArray> qt_base64(const QString& text) {
  auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!r) return std::nullopt;
  return *r;
}

bool latin1(const QString& s) {
  for (QChar c : s)
    if (c.unicode() > 0x7f) return false;
  return true;
}

void check_base64_text(const QString& text) {
  QByteArray to("kept");
  bool ok = args::appendBase64(to, text);
  if (!ok) {
    FUZZ_CHECK(to == "kept");
    return;
  }
  FUZZ_CHECK(latin1(text));
  auto qt = qt_base64(text);
  FUZZ_CHECK(qt.has_value() && to == "kept" + *qt);
}

void check_args(const QJsonObject& o) {
  const QJsonValue v = o.value("v");
  auto t = args::text(o, "cmd", "v");
  FUZZ_CHECK(t.ok() == v.isString());
  if (t.ok()) FUZZ_CHECK(*t.value == v.toString());

  auto b = args::boolean(o, "cmd", "v");
  FUZZ_CHECK(b.ok() == v.isBool());

  auto i = args::int32(o, "cmd", "v");
  if (i.ok()) FUZZ_CHECK(v.isDouble() && double(*i.value) == v.toDouble());
  else if (v.isDouble() && std::abs(v.toDouble()) < 1e9) FUZZ_CHECK(std::floor(v.toDouble()) != v.toDouble());

  auto bytes = args::bytes(o, "cmd", "v");
  if (!bytes.ok()) return;
  if (v.isArray()) {
    const QJsonArray list = v.toArray();
    FUZZ_CHECK(bytes.value->size() == list.size());
    for (qsizetype k = 0; k < list.size(); ++k)
      FUZZ_CHECK(static_cast<unsigned char>(bytes.value->at(k)) == list.at(k).toDouble());
  } else {
    FUZZ_CHECK(v.isObject());
    auto qt = qt_base64(v.toObject().value("$bytes").toString());
    FUZZ_CHECK(qt.has_value() && *qt == *bytes.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Bytes the page packs: base64 there and back.
  std::string raw = in.ConsumeRandomLengthString(256);
  QByteArray packed = QByteArray(raw.data(), qsizetype(raw.size())).toBase64();
  QByteArray unpacked;
  FUZZ_CHECK(args::appendBase64(unpacked, QString::fromLatin1(packed)));
  FUZZ_CHECK(unpacked == QByteArray(raw.data(), qsizetype(raw.size())));

  // Staged parts: each counted, the bytes kept only while every part is base64.
  args::Staged staged;
  int parts = in.ConsumeIntegralInRange(0, 4);
  bool all_good = true;
  QByteArray expected;
  for (int k = 0; k < parts; ++k) {
    QString part = QString::fromUtf8(in.ConsumeRandomLengthString(64));
    check_base64_text(part);
    if (auto qt = latin1(part) ? qt_base64(part) : std::nullopt; qt && part.size() % 4 == 0) expected += *qt;
    else all_good = false;
    args::stagePart(staged, part);
  }
  FUZZ_CHECK(staged.parts == parts);
  if (!staged.broken) FUZZ_CHECK(all_good && staged.data == expected);

  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(in.ConsumeRemainingBytesAsString()), &error);
  if (error.error != QJsonParseError::NoError) return 0;
  QJsonObject o;
  o.insert("v", doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
  check_args(o);
  // A value inside the document, as a page would put it under the name.
  const QJsonObject members = doc.object();
  for (auto it = members.begin(); it != members.end(); ++it) check_args(QJsonObject{{"v", it.value()}});
  return 0;
}
