// A window that starts a real drag of what it is given (a local file's path or
// a link) as soon as the mouse is pressed on it, for the real-host drop tests:
// drag-source PATH-OR-URL
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

class Source : public QWidget {
 public:
  explicit Source(QUrl url) : url_(std::move(url)) {
    setWindowTitle(QStringLiteral("drag-source"));
    setWindowFlag(Qt::WindowStaysOnTopHint);  // above the maximised control window
    setGeometry(0, 0, 120, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    data->setUrls({url_});
    data->setText(url_.toString());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction);
    std::printf("dropped %d\n", int(action));
    std::fflush(stdout);
  }
  void showEvent(QShowEvent*) override {
    std::puts("ready");
    std::fflush(stdout);
  }

 private:
  QUrl url_;
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString what = QString::fromLocal8Bit(argv[1]);
  Source source(what.startsWith('/') ? QUrl::fromLocalFile(what) : QUrl(what));
  source.show();
  return app.exec();
}
