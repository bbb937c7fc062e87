#include "commands.h"

#include "os/os.h"

namespace quillora {

namespace {
bool keptInName(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '.' || c == '_';
}
}  // namespace

std::string reportBaseName(std::string_view fileName) {
  constexpr std::string_view ext = ".pdf";
  while (fileName.ends_with(ext)) fileName.remove_suffix(ext.size());
  std::string base;
  for (char c : fileName)
    if (keptInName(c)) base.push_back(c);
  const auto trimmed = [](char c) { return c == '.' || c == ' '; };
  std::size_t begin = 0, end = base.size();
  while (begin < end && trimmed(base[begin])) ++begin;
  while (end > begin && trimmed(base[end - 1])) --end;
  base = base.substr(begin, end - begin);
  return base.empty() ? std::string("Quillora report") : base;
}

std::string reportCandidate(const std::string& base, unsigned n) {
  if (n <= 1) return base + ".pdf";
  return base + " (" + std::to_string(n) + ").pdf";
}

Result<std::string> saveReport(std::string_view fileName, std::span<const std::uint8_t> bytes,
                               const std::optional<std::string>& folder) {
  if (bytes.empty() || bytes.size() > kMaxReportBytes) return Result<std::string>::failure("invalid report size");
  const std::string base = reportBaseName(fileName);
  if (!folder || folder->empty()) return Result<std::string>::failure("unknown path");
  std::string dir = *folder;
  if (dir.back() == os::pathSeparator() && dir.size() > 1) dir.pop_back();
  for (unsigned n = 1;; ++n) {
    const std::string path = dir + os::pathSeparator() + reportCandidate(base, n);
    const os::CreateResult created = os::writeNewFile(path, bytes);
    if (created.outcome == os::CreateOutcome::Exists) continue;
    if (created.outcome == os::CreateOutcome::Failed) return Result<std::string>::failure(created.error);
    return Result<std::string>::success(path);
  }
}

Status checkCaptureSize(long long width, long long height) {
  if (width < 1 || width > kMaxCaptureSide || height < 1 || height > kMaxCaptureSide)
    return Status::failure("invalid capture size");
  return Status::success();
}

}  // namespace quillora
