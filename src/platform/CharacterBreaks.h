#pragma once

#include <unicode/brkiter.h>

namespace cindervale::utf8
{

// This thread's iterator over user-perceived characters (grapheme clusters), or none when ICU
// cannot build one. Building one is costly and one is not safe to share, so each thread keeps
// its own.
icu::BreakIterator *characterBreaks();

} // namespace cindervale::utf8
