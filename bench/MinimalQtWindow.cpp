// The idle benchmark's yardstick: a minimal Qt Widgets program that shows one window.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Minimal");
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("One window, nothing else."));
    window.resize(520, 620);
    window.show();
    return application.exec();
}
