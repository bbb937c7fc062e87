#pragma once
// The request headers a static file answer depends on, read as pure rules:
// which stored encoding to send, and whether the client's copy is current.
// Both read at most a bounded part of a header, so a hostile one costs little.
#include <string_view>

namespace qb {

enum class ContentCoding { identity, gzip, br };

struct AvailableCodings {
  bool br = false;
  bool gzip = false;
};

// The coding to send for an Accept-Encoding value: the highest q-value among
// the available ones, brotli before gzip before identity on a tie. Identity is
// the answer whenever nothing else is acceptable, even when the client
// refused it: a full answer is more useful to it than none.
ContentCoding choose_coding(std::string_view accept_encoding, AvailableCodings available);

// True when an If-None-Match value names `etag` (a quoted strong tag such as
// "\"abc-br\""), or is "*". Tags compare weakly, as the header requires.
bool etag_matches(std::string_view if_none_match, std::string_view etag);

}  // namespace qb
