#pragma once
// The value items of a filter: a null test, a Boolean, integer, 64-bit integer, float, date,
// string and long-text condition on one column. A compare mode outside its enumeration (from
// an edited settings file) gives no SQL condition and, for the Boolean and numeric items, the
// text "Некорректное значение CompareMode!".

#include "KDFItem.h"

#include <QStringList>

class TKDFNullItem : public TKDFItem
{
    Q_OBJECT
public:
    explicit TKDFNullItem(QObject *owner = nullptr);
    ~TKDFNullItem() override;

    // False: the value is null; true: any value but null.
    bool CompareMode() const { return m_compareMode; }
    void SetCompareMode(bool value) { m_compareMode = value; }
    bool CurCompareMode() const { return m_cur; }
    void SetCurCompareMode(bool value) { m_cur = value; }

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;

protected:
    QString ItemText(bool &invertible) override;
    QString ItemWhere() override;

private:
    bool m_compareMode = true;
    bool m_cur = true;
    bool m_stored = true;
};

class TKDFBooleanItem : public TKDFItem
{
    Q_OBJECT
public:
    explicit TKDFBooleanItem(QObject *owner = nullptr);
    ~TKDFBooleanItem() override;

    TBooleanEqMode CompareMode() const { return m_compareMode; }
    void SetCompareMode(TBooleanEqMode value) { m_compareMode = value; }
    // The SQL values and the texts of true and false: the form's own declarations.
    QString ValueWhereTrue() const { return m_whereTrue; }
    void SetValueWhereTrue(const QString &value) { m_whereTrue = value; }
    QString ValueWhereFalse() const { return m_whereFalse; }
    void SetValueWhereFalse(const QString &value) { m_whereFalse = value; }
    QString ValueTextTrue() const { return m_textTrue; }
    void SetValueTextTrue(const QString &value) { m_textTrue = value; }
    QString ValueTextFalse() const { return m_textFalse; }
    void SetValueTextFalse(const QString &value) { m_textFalse = value; }

    int CurCompareMode() const { return m_cur; }
    void SetCurCompareMode(int value) { m_cur = value; }

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;

protected:
    QString ItemText(bool &invertible) override;
    QString ItemWhere() override;

private:
    TBooleanEqMode m_compareMode = embTrue;
    QString m_whereTrue = QStringLiteral("1");
    QString m_whereFalse = QStringLiteral("0");
    QString m_textTrue = QStringLiteral("Истина");
    QString m_textFalse = QStringLiteral("Ложь");
    int m_cur = embTrue;
    int m_stored = embTrue;
};

// The numeric items: "=", ">" and ">=" compare with the first value, "<" and "<=" with the
// second, the range with both (inclusive).
class TKDFNumberItem : public TKDFItem
{
    Q_OBJECT
public:
    using TKDFItem::TKDFItem;

    TNumbersEqMode CompareMode() const { return m_compareMode; }
    void SetCompareMode(TNumbersEqMode value) { m_compareMode = value; }
    int CurCompareMode() const { return m_curMode; }
    void SetCurCompareMode(int value) { m_curMode = value; }

protected:
    // The text and SQL of the current mode for the values written as texts.
    QString NumbersText(const QString &value1, const QString &value2) const;
    QString NumbersWhere(const QString &field, const QString &value1, const QString &value2) const;

    TNumbersEqMode m_compareMode = emnEqual;
    int m_curMode = emnEqual;
    int m_storedMode = emnEqual;
};

class TKDFIntegerItem : public TKDFNumberItem
{
    Q_OBJECT
public:
    explicit TKDFIntegerItem(QObject *owner = nullptr);
    ~TKDFIntegerItem() override;

    int Value_1() const { return m_value1; }
    void SetValue_1(int value) { m_value1 = value; }
    int Value_2() const { return m_value2; }
    void SetValue_2(int value) { m_value2 = value; }
    int CurValue1() const { return m_cur1; }
    void SetCurValue1(int value) { m_cur1 = value; }
    int CurValue2() const { return m_cur2; }
    void SetCurValue2(int value) { m_cur2 = value; }

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;

protected:
    QString ItemText(bool &invertible) override;
    QString ItemWhere() override;

private:
    int m_value1 = 0, m_value2 = 0;
    int m_cur1 = 0, m_cur2 = 0;
    int m_stored1 = 0, m_stored2 = 0;
};

class TKDFInt64Item : public TKDFNumberItem
{
    Q_OBJECT
public:
    explicit TKDFInt64Item(QObject *owner = nullptr);
    ~TKDFInt64Item() override;

    qint64 Value_1() const { return m_value1; }
    void SetValue_1(qint64 value) { m_value1 = value; }
    qint64 Value_2() const { return m_value2; }
    void SetValue_2(qint64 value) { m_value2 = value; }
    qint64 CurValue1() const { return m_cur1; }
    void SetCurValue1(qint64 value) { m_cur1 = value; }
    qint64 CurValue2() const { return m_cur2; }
    void SetCurValue2(qint64 value) { m_cur2 = value; }

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    // The values as decimal text; reading also takes hexadecimal with "0x" / "0X".
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;

protected:
    QString ItemText(bool &invertible) override;
    QString ItemWhere() override;

private:
    qint64 m_value1 = 0, m_value2 = 0;
    qint64 m_cur1 = 0, m_cur2 = 0;
    qint64 m_stored1 = 0, m_stored2 = 0;
};

class TKDFFloatItem : public TKDFNumberItem
{
    Q_OBJECT
public:
    explicit TKDFFloatItem(QObject *owner = nullptr);
    ~TKDFFloatItem() override;

