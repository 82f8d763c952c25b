#pragma once
// The colour combo: an owner-drawn drop-down list whose entries each hold one colour, as a
// swatch and its Russian name: the 20 standard colours, optionally the 25 system colours and an
// entry "Пользовательский" holding any other colour (chosen with the colour dialog).
// Colours are Windows colour values (0x00BBGGRR, or 0x80000000 | system index).

#include <QComboBox>
#include <QFlags>

enum TKCCOption {
    ccSystemColors = 0x1,
    ccUserDefinedColor = 0x2,
    ccUserColorDialog = 0x4,
};
Q_DECLARE_FLAGS(TKCCOptions, TKCCOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKCCOptions)

// The name of a colour of the list; "Пользовательский" for any other value.
QString ColorToName(int color);

class TKColorCombo : public QComboBox
{
    Q_OBJECT
public:
    static constexpr int StandardCount = 20;
    static constexpr int SystemCount = 25;

    explicit TKColorCombo(QWidget *parent = nullptr);
    ~TKColorCombo() override;

    // The colour of the selected entry; 0 (black) when nothing is selected.
    int ColorValue() const;
    void SetColorValue(int color);
    bool DisplayNames() const { return m_displayNames; }
    void SetDisplayNames(bool value);
    TKCCOptions Options() const { return m_options; }
    void SetOptions(TKCCOptions value);

    // The colour of an entry.
    int EntryColor(int index) const;
    int UserEntry() const; // -1 without one

Q_SIGNALS:
    void colorChanged(int color);

protected:
    // The closed box shows the swatch and the name as the list does.
    void paintEvent(QPaintEvent *event) override;

private:
    void BuildList();
    void EntryActivated(int index);
    // Selects the colour as a write of ColorValue does.
    void SelectColor(int color, bool fromUser);

    bool m_displayNames = true;
    TKCCOptions m_options = ccSystemColors | ccUserDefinedColor | ccUserColorDialog;
    int m_color = 0;
};
