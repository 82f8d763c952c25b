#pragma once
// The register windows and commands behind the main window's actions.

class TFormMain;

void RegisterPersonnelRegisters(TFormMain &mainForm);
