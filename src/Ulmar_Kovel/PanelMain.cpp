#include <QApplication>

// Entry of the panel program, loaded by the executable when it is not a hook process.
extern "C" __attribute__((visibility("default"))) int ulmarKovelPanelMain(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setApplicationName("Ulmar Kovel");
    application.setQuitOnLastWindowClosed(false); // an accessory: no window keeps it alive
    return application.exec();
}
