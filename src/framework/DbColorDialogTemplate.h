#pragma once
// The record dialog of a table with colour and font marking: the fields cell_color, font_color
// and font_style (each may be absent) are edited in a group box with check boxes, colour
// buttons, style boxes and a preview line. A colour value is 0x00BBGGRR; −1 (any negative
// value, or null) means no marking.

#include "DbDialogTemplate.h"

#include <cstdint>

class QCheckBox;
class QColorDialog;
class QGroupBox;
class QLabel;
class QPushButton;

class TDbColorDialogTemplate : public TDbDialogTemplate
{
    Q_OBJECT
public:
    explicit TDbColorDialogTemplate(QWidget *parent = nullptr);
    ~TDbColorDialogTemplate() override;

    // Children of the dialog, owned by it. The record's own controls go into PropertyPanel
    // (give it a layout), above the marking group.
    QWidget *PropertyPanel = nullptr;
    QGroupBox *ColorGroupBox = nullptr;
    QLabel *TestText = nullptr;
    QCheckBox *CellColorCheckBox = nullptr;
    QPushButton *CellColorBtn = nullptr;
    QCheckBox *FontColorCheckBox = nullptr;
    QPushButton *FontColorBtn = nullptr;
    QCheckBox *FontStyleCheckBox = nullptr;
    QCheckBox *BoldCheckBox = nullptr;
    QCheckBox *ItalicCheckBox = nullptr;
    QCheckBox *UnderlineCheckBox = nullptr;
    QCheckBox *StrikeCheckBox = nullptr;
    QColorDialog *ColorDialog = nullptr;

    // The working values: what the boxes write when they are checked.
    int32_t CellColor() const { return m_cellColor; }
    int32_t FontColor() const { return m_fontColor; }
    int32_t FontStyle() const { return m_fontStyle; }

    // The marking fields of the dataset; null when absent.
    TKField *CellColorField() const;
    TKField *FontColorField() const;
    TKField *FontStyleField() const;

    // Handlers.
    void FormCreate();
    // Reads the three fields into the boxes and the working values.
    void DecodeColors();
    void SetCellColor();
    void CellColorBtnClick();
    void SetFontColor();
    void FontColorBtnClick();
    void SetFontStyle();
    void SetFontStyleProp();

protected:
    void InitFormComponents() override;
    void AfterPrepare(bool editing) override;

private:
    void UpdatePreview();
    void UpdateEnabled();
    bool FieldChangeable(const TKField *field) const;
    void WriteMarking(TKField *field, const QCheckBox *box, int32_t value);
    bool PickColor(int32_t &color);

    int32_t m_cellColor;
    int32_t m_fontColor;
    int32_t m_fontStyle = 0;
};