    double Value_1() const { return m_value1; }
    void SetValue_1(double value) { m_value1 = value; }
    double Value_2() const { return m_value2; }
    void SetValue_2(double value) { m_value2 = value; }
    double CurValue1() const { return m_cur1; }
    void SetCurValue1(double value) { m_cur1 = value; }
    double CurValue2() const { return m_cur2; }
    void SetCurValue2(double value) { m_cur2 = value; }

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;

protected:
    QString ItemText(bool &invertible) override;
    // A value that is not a finite number gives no condition (and its text says so).
    QString ItemWhere() override;

private:
    double m_value1 = 0, m_value2 = 0;
    double m_cur1 = 0, m_cur2 = 0;
    double m_stored1 = 0, m_stored2 = 0;
};

// Days, not times: a range ends before the day after its last day, so that a column holding a
// time of day is caught whole. The relative modes refer to the day on which they are used.
class TKDFDateItem : public TKDFItem
{
    Q_OBJECT
public:
    explicit TKDFDateItem(QObject *owner = nullptr);
    ~TKDFDateItem() override;

    TDateEqMode CompareMode() const { return m_compareMode; }
    void SetCompareMode(TDateEqMode value) { m_compareMode = value; }
    QDate Value_1() const { return m_value1; }
    void SetValue_1(const QDate &value) { m_value1 = value; }
    QDate Value_2() const { return m_value2; }
    void SetValue_2(const QDate &value) { m_value2 = value; }
    int CurCompareMode() const { return m_curMode; }
    void SetCurCompareMode(int value) { m_curMode = value; }
    QDate CurValue1() const { return m_cur1; }
    void SetCurValue1(const QDate &value) { m_cur1 = value; }
    QDate CurValue2() const { return m_cur2; }
    void SetCurValue2(const QDate &value) { m_cur2 = value; }
    // The N of "годовщина в ближайшие N дней": 7, 30 or 90 (another value gives 30 / the
    // design value).
    int AnniversaryDays() const { return m_anniversaryDays; }
    void SetAnniversaryDays(int days);
    int CurAnniversaryDays() const { return m_curDays; }
    void SetCurAnniversaryDays(int days);

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;

protected:
    QString ItemText(bool &invertible) override;
    QString ItemWhere() override;

private:
    int m_anniversaryDays = 30, m_curDays = 30, m_storedDays = 30;
    TDateEqMode m_compareMode = emdLast30Days;
    QDate m_value1 = kKDFZeroDate, m_value2 = kKDFZeroDate;
    int m_curMode = emdLast30Days;
    QDate m_cur1 = kKDFZeroDate, m_cur2 = kKDFZeroDate;
    int m_storedMode = emdLast30Days;
    QDate m_stored1 = kKDFZeroDate, m_stored2 = kKDFZeroDate;
};

// The string and long-text items share their value and its list of earlier values.
class TKDFTextValueItem : public TKDFItem
{
    Q_OBJECT
public:
    using TKDFItem::TKDFItem;

    QString Value() const { return m_value; }
    void SetValue(const QString &value) { m_value = value; }
    QString CurValue() const { return m_cur; }
    void SetCurValue(const QString &value) { m_cur = value; }
    int CurCompareMode() const { return m_curMode; }
    void SetCurCompareMode(int value) { m_curMode = value; }
    // The earlier values offered by the editor; with ValuesHistory a confirmed value that is
    // not blank and not yet listed is added (in memory only).
    QStringList ValuesList() const { return m_valuesList; }
    void SetValuesList(const QStringList &list) { m_valuesList = list; }
    bool ValuesHistory() const { return m_valuesHistory; }
    void SetValuesHistory(bool value) { m_valuesHistory = value; }
    void AddToHistory(const QString &value);

    // A field name and a value.
    bool IsReady() const override;

protected:
    QString m_value;
    QString m_cur;
    QString m_storedValue;
    int m_curMode = 0;
    int m_storedMode = 0;
    QStringList m_valuesList;
    bool m_valuesHistory = true;
};

class TKDFStringItem : public TKDFTextValueItem
{
    Q_OBJECT
public:
    explicit TKDFStringItem(QObject *owner = nullptr);
    ~TKDFStringItem() override;

    TStringEqMode CompareMode() const { return m_compareMode; }
    void SetCompareMode(TStringEqMode value) { m_compareMode = value; }
    bool CaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool value) { m_caseSensitive = value; }
    bool CurCaseSensitive() const { return m_curCaseSensitive; }
    void SetCurCaseSensitive(bool value) { m_curCaseSensitive = value; }

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;

protected:
    QString ItemText(bool &invertible) override;
    // Case-insensitive (the item not case-sensitive and both switches on): UPPER of the column
    // against the upper-cased value, the backends folding every alphabet alike.
    QString ItemWhere() override;

private:
    TStringEqMode m_compareMode = emsLike;
    bool m_caseSensitive = false;
    bool m_curCaseSensitive = false;
    bool m_storedCaseSensitive = false;
};

// Long text: no equality and no case folding.
class TKDFTextItem : public TKDFTextValueItem
{
    Q_OBJECT
public:
    explicit TKDFTextItem(QObject *owner = nullptr);
    ~TKDFTextItem() override;

    TTextEqMode CompareMode() const { return m_compareMode; }
    void SetCompareMode(TTextEqMode value) { m_compareMode = value; }

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;

protected:
    QString ItemText(bool &invertible) override;
    QString ItemWhere() override;

private:
    TTextEqMode m_compareMode = emtLike;
};
