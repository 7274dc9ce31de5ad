/*
 * Defines the shared check state, all zero before the first check.
 */
#include "LinkCheck.h"

char LocalName[kNameCapacity] = {};
bool EchoHeard = false;
