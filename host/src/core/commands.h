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
inline constexpr std::size_t kMaxSpreadsheetBytes = 20971520;
inline constexpr int kMaxCaptureSide = 400;

// A kind of file the pages save into Downloads: its extension, the name used
// when the page's name keeps nothing, its size limit and the refusal text.
struct SavedFileKind {
  std::string_view extension;
  std::string_view fallbackName;
  std::size_t maxBytes;
  std::string_view sizeError;
};
inline constexpr SavedFileKind kReportFile{".pdf", "Quillora report", kMaxReportBytes, "invalid report size"};
inline constexpr SavedFileKind kSpreadsheetFile{".csv", "Quillora spreadsheet", kMaxSpreadsheetBytes,
                                                "invalid spreadsheet size"};

std::string savedBaseName(const SavedFileKind& kind, std::string_view fileName);
std::string savedCandidate(const SavedFileKind& kind, const std::string& base, unsigned n);
// Creates the file in `folder` (nullopt: unknown) under the first free name, never
// over an existing one; returns the full path.
Result<std::string> saveNewFile(const SavedFileKind& kind, std::string_view fileName,
                                std::span<const std::uint8_t> bytes, const std::optional<std::string>& folder);

// The file's base name from the page's fileName (no extension).
std::string reportBaseName(std::string_view fileName);
// The n-th candidate file name (1 = no number).
std::string reportCandidate(const std::string& base, unsigned n);

// Saves into `folder` (nullopt: unknown) under the first free name; returns the full path.
Result<std::string> saveReport(std::string_view fileName, std::span<const std::uint8_t> bytes,
                               const std::optional<std::string>& folder);

Status checkCaptureSize(long long width, long long height);

}  // namespace quillora
