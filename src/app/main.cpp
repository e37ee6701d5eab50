#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvanto24"));
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Zelvanto24"));
    w.setCentralWidget(new QLabel(QStringLiteral("Zelvanto24")));
    w.resize(1024, 700);
    w.show();
    return app.exec();
}
