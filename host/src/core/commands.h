#pragma once
// The four native commands the pages may invoke.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora {

inline constexpr std::array<std::string_view, 4> kCommands{"quit_app", "save_report", "capture_backdrop",
                                                           "set_capture_excluded"};
inline constexpr std::size_t kMaxReportBytes = 20971520;
inline constexpr int kMaxCaptureSide = 400;

// The file's base name from the page's fileName (no extension).
std::string reportBaseName(std::string_view fileName);
// The n-th candidate file name (1 = no number).
std::string reportCandidate(const std::string& base, unsigned n);

// Saves into `folder` (nullopt: unknown) under the first free name; returns the full path.
Result<std::string> saveReport(std::string_view fileName, std::span<const std::uint8_t> bytes,
                               const std::optional<std::string>& folder);

Status checkCaptureSize(long long width, long long height);

}  // namespace quillora
