#pragma once

#include "wire/AppLanguage.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cindervale::AppTexts
{

// The interface language: the first of the user's UI languages that is Chinese or English, else
// English; read afresh on every call unless a language was forced.
AppLanguage language();
bool isChinese();

// Fixes the language for the rest of the process (screenshots, tests); nullopt goes back to the
// user's languages.
void forceLanguage(std::optional<AppLanguage> language);

// The text of a key in the interface language; a key the table lacks is shown as the key itself.
QString text(std::string_view key);
QString text(std::string_view key, AppLanguage language);
// The same, used as a pattern whose %1 … %9 take the arguments in order.
QString text(std::string_view key, const QStringList &args);

// Fills %1 … %9 in one pass: an argument's own "%1" is never filled again, and a placeholder
// without an argument stays as written. "{N:one|other}" gives the one form when argument N reads
// "1" and the other form otherwise ("%1 {1:batch|batches}").
QString fill(const QString &pattern, const QStringList &args);

// An integer with its thousands grouped ("12,345").
QString groupedNumber(std::int64_t n);
// A byte count in SI units ("2.4 MB") with the unit's name in the interface language.
QString byteSize(std::int64_t bytes);
QString byteSize(std::int64_t bytes, AppLanguage language);

// Whether the table has the key (tests check that every key a view uses is written).
bool has(std::string_view key);

} // namespace cindervale::AppTexts
