#pragma once
// The program's application object: an exception that escapes an event handler or a slot is
// reported through HandleExcept (the receiver as sender, no description, mask 510) and the
// program goes on instead of ending.

#include <QApplication>

class TKApplication : public QApplication
{
    Q_OBJECT
public:
    TKApplication(int &argc, char **argv);
    ~TKApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};
