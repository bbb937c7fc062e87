// The nesting bound checked before JSON is parsed: for every text the parser
// accepts, the check agrees with the depth the parser itself sees.
#include "check.hpp"
#include "json_depth.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace {

// Counts the nesting as the parser reports it, without building a document;
// strict, as the server parses: nothing may follow the value.
struct DepthSax : nlohmann::json_sax<nlohmann::json> {
  int depth = 0, deepest = 0;
  bool open() {
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the bound, so that shallow limits are tried as often as the server's own.
  int max_depth = data[0] % 70;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  DepthSax sax;
  if (!nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json)) return 0;
  // The parser reads up to a NUL byte, as the end of a C string; what follows
  // it is never parsed, so only the check of the whole text must be safe.
  std::string read = text.substr(0, text.find('\0'));
  FUZZ_CHECK(qb::json_depth_ok(read, max_depth) == (sax.deepest <= max_depth));
  if (sax.deepest > max_depth) FUZZ_CHECK(!qb::json_depth_ok(text, max_depth));
  return 0;
}
