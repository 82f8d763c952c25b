#pragma once
// The style editor: every field of the style record on four pages; OK keeps the changes.

#include "AppStyleRecord.h"

#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace KStyles {

// A colour: a system colour from the list, or one of the user's own picked in QColorDialog.
class TColorEditor : public QWidget
{
public:
    TColorEditor(int32_t *value, std::function<void()> changed, QWidget *parent);
    void refresh(); // after *value changed from outside

private:
    void comboChosen(int index);
    void pickColor();

    int32_t *m_value; // not owned: a field of the editor's working record
    std::function<void()> m_changed;
    QComboBox *m_combo; // owned by this widget
    QToolButton *m_pick; // owned by this widget
};

// A font record: name, size and style from QFontDialog, its colour, pitch and character set.
class TFontEditor : public QWidget
{
public:
    // background: the colour the font is shown on (the record field the font goes with).
    TFontEditor(TFontRecord *value, const int32_t *background, std::function<void()> changed,
        QWidget *parent);
    void refresh();

private:
    void chooseFont();

    TFontRecord *m_value; // not owned: a field of the editor's working record
    const int32_t *m_background; // not owned
    std::function<void()> m_changed;
    QLabel *m_preview; // owned by this widget
    QLabel *m_description;
    TColorEditor *m_color;
    QComboBox *m_pitch;
    QComboBox *m_charset;
};

class TFormStyleEditor : public QDialog
{
public:
    TFormStyleEditor(const TAppStyleRecord &record, QWidget *parent);

    const TAppStyleRecord &record() const { return m_record; }
    // The working record differs from the one the editor started with.
    bool isChanged() const;

private:
    QWidget *createViewPage();
    QWidget *createColorsPage(std::initializer_list<int> colorRows,
        std::initializer_list<std::pair<int, int>> fontRows, const char *note = nullptr);
    void setDefaults();
    void refreshAll();
    void refreshPreviews();

    TAppStyleRecord m_original;
    TAppStyleRecord m_record;
    std::vector<std::pair<QCheckBox *, bool TAppStyleRecord::*>> m_flags; // boxes owned by pages
    std::vector<TColorEditor *> m_colors;
    std::vector<TFontEditor *> m_fonts;
};

} // namespace KStyles
