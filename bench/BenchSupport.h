#pragma once
// Small helpers of the benchmark programs: the process's memory figures and a stopwatch.

#include <QElapsedTimer>
#include <QString>

// Peak resident set size of this process (VmHWM), in kB; 0 when /proc is not readable.
qint64 PeakRssKb();
// Current resident set size (VmRSS), in kB.
qint64 CurrentRssKb();

class TStopwatch
{
public:
    TStopwatch() { m_timer.start(); }
    double seconds() const { return double(m_timer.nsecsElapsed()) / 1e9; }

private:
    QElapsedTimer m_timer;
};
