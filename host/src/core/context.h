#pragma once
// The configuration context: fixed when the executable is built (generated
// from host/quillora.conf.json and the UI build output).
#include <cstddef>
#include <span>
#include <string_view>

namespace quillora::context {

struct WindowDef {
  std::string_view label, url, title;
  int width, height, minWidth, minHeight;
  bool center, visible, focus, transparent, decorations, shadow, alwaysOnTop, skipTaskbar;
};

struct CspDirective {
  std::string_view name, sources;
};

struct EmbeddedFile {
  std::string_view path;  // without a leading "/", e.g. "assets/index-1a2b.js"
  std::string_view mime;
  const unsigned char* data;  // Brotli
  std::size_t size;
  std::size_t rawSize;
};

struct App {
  std::string_view productName, version, identifier, packageName, scheme, schemeHost, browserArgs;
  std::string_view supabaseUrl, studentUrl;  // from the UI build
  std::span<const WindowDef> windows;
  std::span<const CspDirective> csp;
  std::span<const std::string_view> permissionWindows;
  std::span<const std::string_view> allowedWindowOps;
  std::span<const EmbeddedFile> files;
  std::span<const std::string_view> scriptDigests;  // base64 sha256, one per .js file
};

const App& app();

}  // namespace quillora::context
