/*
 * Writes bytes a page sends into a folder without overwriting a file. The page's name is first
 * reduced to a base name of plain characters, then numbered candidate names are tried until the OS
 * layer creates a new file or fails. SavedFileKind supplies the extension, the fallback name, the
 * size limit and the refusal text, and the report wrappers fix that kind to kReportFile.
 * checkCaptureSize bounds a capture's width and height.
 */
#include "commands.h"

#include "os/os.h"

namespace quillora {

namespace {
bool keptInName(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '.' || c == '_';
}
}  // namespace

std::string savedBaseName(const SavedFileKind& kind, std::string_view fileName) {
  while (fileName.ends_with(kind.extension)) fileName.remove_suffix(kind.extension.size());
  std::string base;
  // Path separators and every character outside this set are dropped.
  for (char c : fileName)
    if (keptInName(c)) base.push_back(c);
  const auto trimmed = [](char c) { return c == '.' || c == ' '; };
  std::size_t begin = 0, end = base.size();
  while (begin < end && trimmed(base[begin])) ++begin;
  while (end > begin && trimmed(base[end - 1])) --end;
  // Trace: "../My Report!.pdf" becomes "../My Report!", then "..My Report" after filtering, then
  // "My Report" after trimming.
  base = base.substr(begin, end - begin);
  return base.empty() ? std::string(kind.fallbackName) : base;
}

std::string savedCandidate(const SavedFileKind& kind, const std::string& base, unsigned n) {
  // n = 2 gives "base (2).pdf"; 0 and 1 both give the bare name.
  if (n <= 1) return base + std::string(kind.extension);
  return base + " (" + std::to_string(n) + ")" + std::string(kind.extension);
}

Result<std::string> saveNewFile(const SavedFileKind& kind, std::string_view fileName,
                                std::span<const std::uint8_t> bytes, const std::optional<std::string>& folder) {
  // Empty and oversized data are refused before the folder is even looked at.
  if (bytes.empty() || bytes.size() > kind.maxBytes) return Result<std::string>::failure(std::string(kind.sizeError));
  const std::string base = savedBaseName(kind, fileName);
  if (!folder || folder->empty()) return Result<std::string>::failure("unknown path");
  std::string dir = *folder;
  // The check above makes dir non-empty, so back() is valid. A lone root separator is kept whole.
  if (dir.back() == os::pathSeparator() && dir.size() > 1) dir.pop_back();
  // The loop ends only on success or failure; each Exists moves on to the next number.
  for (unsigned n = 1;; ++n) {
    const std::string path = dir + os::pathSeparator() + savedCandidate(kind, base, n);
    const os::CreateResult created = os::writeNewFile(path, bytes);
    if (created.outcome == os::CreateOutcome::Exists) continue;
    if (created.outcome == os::CreateOutcome::Failed) return Result<std::string>::failure(created.error);
    return Result<std::string>::success(path);
  }
}

std::string reportBaseName(std::string_view fileName) { return savedBaseName(kReportFile, fileName); }

std::string reportCandidate(const std::string& base, unsigned n) { return savedCandidate(kReportFile, base, n); }

Result<std::string> saveReport(std::string_view fileName, std::span<const std::uint8_t> bytes,
                               const std::optional<std::string>& folder) {
  return saveNewFile(kReportFile, fileName, bytes, folder);
}

Status checkCaptureSize(long long width, long long height) {
  // Both sides must lie in 1..400, inclusive.
  if (width < 1 || width > kMaxCaptureSide || height < 1 || height > kMaxCaptureSide)
    return Status::failure("invalid capture size");
  return Status::success();
}

}  // namespace quillora
