#pragma once
// The window operations a page may ask of its own window, by name, and those
// that exist but are never granted. Which of them a page gets is the
// permission set's say (context::App::allowedWindowOps, permissionWindows).
#include <QJsonObject>
#include <QJsonValue>
#include <QStringView>
#include <string_view>

#include "core/result.h"

namespace quillora::shell {

class HostView;

// The value for the page (null after an action), or why the operation failed.
using WindowOpResult = Result<QJsonValue>;

struct WindowOp {
  std::string_view name;
  // nullptr: a built-in operation that the pages are never granted.
  WindowOpResult (*run)(HostView& view, const char* name, const QJsonObject& args);
  bool refused() const { return run == nullptr; }
};

// nullptr for a name that is no window operation at all.
const WindowOp* findWindowOp(QStringView name);

}  // namespace quillora::shell
