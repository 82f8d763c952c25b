// Who created and who last changed a record: the audit fields filled before a post.
#include "AuditFields.h"
#include "TestSupport.h"
#include "UserData.h"
#include "UsersTestKit.h"

namespace {

// A signed-in user whose Id is the value the tests expect in id_creator and id_changer.
TUserData userWithId(int id)
{
    TUserData user;
    user.Id = id;
    user.Role = 2;
    user.SignedIn = true;
    return user;
}

// Must stay equal to the '2001-02-03 04:05:06' literals of the data rows below: audit() recognises
// an untouched time only by comparing with this value.
const QDateTime kLongAgo(QDate(2001, 2, 3), QTime(4, 5, 6));

} // namespace

// Each test gets its own database from init(). Rows are posted through a query from employees(),
// whose BeforePost handler fills the audit fields, and are then read back by audit() or value()
// with a separate query, so the checks see what was stored and not the dataset's buffer.
class TestAuditFields : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TestDatabase> m_db;
    // Declared after m_db so that it is destroyed first, the same order as in cleanup().
    std::unique_ptr<TKConnection> m_conn;

    // created | id_creator | changed | id_changer of the employee, "null" for a null value.
    QString audit(int id)
    {
        TKQuery *q = OpenQuery(m_conn.get(),
            QStringLiteral("SELECT created, id_creator, changed, id_changer "
                           "FROM employees WHERE id=%1")
                .arg(id),
            30);
        QStringList values;
        // The SELECT alternates times and user ids: even indexes are times, odd ones ids. "recent"
        // stands for any time other than kLongAgo, so a row inserted by user 7 reads "recent | 7 |
        // recent | 7".
        for (int i = 0; i < 4; ++i) {
            TKField *f = q->Field(i);
            if (f->IsNull())
                values << QStringLiteral("null");
            else if (i % 2 == 0)
                values << (f->AsDateTime() == kLongAgo ? QStringLiteral("long ago")
                                                       : QStringLiteral("recent"));
            else
                values << QString::number(f->AsInteger());
        }
        FreeQuery(q);
        return values.join(QStringLiteral(" | "));
    }

    // The column name goes into the SQL as it is and the result is read as a date and time, so
    // this suits created and changed, not the id columns.
    QDateTime value(int id, const char *column)
    {
        TKQuery *q = OpenQuery(m_conn.get(),
            QStringLiteral("SELECT %1 FROM employees WHERE id=%2")
                .arg(QLatin1String(column))
                .arg(id),
            30);
        const QDateTime v = q->Field(0)->AsDateTime();
        FreeQuery(q);
        return v;
    }

    // An open query over the whole table. It keeps a plain pointer to the connection, so it has to
    // be gone before cleanup() resets m_conn.
    std::unique_ptr<TKQuery> employees(const TUserData &user)
    {
        auto q = std::make_unique<TKQuery>();
        q->SetConnection(m_conn.get());
        q->SetSQL(QStringLiteral("SELECT * FROM employees ORDER BY id"));
        // The user is captured by copy because callers pass a temporary that is gone by the time
        // of the post.
        q->BeforePost = [user](TKDataSet &ds) { FillAuditFields(&ds, user); };
        q->Open();
        return q;
    }

    // Leaves the audit columns unset, so whatever they hold afterwards comes from BeforePost. The
    // team, category and post ids of 1 are the rows added by init().
    void insertEmployee(TKQuery *q, int id)
    {
        q->Append();
        q->FieldByName(QStringLiteral("id"))->SetAsInteger(id);
        q->FieldByName(QStringLiteral("id_teams"))->SetAsInteger(1);
        q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Сотрудник %1").arg(id));
        q->FieldByName(QStringLiteral("birthday"))->SetAsDate(QDate(1980, 1, 1));
        q->FieldByName(QStringLiteral("id_categories"))->SetAsInteger(1);
        q->FieldByName(QStringLiteral("id_posts"))->SetAsInteger(1);
        q->Post();
    }

