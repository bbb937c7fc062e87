/*
 * Server side of WebSocket framing: the handshake accept key, a shape check on the client's key,
 * unmasked server frames, and Parser::feed. feed turns masked client bytes into whole messages and
 * control frames. It keeps unconsumed bytes in pending_ and a partly received fragmented message
 * in message_ between calls, so it must be fed the connection's bytes in order. A false return
 * reports a protocol breach.
 */
#include "wsframe.hpp"

#include "encoding.hpp"

#include <openssl/sha.h>

#include <cctype>

namespace qb::ws {

// The accept value is the SHA-1 of the client key plus the protocol's fixed suffix, in padded
// standard base64, which the client compares against its own result.
std::string accept_key(std::string_view client_key) {
  std::string text(client_key);
  text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool valid_client_key(std::string_view key) {
  // 24 characters ending in "==" encode exactly 16 bytes.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  for (char ch : key.substr(0, 22))
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '/')) return false;
  return true;
}

std::string frame(Op op, std::string_view payload) {
  std::string out;
  std::size_t n = payload.size();
  out.reserve(n + 10);
  out += static_cast<char>(0x80 | static_cast<std::uint8_t>(op));
  // The length takes its shortest form: below 126 it fits in the second byte, up to 65535 it takes
  // two bytes after 126, and above that eight bytes after 127. A 300-byte payload gives 0x81 126
  // 0x01 0x2C. These frames always set FIN and are never masked.
  if (n < 126) {
    out += static_cast<char>(n);
  } else if (n <= 0xFFFF) {
    out += static_cast<char>(126);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
  } else {
    out += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((std::uint64_t(n) >> shift) & 0xFF);
  }
  out.append(payload);
  return out;
}

bool Parser::feed(std::string_view bytes, std::vector<Event>& out) {
  pending_.append(bytes);
  std::size_t pos = 0;
  for (;;) {
    std::string_view rest = std::string_view(pending_).substr(pos);
    if (rest.size() < 2) break;
    auto b0 = static_cast<std::uint8_t>(rest[0]), b1 = static_cast<std::uint8_t>(rest[1]);
    bool fin = b0 & 0x80;
    if (b0 & 0x70) return false;  // no extension was agreed
    auto code = b0 & 0x0F;
    // Opcodes 3-7 and 11-15 are reserved and rejected.
    if (code > 2 && code < 8) return false;
    if (code > 10) return false;
    Op op = static_cast<Op>(code);
    if (!(b1 & 0x80)) return false;  // clients always mask
    std::uint64_t len = b1 & 0x7F;
    std::size_t head = 2;
    if (len == 126) {
      if (rest.size() < 4) break;
      len = (std::uint64_t(static_cast<std::uint8_t>(rest[2])) << 8) | static_cast<std::uint8_t>(rest[3]);
      head = 4;
    } else if (len == 127) {
      if (rest.size() < 10) break;
      len = 0;
      for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<std::uint8_t>(rest[2 + i]);
      head = 10;
    }
    bool control = code >= 8;
    // Control frames must be unfragmented and at most 125 bytes long.
    if (control && (!fin || len > 125)) return false;
    if (!control) {
      // A continuation needs an open message, and a new data frame must not interrupt one.
      if (op == Op::continuation ? !in_message_ : in_message_) return false;
      // Checked before the payload arrives, against what the message already holds. Subtracting
      // instead of adding keeps a huge 64-bit length from overflowing.
      if (len > max_message_ - message_.size()) return false;
    }
    // Waits for the whole frame; its bytes stay in pending_ for the next call.
    if (rest.size() < head + 4 + len) break;
    const char* mask = rest.data() + head;
    const char* data = mask + 4;
    std::string payload(static_cast<std::size_t>(len), '\0');
    // The 4-byte mask repeats over the payload: byte i uses mask[i % 4].
    for (std::size_t i = 0; i < len; ++i) payload[i] = static_cast<char>(data[i] ^ mask[i & 3]);
    pos += head + 4 + static_cast<std::size_t>(len);
    // Control frames may arrive between fragments; they are reported at once and leave message_
    // untouched.
    if (control) {
      out.push_back({op, std::move(payload)});
      continue;
    }
    if (op != Op::continuation) {
      in_message_ = true;
      message_op_ = op;
    }
    message_ += payload;
    if (fin) {
      out.push_back({message_op_, std::move(message_)});
      message_.clear();
      in_message_ = false;
    }
  }
  // Drops only the bytes consumed, keeping any partial frame at the front for the next call.
  pending_.erase(0, pos);
  return true;
}

}  // namespace qb::ws
