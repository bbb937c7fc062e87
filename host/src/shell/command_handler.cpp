/*
 * Runs the native commands that pages send through a window's bridge, and answers each one under
 * the request's id. Each branch reads its arguments and rejects the call at the first one that is
 * bad. Quick commands answer at once on the main thread. Saving a file and capturing the screen
 * run on the global thread pool through onWorker, which posts the result back to the main thread
 * and drops it if the bridge has been destroyed in the meantime. A command that matches no branch
 * is rejected as unknown.
 */
#include "command_handler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "core/command_args.h"
#include "core/commands.h"
#include "os/os.h"
#include "qt_text.h"

namespace quillora {

namespace {

// What a worker hands back: a value, a failure text, or a result already
// written as JSON text (a picture: encoding it there keeps the main thread free).
struct Outcome {
  // When false, value holds the failure text that is passed to reject.
  bool ok;
  QJsonValue value;
  // A null string means there is no prebuilt JSON, and only then is value resolved; an empty but
  // non-null string still goes to resolveJson.
  QString json;
};

// Runs `work` on the worker pool and answers on the main thread, if the page is still there.
template <class Work>
void onWorker(shell::Bridge& bridge, int id, Work work) {
  // The QPointer becomes null when the Bridge is deleted, so a page closed while the work runs
  // gets no answer, rather than a call on a freed object.
  QPointer<shell::Bridge> target(&bridge);
  // The work runs on a pool thread, so it must not touch widgets; only the bridge call below does,
  // back on the main thread.
  QThreadPool::globalInstance()->start([target, id, work = std::move(work)]() mutable {
    Outcome outcome = work();
    // A queued call on the application object runs the lambda in the main thread's event loop,
    // where the bridge lives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, id, outcome = std::move(outcome)] {
          if (!target) return;
          if (!outcome.ok) target->reject(id, outcome.value.toString());
          else if (!outcome.json.isNull()) target->resolveJson(id, outcome.json);
          else target->resolve(id, outcome.value);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace

// Each branch returns once it has answered or handed its work to a worker, so the final reject
// runs only for an unmatched command.
void handleCommand(shell::QtShell& shell, shell::Bridge& bridge, int id, const QString& command,
                   const QJsonObject& args) {
  if (command == "quit_app") {
    shell.requestExit(0);
    // QCoreApplication::exit only tells the event loop to return, so this answer is still sent.
    return bridge.resolve(id, QJsonValue::Null);
  }
  if (command == "set_language") {
    // The control window's language setting: the tray and the host's messages follow it.
    auto language = args::text(args, "set_language", "language");
    if (!language.ok()) return bridge.reject(id, qs(language.error));
    shell.setTexts(HostTexts::forLanguages({language.value->toStdString()}));
    return bridge.resolve(id, QJsonValue::Null);
  }
  if (command == "save_report" || command == "save_spreadsheet") {
    const std::string name = command.toStdString();
    // kind refers to one of the two constants, not to a local of this function, so the worker can
    // capture it by reference.
    const SavedFileKind& kind = command == "save_report" ? kReportFile : kSpreadsheetFile;
    auto fileName = args::text(args, name.c_str(), "fileName");
    if (!fileName.ok()) return bridge.reject(id, qs(fileName.error));
    // The bytes may come from data staged earlier under this id. Bridge::invoke drops the staged
    // entry after this function returns, so the array is moved into the worker's capture.
    auto bytes = args::bytes(args, name.c_str(), "bytes", bridge.staged(id));
    if (!bytes.ok()) return bridge.reject(id, qs(bytes.error));
    return onWorker(bridge, id, [&kind, file = fileName.value->toStdString(), data = std::move(*bytes.value)] {
      const auto* begin = reinterpret_cast<const std::uint8_t*>(data.constData());
      // The span views the array without copying it. On success, saved.value is the written path:
      // it is revealed in the file manager and returned to the page.
      auto saved = saveNewFile(kind, file, std::span(begin, static_cast<std::size_t>(data.size())), os::downloadsDir());
      if (!saved.ok()) return Outcome{false, qs(saved.error), {}};
      os::revealFile(*saved.value);
      return Outcome{true, qs(*saved.value), {}};
    });
  }
  if (command == "capture_backdrop") {
    auto width = args::int32(args, "capture_backdrop", "width");
    if (!width.ok()) return bridge.reject(id, qs(width.error));
    auto height = args::int32(args, "capture_backdrop", "height");
    if (!height.ok()) return bridge.reject(id, qs(height.error));
    if (const Status s = checkCaptureSize(*width.value, *height.value); !s.ok) return bridge.reject(id, qs(s.error));
    shell::HostView* view = bridge.view();
    if (!view) return bridge.reject(id, QStringLiteral("the window's position and size cannot be read"));
    // frameGeometry is in device-independent pixels; multiplying by the ratio gives physical
    // pixels. For example, a frame at (100, 50) sized 800×600 with a ratio of 1.5 becomes the rect
    // (150, 75, 1200, 900).
    const qreal dpr = view->devicePixelRatioF();
    const QRect frame = view->frameGeometry();
    const os::Rect rect{qRound(frame.x() * dpr), qRound(frame.y() * dpr), qRound(frame.width() * dpr),
                        qRound(frame.height() * dpr)};
    // w and h are the requested picture size, passed separately from the screen area to capture.
    return onWorker(bridge, id, [rect, w = *width.value, h = *height.value] {
      auto picture = os::captureScreen(rect, w, h);
      if (!picture.ok()) return Outcome{false, qs(picture.error), {}};
      // fromRawData wraps the captured bytes without copying, and base64 is taken from them inside
      // this lambda.
      const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(picture.value->data()),
                                                     static_cast<qsizetype>(picture.value->size()));
      // Binary results travel as {"$bytes": base64}; base64 needs no escaping in JSON.
      return Outcome{true,
                     {},
                     QLatin1String(R"({"$bytes":")") + QLatin1String(raw.toBase64()) + QLatin1String(R"("})")};
    });
  }
  if (command == "set_capture_excluded") {
    auto excluded = args::boolean(args, "set_capture_excluded", "excluded");
    if (!excluded.ok()) return bridge.reject(id, qs(excluded.error));
    shell::HostView* view = bridge.view();
    if (!view) return bridge.reject(id, QStringLiteral("the window has no native handle"));
    // winId is the native window handle, passed to the os layer as a plain integer.
    const Status s = os::setCaptureExcluded(static_cast<std::uintptr_t>(view->winId()), *excluded.value);
    return s.ok ? bridge.resolve(id, QJsonValue::Null) : bridge.reject(id, qs(s.error));
  }
  bridge.reject(id, QStringLiteral("unknown command `%1`").arg(command));
}

}  // namespace quillora
