// A window that starts a real drag of a file and a link as soon as the mouse
// is pressed on it, for the real-host drop tests: drag-source FILE URL
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

class Source : public QWidget {
 public:
  Source(QUrl file, QUrl link) : file_(std::move(file)), link_(std::move(link)) {
    setWindowTitle(QStringLiteral("drag-source"));
    setGeometry(0, 0, 120, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* data = new QMimeData;
    data->setUrls({file_, link_});
    data->setText(link_.toString());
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
  QUrl file_, link_;
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) return 2;
  Source source(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])), QUrl(QString::fromLocal8Bit(argv[2])));
  source.show();
  return app.exec();
}
