/*
 * Keeps the hook table that list windows call through, created on first use.
 */
#include "ListWindowHooks.h"

TKListWindowHooks &KListWindowHooks()
{
    static TKListWindowHooks hooks;
    return hooks;
}