private Q_SLOTS:
    void init()
    {
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_conn = KTest::OpenConnection(*m_db);
        QVERIFY(KTest::CreateProgramSchema(m_conn.get()));
        // The team, category and post the employees of these tests refer to.
        m_conn->Execute(
            QStringLiteral("INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Бригада 01')"));
        m_conn->Execute(QStringLiteral("INSERT INTO categories (id, name) VALUES (1, 'Рабочие')"));
        m_conn->Execute(QStringLiteral("INSERT INTO posts (id, name) VALUES (1, 'Грузчик')"));
    }
    void cleanup()
    {
        m_conn.reset();
        m_db.reset();
    }

    void insertSetsAllFour()
    {
        // One second earlier because stored times have no milliseconds: a post at 12:00:00.700 is
        // stored as 12:00:00.000, which would be less than a start time of 12:00:00.650.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        {
            auto q = employees(userWithId(7));
            insertEmployee(q.get(), 1);
        }
        QCOMPARE(audit(1), QStringLiteral("recent | 7 | recent | 7"));
        // Equality holds only if both columns get the same moment, not two separate clock
        // readings.
        QCOMPARE(value(1, "created"), value(1, "changed"));
        QVERIFY(value(1, "created") >= before);
        QCOMPARE(value(1, "created").time().msec(), 0);
    }

    // Given a record created long ago by user 7, when user 9 posts it: the row as stored.
    void laterPostByAnotherUser_data()
    {
        QTest::addColumn<QString>("initial"); // the audit columns before, as SQL values
        QTest::addColumn<bool>("changeName");
        QTest::addColumn<QString>("expected");
        const QString old = QStringLiteral("'2001-02-03 04:05:06', 7, '2001-02-03 04:05:06', 7");
        QTest::newRow("changed record") << old << true << "long ago | 7 | recent | 9";
        // A post without changes must not name user 9 as the changer when the audit fields are
        // already filled.
        QTest::newRow("unchanged record") << old << false << "long ago | 7 | long ago | 7";
        QTest::newRow("changed, audit empty")
            << "NULL, NULL, NULL, NULL" << true << "recent | 9 | recent | 9";
        // Empty audit fields are filled even if nothing else changed, so the handler has to run
        // for such a post too.
        QTest::newRow("unchanged, audit empty")
            << "NULL, NULL, NULL, NULL" << false << "recent | 9 | recent | 9";
        // The creator's time and id are completed separately: the old created stays while the
        // missing id_creator becomes 9.
        QTest::newRow("changed, creator missing")
            << "'2001-02-03 04:05:06', NULL, '2001-02-03 04:05:06', 7" << true
            << "long ago | 9 | recent | 9";
    }
    void laterPostByAnotherUser()
    {
        QFETCH(QString, initial);
        QFETCH(bool, changeName);
        QFETCH(QString, expected);
        // The single %1 takes all four audit values at once, as one comma-separated piece of SQL.
        m_conn->Execute(
            QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, "
                           "id_categories, id_posts, created, id_creator, changed, "
                           "id_changer) VALUES (1, 1, 'Сотрудник', '1980-01-01', 1, 1, %1)")
                .arg(initial),
            30);
        auto q = employees(userWithId(9));
        // No search is needed: the table holds one row, and the query stands on it after opening.
        q->Edit();
        if (changeName)
            q->FieldByName(QStringLiteral("fio"))->SetAsString(QStringLiteral("Сотрудник Новый"));
        q->Post();
        q.reset();
        QCOMPARE(audit(1), expected);
    }

    // Only edit and insert states are touched; a dataset without the fields is left alone.
    void otherStatesAndOtherTables()
    {
        m_conn->Execute(QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, "
                                       "id_categories, id_posts) VALUES (1, 1, 'Сотрудник', "
                                       "'1980-01-01', 1, 1)"),
            30);
        auto q = employees(userWithId(9));
        // Called directly, since no post happens in browse state; the state and the null created
        // show that it neither started an edit nor wrote a value.
        FillAuditFields(q.get(), userWithId(9));
        QCOMPARE(q->State(), TDataSetState::dsBrowse);
        QVERIFY(q->FieldByName(QStringLiteral("created"))->IsNull());
        // A null dataset is accepted; the check is simply that the call returns.
        FillAuditFields(nullptr, userWithId(9));

        TKQuery posts;
        posts.SetConnection(m_conn.get());
        posts.SetSQL(QStringLiteral("SELECT * FROM posts"));
        posts.BeforePost = [](TKDataSet &ds) { FillAuditFields(&ds, userWithId(9)); };
        posts.Open();
        posts.Append();
        posts.FieldByName(QStringLiteral("id"))->SetAsInteger(50);
        posts.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("Мастер"));
        posts.Post();
        // The row count proves that the handler let the post go through although this table has no
        // audit fields.
        QCOMPARE(GetRecordCount(m_conn.get(), QStringLiteral("posts"), QStringLiteral("id=50")), 1);
    }
};

KADRIX_DB_TEST_MAIN(TestAuditFields)
#include "tst_auditfields.moc"
