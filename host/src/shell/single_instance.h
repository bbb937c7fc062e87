#pragma once
// One running instance per user and log-on session: a later launch hands its
// arguments to the running one, lets it take the foreground, and ends.
#include <QLocalServer>
#include <QString>
#include <functional>

namespace quillora::shell {

class SingleInstance {
 public:
  explicit SingleInstance(QString name) : name_(std::move(name)) {}
  // True when a running instance took the hand-over: this process should end.
  bool handOver();
  // Waits for later launches and calls `onHandOver` for each; false with
  // `error` set when the name cannot be had.
  bool listen(std::function<void()> onHandOver, QString& error);

 private:
  QString name_;
  QLocalServer server_;
};

}  // namespace quillora::shell
