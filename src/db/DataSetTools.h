#pragma once
// What the opening operations need of the grid tools that shape a query: the filter gives the
// WHERE condition, the sort order the ORDER BY text. The tools layer implements these.

#include <QString>

class IKDbFilterSource
{
public:
    virtual ~IKDbFilterSource() = default;
    virtual bool Active() const = 0;
    // Reads the stored state and makes the filter usable.
    virtual void Activate() = 0;
    // The condition for the WHERE clause; empty when the filter sets no condition.
    virtual QString SqlCondition() const = 0;
};

class IKDbOrderSource
{
public:
    virtual ~IKDbOrderSource() = default;
    virtual bool Active() const = 0;
    virtual void Activate() = 0;
    // The text for the ORDER BY clause (checked against the dataset's fields); empty: no order.
    virtual QString OrderText() const = 0;
};
