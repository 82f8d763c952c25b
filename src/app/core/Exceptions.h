#pragma once
// The program's exception classes. Every failure the program raises itself is one of these;
// className() is what error reports show as the exception class.

#include <QByteArray>
#include <QString>
#include <exception>

class EKadrixException : public std::exception
{
public:
    explicit EKadrixException(const QString &message)
        : m_message(message)
        , m_utf8(message.toUtf8())
    { }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    virtual const char *className() const { return "Exception"; }

private:
    QString m_message;
    QByteArray m_utf8;
};

#define KADRIX_DECLARE_EXCEPTION(Name, Base)                                                       \
    class Name : public Base                                                                       \
    {                                                                                              \
    public:                                                                                        \
        using Base::Base;                                                                          \
        const char *className() const override { return #Name; }                                   \
    };

KADRIX_DECLARE_EXCEPTION(EDllException, EKadrixException)
KADRIX_DECLARE_EXCEPTION(TOpenDataSetError, EKadrixException)
KADRIX_DECLARE_EXCEPTION(CryptApiException, EKadrixException)
KADRIX_DECLARE_EXCEPTION(EChangePwdException, EKadrixException)
KADRIX_DECLARE_EXCEPTION(ESystemError, EKadrixException)
KADRIX_DECLARE_EXCEPTION(EKelDbError, EKadrixException)
KADRIX_DECLARE_EXCEPTION(EKDbFilterError, EKadrixException)
KADRIX_DECLARE_EXCEPTION(EKDbEditorError, EKadrixException)
KADRIX_DECLARE_EXCEPTION(EKDbUpdaterError, EKadrixException)
// Errors reported by the database engine or its client library.
KADRIX_DECLARE_EXCEPTION(EDatabaseError, EKadrixException)
// Misuse of a dataset (wrong state, unknown field, malformed filter text).
KADRIX_DECLARE_EXCEPTION(EDataSetError, EKadrixException)
// The silent exception: ends an operation without a report (a handler answered "abort").
KADRIX_DECLARE_EXCEPTION(EAbort, EKadrixException)
