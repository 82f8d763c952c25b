// kadrix-demo: creates a demonstration database (see DemoCommandMain for the command line).
// A console program: it needs no display, so that `make run` can prepare the database first.

#include "DemoData.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kelware"));
    QCoreApplication::setApplicationName(QStringLiteral("kadrix-demo"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    return DemoCommandMain(QCoreApplication::arguments().mid(1), out, err);
}
