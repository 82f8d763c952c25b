/*
 * Wraps the delivery of each event in a try block, so that an exception ends only the handling of
 * that event.
 */
#include "KApplication.h"

#include "ExceptHandler.h"
#include "Exceptions.h"

TKApplication::TKApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{ }

TKApplication::~TKApplication() = default;

bool TKApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        HandleExcept(e, receiver, QString(), ExceptMaskStandard);
    } catch (...) {
        // A thrown value of another type carries no readable message, so a general one is
        // reported.
        HandleExcept(EKadrixException(QStringLiteral("Неизвестная ошибка")), receiver, QString(),
            ExceptMaskStandard);
    }
    return false;
}
