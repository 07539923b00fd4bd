// Program entry of the operator program (the main window comes with its own commit).
#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tebrin200Zeq Programmer Wizard");
    return 0;
}
