#pragma once
// The dictionary of posts: name and notes.

#include "DictionaryWindow.h"

class TFormPosts : public TDictionaryWindow
{
    Q_OBJECT
public:
    explicit TFormPosts(QWidget *parent = nullptr);
    ~TFormPosts() override;
};
