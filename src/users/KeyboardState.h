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

// The language of the input method's current layout.
QLocale CurrentKeyboardLayout();
// Caps Lock as the windowing system has it (X11); false where it cannot be read.
bool CapsLockActive();
// Whether CapsLockActive can read the state on this platform.
bool CapsLockReadable();
