#pragma once
// The keyboard indicator of the sign-in dialog: the current input language as "en", "ru" or
// "??", upper-cased and red while letters come out in upper case (exactly one of Caps Lock and
// Shift active).

#include <QString>

class QLocale;

struct TKeyboardIndicator
{
    QString Text;
    bool Alert = false; // shown in red
};

// "en" for English, "ru" for Russian, "??" for any other language.
QString KeyboardLayoutText(const QLocale &layout);
TKeyboardIndicator KeyboardIndicator(const QLocale &layout, bool capsLock, bool shift);

// The language of an XKB layout of a symbols description such as "pc+us+ru:2+inet(evdev)":
// the layout of the group (0-based), "us" and the other English-speaking layouts being English;
// C when the description has no layout for the group.
QLocale XkbLayoutLanguage(const QString &symbols, int group);

// The language of the active keyboard layout: the active XKB group where the program runs on
// X11, else the input method's language (C where the platform gives none).
QLocale CurrentKeyboardLayout();
// Caps Lock as the windowing system has it (X11); false where it cannot be read.
bool CapsLockActive();
// Whether CapsLockActive can read the state on this platform.
bool CapsLockReadable();
