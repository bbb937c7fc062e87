#pragma once
// The rules of the native commands without Qt: the report's file name and
// saving, the capture size. shell/command_handler.cpp takes the calls.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora {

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
