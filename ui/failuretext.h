#pragma once

#include "base/result.h"

#include <QString>

class LanguageTexts;

// A refused read, save or export: its message with the English reason of a
// fault the window words itself replaced by the user's language.
QString failureText(const LanguageTexts &texts, const Failure &failure);
