#pragma once
// The connection settings dialog: an SQLite file or a PostgreSQL server, the program's three
// connection options, a connection test; OK writes the configuration file.

#include "ConnConfig.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace KAdoConn {

class TFormConnParams : public QDialog
{
    Q_OBJECT

public:
    // shown: the settings to start from; saved: whether they are what the file holds now.
    TFormConnParams(
        const QString &cfgPath, const TConnConfig &shown, bool saved, QWidget *parent = nullptr);

    // The settings as the fields hold them.
    TConnConfig fieldsConfig() const;
    // True once OK wrote a configuration that differs from the one the dialog started from.
    bool changed() const { return m_changed; }

    void accept() override;

private:
    void buildForm();
    void showConfig(const TConnConfig &config);
    void updateEnabled();
    void browseFile();
    void testConnection();
    // False with the message and the field to fix.
    bool checkValues(QString *message, QWidget **field) const;

    QString m_cfgPath;
    TConnConfig m_shown;
    bool m_saved = false;
    bool m_changed = false;

    // All owned by the dialog.
    QRadioButton *m_sqlite = nullptr;
    QRadioButton *m_postgres = nullptr;
    QLineEdit *m_file = nullptr;
    QPushButton *m_browse = nullptr;
    QLineEdit *m_host = nullptr;
    QSpinBox *m_port = nullptr;
    QLineEdit *m_database = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_dateFormat = nullptr;
    QCheckBox *m_upperEnabled = nullptr;
    QSpinBox *m_watchDog = nullptr;
    QPushButton *m_test = nullptr;
    QWidget *m_buttonsPanel = nullptr;
    QList<QWidget *> m_sqliteFields;
    QList<QWidget *> m_pgFields;
};

// Runs the dialog for the configuration file, starting from the file or, when it is missing or
// damaged, from the current configuration string; true when a changed configuration was saved.
bool EditConnection(const QString &cfgPath, const QString &current);

} // namespace KAdoConn
