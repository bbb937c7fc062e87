#pragma once
// The core and the OS layer speak UTF-8 std::string; Qt speaks QString.
#include <QString>
#include <string_view>

namespace quillora {

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace quillora
