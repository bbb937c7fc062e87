/*
 * Tests the args helpers that pull typed command arguments out of a page's JSON object: 32-bit
 * integers, booleans, text, and byte blobs. A blob may arrive as a list of numbers, as a packed
 * base64 object, or as a reference to parts staged earlier. Every helper returns a result whose
 * error text names the argument, and a value of the wrong JSON type is refused rather than
 * converted. The staging tests show that parts collected by stagePart are joined only when the
 * reference's count matches and no part was broken.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "core/command_args.h"

using namespace quillora;

TEST(CommandArgs, Int32AcceptsWholeNumbersInRangeOnly) {
  struct Case {
    QJsonValue value;
    bool ok;
  };
  // Doubles exactly at the int32 limits pass. One past the maximum, a fraction, a numeric string,
  // a bool, an array and null are all refused.
  const Case cases[] = {{0, true},
                        {400, true},
                        {-5, true},
                        {2147483647.0, true},
                        {-2147483648.0, true},
                        {2147483648.0, false},
                        {2.5, false},
                        {"400", false},
                        {true, false},
                        {QJsonArray{1}, false},
                        {QJsonValue::Null, false}};
  for (const auto& c : cases) {
    const auto r = args::int32(QJsonObject{{"width", c.value}}, "capture_backdrop", "width");
    EXPECT_EQ(r.ok(), c.ok) << QJsonValue(c.value).toVariant().toString().toStdString();
    // The failure text names the offending key, so the page can tell which argument was wrong.
    if (!c.ok) EXPECT_NE(r.error.find("width"), std::string::npos);
  }
  const auto absent = args::int32(QJsonObject{}, "capture_backdrop", "height");
  EXPECT_FALSE(absent.ok());
  // An absent key is reported as missing rather than as a wrong type.
  EXPECT_NE(absent.error.find("missing"), std::string::npos);
}

TEST(CommandArgs, BooleanAndText) {
  EXPECT_TRUE(*args::boolean(QJsonObject{{"excluded", true}}, "c", "excluded").value);
  // There is no coercion: neither the number 1 nor the string "true" counts as a boolean.
  EXPECT_FALSE(args::boolean(QJsonObject{{"excluded", 1}}, "c", "excluded").ok());
  EXPECT_FALSE(args::boolean(QJsonObject{{"excluded", "true"}}, "c", "excluded").ok());
  EXPECT_FALSE(args::boolean(QJsonObject{}, "c", "excluded").ok());
  // An empty string is still valid text.
  EXPECT_EQ(*args::text(QJsonObject{{"fileName", ""}}, "c", "fileName").value, "");
  EXPECT_FALSE(args::text(QJsonObject{{"fileName", 3}}, "c", "fileName").ok());
}

TEST(CommandArgs, BytesFromAListOrPacked) {
  const auto list = args::bytes(QJsonObject{{"bytes", QJsonArray{0, 37, 255}}}, "save_report", "bytes");
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list.value, QByteArray("\x00\x25\xff", 3));
  // Each of these fails: an element above 255 or below 0, a fractional or string element, a bare
  // string or number, invalid base64, and a packed object with any key besides $bytes.
  for (const QJsonValue& bad :
       {QJsonValue(QJsonArray{1, 256}), QJsonValue(QJsonArray{-1}), QJsonValue(QJsonArray{1.5}),
        QJsonValue(QJsonArray{"1"}), QJsonValue("AAEC"), QJsonValue(7),
        QJsonValue(QJsonObject{{"$bytes", "not base64!"}}), QJsonValue(QJsonObject{{"$bytes", "AA=="}, {"x", 1}})})
    EXPECT_FALSE(args::bytes(QJsonObject{{"bytes", bad}}, "save_report", "bytes").ok());
  const auto packed = args::bytes(QJsonObject{{"bytes", QJsonObject{{"$bytes", "AAEC/w=="}}}}, "save_report", "bytes");
  ASSERT_TRUE(packed.ok());
  EXPECT_EQ(*packed.value, QByteArray("\x00\x01\x02\xff", 4));
  // An empty list is accepted here; rejecting an empty payload is left to each command's own size
  // check.
  EXPECT_TRUE(args::bytes(QJsonObject{{"bytes", QJsonArray{}}}, "save_report", "bytes").ok());
}

TEST(CommandArgs, PackedBytesDecodeEveryLengthAndRefuseMalformedText) {
  QByteArray all;
  for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
  // Every remainder of the length by three, with every byte value present.
  for (const QByteArray& raw : {QByteArray(), all.left(1), all.left(2), all, all + all.left(1), all + all.left(2)}) {
    // Raw lengths 0, 1, 2, 256, 257 and 258 give every remainder mod 3, so base64 with no padding,
    // one '=' and two '=' are all decoded.
    const QJsonObject packed{{"$bytes", QString::fromLatin1(raw.toBase64())}};
    const auto r = args::bytes(QJsonObject{{"bytes", packed}}, "save_report", "bytes");
    ASSERT_TRUE(r.ok()) << raw.size();
    EXPECT_EQ(*r.value, raw) << raw.size();
  }
  // The refused texts include wrong or misplaced padding, a character outside the alphabet, a
  // newline, a space, data after padding, and non-ASCII bytes.
  for (const char* bad :
       {"YQ", "YQ=", "Y===", "YQ=a", "=YWJ", "YW=j", "Y!==", "YWJj\n", "YWJjZA==YWJj", "YW Jj", "YWJ\xc3\xa9"}) {
    const QJsonObject packed{{"$bytes", QString::fromUtf8(bad)}};
    EXPECT_FALSE(args::bytes(QJsonObject{{"bytes", packed}}, "save_report", "bytes").ok()) << bad;
  }
}

TEST(CommandArgs, StagedPartsJoinUpOnlyWhenEveryAnnouncedPartArrivedIntact) {
  QByteArray all;
  // 3000 bytes cut into 999-byte slices give four parts: 999, 999, 999 and 3 bytes.
  for (int i = 0; i < 3000; ++i) all.append(static_cast<char>(i * 7));
  args::Staged staged;
  for (qsizetype at = 0; at < all.size(); at += 999)
    args::stagePart(staged, QString::fromLatin1(all.mid(at, 999).toBase64()));
  const auto ref = [](int n) { return QJsonObject{{"bytes", QJsonObject{{"$staged", n}}}}; };
  // The $staged count must equal the number of parts staged, here 4, and the Staged pointer must
  // be passed.
  const auto joined = args::bytes(ref(4), "save_report", "bytes", &staged);
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(*joined.value, all);
  // A count that does not match, no parts at all, or a reference with company is refused.
  EXPECT_FALSE(args::bytes(ref(3), "save_report", "bytes", &staged).ok());
  EXPECT_FALSE(args::bytes(ref(4), "save_report", "bytes", nullptr).ok());
  EXPECT_FALSE(
      args::bytes(QJsonObject{{"bytes", QJsonObject{{"$staged", 4}, {"x", 1}}}}, "save_report", "bytes", &staged).ok());
  // One part that is not base64 spoils the whole argument.
  args::stagePart(staged, QStringLiteral("AB=C"));
  // The broken flag stays set, so even a now-matching count of 5 is refused.
  EXPECT_TRUE(staged.broken);
  EXPECT_FALSE(args::bytes(ref(5), "save_report", "bytes", &staged).ok());
}

TEST(CommandArgs, StagingKeepsNoMoreThanItsCapButStaysTooLargeForAnyCommand) {
  args::Staged staged;
  const QString part = QString::fromLatin1(QByteArray(3 * 1024 * 1024, 'x').toBase64());  // 3 MiB a part
  // Thirty 3 MiB parts make 90 MiB. Each part is counted, but only data up to kMaxStagedBytes is
  // kept, which is still above the 20 MiB report limit.
  for (int i = 0; i < 30; ++i) args::stagePart(staged, part);
  EXPECT_EQ(staged.parts, 30);
  EXPECT_LE(staged.data.size(), args::kMaxStagedBytes);
  EXPECT_GT(staged.data.size(), 20971520);
  // The part count matches, so the join succeeds; refusing the oversized blob is left to the
  // command.
  const auto r = args::bytes(QJsonObject{{"bytes", QJsonObject{{"$staged", 30}}}}, "save_report", "bytes", &staged);
  ASSERT_TRUE(r.ok());  // the command's size check then refuses it
  EXPECT_GT(r.value->size(), 20971520);
}

TEST(CommandArgs, AFailedBase64PartAppendsNothing) {
  QByteArray to("kept");
  // Decoding is all-or-nothing: on failure the buffer is left as it was, and it grows only on
  // success.
  EXPECT_FALSE(args::appendBase64(to, u"YWJjZA=!"));
  EXPECT_EQ(to, QByteArray("kept"));
  EXPECT_TRUE(args::appendBase64(to, u"YWJj"));
  EXPECT_EQ(to, QByteArray("keptabc"));
}
